// The pill in Chromium against a fake application: its timings, toasts, moods and
// sounds, its keys, and a page without the application.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { collapsedSize, expandedSize, type PillPage } from '../support/browser';
import type { ShellScript } from '../support/fake_shell';
import { answers } from '../support/fixtures';
import { pillTimings } from '../../src/pages/pill/feedback';
import { chip, chipLayout, chipPages, done, expanded, open, rows, selectedTitle, text, tones, useBrowser } from '../support/pill';
import { until } from '../support/wait';

useBrowser();

describe('timings', () => {
  // The page's clock stands still; the test moves it.
  const paused = (script: ShellScript = {}) => open({ paused: true }, script);
  // Effects of a drawing run after the next frame (at most 35 ms), so steps are generous.
  const step = (pill: PillPage, ms: number) => pill.page.clock.runFor(ms);
  // The command is not sent in the next `quiet` ms, then once within `more` ms.
  const sentAfter = async (pill: PillPage, command: string, quiet: number, more: number) => {
    const before = (await pill.invoked(command)).length;
    await step(pill, quiet);
    assert.equal((await pill.invoked(command)).length, before, `${command} too early`);
    await step(pill, more);
    assert.equal((await pill.invoked(command)).length, before + 1, `${command} not sent`);
  };

  test('copying a handover, then hiding 900 ms later', async () => {
    const pill = await paused();
    await step(pill, 100);
    await pill.page.setViewportSize(expandedSize);
    await pill.page.waitForSelector('.pill-picker');
    await step(pill, 100);
    await pill.page.keyboard.press('ArrowDown');
    await pill.page.keyboard.press('Control+Enter');
    await step(pill, 10);
    assert.equal(await text(pill, '.pill-state'), 'Copied. Paste it anywhere.');
    const [copy] = await pill.invoked('handover_text');
    assert.equal((copy.args as { title: string }).title, 'Fix rounding in the invoice totals');
    assert.deepEqual(
      (await pill.log()).filter((e) => e.kind === 'clipboard'),
      [{ kind: 'clipboard', text: '# Fix rounding in the invoice totals\n…' }],
    );
    await sentAfter(pill, 'hide_pill', 880, 30);
    await done(pill);
  });

  test('without assistants the saved panel says how to attach, and hides after 2600 ms', async () => {
    const pill = await paused({ answers: { ...answers(), assistant_list: { value: 'not a list' } } });
    await step(pill, 100);
    await pill.page.setViewportSize(expandedSize);
    await pill.page.waitForSelector('.pill-picker');
    await step(pill, 100);
    await pill.page.keyboard.press('ArrowDown');
    await pill.page.keyboard.press('Enter');
    await step(pill, 10);
    assert.equal(await text(pill, '.pill-state'), 'Ready to attach');
    assert.equal(
      await text(pill, '.pill-attach'),
      'Attach it to any AI. It already tells them to read it and carry on rather than summarise it back to you.',
    );
    await sentAfter(pill, 'hide_pill', 2570, 40);
    await done(pill);
  });

  test('a click on the collapsed dot splashes at once and expands 170 ms later', async () => {
    const pill = await paused();
    await step(pill, 100);
    assert.equal(
      await pill.page.getAttribute('.pill-collapsed', 'aria-label'),
      'Open Vorn and pick up a conversation',
    );
    await pill.page.click('.pill-collapsed');
    assert.equal(await pill.page.locator('.vorn-dot-splash').count(), 1);
    await sentAfter(pill, 'expand_pill', 160, 20);
    await done(pill);
  });

  test('the collapsed chip: the count and the shortcut, then toasts for 4200 ms', async () => {
    const pill = await paused();
    await step(pill, 100);
    assert.equal(await chip(pill), '1,284 · Super+Shift+K');
    assert.equal(await pill.page.locator('.pill-chip-toast').count(), 0, 'shown only on hover without a toast');
    await pill.emit('vorn:found', { source: 'chatgpt', title: 'Plan', firstTime: true });
    await step(pill, 10);
    assert.equal(await chip(pill, '.pill-chip-toast'), 'Picked up · ChatGPT');
    await pill.emit('vorn:grabbed', 'Fix rounding');
    await step(pill, 10);
    assert.equal(await chip(pill, '.pill-chip-toast'), 'Copied · Ctrl+V', 'a toast replaces the one before');
    await step(pill, 4170);
    assert.equal(await pill.page.locator('.pill-chip-toast').count(), 1);
    await step(pill, 40);
    assert.equal(await pill.page.locator('.pill-chip-toast').count(), 0);
    assert.deepEqual(await tones(pill), [659.25, 880, 880, 1318.51]);
    await done(pill);
  });

  test('the chip names the shortcut the application registered, or none', async () => {
    const fallback = await paused({ answers: { ...answers(), picker_shortcut: { value: 'Super+Shift+J' } } });
    await step(fallback, 100);
    assert.equal(await chip(fallback), '1,284 · Super+Shift+J');
    await done(fallback);
    const none = await paused({ answers: { ...answers(), picker_shortcut: { value: null } } });
    await step(none, 100);
    assert.equal(await chip(none), '1,284');
    await done(none);
    const empty = await paused({
      answers: { ...answers(), picker_shortcut: { value: null }, index_stats: { value: [0, 0] } },
    });
    await step(empty, 100);
    // Nothing to say: no chip at all, not an empty capsule, on hover too.
    await empty.page.hover('.pill-collapsed');
    assert.equal(await empty.page.locator('.pill-chip').count(), 0);
    await empty.emit('vorn:grabbed', 'x');
    await step(empty, 10);
    assert.equal(await chip(empty, '.pill-chip-toast'), 'Copied · Ctrl+V', 'a toast still shows');
    await step(empty, 4300);
    assert.equal(await empty.page.locator('.pill-chip').count(), 0);
    await done(empty);
  });

  test('every chip text is readable whole in the 112 px window: a part at a time, or still in a shorter form', async () => {
    const assistants = ['chatgpt', 'claude-web', 'gemini', 'grok', 'deepseek', ''];
    for (const reducedMotion of ['no-preference', 'reduce'] as const) {
      const moving = reducedMotion === 'no-preference';
      // Checks the chip as it is now: nothing of it cut, and all of it shown, either
      // in turn or (still) in a form that keeps `key`.
      const check = async (pill: PillPage, key: string) => {
        const layout = await chipLayout(pill);
        const what = `${layout.whole} (${reducedMotion})`;
        assert.deepEqual(layout.cut, [], `${what}: no text cut`);
        assert.equal(layout.chipCut, false, `${what}: the chip holds its text`);
        assert.equal(layout.inWindow, true, `${what}: the chip inside the window`);
        if (moving) {
          const shown = layout.paged ? await chipPages(pill, pillTimings.chipPageMs) : layout.shown;
          assert.equal(shown.join(' · '), layout.whole, `${what}: every part in turn`);
        } else {
          assert.equal(layout.paged, false, `${what}: nothing moves`);
          assert.equal(layout.shown.length, 1);
          assert.ok(layout.shown[0].includes(key), `${what}: "${layout.shown[0]}" keeps ${key}`);
        }
        return layout;
      };
      const pill = await open({ paused: true, reducedMotion });
      await step(pill, 100);
      for (const count of [7, 1284, 123_456, 12_345_678]) {
        await pill.answer('index_stats', { value: [count, 0] });
        await pill.emit('vorn:changed');
        await step(pill, 50);
        assert.equal(await chip(pill), `${count.toLocaleString('en-GB')} · Super+Shift+K`);
        await check(pill, 'Super+Shift+K');
      }
      const layouts = [];
      for (const source of assistants) {
        await pill.emit('vorn:found', { source, title: 't', firstTime: false });
        await step(pill, 20);
        layouts.push(await check(pill, (await chip(pill))!.split(' · ')[1]));
        await pill.emit('vorn:carried', source);
        await step(pill, 20);
        layouts.push(await check(pill, 'Ctrl+Z'));
      }
      await pill.emit('vorn:grabbed', 'x');
      await step(pill, 20);
      layouts.push(await check(pill, 'Ctrl+V'));
      if (moving) {
        assert.deepEqual(layouts.find((l) => l.whole === 'In DeepSeek · Ctrl+Z')?.shown, ['In DeepSeek', 'Ctrl+Z']);
      } else {
        const [still] = layouts.find((l) => l.whole === 'In DeepSeek · Ctrl+Z')?.shown ?? [];
        assert.ok(['DeepSeek · Ctrl+Z', 'Ctrl+Z'].includes(still), still);
      }
      await done(pill);

      // The other shortcuts the application may register, and a count alone.
      for (const shortcut of ['Super+Shift+J', 'Super+Alt+K', 'Ctrl+Shift+K', null]) {
        const other = await open({ paused: true, reducedMotion }, { answers: { ...answers(), picker_shortcut: { value: shortcut }, index_stats: { value: [shortcut ? 1284 : 123_456_789, 0] } } });
        await step(other, 100);
        await check(other, shortcut ?? '123,456,789');
        await done(other);
      }
    }
  });

  // A page zoomed for a large text scale draws its glyphs a little wider than the
  // chip's room foresees ("Super+Shift+K" came to 77 px of 75 at 125 %, cut); here a
  // face drawn wider stands for it. The part is drawn a little smaller, whole.
  test('a part a little wider than the chip is drawn a little smaller, never cut', async () => {
    for (const reducedMotion of ['no-preference', 'reduce'] as const) {
      const pill = await open({ paused: true, reducedMotion });
      await pill.page.addStyleTag({ content: '.pill-chip { letter-spacing: 0.04em; }' });
      // Another count: the chip is measured again, in the wider face.
      await pill.answer('index_stats', { value: [4321, 0] });
      await pill.emit('vorn:changed');
      await step(pill, 100);
      const layout = await chipLayout(pill);
      assert.deepEqual(layout.cut, [], reducedMotion);
      assert.equal(layout.chipCut, false, reducedMotion);
      assert.ok(layout.shown.includes('Super+Shift+K'), `${reducedMotion}: ${layout.shown.join(', ')}`);
      const size = await pill.page.$$eval('.pill-chip-text', (els) =>
        els.filter((el) => el.textContent === 'Super+Shift+K').map((el) => parseFloat(getComputedStyle(el).fontSize)),
      );
      assert.equal(size.length, 1);
      assert.ok(size[0] < 10 && size[0] >= 8, `${reducedMotion}: drawn at ${size[0]} px`);
      await done(pill);
    }
  });

  test('two carries replace the toast and splash four times', async () => {
    const pill = await paused();
    await step(pill, 100);
    await pill.page.evaluate(() => {
      const w = window as unknown as { __splashes: number };
      w.__splashes = 0;
      new MutationObserver((records) => {
        for (const r of records) for (const n of r.addedNodes) if ((n as Element).classList?.contains('vorn-dot-splash')) w.__splashes++;
      }).observe(document.body, { childList: true, subtree: true });
    });
    await pill.emit('vorn:carried', 'gemini');
    await step(pill, 10);
    await pill.emit('vorn:carried', 'grok');
    await step(pill, 300);
    assert.equal(await chip(pill, '.pill-chip-toast'), 'In Grok · Ctrl+Z');
    assert.equal(await pill.page.evaluate(() => (window as unknown as { __splashes: number }).__splashes), 4);
    await pill.emit('vorn:briefed', 42);
    await step(pill, 10);
    assert.equal(await chip(pill, '.pill-chip-toast'), 'In an AI · Ctrl+Z');
    await done(pill);
  });

  test('a stopped agent turns the dot to panic for 6000 ms; a new count makes it hop', async () => {
    const pill = await paused();
    await step(pill, 100);
    const mood = () => pill.page.getAttribute('.vorn-dot', 'data-mood');
    assert.equal(await mood(), 'idle');
    await pill.emit('vorn:stopped', { session_id: 's', source: 'claude-code', title: 't', project: 'p' });
    await step(pill, 10);
    assert.equal(await mood(), 'panic');
    assert.deepEqual(await tones(pill), [], 'no sound');
    assert.equal(await pill.page.locator('.pill-chip-toast').count(), 0, 'no toast');
    await step(pill, 5980);
    assert.equal(await mood(), 'panic');
    await step(pill, 30);
    assert.equal(await mood(), 'idle');

    assert.equal((await pill.invoked('index_stats')).length, 1);
    await pill.emit('vorn:changed');
    await step(pill, 10);
    assert.equal((await pill.invoked('index_stats')).length, 2);
    assert.equal(await mood(), 'idle', 'the same count is no change');
    await pill.answer('index_stats', { value: [1290, 40300] });
    await pill.emit('vorn:changed');
    await step(pill, 50);
    assert.equal(await mood(), 'hop', 'a new count is a change');
    assert.equal(await chip(pill), '1,290 · Super+Shift+K');
    await step(pill, 1800);
    assert.equal(await mood(), 'idle');
    const reads = (await pill.invoked('index_stats')).length;
    await step(pill, 60_000);
    assert.equal((await pill.invoked('index_stats')).length, reads + 1, 'read again every 60 s');
    await done(pill);
  });
});

