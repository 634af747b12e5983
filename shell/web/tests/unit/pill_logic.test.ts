// The pill's ranking, labels, listing and carry choices, at a fixed time in a fixed
// time zone (the runner sets TZ=Europe/London).

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import type { WorkItem } from '../../src/api/records';
import { carryDisabled, firstCarry, stepCarry } from '../../src/pages/pill/carry';
import { assistantName, chipForm, countChip, toastTexts } from '../../src/pages/pill/feedback';
import { allSources, filterRows, listSubtitle, sourceChips, wrapSelection } from '../../src/pages/pill/listing';
import { clamp, rankSessions, reasonLabel, recencyWeight, substance, whenLabel } from '../../src/pages/pill/ranking';
import { sounds } from '../../src/pages/pill/sound';
import { assistants } from '../support/fixtures';

const hour = 3_600_000;
const local = (y: number, m: number, d: number, h = 0, min = 0) => new Date(y, m - 1, d, h, min).getTime();
// Wednesday 11 June 2025, 11:00 in London.
const now = local(2025, 6, 11, 11, 0);
const close = (actual: number, expected: number) => assert.ok(Math.abs(actual - expected) < 1e-9, `${actual} ≠ ${expected}`);

test('the test runs in London time', () => {
  assert.equal(new Date(now).getTimezoneOffset(), -60);
});

describe('substance', () => {
  const cases: [string, WorkItem, number][] = [
    ['one turn and nothing else', { turns: 1 }, 0],
    ['minutes without turns', { activeMinutes: 30 }, 0],
    ['neither turns nor minutes, with project and branch', { project: '/p', branch: 'main' }, 0.7],
    ['neither turns nor minutes, bare', {}, 0.3],
    ['saturated everything', { turns: 40, activeMinutes: 120, project: '/p', branch: 'b' }, 1],
    ['turns alone', { turns: 40 }, 1],
    ['turns past saturation', { turns: 400, activeMinutes: 1000 }, 1],
    ['half the minutes, no place', { turns: 40, activeMinutes: 60 }, (0.35 + 0.5 * 0.35) / 0.7],
    ['a project but no branch', { turns: 40, project: '/p' }, (0.35 + 0.5 * 0.3) / 0.65],
    ['zero minutes count as absent', { turns: 40, activeMinutes: 0, branch: 'b' }, (0.35 + 0.5 * 0.3) / 0.65],
    ['an empty project is none', { turns: 40, project: '' }, 1],
  ];
  for (const [name, item, expected] of cases) test(name, () => close(substance(item), expected));
  test('two turns', () => close(substance({ turns: 2 }), Math.log(2) / Math.log(40)));
});

test('clamp', () => {
  assert.deepEqual([clamp(Number.NaN), clamp(-0.1), clamp(Infinity), clamp(1.2), clamp(0.4)], [0, 0, 0, 1, 0.4]);
});

test('recency', () => {
  close(recencyWeight(now, now), 1);
  close(recencyWeight(now - 72 * hour, now), 0.45 + 0.55 / Math.E);
  close(recencyWeight(now + 5 * hour, now), 1);
  assert.ok(recencyWeight(now - 10_000 * hour, now) - 0.45 < 1e-9);
});

describe('rankSessions', () => {
  test('drops rows without an id or below the threshold, keeps order among equals', () => {
    const rows = rankSessions(
      [
        { sessionId: 'small', turns: 2, activeMinutes: 1, endedAt: now - 1000 * hour },
        { sessionId: '', turns: 40, endedAt: now },
        { turns: 40, endedAt: now },
        { sessionId: 'one-turn', turns: 1, endedAt: now },
        { sessionId: 'first-equal', turns: 40, endedAt: now - 2 * hour },
        { sessionId: 'best', turns: 40, activeMinutes: 120, project: '/p', branch: 'b', endedAt: now },
        { sessionId: 'second-equal', turns: 40, endedAt: now - 2 * hour },
        { sessionId: 'no-end', turns: 40 },
      ],
      now,
      'en-GB',
    );
    assert.deepEqual(
      rows.map((r) => r.item.sessionId),
      ['best', 'first-equal', 'second-equal'],
    );
    close(rows[0].score, 1);
    assert.equal(rows[0].reason, 'just now · 2h');
  });

  test('a score just under the threshold is dropped, just over is kept', () => {
    // Two turns: substance ln2/ln40 ≈ 0.188; at the floor of recency it scores ≈ 0.085.
    const old = { sessionId: 'old', turns: 2, endedAt: now - 100_000 * hour };
    assert.equal(rankSessions([old], now).length, 1);
    const thin = { sessionId: 'thin', turns: 2, activeMinutes: 1, endedAt: now - 100_000 * hour };
    assert.equal(rankSessions([thin], now).length, 0);
  });
});

