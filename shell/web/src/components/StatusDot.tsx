// The animated dot that stands for Vorn: it breathes while idle, hops when
// something changed, turns amber while an agent is stopped, and splashes once for
// every increase of `splash`. Its drift and breath at rest come from the page's
// dot clock (dot_motion.ts), at a low frame rate.

import { useEffect, useRef } from 'preact/hooks';
import { dotClock } from './dot_motion';

export type DotMood = 'idle' | 'hop' | 'panic';

const sparkCount = 6;

export function StatusDot({ mood = 'idle', splash = 0 }: { mood?: DotMood; splash?: number }) {
  const dot = useRef<HTMLSpanElement>(null);
  useEffect(() => (dot.current ? dotClock().add(dot.current) : undefined), []);
  return (
    <span class={`vorn-dot vorn-dot-${mood}`} data-mood={mood} aria-hidden="true" ref={dot}>
      <span class="vorn-dot-halo" />
      <span class="vorn-dot-ring" />
      {splash > 0 && (
        // Keyed by the counter so that each new value plays anew.
        <span class="vorn-dot-splash" key={splash}>
          <span class="vorn-dot-burst" />
          {Array.from({ length: sparkCount }, (_, i) => (
            <span class="vorn-dot-spark" key={i} />
          ))}
        </span>
      )}
      <span class="vorn-dot-core" />
    </span>
  );
}
