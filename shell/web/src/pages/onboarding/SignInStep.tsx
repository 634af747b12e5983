// Step "signin": one button that opens the browser's sign-in; the session comes back
// through the deep link while this step is shown. A build without a backend has no
// accounts: the step says so and lets the person go on.

import { useState } from 'preact/hooks';
import { useSubscriptions } from '../../api/subscriptions';
import { HandwrittenWord } from '../../components/Handwriting';
import { osText } from '../../shared/os_words';
import type { StepProps } from './step_props';
import { SignInPicture } from './Illustrations';
import { rejectionText } from '../../shared/rejection';

export const accountsUnavailable = 'Accounts are not connected in this environment yet.';

export function SignInStep({ api, signIn, signInAvailable, next }: StepProps) {
  const [waiting, setWaiting] = useState(false);
  const [error, setError] = useState<string | null>(null);

  useSubscriptions(api, (desktop) => [
    desktop.onSignedIn((urls) => {
      void signIn
        .adoptSession(urls)
        .catch(() => 'not-signed-in' as const)
        .then(async (outcome) => {
          if (outcome === 'refused') return;
          await signIn.rememberDisplayName().catch(() => undefined);
          next();
        });
    }),
  ]);

  const start = () => {
    setWaiting(true);
    setError(null);
    signIn.begin();
    api?.openSignIn().catch((reason: unknown) => {
      setWaiting(false);
      setError(rejectionText(reason, 'Could not open sign-in.'));
    });
  };

  return (
    <div class="onboarding-step">
      <section class="onboarding-copy">
        <h1 class="onboarding-title" tabIndex={-1}>
          Your AIs, finally on the same <HandwrittenWord />
        </h1>
        <p class="onboarding-lead">
          Tell one AI. The rest already know. Sign in once; it opens your browser and comes straight back.
        </p>
        <div class="onboarding-actions">
          {signInAvailable ? (
            <button type="button" class="vorn-button vorn-button-primary" onClick={start}>
              {waiting ? 'Waiting for the browser' : 'Sign in'}
            </button>
          ) : (
            <>
              <button type="button" class="vorn-button vorn-button-primary" onClick={next}>
                Continue
              </button>
              <p class="onboarding-note">{accountsUnavailable}</p>
            </>
          )}
          {error && (
            <p class="onboarding-error" role="alert">
              {error}
            </p>
          )}
        </div>
        <dl class="onboarding-facts">
          <div>
            <dt>Read where they already are.</dt>
            <dd>{osText(' Your AIs write conversations to this Mac; Vorn reads those files into an index here.')}</dd>
          </div>
          <div>
            <dt>Nothing is uploaded.</dt>
            <dd>{osText(' A handover is a file on your disk, and your conversations never leave this Mac.')}</dd>
          </div>
        </dl>
        <p class="onboarding-fine">By continuing you agree to the Terms and the Privacy Policy.</p>
      </section>
      <SignInPicture />
    </div>
  );
}
