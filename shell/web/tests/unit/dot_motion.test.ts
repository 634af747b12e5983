// The status dot's motion at rest: the drift and the breath the Part gives,
// drawn a frame at a time on a slow shared clock, and nothing at all while the
// page is hidden or reduced motion is asked for.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { DotClock, dotMotion, dotPose, easeInOut, poseStyle, type DotTarget, type MotionHost } from '../../src/components/dot_motion';

const close = (actual: number, expected: number, what: string) =>
  assert.ok(Math.abs(actual - expected) < 1e-3, `${what}: ${actual} ≠ ${expected}`);

describe('the pose at a time', () => {
  test('the ease is CSS ease-in-out', () => {
    const cases: [number, number][] = [
      [0, 0],
      [0.5, 0.5],
      [1, 1],
      // cubic-bezier(0.42, 0, 0.58, 1) at a quarter and three quarters.
      [0.25, 0.1291],
      [0.75, 0.8709],
    ];
    for (const [p, eased] of cases) close(easeInOut(p), eased, `ease(${p})`);
  });

  test('the drift goes 0.7 px sideways in 7.3 s and 0.6 px up in 5.9 s, out and back; the breath every 3.2 s', () => {
    const cases: [string, number, Partial<ReturnType<typeof dotPose>>][] = [
      ['start', 0, { x: 0, y: 0, breath: 0 }],
      ['breath full', 1600, { breath: 1 }],
      ['breath back', 3200, { breath: 0 }],
      ['breath half way out', 800, { breath: 0.5 }],
      ['sideways out', 7300, { x: 0.7 }],
      ['sideways back', 14600, { x: 0 }],
      ['sideways half way back', 7300 + 3650, { x: 0.35 }],
      ['up out', 5900, { y: -0.6 }],
      ['up back', 11800, { y: 0 }],
      ['a later round is the first again', 14600 * 11800 + 800, { x: dotPose(800).x, y: dotPose(800).y, breath: 0.5 }],
    ];
    for (const [what, t, expected] of cases) {
      const pose = dotPose(t);
      for (const [key, value] of Object.entries(expected)) close(pose[key as keyof typeof pose], value, `${what} ${key}`);
    }
  });

  test('the breath takes the halo from 0.45 to full opacity and from 0.8 to full size', () => {
    assert.deepEqual(poseStyle({ x: 0, y: 0, breath: 0 }), {
      '--dot-drift': '0px 0px',
      '--dot-breath-opacity': '0.45',
      '--dot-breath-scale': '0.8',
    });
    assert.deepEqual(poseStyle({ x: 0.7, y: -0.6, breath: 1 }), {
      '--dot-drift': '0.7px -0.6px',
      '--dot-breath-opacity': '1',
      '--dot-breath-scale': '1',
    });
  });

  test('frames land on the breath’s deepest, middle and fullest poses', () => {
    assert.equal((2 * dotMotion.breathHalfMs) % dotMotion.frameMs, 0);
    const breaths = [0, 1, 2, 3, 4].map((k) => Math.round(dotPose(k * dotMotion.frameMs).breath * 1000) / 1000);
    assert.deepEqual(breaths, [0, 0.5, 1, 0.5, 0]);
  });
});

// A page whose time, timers, visibility and motion preference the test sets.
class FakePage implements MotionHost {
  time = 0;
  hidden = false;
  reduced = false;
  rests = false;
  timers = new Map<number, { at: number; run: () => void }>();
  listeners = new Set<() => void>();
  private next = 1;

  now() {
    return this.time;
  }
  setTimer(run: () => void, ms: number) {
    const id = this.next++;
    this.timers.set(id, { at: this.time + ms, run });
    return id;
  }
  clearTimer(timer: unknown) {
    this.timers.delete(timer as number);
  }
  visible() {
    return !this.hidden;
  }
  reducedMotion() {
    return this.reduced;
  }
  resting() {
    return this.rests;
  }
  watch(changed: () => void) {
    this.listeners.add(changed);
    return () => this.listeners.delete(changed);
  }
  change(to: { hidden?: boolean; reduced?: boolean; rests?: boolean }) {
    Object.assign(this, to);
    for (const listener of [...this.listeners]) listener();
  }
  // Runs the timers due until `until`, in order; gives the times they ran at.
  advance(until: number): number[] {
    const ran: number[] = [];
    for (;;) {
      const due = [...this.timers].filter(([, t]) => t.at <= until).sort((a, b) => a[1].at - b[1].at)[0];
      if (!due) break;
      this.timers.delete(due[0]);
      this.time = due[1].at;
      ran.push(this.time);
      due[1].run();
    }
    this.time = until;
    return ran;
  }
}

class FakeDot implements DotTarget {
  props = new Map<string, string>();
  writes = 0;
  style = {
    setProperty: (name: string, value: string) => {
      this.props.set(name, value);
      this.writes++;
    },
    removeProperty: (name: string) => {
      const was = this.props.get(name) ?? '';
      this.props.delete(name);
      return was;
    },
  };
}

