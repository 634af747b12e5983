// Overview: a greeting, what Vorn remembers, the features that run by themselves
// (with their switches), the latest conversations, and this week's usage limits.

import { useEffect, useState } from 'preact/hooks';
import type { WorkItem } from '../../api/records';
import { KeyCaps } from '../../components/KeyCaps';
import { SourceIcon } from '../../components/SourceIcon';
import { Switch } from '../../components/Switch';
import { conversationsOf } from '../../shared/conversations';
import { figureText, fromIndex, keptOrNotKnown, notKnown, type Known } from '../../shared/known';
import { keyLabel, keys, osText, sentenceStart } from '../../shared/os_words';
import { rejectionText } from '../../shared/rejection';
import { readStorage, storageKeys } from '../../shared/storage';
import { dayPart, relativeTime } from '../../shared/time_labels';
import { sessionTitle } from '../../shared/titles';
import type { PaneProps } from './pane_props';
import { latelyOf, metaLine, overviewFigures, sourceOf, timesText } from './home_logic';
import { NotKnown, Section, SettingRow, settingNotKnown } from './parts';

interface Burn {
  label: string;
  walls: number;
  medianMinutes: number;
}

const burnRows = (answer: unknown[]): Burn[] =>
  answer.filter(
    (row): row is Burn =>
      row !== null &&
      typeof row === 'object' &&
      typeof (row as Burn).label === 'string' &&
      typeof (row as Burn).walls === 'number' &&
      typeof (row as Burn).medianMinutes === 'number',
  );

const saveFailed = 'Could not save that. Try again in a moment.';
const recallFailed =
  "Could not change Claude Code's settings. Either Vorn's helper is missing from this build, or ~/.claude/settings.json is not valid JSON.";

export function greeting(now: Date, name: string | null): string {
  const part = dayPart(now.getHours());
  const first = name?.trim() ?? '';
  return first === '' ? `Good ${part}.` : `Good ${part}, ${first}.`;
}

// A figure of the overview: its length sets how small it gets in a narrow card. One
// not known (or not answered yet) is drawn as words, not as a figure.
function Figure({ text }: { text: string }) {
  const figure = text !== notKnown && text !== '…';
  return (
    <dd class={figure ? undefined : 'is-not-known'} style={{ '--chars': String(Math.max(text.length, 1)) }}>
      {text}
    </dd>
  );
}

interface Row {
  title: string;
  text: string;
  control: preact.ComponentChildren;
}

interface Relay {
  on: Known<boolean>;
  agent: string | null;
}

const relayOf = (answer: Record<string, unknown> | null): Relay | null =>
  answer && { on: typeof answer.on === 'boolean' ? answer.on : null, agent: typeof answer.agent === 'string' ? answer.agent : null };

