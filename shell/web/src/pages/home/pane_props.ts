// What the home window hands every tab's pane. It lives apart from the frame so the
// panes, which the frame imports, never import the frame back.

import type { DesktopApi } from '../../api/desktop_api';
import type { IndexProblem, WorkItem } from '../../api/records';

export type Theme = 'light' | 'dark';

export interface PaneProps {
  api: DesktopApi | null;
  sessions: WorkItem[];
  stats: [number, number];
  // What keeps the index from being used; null while it opens and can be written.
  indexProblem: IndexProblem | null;
  hoursRead: number;
  theme: Theme;
  setTheme: (theme: Theme) => void;
  // Above 0 (and growing with each time) when the tab was opened by a click or
  // Enter; 0 when the arrow keys moved onto it.
  opened: number;
}
