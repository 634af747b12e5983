// What the home window hands every tab's pane. It lives apart from the frame so the
// panes, which the frame imports, never import the frame back.

import type { DesktopApi } from '../../api/desktop_api';
import type { IndexProblem, IndexTotals } from '../../api/records';
import type { Known } from '../../shared/known';

export type Theme = 'light' | 'dark';

export interface PaneProps {
  api: DesktopApi | null;
  // What the index holds, read at one moment (its figures, whether it is still being
  // built): undefined until read, null when it could not be.
  totals: Known<IndexTotals>;
  // What keeps the index from being used; null while it opens and can be written,
  // undefined until that is known.
  indexProblem: IndexProblem | null | undefined;
  // Whether the index is known to be unreadable: what it holds (figures, settings
  // stored in it, an empty list) is then not known.
  indexUnreadable: boolean;
  theme: Theme;
  setTheme: (theme: Theme) => void;
  // Above 0 (and growing with each time) when the tab was opened by a click or
  // Enter; 0 when the arrow keys moved onto it.
  opened: number;
}
