// The status dot's endless motion at rest: the drift of the whole dot and the
// halo's breathing. The pill shows the dot all day, so this motion must cost
// nothing: drawn by the engine at 60 frames a second it kept a core a fifth busy
// (a web engine without a GPU paints every frame in software). Both motions are
// slow and move a fraction of a pixel, so they are drawn at a low frame rate
// instead: one shared clock samples the same eased curves every `frameMs` and
// writes the sample to each dot it knows of, which the engine then paints once.
// Nothing runs while the page is not visible (a hidden window) or when the
// system asks for reduced motion; the dot then stands still, whole. While nobody
// has touched the computer for a while (the application tells the page), the
// same poses come five times slower: the dot still drifts and breathes, at a
// fifth of the cost, for a screen nobody is looking at.

import { findShell } from '../api/shell';

export interface DotPose {
  // The dot's drift in px: sideways (0 to 0.7) and upwards (0 to -0.6).
  x: number;
  y: number;
  // The halo's breath, 0 (opacity 0.45, scale 0.8) to 1 (opacity 1, scale 1).
  breath: number;
}

export const dotMotion = {
  driftX: { px: 0.7, ms: 7300 },
  driftY: { px: -0.6, ms: 5900 },
  // Out and back in 3.2 s.
  breathHalfMs: 1600,
  // One frame every 0.8 s: half of one breath, so that the frames land on the
  // breath's deepest, middle and fullest poses.
  frameMs: 800,
  // While nobody is at the computer: five frames' time, so the frames still
  // come round to the breath's deepest, middle and fullest poses in turn.
  restingFrameMs: 4000,
} as const;

// CSS's ease-in-out, cubic-bezier(0.42, 0, 0.58, 1), at progress p (0..1).
export function easeInOut(p: number): number {
  if (p <= 0) return 0;
  if (p >= 1) return 1;
  const curve = (s: number, a: number, b: number) => 3 * (1 - s) * (1 - s) * s * a + 3 * (1 - s) * s * s * b + s * s * s;
  let lo = 0;
  let hi = 1;
  for (let i = 0; i < 40; i++) {
    const mid = (lo + hi) / 2;
    if (curve(mid, 0.42, 0.58) < p) lo = mid;
    else hi = mid;
  }
  return curve((lo + hi) / 2, 0, 1);
}

// Out in `ms`, back in `ms`, endlessly (an alternating ease-in-out animation).
function outAndBack(t: number, ms: number): number {
  const phase = (((t % (2 * ms)) + 2 * ms) % (2 * ms)) / ms;
  return easeInOut(phase <= 1 ? phase : 2 - phase);
}

export function dotPose(t: number): DotPose {
  const m = dotMotion;
  return {
    x: m.driftX.px * outAndBack(t, m.driftX.ms),
    y: m.driftY.px * outAndBack(t, m.driftY.ms),
    breath: outAndBack(t, m.breathHalfMs),
  };
}

// A pose as the dot's style: custom properties read by dot.css.
export function poseStyle(pose: DotPose): Record<string, string> {
  const r = (n: number) => String(Math.round(n * 1000) / 1000);
  return {
    '--dot-drift': `${r(pose.x)}px ${r(pose.y)}px`,
    '--dot-breath-opacity': r(0.45 + 0.55 * pose.breath),
    '--dot-breath-scale': r(0.8 + 0.2 * pose.breath),
  };
}

// What the clock needs from the page; a test gives its own.
export interface MotionHost {
  now(): number;
  setTimer(run: () => void, ms: number): unknown;
  clearTimer(timer: unknown): void;
  visible(): boolean;
  reducedMotion(): boolean;
  // Nobody has touched the computer for a while.
  resting(): boolean;
  // Calls `changed` whenever visibility, the motion preference or resting
  // changes; gives back the way to stop listening.
  watch(changed: () => void): () => void;
}

export interface DotTarget {
  style: { setProperty(name: string, value: string): void; removeProperty(name: string): string };
}

// The shared clock of every dot on the page.
export class DotClock {
  private readonly dots = new Set<DotTarget>();
  private timer: unknown = null;
  // Whether the frame scheduled now was scheduled at the resting pace.
  private pacedResting = false;
  private unwatch: (() => void) | null = null;

  constructor(private readonly host: MotionHost) {}

  add(dot: DotTarget): () => void {
    this.dots.add(dot);
    if (!this.unwatch) this.unwatch = this.host.watch(() => this.update());
    this.update();
    return () => {
      this.dots.delete(dot);
      rest(dot);
      this.update();
    };
  }

  // Whether frames are being drawn now.
  get running(): boolean {
    return this.timer !== null;
  }

  private moving(): boolean {
    return this.dots.size > 0 && this.host.visible() && !this.host.reducedMotion();
  }

  private update() {
    if (this.dots.size === 0 && this.unwatch) {
      this.unwatch();
      this.unwatch = null;
    }
    if (this.moving()) {
      if (this.timer !== null && this.pacedResting !== this.host.resting()) {
        // Someone came back (or left): the pace changes from this frame on.
        this.host.clearTimer(this.timer);
        this.timer = null;
      }
      if (this.timer === null) this.frame();
      return;
    }
    if (this.timer !== null) this.host.clearTimer(this.timer);
    this.timer = null;
    for (const dot of this.dots) rest(dot);
  }

  private frame() {
    const t = this.host.now();
    const style = poseStyle(dotPose(t));
    for (const dot of this.dots) {
      for (const [name, value] of Object.entries(style)) dot.style.setProperty(name, value);
    }
    // The next frame on the clock's grid, however late this one ran.
    this.pacedResting = this.host.resting();
    const frameMs = this.pacedResting ? dotMotion.restingFrameMs : dotMotion.frameMs;
    const wait = frameMs - (((t % frameMs) + frameMs) % frameMs);
    this.timer = this.host.setTimer(() => {
      this.timer = null;
      if (this.moving()) this.frame();
    }, wait < dotMotion.frameMs / 4 ? wait + frameMs : wait);
  }
}

function rest(dot: DotTarget) {
  for (const name of Object.keys(poseStyle(dotPose(0)))) dot.style.removeProperty(name);
}

// Sent by the application when nobody has touched the computer for a while
// (true) and when someone does again (false).
export const restingEvent = 'vorn:resting';

function pageHost(): MotionHost {
  const query = () => window.matchMedia?.('(prefers-reduced-motion: reduce)');
  let resting = false;
  return {
    now: () => performance.now(),
    setTimer: (run, ms) => window.setTimeout(run, ms),
    clearTimer: (timer) => window.clearTimeout(timer as number),
    visible: () => document.visibilityState !== 'hidden',
    reducedMotion: () => query()?.matches === true,
    resting: () => resting,
    watch(changed) {
      const media = query();
      document.addEventListener('visibilitychange', changed);
      media?.addEventListener('change', changed);
      let unlisten: (() => void) | null = null;
      let stopped = false;
      findShell()
        ?.listen(restingEvent, (payload) => {
          resting = payload === true;
          changed();
        })
        .then(
          (stop) => (stopped ? stop() : (unlisten = stop)),
          () => undefined,
        );
      return () => {
        stopped = true;
        unlisten?.();
        resting = false;
        document.removeEventListener('visibilitychange', changed);
        media?.removeEventListener('change', changed);
      };
    },
  };
}

let pageClock: DotClock | null = null;

// The page's clock, made on first use.
export function dotClock(): DotClock {
  pageClock ??= new DotClock(pageHost());
  return pageClock;
}
