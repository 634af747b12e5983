// The collapsed pill: the dot, and beside it a chip with the latest toast, or on
// hover and focus the number of conversations read and the picker shortcut.

import { useLayoutEffect, useRef, useState } from 'preact/hooks';
import { StatusDot, type DotMood } from '../../components/StatusDot';
import { keys } from '../../shared/os_words';

interface CollapsedProps {
  mood: DotMood;
  splash: number;
  toast: string | null;
  count: number;
  onPress: () => void;
  onOpen: () => void;
}

// The window is 112 wide; a label longer than its chip (Linux key names are longer
// than the symbols they stand for) slides once to show its end, rather than being cut.
function useOverflow(text: string) {
  const box = useRef<HTMLSpanElement>(null);
  const [overflow, setOverflow] = useState(0);
  useLayoutEffect(() => {
    const chip = box.current;
    const inner = chip?.firstElementChild as HTMLElement | null;
    if (!chip || !inner) return;
    const style = getComputedStyle(chip);
    const room = chip.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
    setOverflow(Math.max(0, Math.ceil(inner.scrollWidth - room)));
  }, [text]);
  return { box, overflow };
}

export function Collapsed({ mood, splash, toast, count, onPress, onOpen }: CollapsedProps) {
  const chip = toast ?? (count > 0 ? `${count.toLocaleString()} · ${keys.picker}` : keys.picker);
  const { box, overflow } = useOverflow(chip);
  const classes = ['pill-chip', toast !== null && 'pill-chip-toast', overflow > 0 && 'pill-chip-slides'];
  return (
    <button
      type="button"
      class="pill-collapsed"
      aria-label="Open Vorn and pick up a conversation"
      onPointerDown={onPress}
      onClick={onOpen}
    >
      <StatusDot mood={mood} splash={splash} />
      <span class={classes.filter(Boolean).join(' ')} ref={box}>
        <span class="pill-chip-text" key={chip} style={overflow > 0 ? { '--overflow': `-${overflow}px` } : undefined}>
          {chip}
        </span>
      </span>
    </button>
  );
}