describe('the dot clock', () => {
  test('draws about once a second, on its grid, every dot alike', () => {
    const page = new FakePage();
    const clock = new DotClock(page);
    const a = new FakeDot();
    const b = new FakeDot();
    clock.add(a);
    page.time = 100;
    clock.add(b);
    const ran = page.advance(60_000);
    // A minute is 75 frames of 0.8 s: never more.
    assert.equal(ran.length, 75);
    assert.ok(ran.every((t) => t % dotMotion.frameMs === 0), 'frames on the grid');
    assert.deepEqual(a.props, b.props);
    assert.equal(a.props.get('--dot-breath-opacity'), poseStyle(dotPose(60_000))['--dot-breath-opacity']);
  });

  test('stops while the page is hidden and picks up where the time is when it shows again', () => {
    const page = new FakePage();
    const clock = new DotClock(page);
    const dot = new FakeDot();
    clock.add(dot);
    page.advance(2_000);
    page.change({ hidden: true });
    assert.equal(clock.running, false);
    assert.equal(page.timers.size, 0, 'no timer while hidden');
    assert.equal(dot.props.size, 0, 'a hidden dot rests');
    const writes = dot.writes;
    assert.deepEqual(page.advance(600_000), []);
    assert.equal(dot.writes, writes);
    page.change({ hidden: false });
    assert.equal(clock.running, true);
    assert.equal(dot.props.get('--dot-drift'), poseStyle(dotPose(600_000))['--dot-drift']);
  });

  test('never moves under reduced motion, and stops when it is asked for', () => {
    const page = new FakePage();
    page.reduced = true;
    const clock = new DotClock(page);
    const dot = new FakeDot();
    clock.add(dot);
    assert.equal(clock.running, false);
    assert.deepEqual(page.advance(60_000), []);
    assert.equal(dot.writes, 0);
    page.change({ reduced: false });
    assert.equal(clock.running, true);
    page.change({ reduced: true });
    assert.equal(clock.running, false);
    assert.equal(dot.props.size, 0);
    assert.equal(page.timers.size, 0);
  });

  test('the last dot gone stops the clock and its listening', () => {
    const page = new FakePage();
    const clock = new DotClock(page);
    const remove = [new FakeDot(), new FakeDot()].map((dot) => clock.add(dot));
    remove[0]();
    assert.equal(clock.running, true);
    remove[1]();
    assert.equal(clock.running, false);
    assert.equal(page.timers.size, 0);
    assert.equal(page.listeners.size, 0);
  });

  test('while nobody is at the computer the same poses come five times slower, and at once at full pace when someone is back', () => {
    const page = new FakePage();
    const clock = new DotClock(page);
    const dot = new FakeDot();
    clock.add(dot);
    page.advance(10_000);
    page.change({ rests: true });
    assert.equal(clock.running, true, 'the dot still moves');
    const ran = page.advance(70_000);
    // A minute is 15 frames of 4 s, on the same grid.
    assert.equal(ran.length, 15);
    assert.ok(ran.every((t) => t % dotMotion.restingFrameMs === 0), 'frames on the grid');
    const breaths = new Set(ran.map((t) => Math.round(dotPose(t).breath * 1000) / 1000));
    assert.deepEqual([...breaths].sort(), [0, 0.5, 1], 'deepest, middle and fullest still come round');
    const drifts = new Set(ran.map((t) => poseStyle(dotPose(t))['--dot-drift']));
    assert.ok(drifts.size > 10, 'the dot still drifts');

    page.time = 71_000;
    const writes = dot.writes;
    page.change({ rests: false });
    assert.ok(dot.writes > writes, 'drawn at once');
    assert.equal(dot.props.get('--dot-drift'), poseStyle(dotPose(71_000))['--dot-drift']);
    assert.equal(page.timers.size, 1, 'one clock, not two');
    const back = page.advance(71_000 + 8_000);
    assert.equal(back.length, 10, 'back to a frame every 0.8 s');
    assert.ok(back.every((t) => t % dotMotion.frameMs === 0));

    // Resting under reduced motion or hidden: still nothing.
    page.change({ rests: true, reduced: true });
    assert.equal(clock.running, false);
    assert.equal(page.timers.size, 0);
  });

  test('a late timer does not draw twice in a row', () => {
    const page = new FakePage();
    const clock = new DotClock(page);
    clock.add(new FakeDot());
    // The first timer runs 790 ms late: the next frame waits for the grid point
    // after next rather than following 10 ms later.
    const [first] = [...page.timers.values()];
    page.timers.clear();
    page.time = first.at + 790;
    first.run();
    const [second] = [...page.timers.values()];
    assert.equal(second.at, 2 * dotMotion.frameMs + dotMotion.frameMs);
  });
});
