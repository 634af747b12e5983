// The card that asks for the Accessibility permission, which browser assistants need
// (they keep nothing readable on disk). It asks whether the permission is there at
// once and every 1500 ms while shown, so it turns green on its own.

import { useEffect, useRef, useState } from 'preact/hooks';
import type { DesktopApi } from '../api/desktop_api';
import { captureSources } from '../shared/capture_sources';
import { osText } from '../shared/os_words';

export const accessPollMs = 1500;

// "ChatGPT, Gemini, Claude on the web, Grok and DeepSeek": the browser assistants.
const browserNames = (() => {
  const names = ['chatgpt', 'gemini', 'claude-web', 'grok', 'deepseek'].map(
    (id) => captureSources.find((source) => source.id === id)?.label ?? id,
  );
  return `${names.slice(0, -1).join(', ')} and ${names[names.length - 1]}`;
})();
export const browserAssistantNames = browserNames;

interface GrantAccessProps {
  api: DesktopApi | null;
  compact?: boolean;
  surface?: 'light' | 'dark';
  onAnswer?: (granted: boolean) => void;
}

const points: [string, string][] = [
  ['Only AIs.', ' Eight applications, and only tabs that are ChatGPT, Claude, Gemini, Grok or DeepSeek'],
  ['Nothing else, ever.', ' Any other window is never looked at, which is enforced in code rather than promised'],
  ['Nothing leaves.', ' It is read into an index on this Mac and never uploaded'],
];

export function GrantAccess({ api, compact = false, surface = 'light', onAnswer }: GrantAccessProps) {
  const [granted, setGranted] = useState<boolean | null>(null);
  const [asked, setAsked] = useState(false);
  const answered = useRef(onAnswer);
  answered.current = onAnswer;

  useEffect(() => {
    if (!api) return undefined;
    let live = true;
    const ask = () =>
      api.accessibilityGranted().then(
        (answer) => {
          if (!live) return;
          setGranted(answer);
          answered.current?.(answer);
        },
        () => undefined,
      );
    void ask();
    const timer = setInterval(ask, accessPollMs);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [api]);

  const classes = `vorn-access vorn-access-${surface}${compact ? ' vorn-access-compact' : ''}`;
  if (granted === true) {
    return (
      <section class={`${classes} vorn-access-granted`} aria-label="Reading your AIs">
        <span class="vorn-access-lamp" aria-hidden="true" />
        <div>
          <h3>Reading your AIs</h3>
          <p>
            ChatGPT, Claude, Gemini and the rest, in whichever browser you already use. Nothing to install and nothing
            to sign in to.
          </p>
        </div>
      </section>
    );
  }

  const turnOn = () => {
    setAsked(true);
    void api?.requestAccessibility().catch(() => undefined);
  };
  return (
    <section class={classes} aria-label="Let Vorn read your AIs">
      <span class="vorn-access-lamp" aria-hidden="true" />
      <div>
        <h3>Let Vorn read your AIs</h3>
        {compact ? (
          <p>{osText(`${browserNames}, read from the window. Only AI tabs, enforced in code, and nothing leaves this Mac.`)}</p>
        ) : (
          <>
            <p>
              {osText(
                `${browserNames} keep nothing readable on this Mac, so Vorn reads them from the window instead. One switch, and every one of them works at once. Without it, Vorn only sees the AIs that write to disk.`,
              )}
            </p>
            <ul class="vorn-access-points">
              {points.map(([head, rest]) => (
                <li key={head}>
                  <strong>{head}</strong>
                  {osText(rest)}
                </li>
              ))}
            </ul>
          </>
        )}
        <div class="vorn-access-actions">
          <button type="button" class="vorn-button vorn-button-primary" onClick={turnOn}>
            Turn it on
          </button>
          {asked && (
            <button
              type="button"
              class="vorn-link"
              onClick={() => void api?.openAccessibilitySettings().catch(() => undefined)}
            >
              {osText('Open System Settings')}
            </button>
          )}
          <span class="vorn-access-status" role="status">
            {granted === null ? 'Checking' : 'This turns green on its own.'}
          </span>
        </div>
      </div>
    </section>
  );
}
