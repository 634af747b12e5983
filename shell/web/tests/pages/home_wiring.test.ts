// The home window's memory, wiring and settings tabs in Chromium, drawn from the
// recorded command answers: project memory and publishing, How you work, the MCP
// clients, Sources with the permission, the extension and the import, the team folder,
// Shortcuts and Settings.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { argsOf, closeWindow, tab, openWindow, text, useBrowser, type Window, type WindowOptions } from '../support/pages';
import { recorded } from '../support/recorded';
import { until } from '../support/wait';

useBrowser();

const open = (options: WindowOptions = {}) => openWindow('/home', options);
const button = (win: Window, label: string) => win.page.locator(`button:text-is("${label}")`);
const clipboard = async (win: Window) => (await win.log()).flatMap((e) => (e.kind === 'clipboard' ? [e.text] : []));
const ledger = '/home/ana/src/ledger';

describe("what you're on", () => {
  test('the memory of the busiest project, put in front of an AI, shared, and published only with a link', async () => {
    const win = await open({ answers: { share_memory: { value: null, held: true } } });
    await tab(win, "What you're on");
    await until(() => win.page.locator('.projects-summary').count(), 'the memory');
    assert.deepEqual(await argsOf(win, 'project_memory'), [{ path: ledger }]);
    assert.deepEqual(await argsOf(win, 'memory_link'), [{ path: ledger }]);
    assert.equal(await text(win, '.projects-summary'), '3 conversations, 10 exchanges, about 1 hour in Claude Code, Codex.');
    assert.deepEqual(await win.page.$$eval('.projects-fact h3', (els) => els.map((el) => el.textContent)), [
      'It started with',
      'Where it got to',
      'What has been worked on',
      'Decided along the way',
    ]);
    assert.deepEqual(await win.page.$$eval('.projects-times', (els) => els.map((el) => el.textContent)), ['2×', '2×', '1×']);

    await button(win, 'Gemini').click();
    await until(async () => (await win.invoked('memory_into')).length === 1, 'the memory carried');
    assert.deepEqual(await argsOf(win, 'memory_into'), [{ path: ledger, assistant: 'gemini' }]);
    const teamReads = (await win.invoked('team_projects')).length;
    await button(win, 'Share with team').click();
    await until(() => button(win, 'Shared with team').count(), 'shared');
    await until(async () => (await win.invoked('team_projects')).length === teamReads + 1, 'the team list read again');

    // Publishing that gives no link leaves the memory unpublished.
    await button(win, 'Publish to a link').click();
    await until(() => button(win, 'Working…').count(), 'the button while publishing');
    assert.equal(await button(win, 'Working…').isDisabled(), true);
    assert.equal(await win.release('share_memory'), 1);
    await until(() => button(win, 'Publish to a link').count(), 'the button back');
    assert.equal(await win.page.locator('.projects-link').count(), 0);
    assert.deepEqual(await clipboard(win), []);
    assert.match(await text(win, '.projects-publish p'), /^Put this memory on a link you can send\. It leaves your computer/);

    const link = 'https://vorn.example/m/7f3a9c';
    await win.answer('share_memory', { value: link });
    await button(win, 'Publish to a link').click();
    await until(() => win.page.locator('.projects-link').count(), 'the link');
    assert.equal(await text(win, '.projects-link'), link);
    assert.deepEqual(await clipboard(win), [link]);
    await win.answer('unshare_memory', { value: true });
    await button(win, 'Unpublish').click();
    await until(() => button(win, 'Publish to a link').count(), 'unpublished');
    assert.deepEqual(await argsOf(win, 'unshare_memory'), [{ path: ledger }]);

    // Another project, whose memory names no assistant.
    const memory = { ...recorded<Record<string, unknown>>('project_memory'), name: 'atlas-web', assistants: [], minutes: 150 };
    await win.answer('project_memory', { value: memory });
    await win.page.click('.projects-button:has-text("atlas-web")');
    await until(async () => (await text(win, '.projects-name')) === 'atlas-web', 'the other project');
    assert.equal(await text(win, '.projects-summary'), '3 conversations, 10 exchanges, about 3 hours.');
    await closeWindow(win);
  });

  // A project whose name is empty once was a chip reading only its count ("1"); two
  // folders of one name were two identical chips.
  test('every project chip has a name, and alike names say their folders', async () => {
    const projects = [
      { path: '/home/ana/work/app', name: 'app', conversations: 4 },
      { path: '/home/ana/personal/app', name: 'app', conversations: 2 },
      { path: '/home/ana/src/notes', name: '', conversations: 1 },
      { path: '/home/ana/src/x', name: '\u202E', conversations: 1 },
    ];
    const win = await open({ answers: { projects: { value: projects }, project_memory: { value: { name: '', conversations: 1 } } } });
    await tab(win, "What you're on");
    await until(() => win.page.locator('.projects-button').count(), 'the chips');
    assert.deepEqual(
      await win.page.$$eval('.projects-button', (els) => els.map((el) => [...el.children].map((c) => c.textContent).join(' | '))),
      ['app | work/app | 4', 'app | personal/app | 2', 'notes | 1', 'x | 1'],
    );
    await until(() => win.page.locator('.projects-name').count(), 'the memory');
    assert.equal(await text(win, '.projects-name'), 'app', 'a memory without a name is headed by its chip');
    await closeWindow(win);
  });

  test('a published memory offers Unpublish; no projects says where they come from', async () => {
    const win = await open({ answers: { memory_link: { value: 'https://vorn.example/m/1' } }, variants: ['team_projects.with_folder'] });
    await tab(win, "What you're on");
    await until(() => button(win, 'Unpublish').count(), 'the published state');
    assert.equal(
      await text(win, '.projects-publish p'),
      'This memory is on the internet. Anyone with the link can read it, and taking it down removes the page.',
    );
    const shared = win.page.locator('section[aria-label="From your team"] .pane-item');
    assert.deepEqual(await shared.locator('.pane-item-meta').allTextContents(), ['you', 'Bea']);
    await shared.nth(1).locator('button').click();
    await until(async () => (await clipboard(win)).length === 1, 'the copy');
    assert.deepEqual(await argsOf(win, 'read_team_project'), [{ path: '/home/ana/Dropbox/vorn-team-k7fm3q/projects/atlas-web.vorn-project.md' }]);

    await win.answer('projects', { value: [] });
    await tab(win, 'Search');
    await tab(win, "What you're on");
    await until(() => win.page.locator('text=Nothing yet.').count(), 'the empty text');
    assert.match(await text(win, '.pane-empty'), /^Nothing yet\. This fills up from work done somewhere with a folder: Claude Code, Cursor, Codex\./);
    await closeWindow(win);
  });
});

