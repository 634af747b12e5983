// The collapsed pill: the dot, and beside it a chip with the latest toast, or on
// hover and focus the number of conversations read and the picker shortcut.

import { useLayoutEffect, useRef, useState } from 'preact/hooks';
import { StatusDot, type DotMood } from '../../components/StatusDot';

interface CollapsedProps {
  mood: DotMood;
  splash: number;
  toast: string | null;
  count: number;
  // The picker shortcut the application registered, as it names it; null when it
  // registered none (another program holds every combination it tries).
  shortcut: string | null;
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

// The count and the shortcut, each when there is one.
export function chipText(count: number, shortcut: string | null): string {
  return [count > 0 ? count.toLocaleString() : null, shortcut].filter((part) => part !== null).join(' · ');
}

export function Collapsed({ mood, splash, toast, count, shortcut, onPress, onOpen }: CollapsedProps) {
  const chip = toast ?? chipText(count, shortcut);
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
