// Search: everything in the index, by words and by meaning. The query runs 180 ms
// after the last keystroke, once it is at least two characters long.

import { useEffect, useRef, useState } from 'preact/hooks';
import { objectRows } from '../../api/normalise';
import { osText } from '../../shared/os_words';
import { relativeTime } from '../../shared/time_labels';
import type { PaneProps } from './pane_props';
import { homeTimings, metaLine, searchMinimum, snippetParts, sourceOf } from './home_logic';
import { PaneHeading } from './parts';
import { SourceIcon } from '../../components/SourceIcon';

interface Hit {
  sessionId?: string;
  source?: string;
  title?: string;
  project?: string;
  endedAt?: number;
  snippet?: string;
}

const hitsOf = (answer: unknown[]): Hit[] => objectRows(answer[0]) as Hit[];

export function Search({ api, opened }: PaneProps) {
  const [query, setQuery] = useState('');
  const [hits, setHits] = useState<Hit[] | null>(null);
  const field = useRef<HTMLInputElement>(null);
  const asked = useRef(0);

  const timer = useRef<ReturnType<typeof setTimeout>>();

  useEffect(() => () => clearTimeout(timer.current), []);
  // Opened for searching, the field takes the keyboard; arrowed onto, the keyboard
  // stays in the tab list.
  useEffect(() => {
    if (opened > 0) field.current?.focus();
  }, [opened]);

  // Each key restarts the wait; the query runs once the typing pauses.
  const typed = (value: string) => {
    setQuery(value);
    clearTimeout(timer.current);
    timer.current = setTimeout(() => {
      const ticket = ++asked.current;
      if (value.trim().length < searchMinimum || !api) {
        setHits(null);
        return;
      }
      api.searchConversations(value, 50).then(
        (answer) => ticket === asked.current && setHits(hitsOf(answer)),
        () => undefined,
      );
    }, homeTimings.searchDelay);
  };

  const now = Date.now();
  return (
    <div class="pane search">
      <PaneHeading eyebrow={osText('Everything on this Mac')} title="Search" />
      <input
        ref={field}
        class="vorn-field search-field"
        type="search"
        aria-label="Search"
        placeholder="Search everything you have ever asked"
        value={query}
        onInput={(e) => typed(e.currentTarget.value)}
      />
      {hits === null ? (
        <p class="pane-empty">
          {osText(
            'Every conversation on this Mac, plus every AI you have opened in Vorn, searched together. No AI can read another one’s history, so this is the only place yours sits in one pile.',
          )}
        </p>
      ) : (
        <>
          <p class="search-count" role="status">
            {hits.length === 0 ? 'Nothing matched that one.' : hits.length === 1 ? '1 result' : `${hits.length} results`}
          </p>
          <ul class="pane-list">
            {hits.map((hit, i) => {
              const title = typeof hit.title === 'string' && hit.title.trim() !== '' ? hit.title : 'Untitled';
              const when = typeof hit.endedAt === 'number' ? relativeTime(hit.endedAt, now) || undefined : undefined;
              return (
                <li key={`${hit.sessionId}-${i}`} class="pane-item search-hit">
                  <SourceIcon source={sourceOf(hit)} />
                  <div class="pane-item-text">
                    <span class="pane-item-title">{title}</span>
                    <span class="pane-item-meta">{metaLine(sourceOf(hit), hit.project, when)}</span>
                    {typeof hit.snippet === 'string' && (
                      <span class="search-snippet">
                        {snippetParts(hit.snippet).map((part, j) => (part.marked ? <mark key={j}>{part.text}</mark> : part.text))}
                      </span>
                    )}
                  </div>
                </li>
              );
            })}
          </ul>
        </>
      )}
    </div>
  );
}
