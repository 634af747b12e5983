// The command client against the router's catalogue, method by method: the same
// set of commands, the argument objects the router reads, the defaults for
// ill-typed answers, rejections passed on untouched, and the event filters.

import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { createDesktopApi, makeDesktopApi, type DesktopApi } from '../../src/api/desktop_api';
import type { ShellGlobal } from '../../src/api/shell';
import { holdSubscriptions } from '../../src/api/subscriptions';

interface CatalogueEntry {
  name: string;
  kind: 'S' | 'A';
  args: { key: string; type: string }[];
}
const catalogue: CatalogueEntry[] = JSON.parse(
  readFileSync(join(process.cwd(), '..', '..', 'commands', 'catalogue.json'), 'utf8'),
).commands;

// Method names are the commands in camelCase, but for these five.
const renamed: Record<string, string> = {
  set_onboarding_step: 'setStep',
  recall_status: 'recall',
  brief_status: 'brief',
  relay_status: 'relay',
  finish_onboarding: 'finish',
};
const methodName = (command: string) =>
  renamed[command] ?? command.replace(/_([a-z])/g, (_, letter: string) => letter.toUpperCase());

const subscriptions = [
  'onSignedIn',
  'onShortcut',
  'onChanged',
  'onPillForm',
  'onStopped',
  'onGrabbed',
  'onBriefed',
  'onCarried',
  'onFound',
];

interface Call {
  command: string;
  args: Record<string, unknown> | undefined;
  argCount: number;
}

function recordingShell(answer: () => Promise<unknown> = () => Promise.resolve(null)) {
  const calls: Call[] = [];
  const handlers = new Map<string, ((payload: unknown) => void)[]>();
  const shell: ShellGlobal = {
    invoke(command: string, args?: Record<string, unknown>) {
      calls.push({ command, args, argCount: arguments.length });
      return answer();
    },
    listen(event, handler) {
      handlers.set(event, [...(handlers.get(event) ?? []), handler]);
      return Promise.resolve(() => undefined);
    },
  };
  const emit = (event: string, payload: unknown) => (handlers.get(event) ?? []).forEach((h) => h(payload));
  return { shell, calls, emit };
}

type Method = (...args: unknown[]) => Promise<unknown>;
const method = (api: DesktopApi, name: string) => (api as unknown as Record<string, Method>)[name];

const isHandoverRecord = (entry: CatalogueEntry) =>
  entry.args.some((arg) => arg.key === 'sessionId') && entry.args.some((arg) => arg.key === 'resumePoint');
const sample = (type: string, key: string): unknown =>
  ({ string: `text of ${key}`, 'optional string': `text of ${key}`, boolean: true, count: 7, number: -1.5 })[type] ??
  assert.fail(`no sample for the type ${type}`);

describe('the command methods and the catalogue', () => {
  test('the client has one method per catalogue command, and no other', () => {
    const api = makeDesktopApi(recordingShell().shell);
    const methods = Object.keys(api).filter((name) => !subscriptions.includes(name)).sort();
    const commands = catalogue.map((entry) => methodName(entry.name)).sort();
    assert.equal(catalogue.length, 82);
    assert.equal(new Set(commands).size, 82);
    assert.deepEqual(methods, commands);
    assert.deepEqual(
      Object.keys(api).filter((name) => subscriptions.includes(name)).sort(),
      [...subscriptions].sort(),
    );
  });

  test('every method sends its command with exactly the keys the router reads', async () => {
    for (const entry of catalogue) {
      const { shell, calls } = recordingShell();
      const api = makeDesktopApi(shell);
      const expected = Object.fromEntries(entry.args.map((arg) => [arg.key, sample(arg.type, arg.key)]));
      if (isHandoverRecord(entry)) {
        // A record method takes the page's record; keys the command ignores travel along.
        const record = { ...expected, shownAs: 'row 3' };
        await method(api, methodName(entry.name))(record);
        assert.equal(calls.length, 1, entry.name);
        assert.equal(calls[0].command, entry.name);
        assert.deepEqual(calls[0].args, record, entry.name);
        const copied = entry.args.some((arg) => arg.key === 'assistant');
        // The record methods for an assistant send a copy; the others the object itself.
        assert.equal(calls[0].args === record, !copied, `${entry.name} sends ${copied ? 'a copy' : 'the record'}`);
      } else {
        await method(api, methodName(entry.name))(...Object.values(expected));
        assert.equal(calls.length, 1, entry.name);
        assert.equal(calls[0].command, entry.name);
        if (entry.args.length === 0) {
          assert.equal(calls[0].argCount, 1, `${entry.name} is invoked without an argument object`);
        } else {
          assert.deepEqual(calls[0].args, expected, entry.name);
        }
      }
    }
  });

  test('a rejection reaches the caller as the command sent it', async () => {
    for (const entry of catalogue) {
      const reason = `Could not finish ${entry.name}.`;
      const api = makeDesktopApi(recordingShell(() => Promise.reject(reason)).shell);
      const args = isHandoverRecord(entry)
        ? [Object.fromEntries(entry.args.map((arg) => [arg.key, 'x']))]
        : entry.args.map((arg) => sample(arg.type, arg.key));
      await assert.rejects(method(api, methodName(entry.name))(...args), (error) => error === reason, entry.name);
    }
  });
});

