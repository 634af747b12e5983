// The rules every page shares: titles, project names, source labels, storage,
// the Linux key and place wording, and the start-up helpers.

import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { installRandomUuid } from '../../src/app/start';
import { errorReport } from '../../src/app/error_page';
import { routePath, routes } from '../../src/app/routes';
import { captureSourceLabel, captureSources } from '../../src/shared/capture_sources';
import { keyLabel, keys, placeName, sentenceStart } from '../../src/shared/os_words';
import { readStorage, soundOn, storageKeys, writeStorage } from '../../src/shared/storage';
import { displayProject, joinNames, projectBeside, projectLabels, sessionTitle, shownName } from '../../src/shared/titles';

describe('sessionTitle', () => {
  const a = 'a'.repeat(10);
  const cases: [string, { title?: string; lastPrompt?: string }, string][] = [
    ['a title wins, trimmed', { title: '  Fix the build \n', lastPrompt: 'ignored' }, 'Fix the build'],
    ['a blank title falls back to the prompt', { title: ' \t', lastPrompt: '  make   it\n\nfaster ' }, 'make it faster'],
    ['nothing at all', { title: '', lastPrompt: '   ' }, 'Untitled conversation'],
    ['missing fields', {}, 'Untitled conversation'],
    ['60 characters stay whole', { lastPrompt: 'b'.repeat(60) }, 'b'.repeat(60)],
    // 61 characters whose only blank is at 10: too early to cut there.
    ['an early blank is not a cut', { lastPrompt: `${a} ${'c'.repeat(50)}` }, `${a} ${'c'.repeat(49)}…`],
    // The last blank among the first 60 lies at 45: cut before it.
    [
      'a late blank is the cut',
      { lastPrompt: `${'d'.repeat(20)} ${'e'.repeat(24)} ${'f'.repeat(20)}` },
      `${'d'.repeat(20)} ${'e'.repeat(24)}…`,
    ],
    ['a blank at 20 exactly is not after 20', { lastPrompt: `${'g'.repeat(20)} ${'h'.repeat(45)}` }, `${'g'.repeat(20)} ${'h'.repeat(39)}…`],
    ['blanks before the cut are dropped', { lastPrompt: `${'i'.repeat(30)} ${'j'.repeat(28)}  ${'k'.repeat(10)}` }, `${'i'.repeat(30)} ${'j'.repeat(28)}…`],
    ['counted in UTF-16 units', { lastPrompt: '😀'.repeat(31) }, `${'😀'.repeat(30)}…`],
    ['direction controls are dropped from a title', { title: '\u202Eeve\u202C' }, 'eve'],
    ['a title of direction controls alone is none', { title: '\u2066\u2069', lastPrompt: '\u200Fhi' }, 'hi'],
    // Nothing visible is no title: zero-width characters and fillers once gave a blank row.
    ['a title of zero-width characters is none', { title: '\u200B\u200C\u200D' }, 'Untitled conversation'],
    ['a title of a filler is none', { title: ' \u3164 ', lastPrompt: '\uFEFF\u2060' }, 'Untitled conversation'],
    ['an invisible title gives way to the prompt', { title: '\u115F\u1160\uFFA0\u2800', lastPrompt: 'plan the trip' }, 'plan the trip'],
  ];
  for (const [name, item, expected] of cases) {
    test(name, () => assert.equal(sessionTitle(item), expected));
  }
});

describe('displayProject', () => {
  const cases: [unknown, string][] = [
    ['scratch-2025-06-08-3fa9c1', ''],
    ['scratch-2025-06-08-3FA9C1', 'scratch-2025-06-08-3FA9C1'],
    ['scratch-2025-6-08-3fa9c1', 'scratch-2025-6-08-3fa9c1'],
    ['scratch-2025-06-08-', 'scratch-2025-06-08-'],
    ['my-scratch-2025-06-08-3fa9c1', 'my-scratch-2025-06-08-3fa9c1'],
    ['ledger', 'ledger'],
    [' ledger\u202E ', 'ledger'],
    [undefined, ''],
    [null, ''],
    [['ledger'], ''],
  ];
  for (const [name, expected] of cases) {
    test(JSON.stringify(name) ?? 'undefined', () => assert.equal(displayProject(name), expected));
  }
});