describe('how you work and connections', () => {
  test('the instructions with their counts, copied as a preamble; empty when there are none', async () => {
    const win = await open({ paused: true });
    await win.page.clock.runFor(100);
    await tab(win, 'How you work');
    await win.page.clock.runFor(50);
    assert.equal(await win.page.locator('.pane-eyebrow').textContent(), '3 taken from your own messages');
    assert.deepEqual(await win.page.$$eval('.profile-list .pane-item-when', (els) => els.map((el) => el.textContent)), [
      '4 conversations',
      '3 conversations',
      '2 conversations',
    ]);
    await button(win, 'Copy as a preamble').click();
    await win.page.clock.runFor(20);
    assert.deepEqual(await clipboard(win), [recorded<[unknown, string]>('memory_profile')[1]]);
    assert.equal(await button(win, 'Copied').count(), 1);
    await win.page.clock.runFor(1560);
    assert.equal(await button(win, 'Copied').count(), 1);
    await win.page.clock.runFor(40);
    assert.equal(await button(win, 'Copy as a preamble').count(), 1, 'back after 1600 ms');

    await win.answer('memory_profile', { value: [[{ text: 'Use pnpm', conversations: 1 }], '# How I work\n'] });
    await tab(win, 'Search');
    await tab(win, 'How you work');
    await win.page.clock.runFor(50);
    assert.equal(await text(win, '.profile-list .pane-item-when'), 'once');
    await win.answer('memory_profile', { value: 'not a pair' });
    await tab(win, 'Search');
    await tab(win, 'How you work');
    await win.page.clock.runFor(50);
    assert.match(await text(win, '.pane-empty'), /^Empty, and it should be\./);
    await closeWindow(win);
  });

  test('a client whose file is not valid JSON, or is refused for another reason, stays unconnected and says why; one that takes it is connected', async () => {
    const win = await open({ answers: { connect_mcp: { value: null } } });
    await tab(win, 'Connections');
    await until(() => win.page.locator('.pane-item').count().then((n) => n === 2), 'the clients');
    assert.equal(await win.page.locator('.pane-eyebrow').textContent(), '0 of 2 connected');
    await button(win, 'Connect Cursor').click();
    await until(() => win.page.locator('.pane-alert').count(), 'the alert');
    assert.equal(
      await text(win, '.pane-alert'),
      'Could not add Vorn to Cursor. Its config file is not valid JSON, so it was left untouched. Fix the file, or paste the block below into it yourself.',
    );
    assert.equal(await button(win, 'Connect Cursor').isEnabled(), true);
    assert.deepEqual(await win.page.$$eval('.pane-item-meta', (els) => els.map((el) => el.textContent)), ['Not connected yet.', 'Not connected yet.']);

    // A refusal that says why is shown as it is: a read-only file is not one to fix.
    const readOnly =
      'Could not add Vorn to Cursor. Its config file is read-only, so it was left untouched. Make it writable, or paste the block below into it yourself.';
    await win.answer('connect_mcp', { reject: readOnly });
    await button(win, 'Connect Cursor').click();
    await until(async () => (await text(win, '.pane-alert')) === readOnly, 'the reason');
    assert.equal(await button(win, 'Connect Cursor').isEnabled(), true);

    await win.answer('connect_mcp', { value: '/home/ana/.claude.json', held: true });
    await button(win, 'Connect Claude Code').click();
    await until(() => button(win, 'Connecting…').count(), 'the button while connecting');
    assert.equal(await button(win, 'Connecting…').isDisabled(), true);
    assert.equal(await win.release('connect_mcp'), 1);
    await until(() => win.page.locator('.pane-item-status:text-is("Connected")').count(), 'connected');
    assert.equal(await win.page.locator('.pane-alert').count(), 0);
    assert.equal(await win.page.locator('.pane-item-meta').first().textContent(), 'Restart Claude Code and it has Vorn.');
    assert.equal(await win.page.locator('.pane-eyebrow').textContent(), '1 of 2 connected');

    await button(win, 'Copy').click();
    await until(async () => (await clipboard(win)).length === 1, 'the block copied');
    assert.deepEqual(await clipboard(win), [recorded<string>('mcp_config_block')]);

    await win.answer('mcp_clients', { value: [['claude-code', 'Claude Code', true]] });
    await win.answer('mcp_config_block', { value: null });
    await tab(win, 'Search');
    await tab(win, 'Connections');
    await until(async () => (await win.page.locator('.pane-item-meta').first().textContent()) === 'Asks Vorn for context on its own.', 'connected earlier');
    assert.equal(await win.page.locator('text=Any other MCP client').count(), 0);
    await closeWindow(win);
  });
});

