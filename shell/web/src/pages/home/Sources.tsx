// Sources: where conversations are read from, the switch for browser assistants,
// the permission and the browser extension they need, assistants to open, and the
// import of an export file.

import { useEffect, useRef, useState } from 'preact/hooks';
import type { AssistantOption } from '../../api/records';
import { GrantAccess } from '../../components/GrantAccess';
import { SourceIcon } from '../../components/SourceIcon';
import { Switch } from '../../components/Switch';
import { captureSourceLabel, captureSources, countsByRow } from '../../shared/capture_sources';
import { fromIndex, keptOrNotKnown, notKnown, type Known } from '../../shared/known';
import { osText } from '../../shared/os_words';
import { rejectionText } from '../../shared/rejection';
import type { PaneProps } from './pane_props';
import { extensionConnected, homeTimings, importedText } from './home_logic';
import { assistantsOf, NotKnown, PaneHeading, Section, SettingRow, settingNotKnown } from './parts';

const browserSwitch = 'Also read assistants running in a browser';

function ExtensionCard({ api }: Pick<PaneProps, 'api'>) {
  const [status, setStatus] = useState<{ connected: boolean; secondsAgo: number | null } | null>(null);
  useEffect(() => {
    if (!api) return undefined;
    let live = true;
    const ask = () => api.extensionStatus().then((answer) => live && setStatus(answer), () => undefined);
    void ask();
    const timer = setInterval(ask, homeTimings.extensionPoll);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [api]);

  if (status && extensionConnected(status)) {
    return (
      <section class="sources-extension is-connected" aria-label="Extension connected">
        <h3>Extension connected</h3>
        <p>Anything you do in ChatGPT, Claude, Gemini and the rest is read as it happens. There is nothing else to set up.</p>
      </section>
    );
  }
  return (
    <section class="sources-extension" aria-label="Add the browser extension">
      <h3>Add the browser extension</h3>
      <p>
        {osText(
          'Optional. Everything on this Mac is already being read. This adds the AIs that run in a browser, so what you do in ChatGPT and the rest is read too.',
        )}
      </p>
      <ol class="sources-steps">
        <li>Download it, then unzip it</li>
        <li>
          Open Chrome and go to <code>chrome://extensions</code>
        </li>
        <li>
          Turn on <strong>Developer mode</strong>, top right
        </li>
        <li>
          Click <strong>Load unpacked</strong> and pick the folder
        </li>
      </ol>
      <div class="pane-buttons">
        <button type="button" class="vorn-button vorn-button-primary" onClick={() => void api?.downloadExtension().catch(() => undefined)}>
          Download the extension
        </button>
        <span class="pane-status" role="status">
          {status === null ? 'Checking' : 'Watching for it. This turns green on its own.'}
        </span>
      </div>
      <p class="pane-note">
        Developer mode is only needed while the Chrome Web Store review is running. Once it is approved this becomes a single
        click, and your install carries over.
      </p>
    </section>
  );
}

function ImportExport({ api }: Pick<PaneProps, 'api'>) {
  const [importing, setImporting] = useState(false);
  const [result, setResult] = useState<{ text: string; failed: boolean } | null>(null);
  const chooser = useRef<HTMLInputElement>(null);

  const read = async (file: File | undefined) => {
    if (!api || !file) return;
    setImporting(true);
    setResult(null);
    try {
      const n = await api.importExport(await file.text());
      setResult({ text: importedText(n), failed: false });
    } catch (reason) {
      setResult({ text: rejectionText(reason, 'The import stopped unexpectedly.'), failed: true });
    } finally {
      setImporting(false);
      if (chooser.current) chooser.current.value = '';
    }
  };

  return (
    <Section title="Already have an export file?">
      <p>
        This is the one route that needs no scrolling: an export holds every conversation in full, however old, whether or
        not you ever open it again. Worth requesting now even though it takes a day or two to arrive. Claude and ChatGPT
        both call it <code>conversations.json</code>; Google Takeout calls it <code>MyActivity.json</code>. Vorn works out
        which is which.
      </p>
      <input
        ref={chooser}
        class="sources-file"
        type="file"
        accept=".json,application/json"
        tabIndex={-1}
        aria-hidden="true"
        onChange={(e) => void read(e.currentTarget.files?.[0])}
      />
      <div class="pane-buttons">
        <button type="button" class="vorn-button" disabled={importing} onClick={() => chooser.current?.click()}>
          {importing ? 'Importing…' : 'Choose an export file'}
        </button>
        {result && (
          <span class={result.failed ? 'pane-alert' : 'pane-status'} role={result.failed ? 'alert' : 'status'}>
            {result.text}
          </span>
        )}
      </div>
    </Section>
  );
}

export function Sources({ api, indexProblem, indexUnreadable, theme }: PaneProps) {
  const [stale, setStale] = useState<string[]>([]);
  const [readsBrowsers, setReadsBrowsers] = useState<Known<boolean>>(undefined);
  const [counts, setCounts] = useState<Known<Map<string, number>>>(undefined);
  const [granted, setGranted] = useState<boolean | null>(null);
  const [assistants, setAssistants] = useState<AssistantOption[]>([]);
  const [inside, setInside] = useState(false);

  useEffect(() => {
    if (!api) return undefined;
    api.staleSources().then((ids) => setStale(ids.filter((id): id is string => typeof id === 'string')), () => undefined);
    api.readsBrowsers().then(setReadsBrowsers, () => setReadsBrowsers(keptOrNotKnown));
    api.sourceCounts().then((answer) => setCounts(answer && countsByRow(answer)), () => setCounts(keptOrNotKnown));
    api.assistantList().then((answer) => setAssistants(assistantsOf(answer)), () => undefined);
    let live = true;
    const ask = () => api.accessibilityGranted().then((answer) => live && setGranted(answer), () => undefined);
    void ask();
    const timer = setInterval(ask, homeTimings.accessPoll);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [api]);

  // The counts and the switch live in the index: while it cannot be read they are
  // not known, whatever was answered; until that is known they are not shown.
  const counted = fromIndex(indexProblem, indexUnreadable, counts);
  const reading = fromIndex(indexProblem, indexUnreadable, readsBrowsers);
  // Most first; equal counts (and counts not known) keep the table's order.
  const ordered = [...captureSources].sort((a, b) => (counted?.get(b.id) ?? 0) - (counted?.get(a.id) ?? 0));
  const total = counted ? [...counted.values()].reduce((sum, n) => sum + n, 0) : null;
  const flipBrowsers = (on: boolean) => {
    setReadsBrowsers(on);
    void api?.setReadsBrowsers(on).catch(() => undefined);
  };
  const staleNames = stale.map((id) => captureSourceLabel(id, true));

  return (
    <div class="pane sources">
      <PaneHeading
        eyebrow={total !== null ? `${total.toLocaleString()} being read` : null}
        title="Sources"
        lead={osText(
          'Vorn is not tied to any one AI. The ones that write conversations to this Mac are read with nothing to set up. The ones that run in a browser keep nothing readable here, so Vorn reads them from the window instead, in whichever browser you already use. Vorn never asks you to log in to anything.',
        )}
      />
      <SettingRow
        class="sources-switch"
        title={browserSwitch}
        text={
          reading === null
            ? settingNotKnown
            : osText(
                'ChatGPT, Claude on the web, Gemini, Grok and DeepSeek keep nothing readable on this Mac, so Vorn reads them from the window. That needs the Accessibility permission. Everything read from disk works without it and is unaffected by this switch.',
              )
        }
        control={
          reading === null ? (
            <NotKnown />
          ) : reading === undefined ? null : (
            <Switch label={browserSwitch} on={reading} onChange={flipBrowsers} />
          )
        }
      />
      <ul class="sources-table">
        {ordered.map((source) => {
          const n = counted?.get(source.id) ?? 0;
          const status =
            counted === undefined
              ? ''
              : counted === null
                ? notKnown
                : n > 0
                  ? `${n.toLocaleString()} ${n === 1 ? 'conversation' : 'conversations'}`
                  : source.local
                    ? 'none found'
                    : granted === true
                      ? 'when you open it'
                      : 'needs permission';
          return (
            <li key={source.id} class={`sources-entry${n === 0 ? ' is-dim' : ''}`}>
              <SourceIcon source={source.id} />
              <span class="sources-text">
                <span class="sources-label">{source.label}</span>
                <span class="sources-count">{status}</span>
              </span>
            </li>
          );
        })}
      </ul>
      {staleNames.length > 0 && (
        <p class="pane-alert sources-stale" role="alert">
          <strong>
            {staleNames.join(' and ')} changed, and Vorn stopped reading {staleNames.length === 1 ? 'it' : 'them'}.
          </strong>{' '}
          The page moved out from under the extension. This is fixed from our side without you updating anything, usually the
          same day. Everything already captured is safe.
        </p>
      )}
      <GrantAccess api={api} surface={theme} />
      {granted !== true && <ExtensionCard api={api} />}
      {assistants.length > 0 && (
        <Section title="Open one">
          <p>
            In your own browser, where you are already signed in and your passkeys and password manager work. Vorn never asks
            you to log in to anything.
          </p>
          <div class="pane-buttons">
            {assistants.map((a) => (
              <button
                key={a.id}
                type="button"
                class="vorn-button"
                onClick={() => void (inside ? api?.openAssistant(a.id) : api?.openAssistantInBrowser(a.id))?.catch(() => undefined)}
              >
                {a.label}
              </button>
            ))}
          </div>
          <button type="button" class="vorn-link" aria-pressed={inside} onClick={() => setInside(!inside)}>
            {inside
              ? 'Opening inside Vorn. Passkeys and autofill will not work here. Use my browser instead'
              : 'Or open them inside Vorn, if you sign in with an email and password'}
          </button>
        </Section>
      )}
      <ImportExport api={api} />
    </div>
  );
}