// Names from files (a teammate's front matter, a transcript's title): what is no
// text names nobody, direction controls never draw one name as another, and an
// empty one leaves no trailing comma in a label.
describe('names from files', () => {
  test('shownName and joinNames', () => {
    const cases: [unknown, string][] = [
      ['Ann', 'Ann'],
      ['\u202Eeve', 'eve'],
      ['\u2067Eve\u2069', 'Eve'],
      ['E\u200Fve\u061C', 'Eve'],
      ['  ', ''],
      [null, ''],
      [[1, 2], ''],
      [{ name: 'Eve' }, ''],
      [7, ''],
      ['\u200B', ''],
      ['\u3164', ''],
      ['\u200B\u3164\u034F\uFE0F', ''],
      ['Ann\u200B', 'Ann\u200B'],
      ['\u3164Eve', '\u3164Eve'],
    ];
    for (const [value, shown] of cases) assert.equal(shownName(value), shown, JSON.stringify(value));
    assert.equal(joinNames('Fix it', '\u200B\u3164'), 'Fix it');
    assert.equal(joinNames('Fix it', ''), 'Fix it');
    assert.equal(joinNames('Fix it', null), 'Fix it');
    assert.equal(joinNames('', '\u202E'), '');
    assert.equal(joinNames('Fix it', '\u202Eeve'), 'Fix it, eve');
  });

  test('projectLabels: never empty, and alike names told apart by their folders', () => {
    assert.deepEqual(
      projectLabels([
        { name: 'app', path: '/home/ana/work/app' },
        { name: '', path: '/home/ana/src/ledger' },
        { name: '  ', path: '' },
        { name: 'App', path: '/home/ana/personal/app' },
        { name: 'site', path: '/srv/a/site' },
        { name: 'site', path: '/srv/b/x/site' },
        { name: 'ledger', path: '/opt/ledger' },
        { name: null, path: 7 },
        { name: '\u200B\u3164', path: '/home/ana/src/garden' },
      ]),
      [
        { name: 'app', place: 'work/app' },
        { name: 'ledger', place: 'src/ledger' },
        { name: 'Unnamed project', place: '' },
        { name: 'App', place: 'personal/app' },
        { name: 'site', place: 'a/site' },
        { name: 'site', place: 'x/site' },
        { name: 'ledger', place: 'opt/ledger' },
        { name: 'Unnamed project', place: '' },
        { name: 'garden', place: '' },
      ],
    );
    assert.deepEqual(projectLabels([{ name: 'one', path: '/a/one' }]), [{ name: 'one', place: '' }]);
  });
});

describe('projectBeside', () => {
  const cases: [unknown, string, string][] = [
    ['ledger', 'claude-code', 'ledger'],
    // A browser conversation's project is the assistant's own name, long or short.
    ['ChatGPT', 'chatgpt', ''],
    ['Claude', 'claude-web', ''],
    ['Claude on the web', 'claude-web', ''],
    ['cursor', 'cursor', ''],
    ['Gemini', 'chatgpt', 'Gemini'],
    ['scratch-2025-06-08-3fa9c1', 'codex', ''],
    ['', 'codex', ''],
    [7, 'codex', ''],
  ];
  for (const [project, source, expected] of cases) {
    test(`${JSON.stringify(project)} from ${source}`, () => assert.equal(projectBeside(project, source), expected));
  }
});

test('captureSourceLabel', () => {
  assert.equal(captureSourceLabel('cursor'), 'Cursor, Windsurf, VS Code');
  assert.equal(captureSourceLabel('cursor', true), 'Cursor');
  assert.equal(captureSourceLabel('claude-web', true), 'Claude');
  assert.notEqual(captureSourceLabel('claude-web'), 'Claude Code');
  assert.equal(captureSourceLabel('codex', true), 'Codex');
  assert.equal(captureSourceLabel('perplexity'), 'perplexity');
  assert.equal(captureSourceLabel('toString', true), 'toString');
  assert.deepEqual(
    captureSources.map((s) => s.id),
    ['claude-code', 'cowork', 'cursor', 'codex', 'chatgpt', 'claude-web', 'gemini', 'grok', 'deepseek'],
  );
  assert.deepEqual(
    captureSources.filter((s) => s.local).map((s) => s.id),
    ['claude-code', 'cowork', 'cursor', 'codex'],
  );
});

