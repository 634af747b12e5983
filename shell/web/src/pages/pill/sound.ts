// The pill's short synthesised sounds: one or two sine tones each, no sound files.

import { soundOn } from '../../shared/storage';

interface Tone {
  frequency: number;
  decay: number;
  level: number;
  delay: number;
}

export type SoundName = 'summon' | 'dismiss' | 'done' | 'found';

const tone = (frequency: number, decay: number, level: number, delay = 0): Tone => ({
  frequency,
  decay,
  level,
  delay,
});

export const sounds: Readonly<Record<SoundName, readonly Tone[]>> = {
  summon: [tone(587.33, 0.18, 0.7)],
  dismiss: [tone(440, 0.14, 0.55)],
  done: [tone(880, 0.45, 1), tone(1318.51, 0.38, 0.5, 0.012)],
  found: [tone(659.25, 0.16, 0.5), tone(880, 0.26, 0.42, 0.09)],
};

const masterGain = 0.06;
const attack = 0.008;
const silence = 0.0001;
const tail = 0.02;

let context: AudioContext | null | undefined;

function audio(): AudioContext | null {
  if (context === undefined) {
    const Context =
      globalThis.AudioContext ??
      (globalThis as unknown as { webkitAudioContext?: typeof AudioContext }).webkitAudioContext;
    context = Context ? new Context() : null;
  }
  return context;
}

// Makes the audio context ahead of the first sound, and leaves it paused: making
// it starts the engine's audio (GStreamer in WebKitGTK), which holds the page's
// thread for a while the first time. Nothing when sounds are off.
export function warmSound(): void {
  try {
    if (!soundOn()) return;
    const ctx = audio();
    if (ctx && ctx.state === 'running') void ctx.suspend().catch(() => undefined);
  } catch {
    // As for playing.
  }
}

export function playSound(name: SoundName): void {
  try {
    if (!soundOn()) return;
    const ctx = audio();
    if (!ctx) return;
    if (ctx.state === 'suspended') void ctx.resume().catch(() => undefined);
    for (const { frequency, decay, level, delay } of sounds[name]) {
      const start = ctx.currentTime + delay;
      const oscillator = ctx.createOscillator();
      const gain = ctx.createGain();
      oscillator.type = 'sine';
      oscillator.frequency.setValueAtTime(frequency, start);
      gain.gain.setValueAtTime(silence, start);
      gain.gain.exponentialRampToValueAtTime(masterGain * level, start + attack);
      gain.gain.exponentialRampToValueAtTime(silence, start + decay);
      oscillator.connect(gain).connect(ctx.destination);
      oscillator.start(start);
      oscillator.stop(start + decay + tail);
    }
  } catch {
    // A sound that cannot play is not worth telling anyone about.
  }
}