// What the engine does only once (the picker's fonts and styles, starting its audio)
// is done while the pill is the dot, soon after the page starts: the first opening
// of a session held the grown window black for a second or two on a busy machine,
// later ones a few tenths (bench/shell/pill_bench --expand measures it).
describe('the first opening', () => {
  const audio = async (pill: PillPage) => (await pill.log()).flatMap((e) => (e.kind === 'audio' ? [e.what] : []));
  const rehearsed = (pill: PillPage) => pill.page.evaluate(() => (window as unknown as { __rehearsed: number }).__rehearsed);

  test('finds the picker drawn once and the audio started and paused; its sound comes once it is drawn', async () => {
    const pill = await open({ paused: true });
    // Notes the drawing hidden, and how many tones had sounded when the picker first
    // came to be shown.
    await pill.page.evaluate(() => {
      const w = window as unknown as { __rehearsed: number; __tonesAtPicker: number | null; __log: { kind: string }[] };
      w.__rehearsed = 0;
      w.__tonesAtPicker = null;
      new MutationObserver(() => {
        if (document.querySelector('.pill-rehearsal .pill-picker')) w.__rehearsed++;
        if (w.__tonesAtPicker === null && document.querySelector('#root > .pill-picker'))
          w.__tonesAtPicker = w.__log.filter((e) => e.kind === 'tone').length;
      }).observe(document.body, { childList: true, subtree: true });
    });
    await pill.page.clock.runFor(pillTimings.rehearseAfterMs - 100);
    assert.equal(await rehearsed(pill), 0);
    assert.deepEqual(await audio(pill), [], 'nothing made while the page starts');
    await pill.page.clock.runFor(300);
    assert.ok((await rehearsed(pill)) > 0, 'drawn once, hidden');
    assert.equal(await pill.page.locator('.pill-rehearsal').count(), 0, 'and gone');
    assert.deepEqual(await audio(pill), ['made', 'paused']);
    assert.equal((await pill.invoked('recent_work')).length, 0, 'nothing read for it');
    assert.deepEqual(await tones(pill), []);

    await pill.page.setViewportSize(expandedSize);
    await until(async () => {
      await pill.page.clock.runFor(20);
      return (await tones(pill)).length > 0;
    }, 'the summon sound');
    assert.equal(await pill.page.evaluate(() => (window as unknown as { __tonesAtPicker: number | null }).__tonesAtPicker), 0, 'the picker first, then its sound');
    assert.deepEqual(await tones(pill), [587.33]);
    assert.deepEqual(await audio(pill), ['made', 'paused', 'resumed']);
    await done(pill);
  });

  test('with sounds off no audio is started', async () => {
    const pill = await open({ paused: true }, { sound: 'off' });
    await pill.page.clock.runFor(pillTimings.rehearseAfterMs + 200);
    assert.deepEqual(await audio(pill), []);
    await done(pill);
  });
});