describe('browser storage', () => {
  const scope = globalThis as unknown as { localStorage?: unknown };
  const withStorage = (storage: unknown, run: () => void) => {
    const before = Object.getOwnPropertyDescriptor(globalThis, 'localStorage');
    Object.defineProperty(globalThis, 'localStorage', { value: storage, configurable: true });
    try {
      run();
    } finally {
      if (before) Object.defineProperty(globalThis, 'localStorage', before);
      else delete scope.localStorage;
    }
  };
  const memory = () => {
    const items = new Map<string, string>();
    return { getItem: (k: string) => items.get(k) ?? null, setItem: (k: string, v: string) => void items.set(k, v) };
  };
  const broken = {
    getItem: () => {
      throw new Error('SecurityError');
    },
    setItem: () => {
      throw new Error('QuotaExceededError');
    },
  };

  test('sound is on unless the key says "off"', () => {
    withStorage(memory(), () => {
      assert.equal(soundOn(), true);
      writeStorage(storageKeys.sound, 'off');
      assert.equal(soundOn(), false);
      writeStorage(storageKeys.sound, 'OFF');
      assert.equal(soundOn(), true);
    });
  });

  test('a store that fails reads as empty and ignores writes', () => {
    withStorage(broken, () => {
      assert.doesNotThrow(() => writeStorage(storageKeys.theme, 'dark'));
      assert.equal(readStorage(storageKeys.theme), null);
      assert.equal(soundOn(), true);
    });
    withStorage(undefined, () => assert.equal(soundOn(), true));
  });

  test('the keys', () => {
    assert.deepEqual(Object.values(storageKeys), ['vorn.name', 'vorn.theme', 'vorn.sound', 'vorn.discovery']);
  });
});

describe('Linux wording', () => {
  const table = JSON.parse(readFileSync(join(process.cwd(), '..', '..', 'platform', 'wording', 'os_words.json'), 'utf8'));

  test('the keys the pages name', () => {
    assert.deepEqual(keys, {
      picker: 'Super+Shift+K',
      paste: 'Ctrl+V',
      undo: 'Ctrl+Z',
      openHome: 'Ctrl+O',
      copy: 'Ctrl+↵',
    });
    assert.equal(keyLabel('right ⌘'), 'right Super');
    assert.equal(keyLabel('left ⌃'), 'left Ctrl');
    assert.equal(keyLabel('right ⌥'), 'right Alt');
    // Labels the application already wrote for Linux pass through.
    assert.equal(keyLabel('right Super'), 'right Super');
    assert.equal(placeName('this Mac'), 'your computer');
    assert.equal(placeName('Finder'), 'the file manager');
    assert.equal(placeName('System Settings'), "the desktop's settings");
    // A label that starts a sentence starts with a capital.
    assert.equal(sentenceStart(keyLabel('left ⌃')), 'Left Ctrl');
    assert.equal(sentenceStart('⌃'), '⌃');
    assert.equal(sentenceStart(''), '');
  });

  test('the shared table names no macOS symbol or place in what it shows', () => {
    const shown = [...Object.values(table.keys), ...Object.values(table.places)] as string[];
    for (const text of shown) assert.doesNotMatch(text, /[⌘⌥⌃⇧]|Mac|Finder|System Settings/, text);
    // Every picker shortcut candidate of the application has a Linux label.
    for (const candidate of ['⌘⇧K', '⌘⇧J', '⌘⌥K', '⌃⇧K']) assert.ok(Object.hasOwn(table.keys, candidate), candidate);
  });
});

describe('start-up', () => {
  test('a random UUID function is installed only where there is none', () => {
    const scope = { crypto: {} as Crypto };
    installRandomUuid(scope);
    const uuids = new Set(Array.from({ length: 200 }, () => scope.crypto.randomUUID()));
    assert.equal(uuids.size, 200);
    for (const uuid of uuids) assert.match(uuid, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    const own = () => '00000000-0000-4000-8000-000000000000' as const;
    const native = { crypto: { randomUUID: own } as unknown as Crypto };
    installRandomUuid(native);
    assert.equal(native.crypto.randomUUID, own);
  });

  test('routes of the desktop windows', () => {
    assert.deepEqual(Object.keys(routes).sort(), ['/backdrop', '/desktop-signin', '/home', '/intro', '/pill', '/welcome']);
    assert.equal(routePath('/pill/'), '/pill');
    assert.equal(routePath('/'), '/');
    assert.ok('page' in routes['/intro'], 'the intro is part of the entry module');
  });

  test('the error report', () => {
    const error = new TypeError('x is not a function');
    error.stack = 'TypeError: x is not a function\n    at Row';
    assert.equal(
      errorReport(error, '  in Row\n  in Pill'),
      'TypeError: x is not a function\n\nTypeError: x is not a function\n    at Row\n\nComponent stack:\n  in Row\n  in Pill',
    );
    assert.equal(errorReport('plain text'), 'Error: plain text');
  });
});