export function Overview({ api, totals, indexProblem, indexUnreadable }: PaneProps) {
  const [items, setItems] = useState<Known<WorkItem[]>>(undefined);
  const [tapKeys, setTapKeys] = useState<string[] | null>(null);
  const [burns, setBurns] = useState<Burn[]>([]);
  const [brief, setBrief] = useState<Known<boolean>>(undefined);
  const [recall, setRecall] = useState<Known<boolean>>(undefined);
  const [relay, setRelay] = useState<Known<Relay>>(undefined);
  const [shortcut, setShortcut] = useState<string | null | undefined>(undefined);
  const [failure, setFailure] = useState<string | null>(null);

  useEffect(() => {
    if (!api) return;
    api.tapKeys().then(setTapKeys, () => undefined);
    api.burnMeter().then((answer) => setBurns(burnRows(answer)), () => setBurns([]));
    api.recentWork(500).then((answer) => setItems(conversationsOf(answer)), () => setItems(keptOrNotKnown));
    api.brief().then(setBrief, () => setBrief(keptOrNotKnown));
    api.recall().then(setRecall, () => setRecall(keptOrNotKnown));
    api.relay().then((answer) => setRelay(relayOf(answer)), () => setRelay(keptOrNotKnown));
    api.pickerShortcut().then((label) => setShortcut(typeof label === 'string' ? label : null), () => setShortcut(null));
  }, [api]);

  const now = new Date();
  const figures = totals ? overviewFigures(totals) : null;
  const lately = items ? latelyOf(items, now.getTime()) : [];
  // "…" while the figures are asked, "not known" once they could not be read.
  const asked = totals === undefined ? undefined : null;
  // While the index is first built its figures grow; the page says so, and the
  // new person's sentence waits until it is known that nothing was found.
  const reading = totals?.reading === true;
  // How far back the index reaches, from the index too (a conversation dated ahead
  // is none of its ends); not said of an index that cannot be read.
  const reach =
    totals && totals.earliest !== null && totals.latest !== null && !indexUnreadable
      ? { earliest: totals.earliest, latest: totals.latest }
      : null;
  // What is kept in the index (the brief's and the relay's switches) is not known
  // while the index cannot be read, whatever the commands answered; until it is
  // known whether it can be, nothing of it shows.
  const briefShown = fromIndex(indexProblem, indexUnreadable, brief);
  const relayOn = relay ? fromIndex(indexProblem, indexUnreadable, relay.on) : relay;
  const name = readStorage(storageKeys.name);

  // A switch shows its new state only once the application kept it. A setter
  // whose refusal says why (`told`) has that shown instead of `failed`.
  const flip = (
    setter: (on: boolean) => Promise<boolean>,
    on: boolean,
    apply: (on: boolean) => void,
    failed: string,
    told = false,
  ) => {
    setFailure(null);
    setter(on).then(
      (kept) => (kept ? apply(on) : setFailure(failed)),
      (reason: unknown) => setFailure(told ? rejectionText(reason, failed) : failed),
    );
  };

  const rows: Row[] = [];
  const notKnownRow = (title: string): Row => ({ title, text: settingNotKnown, control: <NotKnown /> });
  const briefTitle = 'Every new chat starts briefed';
  if (briefShown === null) rows.push(notKnownRow(briefTitle));
  else if (briefShown !== undefined && api) {
    rows.push({
      title: briefTitle,
      text: osText(
        briefShown
          ? 'On. Open a blank chat in ChatGPT, Claude or Gemini and the project you were last in is already in the box, unsent. ⌘Z takes it out.'
          : 'Off. New chats start empty. Turn it on and the project you were last in is waiting in the box of every blank chat, unsent.',
      ),
      control: <Switch label={briefTitle} on={briefShown} onChange={(on) => flip(api.setBrief, on, setBrief, saveFailed)} />,
    });
  }
  if (tapKeys) {
    const [grab, drop] = [keyLabel(String(tapKeys[0] ?? '')), keyLabel(String(tapKeys[1] ?? ''))];
    rows.push({
      title: 'Grab the chat you are in',
      text: `Double-tap ${grab} to grab the conversation you were just in, then open a new chat in any AI and it lands there, unsent. ${sentenceStart(drop)} twice puts the last one back.`,
      control: <span class="overview-always">Always on</span>,
    });
  }
  rows.push({
    title: 'Carry any conversation anywhere',
    text:
      shortcut === null
        ? 'Another app owns every shortcut Vorn tried, so this one has no key. Click the dot at the top of the screen to open the picker.'
        : 'Opens the picker over whatever you are in. Pick a conversation and the next AI gets it, with what you decided.',
    control: shortcut === null ? <span class="overview-none">none</span> : <KeyCaps label={shortcut ?? keys.picker} />,
  });
  const recallTitle = 'Claude Code knows what you said elsewhere';
  if (recall === null) rows.push(notKnownRow(recallTitle));
  else if (recall !== undefined && api) {
    rows.push({
      title: recallTitle,
      text: recall
        ? 'On. Every time you send Claude Code a message, Vorn finds what you said about the same thing in Cursor, ChatGPT or an older session and hands Claude up to three of those turns, quoted. Found on this Mac; nothing is sent anywhere.'
        : 'Off. Turn it on and Claude Code reads the relevant parts of your other conversations before it answers, with nothing pressed or pasted.',
      control: (
        <Switch label={recallTitle} on={recall} onChange={(on) => flip(api.setRecall, on, setRecall, recallFailed, true)} />
      ),
    });
  }
  const relayTitle = 'When Claude Code hits its limit, carry on in Codex';
  if (relay && relay.agent === null) {
    // Nothing to carry on in: said whatever the switch holds.
    rows.push({
      title: relayTitle,
      text: 'Codex is not installed on this Mac, so there is nothing to carry on in.',
      control:
        typeof relayOn === 'boolean' ? <Switch label={relayTitle} on={relayOn} disabled onChange={() => undefined} /> : <NotKnown />,
    });
  } else if (relay === null || relayOn === null) rows.push(notKnownRow(relayTitle));
  else if (relay && relayOn !== undefined && api) {
    rows.push({
      title: relayTitle,
      text: relayOn
        ? "On. When Claude Code stops for a limit, Vorn writes the conversation to a file and opens Codex in the same folder, in Terminal, told to read it and continue. Codex's own approval settings still apply."
        : 'Off. When Claude Code stops, Vorn offers the conversation to carry somewhere else, and you choose.',
      control: (
        <Switch
          label={relayTitle}
          on={relayOn}
          onChange={(on) => flip(api.setRelay, on, (kept) => setRelay({ ...relay, on: kept }), saveFailed)}
        />
      ),
    });
  }

  return (
    <div class="pane overview">
      <header class="pane-heading">
        <p class="pane-eyebrow">{now.toLocaleDateString(undefined, { weekday: 'long', day: 'numeric', month: 'long' })}</p>
        <h1 class="pane-title">{greeting(now, name)}</h1>
        {/* Only what is known: the new person's sentence is no guess for someone
            whose conversations could not be read. */}
        {figures && figures.reading !== null && !indexUnreadable && (figures.reading > 0 || !reading) && (
          <p class="pane-lead">
            {osText(
              figures.reading > 0
                ? `Your AIs are on the same page. Vorn is reading ${figures.reading} of them on this Mac, and nothing here has left it.`
                : 'Open any AI you use and Vorn starts remembering. Nothing it reads leaves this Mac.',
            )}
          </p>
        )}
        {reading && !indexUnreadable && (
          <p class="pane-status overview-reading" role="status">
            Reading your conversations… The figures grow until Vorn has read them all.
          </p>
        )}
      </header>

      {/* Counts of an index that cannot be opened are not 0: the frame says why instead. */}
      {(indexProblem === null || indexProblem?.readable === true) && (
        <Section title="What Vorn remembers">
          <dl class="overview-figures">
            <div>
              <dt>conversations remembered</dt>
              <Figure text={figureText(figures ? figures.conversations : asked)} />
            </div>
            <div>
              <dt>{figures?.reading === 1 ? 'AI on the same page' : 'AIs on the same page'}</dt>
              <Figure text={figureText(figures ? figures.reading : asked)} />
            </div>
            <div>
              <dt>of your work, kept</dt>
              <Figure text={figureText(figures ? figures.hours : asked, (n) => `${n.toLocaleString()}h`)} />
            </div>
            <div>
              <dt>messages read</dt>
              <Figure text={figureText(figures ? figures.messages : asked)} />
            </div>
          </dl>
        </Section>
      )}

      <Section title="Working for you" note={osText('Runs on this Mac, with nothing to press')}>
        <ul class="overview-rows">
          {rows.map((row) => (
            <SettingRow key={row.title} as="li" title={row.title} text={osText(row.text)} control={row.control} />
          ))}
        </ul>
        {failure && (
          <p class="pane-alert" role="alert">
            {failure}
          </p>
        )}
      </Section>

      {lately.length > 0 && (
        <Section title="Lately, across your AIs">
          <ul class="pane-list">
            {lately.map((item, i) => (
              <li key={item.sessionId ?? i} class="pane-item">
                <SourceIcon source={sourceOf(item)} />
                <div class="pane-item-text">
                  <span class="pane-item-title">{sessionTitle(item)}</span>
                  <span class="pane-item-meta">{metaLine(sourceOf(item), item.projectName)}</span>
                </div>
                <span class="pane-item-when">{relativeTime(item.endedAt, now.getTime())}</span>
              </li>
            ))}
          </ul>
        </Section>
      )}

      {(burns.length > 0 || reach) && (
        <Section title="This week">
          {burns.map((burn) => (
            <p key={burn.label} class="overview-burn">
              {burn.label} cut you off {timesText(burn.walls)} this week. Longest run before it did: {burn.medianMinutes}{' '}
              minutes.
            </p>
          ))}
          {reach && (
            <p class="overview-reach">
              Read back to {new Date(reach.earliest).toLocaleDateString()}. Last read {relativeTime(reach.latest, now.getTime())}.
            </p>
          )}
        </Section>
      )}
    </div>
  );
}