// The result column of the method table: how each method treats what the command answered.
type Rule =
  | ['array', unknown]
  | ['rows']
  | ['null', unknown]
  | ['true']
  | ['boolean']
  | ['record']
  | ['counts']
  | ['string']
  | ['number']
  | ['problem']
  | ['totals']
  | ['nothing']
  | ['unchanged'];
const rules: Record<string, Rule> = {
  recentWork: ['rows'],
  handoverText: ['null', { text: null }],
  saveTranscript: ['null', { path: null, words: 0, wall: null }],
  searchConversations: ['array', [[], 0]],
  memoryProfile: ['array', [[], '']],
  teamSettings: ['null', { folder: null, name: 'Me', members: [], sharing: 0, file: '' }],
  teamNearby: ['array', []],
  revealTeamFolder: ['true'],
  teamFolderOptions: ['array', []],
  setTeamFolder: ['true'],
  setTeamName: ['true'],
  tapKeys: ['array', ['right ⌘', 'left ⌃']],
  shareHandover: ['true'],
  teamHandovers: ['array', []],
  readTeamHandover: ['string'],
  recentHandovers: ['array', []],
  importExport: ['number'],
  accessibilityGranted: ['true'],
  requestAccessibility: ['nothing'],
  openAccessibilitySettings: ['nothing'],
  notifySample: ['unchanged'],
  pickerShortcut: ['null', null],
  openPicker: ['nothing'],
  openNotificationSettings: ['nothing'],
  extensionStatus: ['null', { connected: false, secondsAgo: null }],
  downloadExtension: ['string'],
  staleSources: ['array', []],
  nativeGlass: ['true'],
  handoverTextFor: ['string'],
  readsBrowsers: ['boolean'],
  setReadsBrowsers: ['nothing'],
  burnMeter: ['array', []],
  assistantList: ['array', []],
  openAssistantInBrowser: ['nothing'],
  carryIntoBrowser: ['true'],
  openAssistant: ['nothing'],
  setDesktopSession: ['nothing'],
  desktopSession: ['null', null],
  indexStats: ['array', []],
  sourceCounts: ['counts'],
  indexProblem: ['problem'],
  indexTotals: ['totals'],
  openHome: ['nothing'],
  hidePill: ['nothing'],
  expandPill: ['nothing'],
  movePill: ['nothing'],
  aimAt: ['nothing'],
  setStep: ['nothing'],
  handOverInto: ['nothing'],
  projects: ['null', []],
  projectMemory: ['null', null],
  memoryInto: ['nothing'],
  recall: ['boolean'],
  brief: ['boolean'],
  setBrief: ['null', false],
  setRecall: ['null', false],
  relay: ['record'],
  setRelay: ['null', false],
  counting: ['boolean'],
  setCounting: ['nothing'],
  countedEvents: ['null', []],
  countSetupStep: ['nothing'],
  countReady: ['nothing'],
  shareMemory: ['null', null],
  unshareMemory: ['null', false],
  memoryLink: ['null', null],
  startTeam: ['null', null],
  joinTeam: ['unchanged'],
  teamCode: ['null', null],
  startIntro: ['nothing'],
  finishIntro: ['nothing'],
  openAtLogin: ['boolean'],
  setOpenAtLogin: ['null', false],
  mcpClients: ['null', []],
  connectMcp: ['null', null],
  mcpConfigBlock: ['null', null],
  memoryText: ['null', null],
  shareProject: ['null', false],
  teamProjects: ['null', []],
  readTeamProject: ['null', null],
  openSignIn: ['nothing'],
  finish: ['nothing'],
};