describe('sources', () => {
  test('the sources read, the browser switch, stale assistants, the extension card and the import', async () => {
    const win = await open({ answers: { stale_sources: { value: ['chatgpt'] }, import_export: { value: 1 } } });
    await tab(win, 'Sources');
    await until(() => win.page.locator('.sources-extension').count(), 'the extension card');
    assert.equal(await win.page.locator('.pane-eyebrow').textContent(), '12 being read');
    const entries = await win.page.$$eval('.sources-entry', (els) =>
      els.map((el) => `${el.querySelector('.sources-label')?.textContent}: ${el.querySelector('.sources-count')?.textContent}${el.classList.contains('is-dim') ? ' (dim)' : ''}`),
    );
    assert.deepEqual(entries, [
      'Claude Code: 4 conversations',
      'Codex: 2 conversations',
      'ChatGPT: 2 conversations',
      'Claude on the web: 1 conversation',
      'Gemini: 1 conversation',
      'Grok: 1 conversation',
      'DeepSeek: 1 conversation',
      'Claude Cowork: none found (dim)',
      'Cursor, Windsurf, VS Code: none found (dim)',
    ]);
    assert.equal(
      await text(win, '.sources-stale'),
      'ChatGPT changed, and Vorn stopped reading it. The page moved out from under the extension. This is fixed from our side without you updating anything, usually the same day. Everything already captured is safe.',
    );
    const browsers = win.page.locator('[role=switch][aria-label="Also read assistants running in a browser"]');
    assert.equal(await browsers.getAttribute('aria-checked'), 'true');
    await browsers.click();
    assert.equal(await browsers.getAttribute('aria-checked'), 'false', 'changes at once');
    await until(async () => (await win.invoked('set_reads_browsers')).length === 1, 'the setter');
    assert.deepEqual(await argsOf(win, 'set_reads_browsers'), [{ on: false }]);

    assert.equal(await text(win, '.sources-extension h3'), 'Add the browser extension');
    await until(async () => (await text(win, '.sources-extension .pane-status')) === 'Watching for it. This turns green on its own.', 'the status');
    await button(win, 'Download the extension').click();
    await until(async () => (await win.invoked('download_extension')).length === 1, 'the download');

    await button(win, 'ChatGPT').click();
    await win.page.click('text=Or open them inside Vorn, if you sign in with an email and password');
    await button(win, 'Gemini').click();
    await until(async () => (await win.invoked('open_assistant')).length === 1, 'inside Vorn');
    assert.deepEqual(await argsOf(win, 'open_assistant_in_browser'), [{ id: 'chatgpt' }]);
    assert.deepEqual(await argsOf(win, 'open_assistant'), [{ id: 'gemini' }]);

    const file = (name: string, body: string) => ({ name, mimeType: 'application/json', buffer: Buffer.from(body) });
    await win.page.setInputFiles('input[type=file]', file('conversations.json', '[{"title":"One"}]'));
    await until(() => win.page.locator('text=imported. They are searchable now.').count(), 'one imported');
    assert.equal(await text(win, '.pane-section .pane-status'), '1 conversation imported. They are searchable now.');
    assert.deepEqual(await argsOf(win, 'import_export'), [{ json: '[{"title":"One"}]' }]);
    await win.answer('import_export', { value: 3 });
    await win.page.setInputFiles('input[type=file]', file('conversations.json', '[]'));
    await until(async () => (await text(win, '.pane-section .pane-status')).startsWith('3'), 'three imported');
    assert.equal(await text(win, '.pane-section .pane-status'), '3 conversations imported. They are searchable now.');
    await win.answer('import_export', { reject: 'That file is not an export Vorn knows.' });
    await win.page.setInputFiles('input[type=file]', file('notes.json', '{}'));
    await until(() => win.page.locator('.pane-section .pane-alert').count(), 'the failure');
    assert.equal(await text(win, '.pane-section .pane-alert'), 'That file is not an export Vorn knows.');

    // The permission arrives: the card turns green and the extension card goes.
    await win.answer('accessibility_granted', { value: true });
    await until(async () => (await win.page.locator('.sources-extension').count()) === 0, 'no extension card');
    await until(async () => (await text(win, '.vorn-access h3')) === 'Reading your AIs', 'the card turning green');
    await closeWindow(win);
  });

  test('an extension seen within the week is connected; one older is not', async () => {
    const win = await open({ answers: { extension_status: { value: { connected: true, secondsAgo: 604_799 } }, accessibility_granted: { value: false } } });
    await tab(win, 'Sources');
    await until(async () => (await win.page.locator('.sources-extension h3').count()) === 1 && (await text(win, '.sources-extension h3')) === 'Extension connected', 'connected');
    await win.answer('extension_status', { value: { connected: true, secondsAgo: 604_800 } });
    await until(async () => (await text(win, '.sources-extension h3')) === 'Add the browser extension', 'a week is too long', 6000);
    assert.ok((await win.invoked('extension_status')).length >= 2, 'asked again every 2500 ms');
    await closeWindow(win);
  });
});

