// The carry rail's choices: the assistant whose usage limit ended the conversation
// (the wall) cannot be chosen, and the rail never starts on it.

import type { AssistantOption } from '../../api/records';
import { captureSourceLabel } from '../../shared/capture_sources';

export function wallLabel(wall: string | null): string | null {
  return wall ? captureSourceLabel(wall, true) : null;
}

export function carryDisabled(option: AssistantOption, wall: string | null): boolean {
  return wall !== null && option.label === wallLabel(wall);
}

export function firstCarry(options: readonly AssistantOption[], wall: string | null): number {
  const label = wallLabel(wall);
  const index = options.findIndex((option) => option.label !== label);
  return index < 0 ? 0 : index;
}

// The next choosable option from `from` in the direction of `delta`, round the ends;
// `from` itself when nothing else can be chosen.
export function stepCarry(
  options: readonly AssistantOption[],
  wall: string | null,
  from: number,
  delta: 1 | -1,
): number {
  const n = options.length;
  for (let step = 1; step <= n; step++) {
    const index = (((from + delta * step) % n) + n) % n;
    if (!carryDisabled(options[index], wall)) return index;
  }
  return from;
}
