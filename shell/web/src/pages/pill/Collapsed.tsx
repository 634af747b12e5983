// The collapsed pill: the dot, and beside it a chip with the latest toast, or on
// hover and focus the number of conversations read and the picker shortcut.

import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { StatusDot, type DotMood } from '../../components/StatusDot';
import { chipForm, pillTimings, type ChipForm, type ChipText } from './feedback';

interface CollapsedProps {
  mood: DotMood;
  splash: number;
  // The toast, else the count and the shortcut; null when there is nothing to say.
  chip: ChipText | null;
  toast: boolean;
  onPress: () => void;
  onOpen: () => void;
}

const px = (value: string) => parseFloat(value) || 0;
const reducedMotion = () => window.matchMedia?.('(prefers-reduced-motion: reduce)').matches === true;

function useReducedMotion(): boolean {
  const [reduced, setReduced] = useState(reducedMotion);
  useEffect(() => {
    const query = window.matchMedia?.('(prefers-reduced-motion: reduce)');
    const changed = () => setReduced(query.matches);
    query?.addEventListener('change', changed);
    if (query) changed();
    return () => query?.removeEventListener('change', changed);
  }, []);
  return reduced;
}

// A text a little wider than the room (a long key name, or the wider glyphs a page
// zoomed for a large text scale draws) is drawn a little smaller rather than cut,
// down to this share of the chip's size; past it the ellipsis is the last resort.
const smallestShare = 0.8;
const sizeStep = 0.25;

interface ChipShown {
  form: ChipForm;
  // The size in CSS pixels of each text drawn smaller than the chip's own.
  sizes: Readonly<Record<string, number>>;
}

// The window is 112 wide, and Linux key names are long: a text is measured against
// the room the chip has beside the dot before it is drawn, so that no letter is ever
// cut. The ruler is a hidden span in the chip's own font.
function useChipForm(chip: ChipText | null, moving: boolean) {
  const button = useRef<HTMLButtonElement>(null);
  const ruler = useRef<HTMLSpanElement>(null);
  const [shown, setShown] = useState<ChipShown | null>(null);
  const [width, setWidth] = useState(window.innerWidth);
  useEffect(() => {
    const resized = () => setWidth(window.innerWidth);
    window.addEventListener('resize', resized);
    // A resize between the first paint and now was not heard.
    resized();
    return () => window.removeEventListener('resize', resized);
  }, []);
  useLayoutEffect(() => {
    const box = button.current;
    const measure = ruler.current;
    const face = measure?.parentElement;
    if (!chip || !box || !measure || !face) return setShown(null);
    const outer = getComputedStyle(box);
    const inner = getComputedStyle(face);
    const dot = box.querySelector<HTMLElement>('.vorn-dot')?.offsetWidth ?? 0;
    const room =
      box.clientWidth - px(outer.paddingLeft) - px(outer.paddingRight) - dot - px(outer.columnGap) - px(inner.paddingLeft) - px(inner.paddingRight);
    const fits = (text: string, size?: number) => {
      measure.style.fontSize = size === undefined ? '' : `${size}px`;
      measure.textContent = text;
      return measure.getBoundingClientRect().width <= room;
    };
    const form = chipForm(chip, (text) => fits(text), moving);
    const own = px(inner.fontSize);
    const sizes: Record<string, number> = {};
    for (const text of form.kind === 'pages' ? form.pages : [form.text]) {
      if (fits(text)) continue;
      for (let size = own - sizeStep; size >= own * smallestShare; size -= sizeStep) {
        if (fits(text, size)) {
          sizes[text] = size;
          break;
        }
      }
    }
    setShown({ form, sizes });
    measure.style.fontSize = '';
    measure.textContent = '';
  }, [chip?.whole, moving, width]);
  return { button, ruler, form: shown?.form ?? null, sizes: shown?.sizes ?? {} };
}

