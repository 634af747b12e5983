// The pill's picker in Chromium against a fake application: what it reads, ranks
// and shows, and how it saves and carries a conversation.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { collapsedSize, expandedSize } from '../support/browser';
import { answers, recentWork, savedPath } from '../support/fixtures';
import { settled, shownChoice } from '../support/pages';
import { done, expanded, lastAim, open, rows, selectedTitle, text, tones, useBrowser } from '../support/pill';
import { until } from '../support/wait';

useBrowser();

describe('expanding', () => {
  test('reads recent work and the project, plays the summon sound and takes the keyboard', async () => {
    const pill = await open();
    await until(async () => (await pill.invoked('index_stats')).length, 'the count');
    assert.equal((await pill.invoked('recent_work')).length, 0, 'nothing is read for the picker while collapsed');
    await pill.page.setViewportSize(expandedSize);
    await until(async () => (await pill.invoked('projects')).length, 'projects');
    const [recent] = await pill.invoked('recent_work');
    assert.deepEqual(recent.args, { limit: 50 });
    assert.equal((await pill.invoked('projects'))[0].withArgs, false);
    // The summon sound, once the picker is drawn.
    await until(async () => (await tones(pill)).length > 0, 'the summon sound');
    assert.deepEqual(await tones(pill), [587.33]);
    assert.equal(
      await pill.page.evaluate(() => document.activeElement?.getAttribute('aria-label')),
      'Filter conversations',
    );
    assert.equal(await pill.page.getAttribute('.pill-query-field', 'spellcheck'), 'false');
    assert.equal((await pill.invoked('assistant_list')).length, 1, 'assistants are read once, at start');
    // The window is resized once per frame: grown again before the page drew its
    // collapsed face, it would never have been collapsed at all.
    await pill.page.setViewportSize(collapsedSize);
    await until(() => pill.page.locator('.pill-collapsed').count(), 'collapsed');
    await pill.page.setViewportSize(expandedSize);
    await until(async () => (await pill.invoked('recent_work')).length === 2, 'the second read');
    const listening = await pill.page.evaluate(() =>
      Object.entries((window as unknown as { __handlers: Record<string, unknown[]> }).__handlers)
        .map(([event, handlers]) => `${event} ${handlers.length}`)
        .sort(),
    );
    assert.deepEqual(listening, [
      'vorn:briefed 1',
      'vorn:carried 1',
      'vorn:changed 1',
      'vorn:expanded 1',
      'vorn:found 1',
      'vorn:grabbed 1',
      'vorn:resting 1',
      'vorn:stopped 1',
    ]);
    await done(pill);
  });

  test('opens as the picker when the window grew before the page listened for it', async () => {
    // The shortcut pressed while the page still loads: the window is resized after
    // the first drawing and before its effects run.
    const pill = await open({ paused: true, settle: false });
    await pill.page.setViewportSize(expandedSize);
    await pill.page.clock.runFor(200);
    await until(async () => (await rows(pill)).length > 1, 'the rows');
    await done(pill);
  });

  test('ranks the conversations, with their reasons and projects, under the project row', async () => {
    const pill = await expanded();
    assert.deepEqual((await rows(pill)).slice(0, 8), [
      { title: 'ledger', meta: 'Everything you decided · 14 conversations', selected: true, project: true },
      { title: 'Fix rounding in the invoice totals', meta: 'just now · 3h · ledger', selected: false, project: false },
      { title: 'Pricing page copy for the team plan', meta: '3h ago · 22 messages', selected: false, project: false },
      { title: 'Squash the 2024 migrations', meta: 'yesterday · 2h · ledger', selected: false, project: false },
      {
        title: 'The onboarding checklist collapses when I reload the page,…',
        meta: '5h ago · 17 messages · atlas-web',
        selected: false,
        project: false,
      },
      {
        title: 'Outline for the conference talk on local-first apps',
        meta: 'yesterday · 12 messages',
        selected: false,
        project: false,
      },
      { title: 'CSV export for the accountant', meta: 'Thursday · 2h · ledger', selected: false, project: false },
      { title: 'Flaky checkout test on CI', meta: 'Saturday · 26 messages · atlas-web', selected: false, project: false },
    ]);
    const all = await rows(pill);
    assert.equal(all.length, 13, 'the project row and twelve conversations');
    assert.ok(!all.some((r) => r.title === 'Alias for git log'), 'a one-turn conversation is not listed');
    const scratch = all.find((r) => r.title === 'Try the new SQLite JSONB functions');
    assert.equal(scratch?.meta, 'Sunday · 14 messages', 'a scratch folder is not named');
    assert.equal(await text(pill, '.pill-subtitle'), '15 conversations, showing 12 · type to filter');
    assert.equal(await text(pill, '.pill-query'), 'Pick up where you stopped');
    assert.equal(await text(pill, '.pill-memory-chip'), 'memory');
    assert.equal(await text(pill, '.pill-state'), '↵ copy what you are working on');
    await done(pill);
  });

  test('a row of the recent work that is not a record is skipped', async () => {
    const pill = await expanded({}, { answers: { ...answers(), recent_work: { value: [null, ...recentWork, 'a row', [recentWork[0]]] } } });
    assert.equal((await rows(pill)).length, 13, 'the project row and twelve conversations');
    assert.equal(await text(pill, '.pill-subtitle'), '15 conversations, showing 12 · type to filter');
    await done(pill);
  });

  // An importer once let through times no date holds (1e16 ms, 1e13 s as ms) or
  // that lie centuries ahead: the picker then showed only "Vorn hit an error:
  // RangeError…", which Escape did not close, or listed them first as "just now".
  // Then they vanished, and could not be picked: they are listed after the dated
  // ones, their date not known.
  test('a conversation with an impossible date neither breaks the picker nor ranks as just now, and can be picked', async () => {
    const busy = { turns: 40, activeMinutes: 120, project: '/home/ana/src/x', branch: 'main', source: 'chatgpt' };
    const hostile = [1e16, 1e13 * 1000, 1e300, Date.UTC(2999, 0, 1), Date.UTC(9999, 11, 31)].map((endedAt, i) => ({
      ...busy,
      sessionId: `far-${i}`,
      title: `Far ${i}`,
      endedAt,
    }));
    const pill = await expanded({}, { answers: { ...answers(), recent_work: { value: [...hostile, ...recentWork] } } });
    const titles = (await rows(pill)).map((row) => row.title);
    assert.equal(titles[1], 'Fix rounding in the invoice totals', 'the real latest ranks first');
    assert.ok(titles.every((title) => !title.startsWith('Far ')), titles.join(', '));
    assert.equal(await text(pill, '.pill-subtitle'), '20 conversations, showing 12 · type to filter');
    assert.equal(await pill.page.locator('text=Vorn hit an error').count(), 0);
    await pill.page.keyboard.type('far');
    assert.deepEqual(
      (await rows(pill)).map((row) => [row.title, row.meta]),
      hostile.map((row) => [row.title, 'date not known · 2h']),
    );
    await pill.page.keyboard.press('Enter');
    await until(async () => (await pill.invoked('save_transcript')).length === 1, 'saved');
    assert.equal(((await pill.invoked('save_transcript'))[0].args as { sessionId: string }).sessionId, 'far-0');
    await until(async () => (await text(pill, '.pill-saved-title')) !== '', 'the saved panel');
    await pill.page.keyboard.press('Escape');
    await until(async () => (await pill.invoked('hide_pill')).length >= 1, 'Escape closes it');
    await done(pill);
  });

  test("the project row of a project without a name is named by its folder", async () => {
    const pill = await expanded({}, { answers: { ...answers(), projects: { value: [{ path: '/home/ana/src/ledger', name: '\u202E ', conversations: 3 }] } } });
    assert.deepEqual((await rows(pill))[0], { title: 'ledger', meta: 'Everything you decided · 3 conversations', selected: true, project: true });
    await done(pill);
  });

  test('the selection wraps round both ends and aims the grab', async () => {
    const pill = await expanded();
    assert.deepEqual(await lastAim(pill), { sessionId: null }, 'the project row aims at nothing');
    await pill.page.keyboard.press('ArrowUp');
    assert.equal(await selectedTitle(pill), (await rows(pill)).at(-1)?.title);
    await pill.page.keyboard.press('ArrowDown');
    assert.equal(await selectedTitle(pill), 'ledger');
    await pill.page.keyboard.press('ArrowDown');
    assert.equal(await selectedTitle(pill), 'Fix rounding in the invoice totals');
    assert.equal(await text(pill, '.pill-state'), '↵ attach · Ctrl+↵ copy');
    await until(async () => (await lastAim(pill)) && (await lastAim(pill) as { sessionId: unknown }).sessionId === 'cc-ledger-rounding', 'the aim');
    await pill.page.setViewportSize(collapsedSize);
    await until(async () => ((await lastAim(pill)) as { sessionId: unknown }).sessionId === null, 'the aim cleared');
    await done(pill);
  });

  test('a query hides the project row and starts the selection on the first match', async () => {
    const pill = await expanded();
    await pill.page.keyboard.press('ArrowDown');
    await pill.page.keyboard.press('ArrowDown');
    await pill.page.keyboard.type('Ledger');
    const matched = await rows(pill);
    assert.deepEqual(
      matched.map((r) => [r.title, r.selected]),
      [
        ['Fix rounding in the invoice totals', true],
        ['Squash the 2024 migrations', false],
        ['CSV export for the accountant', false],
      ],
    );
    assert.equal(await text(pill, '.pill-query'), 'Ledger');
    assert.equal(await text(pill, '.pill-subtitle'), '15 conversations, showing 3');
    await pill.page.keyboard.type('zzz');
    assert.equal(await text(pill, '.pill-subtitle'), '15 conversations, showing 0');
    await done(pill);
  });

  test('Tab goes between the filter and the source button only, and typing always filters', async () => {
    const pill = await expanded();
    const focus = () => pill.page.evaluate(() => document.activeElement?.getAttribute('aria-label') ?? document.activeElement?.textContent);
    for (const [key, to] of [
      ['Tab', 'All AIs ▾'],
      ['Tab', 'Filter conversations'],
      ['Shift+Tab', 'All AIs ▾'],
      ['Shift+Tab', 'Filter conversations'],
      ['Tab', 'All AIs ▾'],
    ]) {
      await pill.page.keyboard.press(key);
      assert.equal(await focus(), to, key);
    }
    // Typing on the button types into the filter.
    await pill.page.keyboard.type('led');
    assert.equal(await focus(), 'Filter conversations');
    assert.equal(await text(pill, '.pill-query'), 'led');
    assert.equal(await text(pill, '.pill-subtitle'), '15 conversations, showing 3');
    // A click on a row keeps the keyboard in the filter too.
    await pill.page.locator('.pill-row').nth(1).dispatchEvent('mousedown');
    await pill.page.keyboard.type('g');
    assert.equal(await text(pill, '.pill-query'), 'ledg');
    await pill.page.keyboard.press('Tab');
    await pill.page.keyboard.press('Backspace');
    assert.equal(await text(pill, '.pill-query'), 'led');
    await done(pill);
  });

  test('the filter is a combobox whose active option is the selected row, so the arrows are read out', async () => {
    const pill = await expanded();
    const relation = () =>
      pill.page.evaluate(() => {
        const field = document.querySelector('.pill-query-field')!;
        const list = document.getElementById(field.getAttribute('aria-controls') ?? '');
        const active = document.getElementById(field.getAttribute('aria-activedescendant') ?? '');
        return {
          role: field.getAttribute('role'),
          expanded: field.getAttribute('aria-expanded'),
          list: list?.getAttribute('aria-label') ?? null,
          active: active?.querySelector('.pill-row-title')?.textContent ?? null,
          activeIsSelected: active?.getAttribute('aria-selected') === 'true' && active.getAttribute('role') === 'option' && list?.contains(active) === true,
        };
      });
    assert.deepEqual(await relation(), { role: 'combobox', expanded: 'true', list: 'Conversations', active: 'ledger', activeIsSelected: true });
    await pill.page.keyboard.press('ArrowDown');
    assert.deepEqual(await relation(), { role: 'combobox', expanded: 'true', list: 'Conversations', active: 'Fix rounding in the invoice totals', activeIsSelected: true });
    await pill.page.keyboard.press('ArrowUp');
    await pill.page.keyboard.press('ArrowUp');
    assert.equal((await relation()).active, (await rows(pill)).at(-1)?.title);
    await pill.page.keyboard.type('squash');
    assert.deepEqual(await relation(), { role: 'combobox', expanded: 'true', list: 'Conversations', active: 'Squash the 2024 migrations', activeIsSelected: true });
    await pill.page.keyboard.type('zzz');
    assert.equal(await pill.page.getAttribute('.pill-query-field', 'aria-activedescendant'), null, 'no row, no active option');
    // Chromium's own accessibility tree names the active option of the focused field.
    await pill.page.keyboard.press('Backspace');
    await pill.page.keyboard.press('Backspace');
    await pill.page.keyboard.press('Backspace');
    const cdp = await pill.page.context().newCDPSession(pill.page);
    const { nodes } = await cdp.send('Accessibility.getFullAXTree');
    const field = nodes.find((n) => n.role?.value === 'combobox');
    const activeId = field?.properties?.find((p) => p.name === 'activedescendant')?.value.relatedNodes?.[0]?.backendDOMNodeId;
    const active = nodes.find((n) => n.backendDOMNodeId === activeId);
    assert.equal(active?.role?.value, 'option');
    assert.match(String(active?.name?.value), /^Squash the 2024 migrations/);
    await cdp.detach();
    await done(pill);
  });

  test('the source menu by keys alone: opened on the current choice, each move shown, Enter chooses', async () => {
    const pill = await expanded();
    const items = '.pill-source-item';
    await pill.page.keyboard.press('Tab');
    await pill.page.keyboard.press('Enter');
    assert.equal(await pill.page.getAttribute('.pill-source-button', 'aria-expanded'), 'true');
    assert.equal(await shownChoice(pill, items), 'All AIs15');
    await pill.page.keyboard.press('ArrowDown');
    await pill.page.keyboard.press('ArrowDown');
    assert.equal(await shownChoice(pill, items), 'ChatGPT2');
    assert.equal(await selectedTitle(pill), 'ledger', 'the list under the menu stays');
    await pill.page.keyboard.press('End');
    await pill.page.keyboard.press('ArrowDown');
    assert.equal(await shownChoice(pill, items), 'All AIs15', 'round the end');
    await pill.page.keyboard.press('ArrowUp');
    await pill.page.keyboard.press('Home');
    await pill.page.keyboard.press('ArrowDown');
    await pill.page.keyboard.press('ArrowDown');
    await pill.page.keyboard.press('Enter');
    assert.equal(await pill.page.locator('.pill-source-menu').count(), 0);
    assert.equal(await text(pill, '.pill-source-button'), 'ChatGPT ▾');
    assert.equal(await text(pill, '.pill-subtitle'), '2 conversations · type to filter');
    assert.equal(await pill.page.evaluate(() => document.activeElement?.getAttribute('aria-label')), 'Filter conversations');
    assert.equal(await pill.invoked('save_transcript').then((c) => c.length), 0, 'choosing saved nothing');
    // Opened again with Space or an arrow, on the choice made; Escape closes it and
    // keeps the picker.
    await pill.page.keyboard.press('Tab');
    await pill.page.keyboard.press('Space');
    assert.equal(await shownChoice(pill, items), 'ChatGPT2');
    await pill.page.keyboard.press('Escape');
    assert.equal(await pill.page.locator('.pill-source-menu').count(), 0);
    assert.equal((await pill.invoked('hide_pill')).length, 0);
    await pill.page.keyboard.press('Tab');
    await pill.page.keyboard.press('ArrowDown');
    assert.equal(await shownChoice(pill, items), 'ChatGPT2');
    // Opened by the pointer, the arrows take the keyboard into it.
    await pill.page.keyboard.press('Tab');
    assert.equal(await pill.page.locator('.pill-source-menu').count(), 0, 'Tab leaves the menu');
    await pill.page.click('.pill-source-button');
    assert.equal(await pill.page.locator('.pill-source-menu').count(), 1);
    assert.equal(await shownChoice(pill, items), '', 'the keyboard is still in the filter');
    await pill.page.keyboard.press('ArrowDown');
    assert.equal(await shownChoice(pill, items), 'ChatGPT2');
    await pill.page.keyboard.press('ArrowUp');
    await pill.page.keyboard.press('ArrowUp');
    await pill.page.keyboard.press('Enter');
    assert.equal(await text(pill, '.pill-source-button'), 'All AIs ▾');
    await done(pill);
  });

  test('the source menu filters by assistant and gives the keyboard back', async () => {
    const pill = await expanded();
    assert.equal(await text(pill, '.pill-source-button'), 'All AIs ▾');
    await pill.page.click('.pill-source-button');
    const entries = await pill.page.$$eval('.pill-source-item', (els) => els.map((el) => el.textContent));
    assert.deepEqual(entries.slice(0, 3), ['All AIs15', 'Claude Code4', 'ChatGPT2']);
    await pill.page.keyboard.press('ArrowDown');
    await pill.page.keyboard.press('Escape');
    assert.equal(await pill.page.locator('.pill-source-menu').count(), 0, 'Escape closes the menu');
    assert.equal((await pill.invoked('hide_pill')).length, 0, 'and does not dismiss');
    assert.equal(await selectedTitle(pill), 'ledger', 'arrows do nothing while the menu is open');
    await pill.page.click('.pill-source-button');
    await pill.page.click('.pill-source-item:has-text("ChatGPT")');
    assert.deepEqual(
      (await rows(pill)).map((r) => r.title),
      ['ledger', 'Pricing page copy for the team plan', 'Letter to the landlord about the boiler'],
    );
    assert.equal(await text(pill, '.pill-subtitle'), '2 conversations · type to filter');
    assert.equal(await text(pill, '.pill-source-button'), 'ChatGPT ▾');
    assert.equal(
      await pill.page.evaluate(() => document.activeElement?.getAttribute('aria-label')),
      'Filter conversations',
    );
    await done(pill);
  });
});