function expectedAnswer(rule: Rule, answer: unknown): unknown {
  switch (rule[0]) {
    case 'array':
      return Array.isArray(answer) ? answer : rule[1];
    case 'rows':
      return Array.isArray(answer) ? answer.filter((row) => row !== null && typeof row === 'object' && !Array.isArray(row)) : [];
    case 'null':
      return answer === null || answer === undefined ? rule[1] : answer;
    case 'true':
      return answer === true;
    case 'boolean':
      return typeof answer === 'boolean' ? answer : null;
    case 'record':
      return answer !== null && typeof answer === 'object' && !Array.isArray(answer) ? answer : null;
    case 'counts': {
      if (!Array.isArray(answer)) return null;
      const counts = new Map<string, number>();
      for (const pair of answer) {
        if (Array.isArray(pair) && typeof pair[0] === 'string' && typeof pair[1] === 'number' && Number.isFinite(pair[1]) && pair[1] >= 0) {
          counts.set(pair[0], (counts.get(pair[0]) ?? 0) + pair[1]);
        }
      }
      return counts;
    }
    case 'string':
      return typeof answer === 'string' ? answer : null;
    case 'number':
      return typeof answer === 'number' ? answer : 0;
    case 'problem': {
      const record = answer !== null && typeof answer === 'object' ? (answer as Record<string, unknown>) : {};
      return typeof record.text === 'string' && record.text !== ''
        ? { text: record.text, readable: record.readable === true }
        : null;
    }
    case 'totals': {
      if (answer === null || typeof answer !== 'object' || Array.isArray(answer)) return null;
      const record = answer as Record<string, unknown>;
      const count = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) && v >= 0 ? v : null);
      const time = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) && v > 0 ? v : null);
      return {
        conversations: count(record.conversations),
        messages: count(record.messages),
        minutes: count(record.minutes),
        sources: expectedAnswer(['counts'], record.sources),
        earliest: time(record.earliest),
        latest: time(record.latest),
        reading: record.reading === true,
      };
    }
    case 'nothing':
      return undefined;
    case 'unchanged':
      return answer;
  }
}

const answers: unknown[] = [
  undefined,
  null,
  true,
  false,
  0,
  3,
  '',
  'true',
  'text',
  [],
  ['a', 1],
  {},
  { on: true },
  [null, { a: 1 }, ['b'], 'c', {}],
  { text: 'Vorn cannot open its index at /i: file is not a database.', readable: false },
  { text: 'Vorn cannot write to its index at /i: Permission denied.', readable: true },
  { text: '', readable: true },
  { text: 7, readable: 'yes' },
  [['claude-code', 250], ['codex', 1.5], ['x', Number.NaN], 'y', ['z']],
  { conversations: 12, messages: 42, minutes: 91, sources: [['chatgpt', 2]], earliest: 1, latest: 2, reading: false },
  { conversations: '12', messages: -1, minutes: Number.NaN, sources: {}, earliest: 0, latest: null, reading: 'yes' },
];

