// Which rows of a recent-work answer are conversations. The application gives every
// conversation its session id as a text (empty for one read off a window); a row
// without one, such as {}, is malformed and counts nowhere: not as a source being
// read, not as a conversation found, not in a list.

import type { WorkItem } from '../api/records';

export const isConversation = (item: WorkItem): boolean => typeof item.sessionId === 'string';

export const conversationsOf = <T extends WorkItem>(items: readonly T[]): T[] => items.filter(isConversation);