// What the filter field is described by, as assistive technology reads it: the text
// of the elements its aria-describedby names (null when it names none there).
const describedBy = (pill: Awaited<ReturnType<typeof open>>) =>
  pill.page.$eval('.pill-query-field', (field) => {
    const ids = (field.getAttribute('aria-describedby') ?? '').split(/\s+/).filter(Boolean);
    const found = ids.map((id) => document.getElementById(id)).filter((el): el is HTMLElement => el !== null);
    return found.length > 0 ? found.map((el) => el.textContent).join(' ') : null;
  });

describe('an index that cannot be used', () => {
  const damaged = 'Vorn cannot open its index at /home/ana/.local/share/app.vorn.desktop/index.sqlite: file is not a database.';
  const problem = (text: string, readable: boolean) => ({ value: { text, readable } });

  test('is said with why and where, never shown as an empty memory', async () => {
    // Nothing from the disk either: before, this was "Nothing here yet".
    const pill = await open({}, { answers: { ...answers(), recent_work: { value: [] }, projects: { value: [] }, index_problem: problem(damaged, false) } });
    await until(() => pill.page.locator('.pill-collapsed').count(), 'the collapsed face');
    await pill.page.setViewportSize(expandedSize);
    await until(() => pill.page.locator('.pill-problem').count(), 'the problem line');
    assert.equal(await text(pill, '.pill-problem'), damaged);
    assert.equal(await text(pill, '.pill-subtitle'), '', 'no "Nothing here yet"');
    assert.equal(await pill.page.locator('text=Nothing here yet').count(), 0);
    // Nothing to attach, so nothing offered.
    assert.equal(await text(pill, '.pill-state'), '');
    // The field with the keyboard is described by the line: a screen reader there
    // hears why the list is empty.
    assert.equal(await describedBy(pill), damaged);
    await done(pill);
  });

  // A damaged table makes the list refuse rather than come back empty, and only then
  // does the index know to say why: it is asked again. Before, a damaged index was
  // "Nothing here yet".
  test('a list that could not be read is never "Nothing here yet"', async () => {
    const malformed =
      'Vorn cannot read all of its index at /home/ana/.local/share/app.vorn.desktop/index.sqlite: the table sessions cannot be read (database disk image is malformed).';
    const pill = await open({}, {
      answers: {
        ...answers(),
        recent_work: { reject: 'Vorn could not read its index (database disk image is malformed).', held: true },
        projects: { reject: 'Vorn could not read its index (database disk image is malformed).' },
        index_problem: { value: null },
      },
    });
    await until(() => pill.page.locator('.pill-collapsed').count(), 'the collapsed face');
    await pill.page.setViewportSize(expandedSize);
    await until(async () => (await pill.invoked('index_problem')).length === 1, 'the first question');
    // Met by the read, the damage is the index's to tell from now on.
    await pill.answer('index_problem', problem(malformed, false));
    await pill.release('recent_work');
    await until(() => pill.page.locator('.pill-problem').count(), 'the problem line');
    assert.equal(await text(pill, '.pill-problem'), malformed);
    assert.equal(await text(pill, '.pill-subtitle'), '');
    assert.equal(await pill.page.locator('text=Nothing here yet').count(), 0);
    assert.equal(await rows(pill).then((r) => r.length), 0, 'no project row from a refused list');
    await done(pill);
  });

  test('a list refused with nothing more known says it could not be read', async () => {
    const pill = await open({}, { answers: { ...answers(), recent_work: { reject: 'busy' }, projects: { value: [] } } });
    await until(() => pill.page.locator('.pill-collapsed').count(), 'the collapsed face');
    await pill.page.setViewportSize(expandedSize);
    await until(async () => (await text(pill, '.pill-subtitle')) === 'Could not read your conversations.', 'the line');
    assert.equal(await pill.page.locator('text=Nothing here yet').count(), 0);
    await done(pill);
  });

  // The first indexing pass is under way: an empty list is not yet all there is.
  test('while the index is first built an empty list says reading is under way', async () => {
    const building = { conversations: 0, messages: 0, minutes: 0, sources: [], earliest: null, latest: null, reading: true };
    const pill = await open({}, { answers: { ...answers(), recent_work: { value: [] }, projects: { value: [] }, index_totals: { value: building } } });
    await until(() => pill.page.locator('.pill-collapsed').count(), 'the collapsed face');
    await pill.page.setViewportSize(expandedSize);
    await until(async () => (await pill.invoked('index_totals')).length === 1, 'the question');
    // Everything answered, and drawn.
    await settled({ page: pill.page } as Parameters<typeof settled>[0]);
    assert.equal(await text(pill, '.pill-subtitle'), 'Reading your conversations…');
    assert.equal(await pill.page.locator('text=Nothing here yet').count(), 0);
    await done(pill);
  });

  test('stands above what the disk still lists, which stays reachable', async () => {
    const unwritable = 'Vorn cannot write to its index at /home/ana/.local/share/app.vorn.desktop/index.sqlite: Permission denied.';
    const pill = await expanded({}, { answers: { ...answers(), index_problem: problem(unwritable, true) } });
    await until(() => pill.page.locator('.pill-problem').count(), 'the problem line');
    assert.equal(await text(pill, '.pill-problem'), unwritable);
    assert.equal(await text(pill, '.pill-subtitle'), '15 conversations, showing 12 · type to filter');
    assert.equal(await describedBy(pill), unwritable);
    // The last row can still be scrolled to: the list gives the line its room.
    const [list, last] = await Promise.all([
      pill.page.locator('.pill-list').boundingBox(),
      pill.page.locator('.pill-row').last().evaluate((el) => {
        el.scrollIntoView();
        const box = el.getBoundingClientRect();
        return { bottom: box.bottom };
      }),
    ]);
    const body = await pill.page.locator('.pill-body').boundingBox();
    assert.ok(list && body && list.y + list.height <= body.y + body.height + 0.5, 'the list ends inside the body');
    assert.ok(body && last.bottom <= body.y + body.height + 0.5, 'the last row shows when scrolled to');
    await done(pill);
  });
});