describe('normalising what a command answers', () => {
  test('every method has a rule', () => {
    assert.deepEqual(Object.keys(rules).sort(), catalogue.map((entry) => methodName(entry.name)).sort());
  });

  for (const [name, rule] of Object.entries(rules)) {
    test(`${name}: ${rule[0]}`, async () => {
      const entry = catalogue.find((e) => methodName(e.name) === name)!;
      const args = isHandoverRecord(entry)
        ? [Object.fromEntries(entry.args.map((arg) => [arg.key, 'x']))]
        : entry.args.map((arg) => sample(arg.type, arg.key));
      for (const answer of answers) {
        const api = makeDesktopApi(recordingShell(() => Promise.resolve(answer)).shell);
        const got = await method(api, name)(...args);
        assert.deepEqual(got, expectedAnswer(rule, answer), `${name} of ${JSON.stringify(answer)}`);
      }
    });
  }

  test('defaults are fresh objects, so a page that changes one changes no other', async () => {
    const api = makeDesktopApi(recordingShell().shell);
    const first = await api.recentWork(50);
    first.push({ sessionId: 'x' });
    assert.deepEqual(await api.recentWork(50), []);
  });

  test('the cases the pages rely on', async () => {
    const answering = (answer: unknown) => makeDesktopApi(recordingShell(() => Promise.resolve(answer)).shell);
    assert.deepEqual(await answering(null).recentWork(50), []);
    // A row that is not a record is skipped, and the same on every page.
    assert.deepEqual(await answering([null, { sessionId: 'a' }, 7, [], { sessionId: 'b' }]).recentWork(50), [{ sessionId: 'a' }, { sessionId: 'b' }]);
    assert.deepEqual(await answering(null).projects(), []);
    assert.deepEqual(await answering({ path: '/p' }).projects(), { path: '/p' });
    // A switch the answer says nothing of is not known, never its default.
    assert.equal(await answering('true').readsBrowsers(), null);
    assert.equal(await answering(1).readsBrowsers(), null);
    assert.equal(await answering(null).brief(), null);
    assert.equal(await answering(false).brief(), false);
    assert.equal(await answering({}).counting(), null);
    assert.deepEqual(await answering(null).indexStats(), []);
    // Counts per source: a list of pairs, the malformed ones skipped; anything else
    // leaves them not known.
    assert.deepEqual(
      await answering([['claude-code', 250], ['codex', 101], ['x', '3'], ['y', -1], [7, 2], 'z', ['cursor', 80]]).sourceCounts(),
      new Map([['claude-code', 250], ['codex', 101], ['cursor', 80]]),
    );
    assert.equal(await answering({ 'claude-code': 250 }).sourceCounts(), null);
    assert.equal(await answering('12').importExport('{}'), 0);
    assert.equal(await answering(null).indexProblem(), null);
    assert.deepEqual(await answering({ text: 'Vorn cannot open its index.' }).indexProblem(), {
      text: 'Vorn cannot open its index.',
      readable: false,
    });
  });
});

describe('finding the shell', () => {
  const scope = globalThis as unknown as { vorn?: unknown };
  const withGlobal = (value: unknown, run: () => void) => {
    scope.vorn = value;
    try {
      run();
    } finally {
      delete scope.vorn;
    }
  };
  const fn = () => Promise.resolve(null);

  test('null outside the application, or with one of the two functions missing', () => {
    assert.equal(createDesktopApi(), null);
    withGlobal({ invoke: fn }, () => assert.equal(createDesktopApi(), null));
    withGlobal({ listen: fn }, () => assert.equal(createDesktopApi(), null));
    withGlobal({ invoke: 'x', listen: fn }, () => assert.equal(createDesktopApi(), null));
    withGlobal(null, () => assert.equal(createDesktopApi(), null));
  });

  test('a client when the global offers both', () => {
    withGlobal({ invoke: fn, listen: fn }, () => assert.notEqual(createDesktopApi(), null));
  });
});

