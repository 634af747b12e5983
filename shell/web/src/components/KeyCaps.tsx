// Keys drawn as caps: a shortcut label split into its keys, or one cap per label.

import { keyCaps } from '../shared/os_words';

export function KeyCaps({ label, keys }: { label?: string; keys?: string[] }) {
  const caps = keys ?? (label ? keyCaps(label) : []);
  return (
    <span class="vorn-keys">
      {caps.map((cap, i) => (
        <kbd key={i} class="vorn-key">
          {cap}
        </kbd>
      ))}
    </span>
  );
}
