// The right-hand pictures of the onboarding steps. They show what the words on the
// left describe, so assistive technology skips them.

import { useEffect, useState } from 'preact/hooks';
import { BrandMark } from '../../components/BrandMark';
import { PickerPreview } from '../../components/PickerPreview';
import { SourceIcon } from '../../components/SourceIcon';
import { StatusDot } from '../../components/StatusDot';
import { osText } from '../../shared/os_words';
import { illustratedSources, onboardingTimings } from './steps';

export function SignInPicture() {
  const around = ['chatgpt', 'claude-code', 'gemini', 'codex', 'grok', 'cursor'];
  return (
    <figure class="onboarding-picture picture-orbit" aria-hidden="true">
      <div class="picture-orbit-ring">
        {around.map((source, i) => (
          <span key={source} class="picture-orbit-item" style={{ '--i': i } as Record<string, number>}>
            <SourceIcon source={source} />
          </span>
        ))}
        <span class="picture-orbit-centre">
          <BrandMark width={64} height={34} strokeWidth={22} dotColor="var(--accent)" />
        </span>
      </div>
      <figcaption>One page, every AI.</figcaption>
    </figure>
  );
}

export function SourcesPicture({ counts, loaded }: { counts: Map<string, number>; loaded: boolean }) {
  const [shown, setShown] = useState(0);
  useEffect(() => {
    if (!loaded) return undefined;
    const timers = illustratedSources.map((_, i) =>
      setTimeout(() => setShown(i + 1), onboardingTimings.revealFrom + i * onboardingTimings.revealEvery),
    );
    return () => timers.forEach(clearTimeout);
  }, [loaded]);
  const some = illustratedSources.some((s) => (counts.get(s.id) ?? 0) > 0);
  return (
    <figure class="onboarding-picture picture-sources" aria-hidden="true">
      <ul>
        {illustratedSources.map((source, i) => {
          const n = counts.get(source.id) ?? 0;
          return (
            <li key={source.id} class={`${i < shown ? 'is-shown' : ''}${n > 0 ? ' has-some' : ''}`}>
              <SourceIcon source={source.id} />
              <span class="picture-sources-name">{source.label}</span>
              <span class="picture-sources-count">{n > 0 ? `${n} read` : 'when you open it'}</span>
            </li>
          );
        })}
      </ul>
      {shown === illustratedSources.length && (
        <figcaption>
          {some ? osText('Read into an index on this Mac. Nothing uploaded.') : 'Waiting for your first conversation.'}
        </figcaption>
      )}
    </figure>
  );
}

const sampleRows = [
  { title: 'Stripe webhook retries', meta: '2h session · shop' },
  { title: 'Thesis outline, urban heat islands', meta: '40 messages · thesis' },
  { title: 'Launch email in our voice', meta: '30m · vorn' },
];

export function SamplePicker() {
  return (
    <figure class="onboarding-picture picture-picker" aria-hidden="true">
      <PickerPreview rows={sampleRows} selected={0} />
    </figure>
  );
}

export function DoubleTapPicture({ grabKey }: { grabKey: string }) {
  return (
    <figure class="onboarding-picture picture-tap" aria-hidden="true">
      <div class="picture-tap-chat">
        <div class="picture-tap-bar">
          <span />
          <span />
          <span />
        </div>
        <p class="picture-tap-bubble picture-tap-you">Keep the retries idempotent, and log each attempt.</p>
        <p class="picture-tap-bubble">Done: a retry key per event, and one line per attempt.</p>
      </div>
      <div class="picture-tap-key">
        <kbd class="vorn-key">{grabKey}</kbd>
        <span class="picture-tap-ripple" />
      </div>
      <div class="picture-tap-toast">
        <StatusDot mood="hop" />
        Grabbed · in your Downloads
      </div>
    </figure>
  );
}

export function ReadyPicture({ shortcut }: { shortcut: string }) {
  return (
    <figure class="onboarding-picture picture-ready" aria-hidden="true">
      <div class="picture-ready-screen">
        <div class="picture-ready-bar">
          <span class="picture-ready-pill">
            <StatusDot />
            <span class="picture-ready-chip">{shortcut}</span>
          </span>
        </div>
        <div class="picture-ready-window">
          <span />
          <span />
          <span />
        </div>
      </div>
      <figcaption>The dot at the top of the screen is Vorn, whichever app you are in.</figcaption>
    </figure>
  );
}