describe('event subscriptions', () => {
  const subscribe = () => {
    const { shell, emit } = recordingShell();
    return { api: makeDesktopApi(shell), emit };
  };

  test('onSignedIn passes on only the sign-in links, and only when there are some', async () => {
    const { api, emit } = subscribe();
    const seen: string[][] = [];
    await api.onSignedIn((urls) => seen.push(urls));
    emit('deep-link', ['https://example.org/x', 'vorn://auth#access_token=a']);
    emit('deep-link', ['https://example.org/x']);
    emit('deep-link', 'vorn://auth#access_token=b');
    emit('deep-link', null);
    emit('deep-link', [7, 'vorn://authority', 'VORN://auth']);
    assert.deepEqual(seen, [['vorn://auth#access_token=a'], ['vorn://authority']]);
  });

  test('onFound keeps a payload with a text title and reads its fields strictly', async () => {
    const { api, emit } = subscribe();
    const seen: unknown[] = [];
    await api.onFound((found) => seen.push(found));
    emit('vorn:found', { source: 'chatgpt', title: 'Plan', firstTime: true });
    emit('vorn:found', { source: 'gemini', title: 'Trip', firstTime: 'yes' });
    emit('vorn:found', { title: '' });
    emit('vorn:found', { source: 'grok', firstTime: true });
    emit('vorn:found', { source: 'grok', title: 3 });
    emit('vorn:found', {});
    emit('vorn:found', null);
    emit('vorn:found', 'Plan');
    assert.deepEqual(seen, [
      { source: 'chatgpt', title: 'Plan', firstTime: true },
      { source: 'gemini', title: 'Trip', firstTime: false },
      { source: '', title: '', firstTime: false },
    ]);
  });

  test('the text events give the payload when it is a text, else the empty text', async () => {
    for (const [name, event] of [
      ['onGrabbed', 'vorn:grabbed'],
      ['onBriefed', 'vorn:briefed'],
      ['onCarried', 'vorn:carried'],
    ] as const) {
      const { api, emit } = subscribe();
      const seen: string[] = [];
      await api[name]((text: string) => seen.push(text));
      for (const payload of ['chatgpt', null, 4, { source: 'x' }, '']) emit(event, payload);
      assert.deepEqual(seen, ['chatgpt', '', '', '', ''], name);
    }
  });

  test("onPillForm gives the pill's form when the payload is a boolean, and nothing else", async () => {
    const { api, emit } = subscribe();
    const seen: boolean[] = [];
    await api.onPillForm((expanded) => seen.push(expanded));
    for (const payload of [true, 'true', null, 1, {}, false]) emit('vorn:expanded', payload);
    assert.deepEqual(seen, [true, false]);
  });

  test('onChanged, onStopped and onShortcut call back without reading the payload', async () => {
    const { api, emit } = subscribe();
    const seen: unknown[][] = [];
    await api.onChanged((...args: unknown[]) => seen.push(['changed', ...args]));
    await api.onStopped((...args: unknown[]) => seen.push(['stopped', ...args]));
    await api.onShortcut('shortcut-pill', (...args: unknown[]) => seen.push(['shortcut', ...args]));
    emit('vorn:changed', null);
    emit('vorn:stopped', { session_id: 's', source: 'claude-code', title: 't', project: 'p' });
    emit('shortcut-pill', null);
    assert.deepEqual(seen, [['changed'], ['stopped'], ['shortcut']]);
  });
});

describe('holding subscriptions', () => {
  const later = <T>() => {
    let resolve!: (value: T) => void;
    let reject!: (reason: unknown) => void;
    const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)));
    return { promise, resolve, reject };
  };
  const settle = () => new Promise((resolve) => setImmediate(resolve));

  test('removes what arrived on release, and what arrives after it at once', async () => {
    const removed: string[] = [];
    const early = later<() => void>();
    const late = later<() => void>();
    const refused = later<() => void>();
    const release = holdSubscriptions([early.promise, late.promise, refused.promise]);
    early.resolve(() => removed.push('early'));
    refused.reject('no such event');
    await settle();
    assert.equal(removed.length, 0);
    release();
    assert.deepEqual(removed, ['early']);
    late.resolve(() => removed.push('late'));
    await settle();
    assert.deepEqual(removed, ['early', 'late']);
    release();
    assert.deepEqual(removed, ['early', 'late'], 'each is removed once');
  });
});
