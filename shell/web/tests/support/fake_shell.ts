// A stand-in for the application's page global, installed into the page before its
// scripts run. It records every command, clipboard write and synthesised tone in one
// ordered log, answers commands as the test scripted, and emits events on request.
//
// `installFakeShell` is serialised into the page: it must not use anything outside
// its own body.

// `held`: the answer waits until the test releases it (PillPage.release), so a test
// can look at what a page shows while a command runs however slow the machine is.
export type ScriptedAnswer =
  | { value: unknown; delay?: number; held?: boolean }
  | { reject: string; delay?: number; held?: boolean };

export interface ShellScript {
  answers?: Record<string, ScriptedAnswer>;
  // Leaves the global out, as in an ordinary browser.
  absent?: boolean;
  // Only one of the two functions, which makes the page treat the shell as absent.
  only?: 'invoke' | 'listen';
  sound?: string;
  clipboardFails?: boolean;
  // Local storage the page starts with (a name, a theme).
  storage?: Record<string, string>;
}

export type LogEntry =
  | { kind: 'invoke'; command: string; args: unknown; withArgs: boolean }
  | { kind: 'clipboard'; text: string }
  | { kind: 'tone'; frequency: number }
  // The audio context: made, paused or resumed.
  | { kind: 'audio'; what: 'made' | 'paused' | 'resumed' }
  | { kind: 'unlisten'; event: string };

export function installFakeShell(script: ShellScript): void {
  const w = window as unknown as Record<string, any>;
  w.__log = [];
  w.__answers = script.answers ?? {};
  w.__handlers = {};
  w.__held = [];
  w.__clipboardFails = script.clipboardFails === true;
  if (script.sound !== undefined) localStorage.setItem('vorn.sound', script.sound);
  // Written once per page: a reload keeps what the page itself stored since.
  if (script.storage && !sessionStorage.getItem('__seeded')) {
    sessionStorage.setItem('__seeded', '1');
    for (const [key, value] of Object.entries(script.storage)) localStorage.setItem(key, value);
  }

  const wait = (ms: number | undefined) => new Promise((resolve) => setTimeout(resolve, ms ?? 0));
  const invoke = (command: string, args?: unknown) => {
    w.__log.push({
      kind: 'invoke',
      command,
      args: args === undefined ? null : JSON.parse(JSON.stringify(args)),
      withArgs: args !== undefined,
    });
    const answer = w.__answers[command];
    if (!answer) return Promise.resolve(null);
    const settle = () =>
      'reject' in answer ? Promise.reject(answer.reject) : Promise.resolve(JSON.parse(JSON.stringify(answer.value ?? null)));
    if (answer.held) {
      return new Promise((resolve) => w.__held.push({ command, go: () => resolve(undefined) })).then(settle);
    }
    return answer.delay ? wait(answer.delay).then(settle) : settle();
  };
  // Lets every held call of the command go, each with the answer it was held with;
  // the number of calls let go.
  w.__release = (command: string) => {
    const going = w.__held.filter((call: { command: string }) => call.command === command);
    w.__held = w.__held.filter((call: { command: string }) => call.command !== command);
    for (const call of going) call.go();
    return going.length;
  };
  const listen = (event: string, handler: (payload: unknown) => void) => {
    (w.__handlers[event] ??= []).push(handler);
    return Promise.resolve(() => {
      w.__log.push({ kind: 'unlisten', event });
      w.__handlers[event] = w.__handlers[event].filter((h: unknown) => h !== handler);
    });
  };
  if (!script.absent) {
    w.vorn = script.only === 'invoke' ? { invoke } : script.only === 'listen' ? { listen } : { invoke, listen };
  }
  w.__emit = (event: string, payload: unknown) => {
    for (const handler of w.__handlers[event] ?? []) handler(payload);
  };

  Object.defineProperty(navigator, 'clipboard', {
    configurable: true,
    value: {
      writeText: (text: string) => {
        w.__log.push({ kind: 'clipboard', text });
        return w.__clipboardFails ? Promise.reject(new Error('clipboard refused')) : Promise.resolve();
      },
    },
  });

  class FakeAudioContext {
    state = 'running';
    constructor() {
      w.__log.push({ kind: 'audio', what: 'made' });
    }
    currentTime = 0;
    destination = {};
    createOscillator() {
      return {
        type: 'sine',
        frequency: { setValueAtTime: (frequency: number) => w.__log.push({ kind: 'tone', frequency }) },
        connect: (node: unknown) => node,
        start() {},
        stop() {},
      };
    }
    createGain() {
      return {
        gain: { setValueAtTime() {}, exponentialRampToValueAtTime() {} },
        connect: (node: unknown) => node,
      };
    }
    suspend() {
      this.state = 'suspended';
      w.__log.push({ kind: 'audio', what: 'paused' });
      return Promise.resolve();
    }
    resume() {
      this.state = 'running';
      w.__log.push({ kind: 'audio', what: 'resumed' });
      return Promise.resolve();
    }
  }
  w.AudioContext = FakeAudioContext;
}
