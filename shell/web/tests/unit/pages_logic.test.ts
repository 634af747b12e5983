// The rules the intro, onboarding and Home pages work out without a browser: time
// labels and greetings, counts and plurals, snippets, source order, and the Linux
// wording inside sentences.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import type { WorkItem } from '../../src/api/records';
import { countBySource, foundCount } from '../../src/pages/onboarding/steps';
import { greeting } from '../../src/pages/home/Overview';
import {
  extensionConnected,
  forAssistant,
  handoverRecord,
  latelyOf,
  importedText,
  metaLine,
  newestFirst,
  overviewFigures,
  peopleText,
  rulesText,
  snippetParts,
  sourcesByCount,
  tableOrder,
} from '../../src/pages/home/home_logic';
import { memoryOf, summaryLine } from '../../src/pages/home/Projects';
import { keyCaps, osText } from '../../src/shared/os_words';
import { rejectionText } from '../../src/shared/rejection';
import { formatDate } from '../../src/shared/date_format';
import { dayPart, knownTime, relativeDate, relativeTime } from '../../src/shared/time_labels';
import { rankSessions, reasonLabel, whenLabel } from '../../src/pages/pill/ranking';

const day = 86_400_000;
const now = Date.UTC(2025, 5, 11, 10, 0, 0);

describe('time labels', () => {
  test('short labels of a millisecond time', () => {
    const cases: [number, string][] = [
      [now + 5000, 'today'],
      [now - day + 1, 'today'],
      [now - day, 'yesterday'],
      [now - 2 * day, '2d ago'],
      [now - 29 * day, '29d ago'],
      [now - 30 * day, '1mo ago'],
      [now - 44 * day, '1mo ago'],
      [now - 45 * day, '2mo ago'],
    ];
    for (const [then, label] of cases) assert.equal(relativeTime(then, now), label, String((now - then) / day));
  });

  // Times an importer or a synced file can bring (a year of 2999 or 9999, seconds
  // taken for milliseconds, 1e300) are not known: every label is "", none throws,
  // none reads "just now" or "today", and none ranks first.
  test('a time far in the future or beyond any date is not known, and no label throws', () => {
    const hostile = [Date.UTC(2999, 0, 1), Date.UTC(9999, 11, 31), 1e13 * 1000, 1e16, 1e16 * 1000, 1e300, Number.POSITIVE_INFINITY, Number.NaN, -1e16, 0, -5];
    for (const then of hostile) {
      const what = String(then);
      assert.equal(knownTime(then, now), false, what);
      assert.equal(relativeTime(then, now), '', what);
      assert.equal(relativeDate(then / 1000, now), '', what);
      assert.equal(whenLabel(then, now, 'en-GB'), '', what);
      // A time ahead is one that was given: its date is said to be not known.
      const ahead = Number.isFinite(then) && then > now;
      assert.equal(reasonLabel({ endedAt: then, turns: 14 }, now, 'en-GB'), ahead ? 'date not known · 14 messages' : '14 messages', what);
      for (const form of ['weekday', 'dayMonth', 'short'] as const) assert.doesNotThrow(() => formatDate(then, form), what);
      assert.deepEqual(newestFirst([{ sessionId: 'far', endedAt: then }, { sessionId: 'real', endedAt: now - day }], now).map((i) => i.sessionId), ['real'], what);
      const ranked = rankSessions(
        [
          { sessionId: 'far', endedAt: then, turns: 40, activeMinutes: 120, project: '/p', branch: 'b' },
          { sessionId: 'real', endedAt: now - day, turns: 20, activeMinutes: 30 },
        ],
        now,
        'en-GB',
      );
      // Listed after every dated one, not dropped: it can still be picked.
      assert.deepEqual(ranked.map((row) => row.item.sessionId), ahead ? ['real', 'far'] : ['real'], what);
    }
    // Another computer's clock a little ahead is still now.
    assert.equal(knownTime(now + 3_600_000, now), true);
    assert.equal(relativeTime(now + 3_600_000, now), 'today');
    assert.equal(whenLabel(now + 3_600_000, now, 'en-GB'), 'just now');
    assert.equal(knownTime(now + 2 * day, now), false);
    assert.equal(formatDate(8.64e15, 'short', 'en-GB'), '13/09/275760');
  });

  test('dates of a time in seconds: days ago below 30, the locale date from 30', () => {
    const secs = (ms: number) => Math.floor(ms / 1000);
    assert.equal(relativeDate(secs(now), now), 'today');
    assert.equal(relativeDate(secs(now - day), now), 'yesterday');
    assert.equal(relativeDate(secs(now - 29 * day), now), '29 days ago');
    assert.equal(relativeDate(secs(now - 30 * day), now), new Date(now - 30 * day).toLocaleDateString(undefined, { dateStyle: 'short' }));
  });

  test('the part of the day and the greeting', () => {
    const parts = [0, 4, 5, 11, 12, 17, 18, 23].map(dayPart);
    assert.deepEqual(parts, ['evening', 'evening', 'morning', 'morning', 'afternoon', 'afternoon', 'evening', 'evening']);
    const at = new Date(2025, 5, 11, 9, 0);
    assert.equal(greeting(at, ' Ana '), 'Good morning, Ana.');
    assert.equal(greeting(at, '   '), 'Good morning.');
    assert.equal(greeting(at, null), 'Good morning.');
  });
});

