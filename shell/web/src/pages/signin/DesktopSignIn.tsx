// The sign-in page the application opens in the person's own browser, on the public
// web origin. Whichever way the person signs in (a provider, or a mailed link), they
// come back to this page with a session, and the page hands it to the application
// through the deep link "vorn://auth#access_token=…&refresh_token=…".

import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import type { AuthClient, AuthSession, OAuthProvider } from '../../auth/auth_client';
import { pageAuthClient } from '../../auth/sign_in';
import { BrandMark } from '../../components/BrandMark';

export const accountsUnavailable = 'Accounts are not connected in this environment yet.';

export function returnAddress(session: Pick<AuthSession, 'accessToken' | 'refreshToken'>): string {
  const params = new URLSearchParams({ access_token: session.accessToken, refresh_token: session.refreshToken });
  return `vorn://auth#${params.toString()}`;
}

const providers: { id: OAuthProvider; label: string }[] = [
  { id: 'google', label: 'Continue with Google' },
  { id: 'apple', label: 'Continue with Apple' },
  { id: 'github', label: 'Continue with GitHub' },
];

// Every way in comes back here, where the session is found.
const thisPage = () => `${window.location.origin}/desktop-signin`;

function ProviderButtons({ busy, onPick }: { busy: boolean; onPick: (provider: OAuthProvider) => void }) {
  return (
    <div class="signin-providers">
      {providers.map((p) => (
        <button key={p.id} type="button" class="vorn-button signin-provider" disabled={busy} onClick={() => onPick(p.id)}>
          {p.label}
        </button>
      ))}
    </div>
  );
}

export default function DesktopSignIn() {
  const client: AuthClient | null = useMemo(pageAuthClient, []);
  const [signedIn, setSignedIn] = useState(false);
  const [busy, setBusy] = useState(false);
  const [email, setEmail] = useState('');
  const [sentTo, setSentTo] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const returned = useRef(false);

  useEffect(() => {
    if (!client) return undefined;
    const handBack = (session: AuthSession | null) => {
      if (!session || returned.current) return;
      returned.current = true;
      setSignedIn(true);
      window.location.assign(returnAddress(session));
    };
    const stop = client.onChange(handBack);
    client.session().then(handBack, () => undefined);
    return stop;
  }, [client]);

  const attempt = async (run: (auth: AuthClient) => Promise<string | null>, onDone?: () => void) => {
    if (!client) {
      setError(accountsUnavailable);
      return;
    }
    setBusy(true);
    setError(null);
    const failure = await run(client).catch(() => 'Something went wrong. Try again.');
    setBusy(false);
    if (failure) setError(failure);
    else onDone?.();
  };

  const send = (event: Event) => {
    event.preventDefault();
    const address = email.trim();
    void attempt(
      (auth) => auth.sendEmailLink(address, thisPage()),
      () => setSentTo(address),
    );
  };

  let body;
  if (signedIn) {
    body = (
      <>
        <h1>Signed in</h1>
        <p class="signin-lead">Returning you to the app. You can close this tab.</p>
      </>
    );
  } else if (sentTo !== null) {
    body = (
      <>
        <h1>Check your email</h1>
        <p class="signin-lead">
          We sent a link to <strong>{sentTo}</strong>. Open it in this browser and the app will pick it up by itself.
        </p>
        <button type="button" class="vorn-button" onClick={() => setSentTo(null)}>
          Use a different address
        </button>
      </>
    );
  } else {
    body = (
      <>
        <h1>Continue to Vorn</h1>
        <p class="signin-lead">Sign in here and you will land back in the app automatically.</p>
        <ProviderButtons busy={busy} onPick={(provider) => void attempt((auth) => auth.signInWithProvider(provider, thisPage()))} />
        <div class="signin-or" role="separator">
          <span>or</span>
        </div>
        <form class="signin-email" onSubmit={send}>
          <input
            class="vorn-field"
            type="email"
            required
            aria-label="Email address"
            placeholder="you@example.com"
            autocomplete="email"
            value={email}
            onInput={(e) => setEmail(e.currentTarget.value)}
          />
          <button type="submit" class="vorn-button vorn-button-primary" disabled={busy}>
            {busy ? 'Sending…' : 'Email me a link'}
          </button>
        </form>
        {error && (
          <p class="signin-error" role="alert">
            {error}
          </p>
        )}
        {!client && <p class="signin-note">Signing in is not available here.</p>}
      </>
    );
  }

  return (
    <main class="signin vorn-paper">
      <div class="signin-card">
        <BrandMark width={44} height={24} dotColor="var(--accent)" />
        {body}
      </div>
    </main>
  );
}
