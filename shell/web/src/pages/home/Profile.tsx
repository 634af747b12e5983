// How you work: the instructions the person keeps giving, word for word, and the same
// list as a preamble to paste at the start of a chat.

import { useEffect, useState } from 'preact/hooks';
import { keptOrNotKnown, type Known } from '../../shared/known';
import type { PaneProps } from './pane_props';
import { CopyButton, PaneHeading } from './parts';

interface Instruction {
  text: string;
  conversations: number;
}

export function profileOf(answer: unknown[]): { items: Instruction[]; text: string } {
  const items = (Array.isArray(answer[0]) ? answer[0] : []).flatMap((row) =>
    row && typeof row === 'object' && typeof (row as Instruction).text === 'string'
      ? [{ text: (row as Instruction).text, conversations: typeof (row as Instruction).conversations === 'number' ? (row as Instruction).conversations : 0 }]
      : [],
  );
  return { items, text: typeof answer[1] === 'string' ? answer[1] : '' };
}

export function Profile({ api, indexUnreadable }: PaneProps) {
  const [profile, setProfile] = useState<Known<{ items: Instruction[]; text: string }>>(undefined);

  useEffect(() => {
    api?.memoryProfile().then((answer) => setProfile(profileOf(answer)), () => setProfile(keptOrNotKnown));
  }, [api]);

  // Taken from the index: while it cannot be read, none found says nothing.
  const known = profile && !(indexUnreadable && profile.items.length === 0) ? profile : null;
  return (
    <div class="pane profile">
      <PaneHeading eyebrow={known ? `${known.items.length} taken from your own messages` : null} title="How you work" />
      {profile === undefined && <p class="pane-empty">Reading your conversations…</p>}
      {known && known.items.length === 0 && (
        <p class="pane-empty">
          Empty, and it should be. This builds itself out of the rules you repeat and the stack you keep re-explaining,
          counting only sentences you actually typed. Have a few real conversations and it will have something to say.
        </p>
      )}
      {known && known.items.length > 0 && (
        <>
          <p class="pane-lead">
            Taken word for word from your own messages, across every AI. The ones you have repeated in more than one
            conversation ride along with every handover, up to eight, so the next AI has them before it reads a line.
            Copy them when you are starting somewhere by hand.
          </p>
          <CopyButton label="Copy as a preamble" text={() => known.text} />
          <ul class="pane-list profile-list">
            {known.items.map((item, i) => (
              <li key={i} class="pane-item">
                <span class="pane-item-title profile-rule">{item.text}</span>
                <span class="pane-item-when">{item.conversations === 1 ? 'once' : `${item.conversations} conversations`}</span>
              </li>
            ))}
          </ul>
        </>
      )}
    </div>
  );
}