describe('figures and words', () => {
  const item = (source: string | undefined, endedAt: number, extra: Partial<WorkItem> = {}): WorkItem => ({ source, endedAt, ...extra });

  // Every figure is the index's, however many conversations are listed: before, the
  // hours and the AIs were summed over the newest fifty ("221h" of an index holding
  // 2,208 h, "3 AIs" beside Sources counting five).
  test("overview: the index's figures, the AIs as the Sources tab's rows, and the six newest", () => {
    const totals = {
      conversations: 500,
      messages: 200_000,
      minutes: 132_480 + 29,
      // Windsurf and VS Code are Cursor's row; a source with none is no AI read.
      sources: new Map([['claude-code', 250], ['codex', 101], ['cursor', 60], ['windsurf', 20], ['vscode', 9], ['chatgpt', 3], ['unknown', 2], ['gemini', 0]]),
      earliest: now - 400 * day,
      latest: now,
      reading: false,
    };
    assert.deepEqual(overviewFigures(totals), { conversations: 500, reading: 5, hours: 2208, messages: 200_000 });
    assert.deepEqual(overviewFigures({ ...totals, conversations: null, minutes: null, sources: null }), {
      conversations: null,
      reading: null,
      hours: null,
      messages: 200_000,
    });
    const items = [
      item(undefined, now - 5 * day),
      item('claude-code', now - day),
      item('gemini', 0),
      ...Array.from({ length: 6 }, (_, i) => item('codex', now - i * 1000)),
    ];
    const lately = latelyOf(items, now);
    assert.equal(lately.length, 6);
    assert.ok(lately.every((i) => i.source === 'codex'));
  });

  test('sources by count, most first, ties in the order given', () => {
    const items = [item('gemini', 1), item('codex', 1), item('codex', 1), item(undefined, 1), item('gemini', 1), item('grok', 1)];
    assert.deepEqual(sourcesByCount(items), [
      ['gemini', 2],
      ['codex', 2],
      ['claude-code', 1],
      ['grok', 1],
    ]);
    // With the table's order, its sources without items follow, in that order.
    assert.deepEqual(sourcesByCount(items, tableOrder).map(([id]) => id), [
      'codex',
      'gemini',
      'claude-code',
      'grok',
      'cowork',
      'cursor',
      'chatgpt',
      'claude-web',
      'deepseek',
    ]);
  });

  test('the meta line leaves out a project that only repeats the assistant, or a scratch folder', () => {
    assert.equal(metaLine('claude-code', 'ledger', 'today'), 'Claude Code · ledger · today');
    assert.equal(metaLine('chatgpt', 'ChatGPT', '2d ago'), 'ChatGPT · 2d ago');
    assert.equal(metaLine('claude-web', 'Claude'), 'Claude on the web');
    assert.equal(metaLine('codex', 'scratch-2025-06-08-3fa9c1'), 'Codex');
    assert.equal(metaLine('unknown', ''), 'unknown');
  });

  test('the handover record of a conversation, and the same for an assistant', () => {
    const record = handoverRecord({ sessionId: 's', title: 'T', lastPrompt: 'go on', endedAt: now - day, projectName: 'p' }, now);
    assert.deepEqual(record, { sessionId: 's', title: 'T', source: 'claude-code', resumePoint: 'go on', when: 'yesterday', project: 'p' });
    assert.deepEqual(Object.keys(forAssistant(record, 'grok')), ['sessionId', 'source', 'resumePoint', 'when', 'project', 'assistant']);
    assert.deepEqual(handoverRecord({}, now), { sessionId: '', title: '', source: 'claude-code', resumePoint: '', when: '', project: '' });
  });

  test('snippets: marked stretches without their marks; a mark left open is plain text', () => {
    assert.deepEqual(snippetParts('We «round» «half» up'), [
      { text: 'We ', marked: false },
      { text: 'round', marked: true },
      { text: ' ', marked: false },
      { text: 'half', marked: true },
      { text: ' up', marked: false },
    ]);
    assert.deepEqual(snippetParts('a «b'), [{ text: 'a b', marked: false }]);
    assert.deepEqual(snippetParts('x» y'), [{ text: 'x y', marked: false }]);
    assert.deepEqual(snippetParts(''), []);
  });

  test('plurals', () => {
    assert.deepEqual([0, 1, 2].map(importedText), [
      '0 conversations imported. They are searchable now.',
      '1 conversation imported. They are searchable now.',
      '2 conversations imported. They are searchable now.',
    ]);
    assert.deepEqual([0, 1, 4].map(peopleText), ['1 person', '2 people', '5 people']);
    assert.deepEqual([0, 1, 2].map(rulesText), ['0 rules', '1 rule', '2 rules']);
  });

  test('the extension counts as connected when it said so within the week', () => {
    assert.equal(extensionConnected({ connected: true, secondsAgo: null }), true);
    assert.equal(extensionConnected({ connected: true, secondsAgo: 604_799 }), true);
    assert.equal(extensionConnected({ connected: true, secondsAgo: 604_800 }), false);
    assert.equal(extensionConnected({ connected: false, secondsAgo: 3 }), false);
    assert.equal(extensionConnected({ connected: 'yes', secondsAgo: null }), false);
  });

  test('a project memory read defensively, and its summary line', () => {
    const memory = memoryOf({ name: 'ledger', decisions: [{ text: 'a', conversations: 2 }, { nope: 1 }], assistants: ['claude-code', 'Gemini', 3], conversations: 3, turns: 10, minutes: 89 });
    assert.ok(memory);
    assert.deepEqual(memory.decisions, [{ text: 'a', conversations: 2 }]);
    assert.equal(summaryLine(memory), '3 conversations, 10 exchanges, about 1 hour in Claude Code, Gemini.');
    assert.equal(summaryLine({ ...memory, assistants: [], minutes: 90 }), '3 conversations, 10 exchanges, about 2 hours.');
    assert.equal(summaryLine({ ...memory, assistants: [], minutes: 20 }), '3 conversations, 10 exchanges, about 0 hours.');
    assert.equal(summaryLine({ ...memory, assistants: [], conversations: 1, turns: 1 }), '1 conversation, 1 exchange, about 1 hour.');
    assert.equal(memoryOf(null), null);
    assert.equal(memoryOf([1]), null);
  });

  test('onboarding: found is the larger count; items per source', () => {
    assert.equal(foundCount([12, 40], [1, 2]), 12);
    assert.equal(foundCount([0, 0], [1, 2, 3]), 3);
    assert.equal(foundCount(['x'], []), 0);
    assert.deepEqual([...countBySource([{ source: '' }, { source: 'codex' }, {}])], [
      ['claude-code', 2],
      ['codex', 1],
    ]);
  });

  test('what a rejection says', () => {
    assert.equal(rejectionText('Could not open the index.', 'x'), 'Could not open the index.');
    assert.equal(rejectionText('  ', 'fallback'), 'fallback');
    assert.equal(rejectionText(new Error('broke'), 'fallback'), 'broke');
    assert.equal(rejectionText({ message: 'no' }, 'fallback'), 'fallback');
  });
});

describe('Linux wording inside sentences', () => {
  test('keys and places, the longest first', () => {
    assert.equal(osText('Open any AI and press ⌘V.'), 'Open any AI and press Ctrl+V.');
    assert.equal(osText('⌘Z takes it out.'), 'Ctrl+Z takes it out.');
    assert.equal(osText('Nothing leaves this Mac.'), 'Nothing leaves your computer.');
    assert.equal(osText('Vorn starts with your Mac, so'), 'Vorn starts with your computer, so');
    assert.equal(osText('Open System Settings'), "Open the desktop's settings");
    assert.equal(osText('Show it in Finder to share it'), 'Show it in the file manager to share it');
    assert.equal(osText('Press ⌘ then ⌥'), 'Press Super then Alt');
    assert.equal(osText('nothing to change'), 'nothing to change');
  });

  test('the caps of a shortcut', () => {
    assert.deepEqual(keyCaps('⌘⇧K'), ['Super', 'Shift', 'K']);
    assert.deepEqual(keyCaps('Super+Shift+K'), ['Super', 'Shift', 'K']);
    assert.deepEqual(keyCaps('Ctrl+Alt+Space'), ['Ctrl', 'Alt', 'Space']);
  });
});