// Parts shown one after the other, each whole for a while, cross-fading; only
// while the chip shows (a toast, a hover, the keyboard): the hidden chip of a
// pill at rest must not keep the engine drawing.
function usePages(chip: { current: HTMLSpanElement | null }, form: ChipForm | null, shown: boolean) {
  // The parts' own animations (not the chip's fade in and out).
  const pageAnimations = () =>
    [...(chip.current?.querySelectorAll<HTMLElement>('.pill-chip-page') ?? [])].flatMap((page) => page.getAnimations());
  useLayoutEffect(() => {
    if (form?.kind !== 'pages' || !chip.current) return undefined;
    const pages = [...chip.current.querySelectorAll<HTMLElement>('.pill-chip-page')];
    const n = pages.length;
    const period = n * pillTimings.chipPageMs;
    const fade = pillTimings.chipFadeMs / period;
    const animations = pages.map((page, i) => {
      const from = i / n;
      const to = (i + 1) / n;
      const frames: Keyframe[] =
        i === 0
          ? [{ offset: 0, opacity: 1 }, { offset: to - fade, opacity: 1 }, { offset: to, opacity: 0 }, { offset: 1 - fade, opacity: 0 }, { offset: 1, opacity: 1 }]
          : [{ offset: 0, opacity: 0 }, { offset: from - fade, opacity: 0 }, { offset: from, opacity: 1 }, { offset: to - fade, opacity: 1 }, { offset: to, opacity: 0 }, { offset: 1, opacity: 0 }];
      return page.animate(
        frames.filter((frame, k) => k === 0 || frame.offset !== frames[k - 1].offset),
        { duration: period, iterations: Infinity },
      );
    });
    if (!shown) animations.forEach((animation) => animation.pause());
    return () => animations.forEach((animation) => animation.cancel());
  }, [form]);
  useLayoutEffect(() => {
    for (const animation of pageAnimations()) {
      if (shown) animation.play();
      else animation.pause();
    }
  }, [shown]);
  // Whoever looks again (a hover, the keyboard) starts at the first part.
  return () => chip.current?.getAnimations({ subtree: true }).forEach((animation) => (animation.currentTime = 0));
}

export function Collapsed({ mood, splash, chip, toast, onPress, onOpen }: CollapsedProps) {
  const moving = !useReducedMotion();
  const { button, ruler, form, sizes } = useChipForm(chip, moving);
  const sized = (text: string) => (sizes[text] === undefined ? undefined : { fontSize: `${sizes[text]}px` });
  const face = useRef<HTMLSpanElement>(null);
  const [hovered, setHovered] = useState(false);
  const [focused, setFocused] = useState(false);
  const restart = usePages(face, form, toast || hovered || focused);
  const classes = ['pill-chip', toast && 'pill-chip-toast', form?.kind === 'pages' && 'pill-chip-paged'];
  return (
    <button
      ref={button}
      type="button"
      class="pill-collapsed"
      aria-label="Open Vorn and pick up a conversation"
      onPointerDown={onPress}
      onPointerEnter={() => {
        restart();
        setHovered(true);
      }}
      onPointerLeave={() => setHovered(false)}
      onFocus={() => {
        restart();
        setFocused(true);
      }}
      onBlur={() => setFocused(false)}
      onClick={onOpen}
    >
      <StatusDot mood={mood} splash={splash} />
      {chip && (
        <span class={classes.filter(Boolean).join(' ')} ref={face} data-whole={chip.whole}>
          <span class="pill-chip-ruler" ref={ruler} aria-hidden="true" />
          {form?.kind === 'pages' ? (
            form.pages.map((page, i) => (
              <span class="pill-chip-text pill-chip-page" key={`${i}:${page}`} style={sized(page)}>
                {page}
              </span>
            ))
          ) : (
            <span class="pill-chip-text" style={form ? sized(form.text) : undefined}>
              {form?.kind === 'short' ? form.text : chip.whole}
            </span>
          )}
        </span>
      )}
    </button>
  );
}
