// Conversations: the fifty most recent, newest first, each one copied, saved as a
// file, or sent straight into an assistant.

import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import type { AssistantOption, WorkItem } from '../../api/records';
import { SourceIcon } from '../../components/SourceIcon';
import { captureSourceLabel } from '../../shared/capture_sources';
import { conversationsOf } from '../../shared/conversations';
import { aheadTime, dateNotKnown, relativeTime } from '../../shared/time_labels';
import { sessionTitle } from '../../shared/titles';
import type { PaneProps } from './pane_props';
import { forAssistant, handoverRecord, homeTimings, listedConversations, metaLine, sourceOf, sourcesByCount } from './home_logic';
import { assistantsOf, copyText, PaneHeading, SendTo, useTimers } from './parts';

const all = 'all';

export function Conversations({ api, indexUnreadable }: PaneProps) {
  // null until read; a refused answer leaves it so (nothing is said of the list).
  const [items, setItems] = useState<(WorkItem & { endedAt: number })[] | null>(null);
  const [assistants, setAssistants] = useState<AssistantOption[]>([]);
  const [filter, setFilter] = useState(all);
  const [status, setStatus] = useState<Record<string, string>>({});
  const later = useTimers();
  // The rows on the page, by key, and the one whose action had the keyboard when its
  // status took the place of its buttons: the keyboard stays on that row rather than
  // falling to the page's start with the button it was on.
  const rows = useRef(new Map<string, HTMLLIElement>());
  const keepOn = useRef<string | null>(null);
  useLayoutEffect(() => {
    const key = keepOn.current;
    keepOn.current = null;
    if (key !== null) rows.current.get(key)?.focus();
  }, [status]);

  useEffect(() => {
    if (!api) return;
    api.recentWork(50).then((answer) => setItems(listedConversations(conversationsOf(answer), Date.now())), () => undefined);
    api.assistantList().then((answer) => setAssistants(assistantsOf(answer)), () => undefined);
  }, [api]);

  const list = items ?? [];
  const sources = sourcesByCount(list);
  const shown = filter === all ? list : list.filter((item) => sourceOf(item) === filter);
  const now = Date.now();

  const show = (key: string, text: string) => {
    if (rows.current.get(key)?.contains(document.activeElement)) keepOn.current = key;
    setStatus((s) => ({ ...s, [key]: text }));
    later(homeTimings.rowStatus, () =>
      setStatus((s) => {
        const rest = { ...s };
        delete rest[key];
        return rest;
      }),
    );
  };

  const copy = async (key: string, item: WorkItem) => {
    if (!api) return;
    const answer = await api.handoverText(handoverRecord(item, Date.now())).catch(() => null);
    const text = answer && typeof answer.text === 'string' ? answer.text : null;
    if (text === null) return show(key, 'Could not read it');
    await copyText(text);
    show(key, 'Copied');
  };
  const save = async (key: string, item: WorkItem) => {
    if (!api) return;
    const answer = await api.saveTranscript(handoverRecord(item, Date.now())).catch(() => null);
    show(key, answer && typeof answer.path === 'string' && answer.path !== '' ? 'Saved to Downloads' : 'Could not save it');
  };
  const send = (key: string, item: WorkItem, assistant: string) => {
    if (!api) return;
    api.handOverInto(forAssistant(handoverRecord(item, Date.now()), assistant)).then(
      () => show(key, 'Sent, not submitted'),
      () => undefined,
    );
  };

  return (
    <div class="pane conversations">
      <PaneHeading
        eyebrow={list.length > 0 ? `${list.length} most recent` : null}
        title="Conversations"
        lead="Every conversation Vorn has read, newest first, from every AI you use. Copy one, save it as a file, or send it straight into another assistant."
      />
      {sources.length > 1 && (
        <div class="pane-filters" role="group" aria-label="Show conversations from">
          <button type="button" class="vorn-chip" aria-pressed={filter === all} onClick={() => setFilter(all)}>
            All
          </button>
          {sources.map(([source]) => (
            <button key={source} type="button" class="vorn-chip" aria-pressed={filter === source} onClick={() => setFilter(source)}>
              {captureSourceLabel(source, true)}
            </button>
          ))}
        </div>
      )}
      {/* An empty list of an index that cannot be read says nothing of what it holds. */}
      {items !== null && list.length === 0 && !indexUnreadable && (
        <p class="pane-empty">Nothing read yet. Open a conversation in any AI you use and it lands here.</p>
      )}
      <ul class="pane-list">
        {shown.map((item, i) => {
          const key = `${item.sessionId ?? ''}#${i}`;
          const title = sessionTitle(item);
          const hasId = typeof item.sessionId === 'string' && item.sessionId !== '';
          return (
            <li
              key={key}
              class="pane-item"
              tabIndex={-1}
              ref={(row) => {
                if (row) rows.current.set(key, row);
                else rows.current.delete(key);
              }}
            >
              <SourceIcon source={sourceOf(item)} />
              <div class="pane-item-text">
                <span class="pane-item-title">{title}</span>
                <span class="pane-item-meta">{metaLine(sourceOf(item), item.projectName, aheadTime(item.endedAt, now) ? dateNotKnown : relativeTime(item.endedAt, now))}</span>
              </div>
              {hasId &&
                (status[key] ? (
                  <span class="pane-item-status" role="status">
                    {status[key]}
                  </span>
                ) : (
                  <div class="pane-item-actions">
                    <button
                      type="button"
                      class="vorn-button vorn-button-small"
                      aria-label={`Copy: ${title}`}
                      onClick={() => void copy(key, item)}
                    >
                      Copy
                    </button>
                    <button
                      type="button"
                      class="vorn-button vorn-button-small"
                      aria-label={`Save: ${title}`}
                      onClick={() => void save(key, item)}
                    >
                      Save
                    </button>
                    {assistants.length > 0 && <SendTo assistants={assistants} name={title} onSend={(id) => send(key, item, id)} />}
                  </div>
                ))}
            </li>
          );
        })}
      </ul>
      {list.length > 0 && <p class="pane-foot">The fifty most recent. Search reaches everything older.</p>}
    </div>
  );
}