describe('whenLabel and reasonLabel', () => {
  const cases: [string, number, string][] = [
    ['minutes ago', now - 20 * 60_000, 'just now'],
    ['in the future', now + 3 * hour, 'just now'],
    ['rounded hours', now - 2.6 * hour, '3h ago'],
    ['early this morning', local(2025, 6, 11, 0, 5), '11h ago'],
    ['late last night', local(2025, 6, 10, 23, 50), 'yesterday'],
    ['two days back', local(2025, 6, 9, 12), 'Monday'],
    ['six days back', local(2025, 6, 5, 9), 'Thursday'],
    ['a week back', local(2025, 6, 4, 9), '4 Jun'],
    ['last year', local(2024, 12, 24, 9), '24 Dec'],
  ];
  for (const [name, endedAt, expected] of cases) {
    test(name, () => assert.equal(whenLabel(endedAt, now, 'en-GB'), expected));
  }

  test('calendar days across the change to summer time', () => {
    // 30 March 2025: London's clocks go forward, so that day has 23 hours.
    const monday = local(2025, 3, 31, 0, 30);
    assert.equal(whenLabel(local(2025, 3, 30, 0, 10), monday, 'en-GB'), 'yesterday');
    assert.equal(whenLabel(local(2025, 3, 29, 23, 50), monday, 'en-GB'), 'Saturday');
    assert.equal(whenLabel(local(2025, 3, 25, 23, 50), monday, 'en-GB'), 'Tuesday');
    assert.equal(whenLabel(local(2025, 3, 24, 23, 50), monday, 'en-GB'), '24 Mar');
    assert.equal(whenLabel(local(2025, 3, 24, 0, 10), local(2025, 3, 30, 23, 0), 'en-GB'), 'Monday');
  });

  test('the locale decides the date form', () => {
    assert.equal(whenLabel(local(2025, 6, 1, 9), now, 'en-US'), 'Jun 1');
    assert.equal(whenLabel(local(2025, 6, 9, 9), now, 'de-DE'), 'Montag');
    assert.equal(whenLabel(local(2025, 6, 1, 9), now, 'en-GB'), '1 Jun', 'each locale its own form');
  });

  test('ranking many rows formats their dates with one formatter per form, never a date method', () => {
    // Date.toLocaleDateString builds a formatter on every call: far too slow for a list.
    const dates = Date.prototype as unknown as Record<string, (...args: unknown[]) => string>;
    const methods = ['toLocaleDateString', 'toLocaleString', 'toLocaleTimeString'];
    const saved = methods.map((name) => dates[name]);
    const Original = Intl.DateTimeFormat;
    let calls = 0;
    let formatters = 0;
    for (const name of methods) {
      const method = dates[name];
      dates[name] = function (this: Date, ...args: unknown[]) {
        calls++;
        return method.apply(this, args);
      };
    }
    Intl.DateTimeFormat = function (...args: ConstructorParameters<typeof Original>) {
      formatters++;
      return new Original(...args);
    } as unknown as typeof Intl.DateTimeFormat;
    try {
      const rows = Array.from({ length: 500 }, (_, i) => ({ sessionId: `s${i}`, endedAt: now - i * 3 * hour, turns: 20 }));
      // A locale of its own, so no formatter another test made is reused.
      const ranked = rankSessions(rows, now, 'en-IE');
      assert.equal(ranked.length, 500);
      assert.equal(ranked[499].reason, `${new Original('en-IE', { day: 'numeric', month: 'short' }).format(rows[499].endedAt)} · 20 messages`);
      assert.equal(calls, 0, 'no date method');
      assert.ok(formatters <= 2, `${formatters} formatters for 500 rows`);
    } finally {
      methods.forEach((name, i) => (dates[name] = saved[i]));
      Intl.DateTimeFormat = Original;
    }
  });

  const reasons: [string, WorkItem, string][] = [
    ['long sessions show hours', { endedAt: now - 30 * hour, activeMinutes: 90, turns: 50 }, 'yesterday · 2h'],
    ['hours win over messages', { endedAt: now - 2 * hour, activeMinutes: 184, turns: 48 }, '2h ago · 3h'],
    ['many messages', { endedAt: now - 2 * hour, activeMinutes: 89, turns: 14 }, '2h ago · 14 messages'],
    ['few messages', { endedAt: now - 2 * hour, turns: 9 }, '2h ago'],
  ];
  for (const [name, item, expected] of reasons) test(name, () => assert.equal(reasonLabel(item, now, 'en-GB'), expected));
});

