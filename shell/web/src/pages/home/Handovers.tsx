// Handovers: every conversation the person carried to another AI, newest first.

import { useEffect, useState } from 'preact/hooks';
import { objectRows } from '../../api/normalise';
import type { AssistantOption } from '../../api/records';
import { SourceIcon } from '../../components/SourceIcon';
import { keyLabel } from '../../shared/os_words';
import { relativeDate } from '../../shared/time_labels';
import type { PaneProps } from './pane_props';
import { metaLine, sourceOf } from './home_logic';
import { assistantsOf, PaneHeading, SendTo } from './parts';

interface Made {
  sessionId: string;
  madeAt: number;
  title: string;
  source: string;
  project: string;
}

const str = (value: unknown) => (typeof value === 'string' ? value : '');

// The handovers the answer lists. A row without the session it carried is no
// handover (nothing could be sent on from it) and is skipped; a row without the
// time it was made shows no date.
const madeOf = (answer: unknown[]): Made[] =>
  objectRows(answer)
    .filter((r) => typeof r.sessionId === 'string' && r.sessionId !== '')
    .map((r) => ({
      sessionId: str(r.sessionId),
      madeAt: typeof r.madeAt === 'number' && Number.isFinite(r.madeAt) && r.madeAt > 0 ? r.madeAt : 0,
      title: str(r.title),
      source: str(r.source),
      project: str(r.project),
    }));

export function Handovers({ api, indexUnreadable }: PaneProps) {
  const [made, setMade] = useState<Made[] | null>(null);
  const [shortcut, setShortcut] = useState<string | null>(null);
  const [assistants, setAssistants] = useState<AssistantOption[]>([]);

  useEffect(() => {
    if (!api) return;
    api.recentHandovers().then((answer) => setMade(madeOf(answer)), () => undefined);
    api.pickerShortcut().then((label) => setShortcut(typeof label === 'string' && label !== '' ? label : null), () => undefined);
    api.assistantList().then((answer) => setAssistants(assistantsOf(answer)), () => undefined);
  }, [api]);

  const now = Date.now();
  return (
    <div class="pane handovers">
      <PaneHeading
        title="Handovers"
        lead="Every conversation you have carried to another AI. Each one is also a Markdown file in your Downloads folder, so none of them is lost to a misclick."
      />
      {made !== null && made.length === 0 && !indexUnreadable && (
        <p class="pane-empty">
          Nothing handed over yet.{' '}
          {shortcut ? `Press ${keyLabel(shortcut)}` : 'Click the dot at the top of the screen'}, pick a conversation, press
          Enter. Each one is also written to your Downloads folder as a Markdown file, so nothing is lost to a misclick the
          way a clipboard is.
        </p>
      )}
      <ul class="pane-list">
        {(made ?? []).map((h, i) => {
          const title = h.title.trim() !== '' ? h.title : 'Untitled conversation';
          const when = h.madeAt > 0 ? relativeDate(h.madeAt, now) : '';
          return (
            <li key={`${h.sessionId}#${i}`} class="pane-item">
              <SourceIcon source={sourceOf(h)} />
              <div class="pane-item-text">
                <span class="pane-item-title">{title}</span>
                <span class="pane-item-meta">{metaLine(sourceOf(h), h.project)}</span>
              </div>
              {when !== '' && <span class="pane-item-when">{when}</span>}
              {assistants.length > 0 && (
                <div class="pane-item-actions">
                  <SendTo
                    assistants={assistants}
                    name={title}
                    onSend={(assistant) =>
                      void api
                        ?.handOverInto({ sessionId: h.sessionId, source: sourceOf(h), resumePoint: '', when, project: h.project, assistant })
                        .catch(() => undefined)
                    }
                  />
                </div>
              )}
            </li>
          );
        })}
      </ul>
    </div>
  );
}