describe('your team', () => {
  test('joining by code: the drive message, the format message, then joined', async () => {
    const win = await open({ answers: { join_team: { value: recorded('join_team.not_here') }, team_settings: { value: { ...recorded<object>('team_settings'), name: '' } } } });
    await tab(win, 'Your team');
    await until(() => win.page.locator('text=Already set up.').count(), 'the nearby team');
    assert.equal(await text(win, '.pane-list .pane-item-title'), 'Bea');
    assert.equal(await text(win, '.pane-list .pane-item-meta'), 'in Dropbox');
    const code = win.page.locator('input[aria-label="Team code"]');
    assert.equal(await code.getAttribute('placeholder'), 'k7fm3q');
    await code.fill('x9zq2w');
    assert.equal(await button(win, 'Join').last().isDisabled(), true, 'no name, no join');
    assert.equal(await button(win, 'Start a team').isDisabled(), true);
    assert.equal(await button(win, 'Dropbox').isDisabled(), true);
    await win.page.fill('.team-field input', 'Ana');
    await win.page.click('.team-join button:text-is("Join")');
    await until(() => win.page.locator('.pane-alert').count(), 'the alert');
    assert.equal(
      await text(win, '.pane-alert'),
      'That code is fine, but the drive holding it has not reached your computer yet. Accept the shared folder and try again.',
    );
    assert.deepEqual(await commands(win), ['set_team_name', 'join_team']);
    assert.deepEqual(await argsOf(win, 'join_team'), [{ code: 'x9zq2w' }]);

    await win.answer('join_team', { value: recorded('join_team.unknown') });
    await code.fill('aeiou1');
    await win.page.click('.team-join button:text-is("Join")');
    await until(async () => (await text(win, '.pane-alert')).startsWith('Six'), 'the format message');
    assert.equal(await text(win, '.pane-alert'), 'Six characters, no vowels. Check it and try again.');

    await win.answer('join_team', { value: recorded('join_team') });
    await win.answer('team_settings', { value: recorded('team_settings.with_folder') });
    await win.answer('team_code', { value: recorded('team_code.with_folder') });
    await code.fill('k7fm3q');
    await win.page.click('.team-join button:text-is("Join")');
    await until(() => win.page.locator('text=Sharing through').count(), 'joined');
    assert.equal(
      await text(win, '.pane-lead'),
      'Sharing through /home/ana/Dropbox/vorn-team-k7fm3q. Vorn writes ana.vorn-context.md there and reads whatever your teammates put beside it. You can open that file and read every word of it.',
    );
    await closeWindow(win);
  });

  test('a team folder: its people, the code, what was shared, renaming and stopping', async () => {
    const win = await open({ variants: ['team_settings.with_folder', 'team_code.with_folder', 'team_handovers.with_folder'] });
    await tab(win, 'Your team');
    await until(() => win.page.locator('text=Anyone joins with').count(), 'the code');
    assert.equal(await win.page.locator('.team-code').textContent(), 'k7fm3q');
    assert.equal(await win.page.locator('section[aria-label="In this folder"] .pane-section-note').textContent(), '2 people');
    assert.deepEqual(
      await win.page.$$eval('section[aria-label="In this folder"] .pane-item', (els) => els.map((el) => (el as HTMLElement).innerText.replace(/\s+/g, ' '))),
      ['Ana (you) 2 rules', 'Bea 3 rules'],
    );
    assert.equal(await win.page.locator('text=Show it in the file manager to share it').count(), 0, 'not with members');
    const shared = win.page.locator('section[aria-label="Conversations shared with the team"] .pane-item');
    assert.deepEqual(await shared.locator('.pane-item-meta').allTextContents(), ['you', 'Bea']);
    await shared.nth(1).locator('button').click();
    // "Copied" lasts 1600 ms, too short to look for on a busy machine: the text itself is
    // what counts here (How you work times the label on the page's clock).
    await until(async () => (await clipboard(win)).length === 1, 'copied');
    assert.deepEqual(await argsOf(win, 'read_team_handover'), [{ path: '/home/ana/Dropbox/vorn-team-k7fm3q/handovers/bea--Checkout-retry-flow--0541574b.md' }]);

    await win.page.fill('.team-field input', 'Ana L');
    await win.page.locator('.team-field input').blur();
    await until(async () => (await win.invoked('set_team_name')).length === 1, 'the rename');
    assert.deepEqual(await argsOf(win, 'set_team_name'), [{ name: 'Ana L' }]);

    await win.answer('team_settings', { value: recorded('team_settings') });
    await button(win, 'Stop sharing').click();
    await until(() => win.page.locator('text=Or use a code').count(), 'no folder');
    assert.deepEqual(await argsOf(win, 'set_team_folder'), [{ path: null }]);
    await closeWindow(win);
  });

  test('settings of the wrong types read as nothing shared, never as "null rules"', async () => {
    const settings = { ...recorded<Record<string, unknown>>('team_settings.with_folder'), sharing: null, file: 7, members: [['Bea', null], [1, 2], 'Cy'] };
    const win = await open({ variants: ['team_code.with_folder', 'team_handovers.with_folder'], answers: { team_settings: { value: settings } } });
    await tab(win, 'Your team');
    await until(() => win.page.locator('section[aria-label="In this folder"] .pane-item').count(), 'the people');
    assert.deepEqual(
      await win.page.$$eval('section[aria-label="In this folder"] .pane-item', (els) => els.map((el) => (el as HTMLElement).innerText.replace(/\s+/g, ' '))),
      ['Ana (you) 0 rules', 'Bea 0 rules'],
    );
    assert.equal(await win.page.locator('section[aria-label="In this folder"] .pane-section-note').textContent(), '2 people');
    const page = await win.page.locator('.pane').innerText();
    assert.equal(/null|undefined|NaN|\b7\b/.test(page), false, page);
    await closeWindow(win);
  });

  // A teammate's file names them: one with no name, or one of characters that draw
  // nothing, leaves no blank row and no trailing comma in what a screen reader hears,
  // and a right-to-left override cannot draw "evE" as "Eve", nor the person's own
  // name "Ana otnaS" as "Ana Santo".
  test('names from synced files: none is a trailing comma, none draws as another', async () => {
    const settings = {
      ...recorded<Record<string, unknown>>('team_settings.with_folder'),
      name: 'Ana \u202EotnaS',
      members: [['\u202Eeve', 2], ['\u2066\u2069', 1], ['\u200B\u3164', 1], ['Bea', 3]],
    };
    const handovers = [
      { who: '\u202Eeve', title: 'Checkout retry flow', when: 1, path: '/t/handovers/eve--a--1.md', mine: false },
      { who: '', title: 'Pricing', when: 1, path: '/t/handovers/x--b--1.md', mine: false },
      { who: null, title: ['a'], when: 1, path: '/t/handovers/y--c--1.md', mine: false },
      { who: '\u200B', title: 'Refunds', when: 1, path: '/t/handovers/z--d--1.md', mine: false },
    ];
    const win = await open({ variants: ['team_code.with_folder'], answers: { team_settings: { value: settings }, team_handovers: { value: handovers } } });
    await tab(win, 'Your team');
    await until(() => win.page.locator('section[aria-label="In this folder"] .pane-item').count(), 'the people');
    assert.deepEqual(
      await win.page.$$eval('section[aria-label="In this folder"] .pane-item-title', (els) => els.map((el) => el.textContent)),
      ['Ana otnaS (you)', 'eve', 'Bea'],
    );
    const shared = win.page.locator('section[aria-label="Conversations shared with the team"] .pane-item');
    assert.deepEqual(await shared.locator('.pane-item-meta').allTextContents(), ['eve', '', '', '']);
    assert.deepEqual(await shared.locator('button').evaluateAll((els) => els.map((el) => el.getAttribute('aria-label'))), [
      'Copy: Checkout retry flow, eve',
      'Copy: Pricing',
      'Copy: /t/handovers/y--c--1.md',
      'Copy: Refunds',
    ]);
    const page = await win.page.locator('.pane').innerText();
    assert.equal(/[\u202A-\u202E\u2066-\u2069]|null|,\s*$/m.test(page), false, page);
    await closeWindow(win);
  });

  test('choosing a folder names the person first; alone in a folder offers to show it', async () => {
    const win = await open({ answers: { team_nearby: { value: [] }, set_team_folder: { value: true } } });
    await tab(win, 'Your team');
    await until(() => win.page.locator('text=Pick somewhere that syncs.').count(), 'no nearby team');
    assert.equal(await text(win, 'section[aria-label="Start sharing in"] h2'), 'Start sharing in');
    await win.answer('team_settings', { value: { ...recorded<object>('team_settings.with_folder'), members: [] } });
    await win.page.fill('.team-path input', '/home/ana/src/team-notes');
    await win.page.press('.team-path input', 'Enter');
    await until(() => button(win, 'Show it in the file manager to share it').count(), 'alone in the folder');
    assert.deepEqual(await commands(win), ['set_team_name', 'set_team_folder']);
    assert.deepEqual(await argsOf(win, 'set_team_folder'), [{ path: '/home/ana/src/team-notes' }]);
    assert.equal(await win.page.locator('section[aria-label="In this folder"] .pane-section-note').textContent(), '1 person');
    assert.match(await win.page.locator('section[aria-label="In this folder"]').innerText(), /Ana \(you\)\s+2 rules[\s\S]*Nobody else is in here yet\./);
    await button(win, 'Show it in the file manager to share it').click();
    await until(async () => (await win.invoked('reveal_team_folder')).length === 1, 'revealed');
    await closeWindow(win);
  });
});