describe('listing', () => {
  const row = (id: string, source: string | undefined, extra: Partial<WorkItem> = {}) => ({
    item: { sessionId: id, source, ...extra } as WorkItem & { sessionId: string },
    score: 1,
    reason: '',
  });
  const rows = [
    row('a', 'chatgpt', { title: 'Pricing PAGE' }),
    row('b', undefined, { projectName: 'ledger' }),
    row('c', 'claude-code', { lastPrompt: 'round the VAT' }),
    row('d', 'cursor'),
    row('e', 'chatgpt'),
    row('f', ''),
  ];

  test('source chips: counted, a missing source is Claude Code, most first, then by label', () => {
    assert.deepEqual(sourceChips(rows), [
      { id: 'claude-code', label: 'Claude Code', count: 3 },
      { id: 'chatgpt', label: 'ChatGPT', count: 2 },
      { id: 'cursor', label: 'Cursor', count: 1 },
    ]);
  });

  test('filtering by source and by query over title, project name and last prompt', () => {
    const ids = (source: string, query: string) => filterRows(rows, source, query).visible.map((r) => r.item.sessionId);
    assert.deepEqual(ids(allSources, ''), ['a', 'b', 'c', 'd', 'e', 'f']);
    assert.deepEqual(ids('claude-code', ''), ['b', 'c', 'f']);
    assert.deepEqual(ids(allSources, '  page '), ['a']);
    assert.deepEqual(ids(allSources, 'LEDGER'), ['b']);
    assert.deepEqual(ids(allSources, 'vat'), ['c']);
    assert.deepEqual(ids('chatgpt', 'vat'), []);
    assert.equal(filterRows(rows, 'chatgpt', 'vat').total, 2);
  });

  test('at most twelve rows are shown', () => {
    const many = Array.from({ length: 30 }, (_, i) => row(`r${i}`, 'codex'));
    const { visible, total } = filterRows(many, allSources, '');
    assert.equal(visible.length, 12);
    assert.equal(total, 30);
    assert.equal(listSubtitle({ shown: 12, total: 30, query: '', source: allSources, loaded: true }), '30 conversations, showing 12 · type to filter');
  });

  const subtitles: [string, Parameters<typeof listSubtitle>[0], string][] = [
    ['before the first load', { shown: 0, total: 0, query: '', source: allSources, loaded: false }, 'Reading your conversations…'],
    ['an empty index', { shown: 0, total: 0, query: '', source: allSources, loaded: true }, 'Nothing here yet. Open any AI and it lands in this list.'],
    ['an empty source', { shown: 0, total: 0, query: '', source: 'claude-web', loaded: true }, 'Nothing from Claude'],
    ['a query over nothing', { shown: 0, total: 0, query: 'x', source: 'claude-web', loaded: true }, 'Nothing matches that'],
    ['a query matching none of N', { shown: 0, total: 7, query: 'zzz', source: allSources, loaded: true }, '7 conversations, showing 0'],
    ['one', { shown: 1, total: 1, query: '', source: allSources, loaded: true }, '1 conversation · type to filter'],
    ['all shown with a query', { shown: 3, total: 3, query: 'a', source: allSources, loaded: true }, '3 conversations'],
    ['a blank query is no query', { shown: 3, total: 3, query: '   ', source: allSources, loaded: true }, '3 conversations · type to filter'],
    // The problem line says why; "nothing here yet" would tell of an empty memory.
    ['nothing, from an index that cannot be opened', { shown: 0, total: 0, query: '', source: allSources, loaded: true, indexUnreadable: true }, ''],
    ['before the first load, from such an index', { shown: 0, total: 0, query: '', source: allSources, loaded: false, indexUnreadable: true }, 'Reading your conversations…'],
    ['what the disk still gives, from such an index', { shown: 2, total: 2, query: '', source: allSources, loaded: true, indexUnreadable: true }, '2 conversations · type to filter'],
  ];
  for (const [name, input, expected] of subtitles) test(`subtitle: ${name}`, () => assert.equal(listSubtitle(input), expected));

  test('the selection wraps round both ends', () => {
    assert.equal(wrapSelection(4, 1, 5), 0);
    assert.equal(wrapSelection(0, -1, 5), 4);
    assert.equal(wrapSelection(2, 1, 5), 3);
    assert.equal(wrapSelection(0, 1, 0), 0);
  });
});

