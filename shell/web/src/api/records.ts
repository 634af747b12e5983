// Shapes of the command answers and arguments the pages use. Answers are JSON from
// the application: beyond the command client's normalisation nothing is checked, so
// pages read fields defensively (a field may be missing or of another type).

export interface WorkItem {
  sessionId?: string;
  project?: string;
  projectName?: string;
  title?: string;
  lastPrompt?: string;
  branch?: string;
  endedAt?: number;
  turns?: number;
  activeMinutes?: number;
  source?: string;
}

export interface ProjectRecord {
  path?: string;
  name?: string;
  conversations?: number;
  turns?: number;
  minutes?: number;
  started?: number;
  touched?: number;
}

// What the pages send to the handover commands.
export interface HandoverRecord {
  sessionId: string;
  source: string;
  resumePoint: string;
  when: string;
  project: string;
  [extra: string]: unknown;
}

export interface TitledHandover extends HandoverRecord {
  title: string;
}

export interface AssistantHandover extends HandoverRecord {
  assistant: string;
}

export interface SaveResult {
  path: string | null;
  words: number;
  wall: string | null;
}

export interface HandoverTextResult {
  text: string | null;
}

export interface AssistantOption {
  id: string;
  label: string;
}

export interface TeamSettings {
  folder: string | null;
  name: string;
  members: unknown[];
  sharing: number;
  file: string;
}

export interface ExtensionStatus {
  connected: boolean;
  secondsAgo: number | null;
}

// What keeps the index from being used (`index_problem`): the sentence for the person
// (that it cannot be opened or written, why, and where it is), and whether what it
// holds could still be read.
export interface IndexProblem {
  text: string;
  readable: boolean;
}

// What the index holds, read at one moment (`index_totals`): the figures a page shows
// side by side. A figure null is not known. `reading`: the first indexing pass is still
// under way, so the figures are growing and are not yet all there is.
export interface IndexTotals {
  conversations: number | null;
  messages: number | null;
  minutes: number | null;
  sources: Map<string, number> | null;
  earliest: number | null;
  latest: number | null;
  reading: boolean;
}

export interface RelayStatus {
  on: boolean;
  agent: string | null;
}

export interface FoundEvent {
  source: string;
  title: string;
  firstTime: boolean;
}