describe('at rest', () => {
  const step = (pill: PillPage, ms: number) => pill.page.clock.runFor(ms);
  // What the engine animates now, and the dot's drift and breath as the page's
  // dot clock last set them.
  const state = (pill: PillPage) =>
    pill.page.evaluate(() => {
      const dot = document.querySelector<HTMLElement>('.vorn-dot')!;
      const halo = getComputedStyle(document.querySelector('.vorn-dot-halo')!);
      return {
        running: document.getAnimations().filter((a) => a.playState === 'running').length,
        parts: [...document.querySelectorAll('.pill-chip-page')].flatMap((p) => p.getAnimations()).filter((a) => a.playState === 'running').length,
        drift: dot.style.getPropertyValue('--dot-drift'),
        opacity: halo.opacity,
      };
    });

  test('the collapsed pill animates nothing in the engine; the dot drifts and breathes on its slow clock', async () => {
    const pill = await open({ paused: true });
    await step(pill, 100);
    assert.equal((await chipLayout(pill)).paged, true, 'the fixture\'s chip is shown a part at a time');
    const seen = new Set<string>();
    const opacities = new Set<string>();
    for (let i = 0; i < 12; i++) {
      await step(pill, 400);
      const now = await state(pill);
      assert.equal(now.running, 0, `nothing runs in the engine at rest (${i})`);
      seen.add(now.drift);
      // The first frame is drawn as the dot appears, before the test holds the
      // clock: on a busy machine it falls a few milliseconds off the grid.
      if (i > 0) opacities.add(now.opacity);
    }
    // Frames 0.8 s apart over 4.9 s, the first as the dot appeared: seven poses,
    // the breath through its deepest, middle and fullest.
    assert.equal(seen.size, 7, [...seen].join(', '));
    assert.deepEqual([...opacities].sort(), ['0.45', '0.725', '1']);
    // A look at the chip plays its parts; looking away stops them.
    await pill.page.hover('.pill-collapsed');
    await step(pill, 50);
    assert.ok((await state(pill)).parts > 0, 'the parts play while the chip shows');
    // The pointer leaves the window (the button fills it).
    await pill.page.locator('.pill-collapsed').dispatchEvent('pointerleave');
    await step(pill, 400);
    assert.equal((await state(pill)).parts, 0, 'and stop when it hides');
    await done(pill);
  });

  test('while nobody is at the computer the dot draws every 4 s, and at once at full pace when someone is back', async () => {
    const pill = await open({ paused: true });
    await step(pill, 100);
    await pill.emit('vorn:resting', true);
    await step(pill, 50);
    const poses = async (steps: number) => {
      const seen: string[] = [];
      for (let i = 0; i < steps; i++) {
        await step(pill, 400);
        const now = await state(pill);
        if (seen.at(-1) !== `${now.drift} ${now.opacity}`) seen.push(`${now.drift} ${now.opacity}`);
      }
      return seen;
    };
    // 12 s resting: a pose every 4 s (three, four with the one standing at the start).
    const resting = await poses(30);
    assert.ok(resting.length >= 3 && resting.length <= 4, resting.join(' | '));
    await pill.emit('vorn:resting', false);
    await step(pill, 50);
    // 4.8 s awake: six frames again.
    const awake = await poses(12);
    assert.ok(awake.length >= 6, awake.join(' | '));
    await done(pill);
  });

  test('with reduced motion the dot stands still, whole', async () => {
    const pill = await open({ paused: true, reducedMotion: 'reduce' });
    await step(pill, 100);
    for (let i = 0; i < 4; i++) {
      await step(pill, 800);
      assert.deepEqual(await state(pill), { running: 0, parts: 0, drift: '', opacity: '1' });
    }
    await done(pill);
  });
});

