// Shortcuts: everything Vorn does from the keyboard, anywhere and in the picker.

import { useEffect, useState } from 'preact/hooks';
import { keyLabel, keys } from '../../shared/os_words';
import type { PaneProps } from './pane_props';
import { PaneHeading, Section } from './parts';

interface Line {
  what: string;
  keys: string;
  note?: string;
}

function Lines({ lines }: { lines: Line[] }) {
  return (
    <ul class="shortcuts-list">
      {lines.map((line) => (
        <li key={line.what} class="shortcuts-line">
          <span class="shortcuts-what">
            {line.what}
            {line.note && <span class="shortcuts-note">{line.note}</span>}
          </span>
          {line.keys === 'none' ? <span class="overview-none">none</span> : <span class="shortcuts-keys">{line.keys}</span>}
        </li>
      ))}
    </ul>
  );
}

export function Shortcuts({ api }: PaneProps) {
  const [shortcut, setShortcut] = useState<string | null | undefined>(undefined);
  const [tapKeys, setTapKeys] = useState<string[] | null>(null);

  useEffect(() => {
    if (!api) return;
    api.pickerShortcut().then((label) => setShortcut(typeof label === 'string' ? label : null), () => setShortcut(null));
    api.tapKeys().then(setTapKeys, () => undefined);
  }, [api]);

  const anywhere: Line[] = [
    shortcut === null
      ? {
          what: 'Open the picker',
          keys: 'none',
          note: 'Another app owns every shortcut Vorn tried. The dot at the top of the screen opens it too.',
        }
      : { what: 'Open the picker, from any app', keys: keyLabel(shortcut ?? keys.picker) },
  ];
  if (tapKeys) {
    anywhere.push(
      { what: 'Grab the conversation you are in', keys: `${keyLabel(String(tapKeys[0]))} ×2` },
      { what: 'Put the last grab back on the clipboard', keys: `${keyLabel(String(tapKeys[1]))} ×2` },
    );
  }
  anywhere.push({ what: 'Take a brief or a carried chat back out', keys: keys.undo, note: 'In the chat it landed in.' });
  // The picker's own keys sit on Ctrl, as the pill page reads them.
  const inPicker: Line[] = [
    { what: 'Move between conversations', keys: '↑ ↓' },
    { what: 'Save the conversation to Downloads, as a file', keys: '↵' },
    { what: 'Copy it instead', keys: keys.copy },
    { what: 'Open this window', keys: keys.openHome },
    { what: 'Move the picker on screen', keys: `${keyLabel('⌃')} ← → ↑ ↓` },
    { what: 'Close it', keys: 'esc' },
  ];

  return (
    <div class="pane shortcuts">
      <PaneHeading title="Shortcuts" lead="Everything Vorn does from the keyboard." />
      <Section title="Anywhere">
        <Lines lines={anywhere} />
      </Section>
      <Section title="In the picker">
        <Lines lines={inPicker} />
      </Section>
    </div>
  );
}
