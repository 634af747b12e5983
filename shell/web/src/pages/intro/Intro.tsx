// The intro window's page: the one-time animation at first launch. It is part of the
// entry module because the intro window opens once and must show at once.
//
// Its time starts with its first frame, when it tells the application it started (the
// application shows the window then): a page still loading draws nothing, and an
// animation timed from the loading would be partway through when it first shows. From
// then it plays for 5800 ms (3200 ms when the system asks for reduced motion), then
// fades out for 450 ms and tells the application it ended. A key, a press anywhere or
// "Skip" ends it early, the same way; only the first ending counts.

import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { createDesktopApi } from '../../api/desktop_api';
import { BrandMark } from '../../components/BrandMark';
import { Handwriting, type Lettering } from '../../components/Handwriting';

export const introTimings = { length: 5800, reducedLength: 3200, leave: 450 } as const;

const skipKeys = new Set(['Escape', 'Enter', ' ']);

const nameLettering: Lettering = {
  word: 'Vorn',
  viewBox: [0, 4, 80, 40],
  strokes: [
    'M4 8 C8 19 11 30 14.5 40 C18 28 22 17 28 8',
    'M36 26 C30 24 27.5 32 30 37 C33 42 41 39.5 41 32 C41 26.5 37.5 24 34.5 26.5',
    'M47 40 C47 35 47 30 47 26 C50 24 54 23 57 25',
    'M62 40 L62 26.5 C64.5 23.5 69.5 22.5 72 25.5 C74 28 74 34 74 40',
  ],
};

export function Intro() {
  const api = useMemo(createDesktopApi, []);
  const reduced = useMemo(() => window.matchMedia?.('(prefers-reduced-motion: reduce)').matches === true, []);
  const [playing, setPlaying] = useState(false);
  const [leaving, setLeaving] = useState(false);
  const left = useRef(false);
  const timers = useRef<ReturnType<typeof setTimeout>[]>([]);

  const leave = (skipped: boolean) => {
    if (left.current) return;
    left.current = true;
    timers.current.forEach(clearTimeout);
    setLeaving(true);
    timers.current = [setTimeout(() => void api?.finishIntro(skipped), introTimings.leave)];
  };

  useEffect(() => {
    const length = reduced ? introTimings.reducedLength : introTimings.length;
    // The second animation frame runs once the first has been drawn.
    let frame = requestAnimationFrame(() => {
      frame = requestAnimationFrame(() => {
        if (left.current) return;
        setPlaying(true);
        void api?.startIntro();
        timers.current.push(setTimeout(() => leave(false), length - introTimings.leave));
      });
    });
    const onKey = (event: KeyboardEvent) => {
      if (!skipKeys.has(event.key)) return;
      event.preventDefault();
      leave(true);
    };
    window.addEventListener('keydown', onKey);
    return () => {
      cancelAnimationFrame(frame);
      window.removeEventListener('keydown', onKey);
      timers.current.forEach(clearTimeout);
    };
  }, []);

  return (
    <div
      class={`intro${playing ? ' intro-playing' : ''}${leaving ? ' intro-leaving' : ''}${reduced ? ' intro-still' : ''}`}
      role="dialog"
      aria-label="Welcome to Vorn"
      onPointerDown={() => leave(true)}
    >
      <div class="intro-scrim" aria-hidden="true" />
      <div class="intro-content">
        <span class="intro-mark">
          <BrandMark width={200} height={108} strokeWidth={18} strokeClass="intro-mark-stroke" dotClass="intro-mark-dot" dotColor="#8b84ff" />
        </span>
        <Handwriting lettering={nameLettering} delay={2} duration={0.9} strokeWidth={2.4} class="intro-name" />
        <p class="intro-line intro-line-one">One memory for every AI you use.</p>
        <p class="intro-line intro-line-two">Tell one AI. The rest already know.</p>
      </div>
      <button type="button" class="intro-skip" onClick={() => leave(true)}>
        Skip
      </button>
    </div>
  );
}
