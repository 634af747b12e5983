// The welcome window's page: four steps from signing in to a first grab. Each step
// change is told to the application (the picker shortcut behaves differently while
// the person is here) and counted; after the last step the application closes this
// window and opens Home.

import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { createDesktopApi } from '../../api/desktop_api';
import { createSignIn, pageAuthClient } from '../../auth/sign_in';
import { BrandMark } from '../../components/BrandMark';
import { DiscoverStep } from './DiscoverStep';
import { HandoverStep } from './HandoverStep';
import { SignInStep } from './SignInStep';
import { SourcesStep } from './SourcesStep';
import type { StepProps } from './step_props';
import { steps } from './steps';

export const defaultShortcut = '⌘⇧K';

export default function Onboarding() {
  const api = useMemo(createDesktopApi, []);
  const client = useMemo(pageAuthClient, []);
  const signIn = useMemo(() => createSignIn(api, client), [api, client]);
  const [index, setIndex] = useState(0);
  const [shortcut, setShortcut] = useState<string | null>(defaultShortcut);
  const [tapKeys, setTapKeys] = useState<[string, string]>(['right ⌘', 'left ⌃']);
  const [granted, setGranted] = useState(false);
  const step = steps[index];

  useEffect(() => {
    if (!api) return;
    api.pickerShortcut().then(
      (label) => setShortcut(typeof label === 'string' && label !== '' ? label : null),
      () => setShortcut(null),
    );
    api.tapKeys().then(
      (labels) => {
        if (typeof labels[0] === 'string' && typeof labels[1] === 'string') setTapKeys([labels[0], labels[1]]);
      },
      () => undefined,
    );
  }, [api]);

  useEffect(() => {
    if (!api) return;
    void api.setStep(step.id);
    void api.countSetupStep(step.id);
    api.accessibilityGranted().then(setGranted, () => setGranted(false));
  }, [api, index]);

  // Every step takes the keyboard at its heading: the button that moved it on is
  // gone with its step, and a screen reader says where the person now is. The first
  // step too, as its window appears: the window's keyboard was on nothing at all.
  // A window that gets the keyboard later, with nothing focused, gives it there.
  const focusHeading = () => document.querySelector<HTMLElement>('.onboarding-main .onboarding-title')?.focus();
  useEffect(focusHeading, [index]);
  useEffect(() => {
    const onFocus = () => {
      if (document.activeElement === null || document.activeElement === document.body) focusHeading();
    };
    window.addEventListener('focus', onFocus);
    return () => window.removeEventListener('focus', onFocus);
  }, []);

  // The end is told once: the application closes this window after it.
  const finished = useRef(false);
  const next = () => {
    if (index < steps.length - 1) {
      setIndex(index + 1);
      return;
    }
    if (!api || finished.current) return;
    finished.current = true;
    void api.countReady();
    void api.finish();
  };

  const props: StepProps = {
    api,
    signIn,
    signInAvailable: client !== null,
    next,
    shortcut,
    tapKeys,
    granted,
    setGranted,
  };

  return (
    <div class="onboarding vorn-paper">
      <header class="onboarding-bar">
        <span class="onboarding-brand">
          <BrandMark width={26} height={14} dotColor="var(--accent)" />
          Vorn
        </span>
        <ol class="onboarding-progress" aria-label="Steps">
          {steps.map((s, i) => (
            <li
              key={s.id}
              class={i === index ? 'is-current' : i < index ? 'is-done' : 'is-ahead'}
              aria-current={i === index ? 'step' : undefined}
            >
              {s.label}
            </li>
          ))}
        </ol>
        {index > 0 ? (
          <button type="button" class="vorn-link onboarding-back" onClick={() => setIndex(index - 1)}>
            ‹ Back
          </button>
        ) : (
          <span class="onboarding-back" />
        )}
      </header>
      <main class="onboarding-main" key={step.id}>
        {step.id === 'signin' && <SignInStep {...props} />}
        {step.id === 'sources' && <SourcesStep {...props} />}
        {step.id === 'handover' && <HandoverStep {...props} />}
        {step.id === 'discover' && <DiscoverStep {...props} />}
      </main>
    </div>
  );
}