describe('the carry rail', () => {
  test('the wall is struck out and never the first choice', () => {
    assert.equal(firstCarry(assistants, 'chatgpt'), 1);
    assert.equal(firstCarry(assistants, 'claude-web'), 0);
    assert.equal(firstCarry(assistants, null), 0);
    // A wall from a coding agent matches no web assistant.
    assert.equal(firstCarry(assistants, 'claude-code'), 0);
    assert.deepEqual(
      assistants.map((option) => carryDisabled(option, 'claude-web')),
      [false, true, false, false, false],
    );
    assert.deepEqual(
      assistants.map((option) => carryDisabled(option, null)),
      [false, false, false, false, false],
    );
  });

  test('moving skips the wall and wraps', () => {
    assert.equal(stepCarry(assistants, 'chatgpt', 1, -1), 4);
    assert.equal(stepCarry(assistants, 'chatgpt', 4, 1), 1);
    assert.equal(stepCarry(assistants, 'gemini', 1, 1), 3);
    assert.equal(stepCarry(assistants, null, 4, 1), 0);
    const one = [{ id: 'chatgpt', label: 'ChatGPT' }];
    assert.equal(stepCarry(one, null, 0, 1), 0);
  });
});

test('toasts and assistant names', () => {
  assert.deepEqual(toastTexts.found('deepseek'), { whole: 'Picked up · DeepSeek', shorter: ['DeepSeek'] });
  assert.equal(toastTexts.found('').whole, 'Picked up · an AI');
  assert.deepEqual(toastTexts.grabbed(), { whole: 'Copied · Ctrl+V', shorter: ['Ctrl+V'] });
  assert.deepEqual(toastTexts.landed('claude-web'), { whole: 'In Claude · Ctrl+Z', shorter: ['Claude · Ctrl+Z', 'Ctrl+Z'] });
  assert.equal(assistantName('claude-code'), 'an AI');
  assert.equal(assistantName('constructor'), 'an AI');
});

describe('the collapsed chip', () => {
  test('the count and the shortcut, each when there is one; nothing when there is neither', () => {
    assert.deepEqual(countChip(1284, 'Super+Shift+K'), { whole: '1,284 · Super+Shift+K', shorter: ['Super+Shift+K'] });
    assert.deepEqual(countChip(1284, null), { whole: '1,284', shorter: [] });
    assert.deepEqual(countChip(0, 'Ctrl+Shift+K'), { whole: 'Ctrl+Shift+K', shorter: [] });
    assert.equal(countChip(0, null), null);
    assert.equal(countChip(0, ''), null);
  });

  // A chip whose room is `room` characters wide.
  const fitting = (room: number) => (text: string) => text.length <= room;
  const landed = toastTexts.landed('deepseek');
  const cases: [string, Parameters<typeof chipForm>, ReturnType<typeof chipForm>][] = [
    ['whole when it fits', [landed, fitting(40), true], { kind: 'whole', text: 'In DeepSeek · Ctrl+Z' }],
    ['whole when it fits, moving or not', [landed, fitting(40), false], { kind: 'whole', text: 'In DeepSeek · Ctrl+Z' }],
    ['a part at a time when it may move', [landed, fitting(12), true], { kind: 'pages', pages: ['In DeepSeek', 'Ctrl+Z'] }],
    ['the first shorter form that fits when it may not', [landed, fitting(17), false], { kind: 'short', text: 'DeepSeek · Ctrl+Z' }],
    ['down to the key alone', [landed, fitting(12), false], { kind: 'short', text: 'Ctrl+Z' }],
    ['the shortest, to be ellipsized, when nothing fits', [landed, fitting(3), false], { kind: 'short', text: 'Ctrl+Z' }],
    ['one part with no shorter form stays whole, to be ellipsized', [{ whole: '123,456,789', shorter: [] }, fitting(5), true], { kind: 'whole', text: '123,456,789' }],
  ];
  for (const [name, args, expected] of cases) test(name, () => assert.deepEqual(chipForm(...args), expected));
});

test('sounds', () => {
  assert.deepEqual(sounds.done, [
    { frequency: 880, decay: 0.45, level: 1, delay: 0 },
    { frequency: 1318.51, decay: 0.38, level: 0.5, delay: 0.012 },
  ]);
  assert.deepEqual(
    Object.entries(sounds).map(([name, tones]) => [name, tones.map((t) => t.frequency)]),
    [
      ['summon', [587.33]],
      ['dismiss', [440]],
      ['done', [880, 1318.51]],
      ['found', [659.25, 880]],
    ],
  );
});
