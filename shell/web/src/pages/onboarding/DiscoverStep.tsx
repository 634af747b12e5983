// Step "discover": what now runs by itself, how the person found Vorn (optional),
// and whether Vorn may count how it is used (off unless ticked).

import { useRef, useState } from 'preact/hooks';
import { KeyCaps } from '../../components/KeyCaps';
import { keyLabel, keys } from '../../shared/os_words';
import { storageKeys, writeStorage } from '../../shared/storage';
import type { StepProps } from './step_props';
import { ReadyPicture } from './Illustrations';
import { discoveryAnswers } from './steps';

export function DiscoverStep({ api, next, shortcut, tapKeys, granted }: StepProps) {
  const [answer, setAnswer] = useState<string | null>(null);
  const [counting, setCounting] = useState(false);
  // Pressed once, the onboarding is ending: a second press (a double click, a key
  // held down) would count and finish again.
  const [started, setStarted] = useState(false);
  const pressed = useRef(false);
  const grabKey = keyLabel(tapKeys[0]);

  const start = () => {
    if (pressed.current) return;
    pressed.current = true;
    setStarted(true);
    if (answer !== null) writeStorage(storageKeys.discovery, answer);
    void api?.setCounting(counting);
    next();
  };

  return (
    <div class="onboarding-step">
      <section class="onboarding-copy">
        <h1 class="onboarding-title" tabIndex={-1}>You're set. The rest runs itself.</h1>
        <ul class="onboarding-ready">
          <li>
            <span>Every new chat starts with your project, unsent.</span>
            <span class="onboarding-hint">{granted ? 'automatic' : 'needs reading on'}</span>
          </li>
          <li>
            <span>Grab a chat. The next new chat gets it.</span>
            <span class="onboarding-hint">
              <KeyCaps keys={[grabKey]} /> ×2
            </span>
          </li>
          <li>
            <span>Carry any conversation anywhere.</span>
            <span class="onboarding-hint">
              <KeyCaps label={shortcut ?? keys.picker} />
            </span>
          </li>
        </ul>
        <fieldset class="onboarding-discovery">
          <legend>How did you find Vorn? Optional.</legend>
          <div class="onboarding-chips">
            {discoveryAnswers.map((a) => (
              <button
                key={a.id}
                type="button"
                class="vorn-chip"
                aria-pressed={answer === a.id}
                onClick={() => setAnswer(answer === a.id ? null : a.id)}
              >
                {a.label}
              </button>
            ))}
          </div>
        </fieldset>
        <label class="onboarding-counting">
          <input type="checkbox" checked={counting} onChange={(e) => setCounting(e.currentTarget.checked)} />
          <span>Count how I use Vorn. Numbers only, never a conversation, title or filename. Switch it off any time.</span>
        </label>
        <div class="onboarding-actions">
          <button type="button" class="vorn-button vorn-button-primary" disabled={started} onClick={start}>
            Start using Vorn
          </button>
        </div>
      </section>
      <ReadyPicture shortcut={keyLabel(shortcut ?? keys.picker)} />
    </div>
  );
}