describe('keys and dismissal', () => {
  test('Escape dismisses with its sound; Ctrl with an arrow moves the pill in both faces', async () => {
    const pill = await open();
    await until(() => pill.page.locator('.pill-collapsed').count(), 'the collapsed face');
    await pill.page.keyboard.press('Control+ArrowRight');
    await pill.page.keyboard.press('Control+ArrowUp');
    await pill.page.setViewportSize(expandedSize);
    await until(async () => (await rows(pill)).length, 'the rows');
    await pill.page.keyboard.press('Control+ArrowLeft');
    await pill.page.keyboard.press('Control+ArrowDown');
    assert.deepEqual(
      (await pill.invoked('move_pill')).map((c) => c.args),
      [
        { dx: 1, dy: 0 },
        { dx: 0, dy: -1 },
        { dx: -1, dy: 0 },
        { dx: 0, dy: 1 },
      ],
    );
    assert.equal(await selectedTitle(pill), 'ledger', 'moving is not selecting');
    await pill.page.keyboard.press('Escape');
    await until(async () => (await pill.invoked('hide_pill')).length, 'hiding');
    assert.deepEqual((await tones(pill)).slice(-1), [440]);
    await done(pill);
  });

  test('Ctrl+O and the footer button open Home, then hide the pill', async () => {
    const pill = await expanded();
    await pill.clearLog();
    await pill.page.keyboard.press('Control+o');
    await pill.page.click('.pill-footer-button:has-text("Open Vorn")');
    await until(async () => (await pill.invoked('hide_pill')).length === 2, 'hiding twice');
    assert.deepEqual(
      (await pill.invoked()).filter((c) => c.command !== 'aim_at').map((c) => c.command),
      ['open_home', 'hide_pill', 'open_home', 'hide_pill'],
    );
    assert.equal(await text(pill, '.pill-footer-button:has-text("Open Vorn")'), 'Open Vorn Ctrl+O');
    await pill.page.click('[aria-label=Close]');
    await until(async () => (await pill.invoked('hide_pill')).length === 3, 'the close button');
    await done(pill);
  });

  test('Enter on the project row copies its memory; losing focus hides the pill', async () => {
    const pill = await expanded();
    // A copy hides the pill 900 ms later: with the clock stopped, only a blur can hide it
    // here, however long a busy machine takes between the steps (the pause lies ahead of
    // wherever the clock has got to by the time the call lands).
    await pill.page.clock.pauseAt((await pill.page.evaluate(() => Date.now())) + 5_000);
    await pill.page.keyboard.press('Enter');
    await until(async () => (await text(pill, '.pill-state')) === 'Copied. Paste it anywhere.', 'the copy');
    assert.deepEqual((await pill.log()).filter((e) => e.kind === 'clipboard'), [
      { kind: 'clipboard', text: '# ledger\nWhat you decided…' },
    ]);
    await pill.page.evaluate(() => window.dispatchEvent(new Event('blur')));
    assert.equal((await pill.invoked('hide_pill')).length, 0, 'a blur before the picker had the focus keeps it open');
    await pill.page.evaluate(() => {
      window.dispatchEvent(new Event('focus'));
      window.dispatchEvent(new Event('blur'));
    });
    await until(async () => (await pill.invoked('hide_pill')).length, 'hiding');
    await done(pill);
  });

  test('expanding again starts afresh', async () => {
    const pill = await expanded();
    await pill.page.keyboard.type('squash');
    await pill.page.keyboard.press('Enter');
    await until(() => pill.page.locator('.pill-saved').count(), 'the saved panel');
    await pill.page.setViewportSize(collapsedSize);
    await until(() => pill.page.locator('.pill-collapsed').count(), 'collapsed');
    await pill.page.setViewportSize(expandedSize);
    await until(async () => (await pill.invoked('recent_work')).length === 2, 'the second read');
    assert.equal(await text(pill, '.pill-query'), 'Pick up where you stopped');
    assert.equal(await selectedTitle(pill), 'ledger');
    assert.equal(await text(pill, '.pill-state'), '↵ copy what you are working on');
    await done(pill);
  });
});