// The team commands in the order they were sent.
const teamCommands = ['set_team_name', 'join_team', 'start_team', 'set_team_folder'];
const commands = async (win: Window) =>
  (await win.log()).flatMap((e) => (e.kind === 'invoke' && teamCommands.includes(e.command) ? [e.command] : []));

describe('shortcuts and settings', () => {
  test('the keys in Linux wording, with none for a picker no shortcut could take', async () => {
    const win = await open({ answers: { picker_shortcut: { value: null } } });
    await tab(win, 'Shortcuts');
    await until(() => win.page.locator('text=Grab the conversation you are in').count(), 'the tap keys');
    const lines = await win.page.$$eval('.shortcuts-line', (els) => els.map((el) => (el as HTMLElement).innerText.replace(/\n/g, ' | ')));
    assert.deepEqual(lines, [
      'Open the picker | Another app owns every shortcut Vorn tried. The dot at the top of the screen opens it too. | none',
      'Grab the conversation you are in | right Super ×2',
      'Put the last grab back on the clipboard | left Ctrl ×2',
      'Take a brief or a carried chat back out | In the chat it landed in. | Ctrl+Z',
      'Move between conversations | ↑ ↓',
      'Save the conversation to Downloads, as a file | ↵',
      'Copy it instead | Ctrl+↵',
      'Open this window | Ctrl+O',
      'Move the picker on screen | Ctrl ← → ↑ ↓',
      'Close it | esc',
    ]);
    await closeWindow(win);
  });

  test('appearance, opening at login as the application answers, and counting with its list', async () => {
    const win = await open({ answers: { set_open_at_login: { value: true } } });
    await tab(win, 'Settings');
    await until(() => win.page.locator('text=Counting how you use Vorn').count(), 'privacy');
    assert.equal(await text(win, '.pane-lead'), 'Vorn 0.9.19. Everything here stays on your computer.');
    await button(win, 'dark').click();
    await until(async () => (await win.page.getAttribute('html', 'data-theme')) === 'dark', 'the dark theme');
    assert.equal(await button(win, 'dark').getAttribute('aria-pressed'), 'true');

    const login = win.page.locator('[role=switch][aria-label="Open at login"]');
    assert.equal(await login.getAttribute('aria-checked'), 'true');
    await win.answer('set_open_at_login', { value: true });
    await login.click();
    await until(async () => (await win.invoked('set_open_at_login')).length === 1, 'the setter');
    await win.page.waitForTimeout(100);
    assert.equal(await login.getAttribute('aria-checked'), 'true', 'the state the application answered');
    assert.deepEqual(await argsOf(win, 'set_open_at_login'), [{ on: false }]);

    const counting = win.page.locator('[role=switch][aria-label="Counting how you use Vorn"]');
    assert.equal(await counting.getAttribute('aria-checked'), 'false');
    await counting.click();
    assert.equal(await counting.getAttribute('aria-checked'), 'true');
    assert.match(await win.page.locator('.setting-row', { hasText: 'Counting how you use Vorn' }).locator('p').innerText(), /^On\. Numbers only/);
    await until(async () => (await win.invoked('set_counting')).length === 1, 'the setter');
    assert.deepEqual(await argsOf(win, 'set_counting'), [{ on: true }]);

    const events = recorded<unknown[]>('counted_events');
    await button(win, `Everything it can count (${events.length})`).click();
    assert.equal(await win.page.locator('.settings-events div').count(), events.length);
    await button(win, 'Hide the list').click();
    assert.equal(await win.page.locator('.settings-events').count(), 0);
    await closeWindow(win);
  });
});
