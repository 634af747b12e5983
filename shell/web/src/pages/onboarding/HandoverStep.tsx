// Step "handover": the person makes a first grab (a double tap) or a first handover
// (the picker, Home, the pill: the list of recent handovers grows). Either is noticed
// and the step moves on by itself 2400 ms later.

import { useEffect, useRef, useState } from 'preact/hooks';
import { useSubscriptions } from '../../api/subscriptions';
import { KeyCaps } from '../../components/KeyCaps';
import { StatusDot } from '../../components/StatusDot';
import { keyLabel, keys, osText } from '../../shared/os_words';
import type { StepProps } from './step_props';
import { DoubleTapPicture, SamplePicker } from './Illustrations';
import { onboardingTimings } from './steps';

type Detected = 'grab' | 'handover' | null;

export function HandoverStep({ api, next, shortcut, tapKeys, granted }: StepProps) {
  const [detected, setDetected] = useState<Detected>(null);
  const seen = useRef<Detected>(null);
  const mark = (kind: Exclude<Detected, null>) => {
    if (seen.current) return;
    seen.current = kind;
    setDetected(kind);
  };

  useSubscriptions(api, (desktop) => [desktop.onGrabbed(() => mark('grab'))]);

  useEffect(() => {
    if (!api) return undefined;
    let baseline: number | null = null;
    let live = true;
    const look = () => {
      if (seen.current) return;
      api.recentHandovers().then(
        (list) => {
          if (!live || seen.current) return;
          if (baseline === null) baseline = list.length;
          else if (list.length > baseline) mark('handover');
        },
        () => undefined,
      );
    };
    look();
    const timer = setInterval(look, onboardingTimings.grabPoll);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [api]);

  useEffect(() => {
    if (!detected) return undefined;
    const timer = setTimeout(next, onboardingTimings.successHold);
    return () => clearTimeout(timer);
  }, [detected]);

  const grabKey = keyLabel(tapKeys[0]);
  const pickerLabel = shortcut ?? keys.picker;
  return (
    <div class="onboarding-step">
      <section class="onboarding-copy">
        {granted ? (
          <>
            <h1 class="onboarding-title" tabIndex={-1}>Double-tap {grabKey}</h1>
            <p class="onboarding-lead">
              In any AI you have open. Then open a new chat in another one: the whole conversation is already there.
            </p>
            <KeyCaps keys={[grabKey, grabKey]} />
            {shortcut && (
              <button type="button" class="vorn-link" onClick={() => void api?.openPicker()}>
                Or press {keyLabel(shortcut)} and pick one
              </button>
            )}
          </>
        ) : (
          <>
            <h1 class="onboarding-title" tabIndex={-1}>Press {keyLabel(pickerLabel)}</h1>
            <p class="onboarding-lead">
              From inside anything. Pick a conversation, press Enter, and it is ready to paste into any AI.
            </p>
            <KeyCaps label={pickerLabel} />
          </>
        )}
        {detected ? (
          <div class="onboarding-success" role="status">
            <span class="onboarding-success-mark" aria-hidden="true">
              <StatusDot mood="hop" splash={1} />✓
            </span>
            <div>
              <strong>That’s it.</strong>{' '}
              {osText(
                detected === 'grab'
                  ? 'Now open a new chat in any AI. The conversation lands there by itself, not sent. Or press ⌘V anywhere.'
                  : 'It is on your clipboard and in your Downloads folder. Open any AI and press ⌘V.',
              )}
            </div>
            <button type="button" class="vorn-button vorn-button-primary" onClick={next}>
              Continue
            </button>
          </div>
        ) : (
          <div class="onboarding-waiting">
            <span class="onboarding-waiting-bar" role="status">
              Waiting for your first one
            </span>
            <button type="button" class="vorn-link" onClick={next}>
              Skip for now
            </button>
          </div>
        )}
      </section>
      {granted ? <DoubleTapPicture grabKey={grabKey} /> : <SamplePicker />}
    </div>
  );
}