describe('sound and absence', () => {
  test('with vorn.sound "off" nothing sounds, and toasts and moods still show', async () => {
    const pill = await open({}, { sound: 'off' });
    await until(() => pill.page.locator('.pill-collapsed').count(), 'the collapsed face');
    // The toast goes after 4.2 s and the hop ends after 1.8 s of the page's time: with
    // the clock stopped, a busy machine's slow steps cannot let either end before it is
    // read; the clock moves only as the hop is waited for.
    await pill.page.clock.pauseAt((await pill.page.evaluate(() => Date.now())) + 5_000);
    await pill.emit('vorn:grabbed', 'x');
    await until(() => pill.page.locator('.pill-chip-toast').count(), 'the toast');
    assert.equal(await chip(pill, '.pill-chip-toast'), 'Copied · Ctrl+V');
    // The dot hops once the toast is drawn (an effect of the drawing, a frame later).
    await until(async () => {
      await pill.page.clock.runFor(20);
      return (await pill.page.getAttribute('.vorn-dot', 'data-mood')) === 'hop';
    }, 'the hop');
    await pill.page.clock.resume();
    await pill.page.setViewportSize(expandedSize);
    await until(async () => (await rows(pill)).length, 'the rows');
    await pill.page.keyboard.press('ArrowDown');
    await pill.page.keyboard.press('Enter');
    await until(() => pill.page.locator('.pill-saved').count(), 'the saved panel');
    await pill.page.keyboard.press('Escape');
    assert.deepEqual(await tones(pill), []);
    await done(pill);
  });

  for (const [name, script] of [
    ['no shell global', { absent: true }],
    ['a global without listen', { only: 'invoke' }],
  ] as const) {
    test(`with ${name} the page calls nothing and stays empty`, async () => {
      const pill = await open({}, script);
      await until(() => pill.page.locator('.pill-collapsed').count(), 'the collapsed face');
      await pill.page.click('.pill-collapsed');
      await pill.page.setViewportSize(expandedSize);
      await until(() => pill.page.locator('.pill-picker').count(), 'the picker');
      await pill.page.keyboard.press('Enter');
      await pill.page.keyboard.press('Escape');
      assert.equal(await text(pill, '.pill-subtitle'), 'Reading your conversations…');
      assert.equal((await rows(pill)).length, 0);
      assert.deepEqual(await pill.invoked(), []);
      await done(pill);
    });
  }
});