describe('saving and carrying', () => {
  test('Enter saves the conversation and shows where it went, with the carry rail', async () => {
    const pill = await expanded();
    await pill.page.keyboard.press('ArrowDown');
    await pill.page.keyboard.press('Enter');
    await until(() => pill.page.locator('.pill-saved').count(), 'the saved panel');
    const [save] = await pill.invoked('save_transcript');
    assert.deepEqual(save.args, {
      sessionId: 'cc-ledger-rounding',
      source: 'claude-code',
      resumePoint: 'now make the VAT line round half up like the tax office does',
      when: 'just now · 3h',
      project: 'ledger',
      title: 'Fix rounding in the invoice totals',
    });
    assert.equal(await text(pill, '.pill-saved-title'), 'Saved to Downloads');
    assert.equal(await text(pill, '.pill-saved-file'), savedPath.split('/').pop());
    assert.equal(await text(pill, '.pill-saved-words'), '6,120 words carried · 48 messages · 3h of work');
    assert.equal(await text(pill, '.carry-heading'), 'Take it somewhere else:');
    assert.equal(await pill.page.getAttribute('[role=radiogroup]', 'aria-label'), 'Where to carry this conversation');
    assert.equal(await text(pill, '[role=radio][aria-checked=true]'), 'ChatGPT');
    assert.equal(await text(pill, '.carry-note'), '↵ copies the handover and opens it in your browser. Press Ctrl+V.');
    assert.equal(await text(pill, '.pill-state'), '↵ carries it over · esc keeps the file');
    // The summon sound comes as the picker is drawn, which a quick Enter may beat.
    assert.deepEqual((await tones(pill)).filter((tone) => tone !== 587.33), [880, 1318.51], 'the done sound');
    await done(pill);
  });

  test('carrying reads the handover, copies it, opens the browser, then hides, in that order', async () => {
    const pill = await expanded();
    await pill.page.keyboard.press('ArrowDown');
    await pill.page.keyboard.press('Enter');
    await until(() => pill.page.locator('.carry-rail').count(), 'the rail');
    await pill.page.keyboard.press('ArrowRight');
    assert.equal(await text(pill, '[role=radio][aria-checked=true]'), 'Claude');
    await pill.clearLog();
    await pill.page.keyboard.press('Enter');
    await until(async () => (await pill.invoked('hide_pill')).length, 'the pill hiding');
    const steps = (await pill.log()).filter((e) => e.kind !== 'tone' && e.kind !== 'audio' && !(e.kind === 'invoke' && e.command === 'aim_at'));
    const handover = '<handover>Fix rounding in the invoice totals</handover>';
    assert.deepEqual(steps, [
      {
        kind: 'invoke',
        command: 'handover_text_for',
        args: {
          sessionId: 'cc-ledger-rounding',
          source: 'claude-code',
          resumePoint: 'now make the VAT line round half up like the tax office does',
          when: 'just now · 3h',
          project: 'ledger',
          assistant: 'claude-web',
        },
        withArgs: true,
      },
      { kind: 'clipboard', text: handover },
      { kind: 'invoke', command: 'carry_into_browser', args: { id: 'claude-web', text: handover }, withArgs: true },
      { kind: 'invoke', command: 'hide_pill', args: null, withArgs: false },
    ]);
    await done(pill);
  });

  test('a click on a rail option carries there', async () => {
    const pill = await expanded();
    await pill.page.click('.pill-row:has-text("Squash the 2024 migrations")');
    await until(() => pill.page.locator('.carry-rail').count(), 'the rail');
    assert.equal((await pill.invoked('save_transcript'))[0].args && ((await pill.invoked('save_transcript'))[0].args as { sessionId: string }).sessionId, 'codex-migrations');
    await pill.page.click('[role=radio]:has-text("Gemini")');
    await until(async () => (await pill.invoked('carry_into_browser')).length, 'the carry');
    assert.deepEqual((await pill.invoked('carry_into_browser'))[0].args, {
      id: 'gemini',
      text: '<handover>Fix rounding in the invoice totals</handover>',
    });
    await done(pill);
  });

  test('the rail never starts on, moves to or picks the assistant that cut the conversation off', async () => {
    const pill = await expanded({}, {});
    await pill.answer('save_transcript', { value: { path: savedPath, words: 6120, wall: 'chatgpt' } });
    await pill.page.keyboard.press('ArrowDown');
    await pill.page.keyboard.press('Enter');
    await until(() => pill.page.locator('.carry-rail').count(), 'the rail');
    assert.equal(await text(pill, '.carry-heading'), 'ChatGPT cut you off. Finish it in:');
    assert.equal(await text(pill, '[role=radio][aria-checked=true]'), 'Claude');
    assert.equal(await pill.page.locator('[role=radio]:has-text("ChatGPT")').isDisabled(), true);
    await pill.page.keyboard.press('1');
    assert.equal(await text(pill, '[role=radio][aria-checked=true]'), 'Claude', 'its digit picks nothing');
    await pill.page.keyboard.press('ArrowLeft');
    assert.equal(await text(pill, '[role=radio][aria-checked=true]'), 'DeepSeek', 'Left wraps past it');
    await pill.page.keyboard.press('ArrowRight');
    await pill.page.keyboard.press('ArrowRight');
    assert.equal(await text(pill, '[role=radio][aria-checked=true]'), 'Gemini');
    await pill.page.keyboard.press('3');
    assert.equal(await text(pill, '[role=radio][aria-checked=true]'), 'Gemini');
    await pill.page.keyboard.press('4');
    assert.equal(await text(pill, '[role=radio][aria-checked=true]'), 'Grok');
    assert.equal(await text(pill, '.pill-query'), 'Pick up where you stopped', 'digits do not reach the query');
    await pill.page.hover('[role=radio]:has-text("ChatGPT")', { force: true });
    assert.equal(await text(pill, '[role=radio][aria-checked=true]'), 'Grok', 'hovering it selects nothing');
    await done(pill);
  });

  for (const [name, answer] of [
    ['no path', { value: { path: null, words: 0, wall: null } }],
    ['no answer', { value: null }],
    ['a rejection', { reject: 'Could not open the index.' }],
  ] as const) {
    test(`a save with ${name} says so and keeps the list`, async () => {
      const pill = await expanded();
      await pill.answer('save_transcript', answer);
      await pill.page.keyboard.press('ArrowDown');
      await pill.page.keyboard.press('Enter');
      await until(async () => (await text(pill, '.pill-state')) === 'Could not read that one.', 'the failure');
      assert.equal((await rows(pill)).length, 13);
      assert.equal(await pill.page.locator('.pill-saved').count(), 0);
      assert.deepEqual((await tones(pill)).filter((tone) => tone !== 587.33), [], 'no done sound');
      await done(pill);
    });
  }

  test('a clipboard that refuses the text is a failure too', async () => {
    const pill = await expanded({}, { clipboardFails: true });
    await pill.page.keyboard.press('Enter');
    await until(async () => (await text(pill, '.pill-state')) === 'Could not read that one.', 'the failure');
    assert.deepEqual((await pill.invoked('memory_text'))[0].args, { path: '/home/ana/src/ledger' });
    assert.equal((await pill.invoked('hide_pill')).length, 0);
    await done(pill);
  });
});

