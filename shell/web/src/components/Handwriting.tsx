// A word written by hand, stroke after stroke, then inked in. `HandwrittenWord` is
// "page." for the onboarding's first heading; the intro writes the product's name.

import type { JSX } from 'preact';

export interface Lettering {
  word: string;
  viewBox: [number, number, number, number];
  strokes: string[];
}

interface HandwritingProps {
  lettering: Lettering;
  delay?: number;
  duration?: number;
  strokeWidth?: number;
  class?: string;
}

// Each stroke draws in duration/n × 2.4 s, so neighbours overlap as a pen's would;
// the ink follows at 0.72 of the way through.
export function Handwriting({ lettering, delay = 0.35, duration = 1.4, strokeWidth = 1.6, class: extra }: HandwritingProps) {
  const [, , width, height] = lettering.viewBox;
  const n = lettering.strokes.length;
  const each = (duration / n) * 2.4;
  const style = (i: number): JSX.CSSProperties => ({
    animationDelay: `${(delay + (i / n) * duration).toFixed(3)}s`,
    animationDuration: `${each.toFixed(3)}s`,
  });
  return (
    <svg
      class={`vorn-handwriting${extra ? ` ${extra}` : ''}`}
      role="img"
      aria-label={lettering.word}
      viewBox={lettering.viewBox.join(' ')}
      style={{ height: '1.15em', width: `${((1.15 * width) / height).toFixed(4)}em` }}
      fill="none"
      stroke="currentColor"
      stroke-linecap="round"
      stroke-linejoin="round"
    >
      <g class="vorn-handwriting-ink" stroke-width={strokeWidth * 2.2} style={{ animationDelay: `${(delay + 0.72 * duration).toFixed(3)}s` }}>
        {lettering.strokes.map((d, i) => (
          <path key={i} d={d} />
        ))}
      </g>
      {lettering.strokes.map((d, i) => (
        <path key={i} class="vorn-handwriting-stroke" d={d} pathLength={1} stroke-width={strokeWidth} style={style(i)} />
      ))}
    </svg>
  );
}

export const pageLettering: Lettering = {
  word: 'page.',
  viewBox: [0, 14, 88, 46],
  strokes: [
    'M6 25 C6 35 5.5 46 5 57',
    'M5.5 29 C8 23 19 21 20 30 C21 39 11 42 6 36',
    'M36 27 C31 21 23 25 24 33 C25 41 33 40 36 33',
    'M36.5 24 C36 29 35.5 33 35.5 37 C35.5 40.5 38.5 41 41.5 38.5',
    'M56 27 C51 21 43 25 44 32 C45 39 53 38 56 32',
    'M56.5 24 C56 33 55.5 41 54.5 48 C53 57 44 58 42 51',
    'M63 33 C68 33.5 74 31.5 73.5 27 C73 22 62.5 23 62.5 32 C62.5 40.5 71 42 77 37.5',
    'M82.5 38.4 C83.4 38.4 83.8 39 83.8 39.6 C83.8 40.4 83.2 40.9 82.5 40.9 C81.7 40.9 81.2 40.3 81.2 39.6 C81.2 38.9 81.7 38.4 82.5 38.4',
  ],
};

export function HandwrittenWord(props: Omit<HandwritingProps, 'lettering'>) {
  return <Handwriting lettering={pageLettering} {...props} />;
}
