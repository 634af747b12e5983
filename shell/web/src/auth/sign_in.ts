// The desktop side of signing in: the browser hands the session back through the
// deep link "vorn://auth#access_token=…&refresh_token=…", and the window that asked
// for it adopts the session and hands the access token to the application.
//
// Any page on the web can open a vorn:// link, so a link is taken only while this
// window is waiting for the sign-in it started itself (`begin`); anything else could be
// someone else's account slipped in. The browser's sign-in page is left as it is.

import { createDesktopApi, type DesktopApi } from '../api/desktop_api';
import { storageKeys, writeStorage } from '../shared/storage';
import type { AuthClient } from './auth_client';
import { backendSettings } from './backend_settings';
import { createHostedAuth, tokensInFragment, type SessionKeeper } from './hosted_auth';

// What became of a sign-in link: taken while this window waited for it (signed in or
// not), or refused because this window started no sign-in.
export type Adoption = 'signed-in' | 'not-signed-in' | 'refused';

export interface SignIn {
  // This window opens the browser's sign-in now; the link that comes back is its own.
  begin(): void;
  getAccessToken(): Promise<string | null>;
  shareSessionWithDesktop(): Promise<void>;
  adoptSession(urls: readonly string[]): Promise<Adoption>;
  rememberDisplayName(): Promise<void>;
}

const nameKeys = ['full_name', 'name', 'preferred_username'] as const;

export function firstName(metadata: Record<string, unknown>): string | null {
  for (const key of nameKeys) {
    const value = metadata[key];
    if (typeof value === 'string' && value.trim() !== '') return value.trim().split(/\s+/)[0];
  }
  return null;
}

export function createSignIn(api: DesktopApi | null, client: AuthClient | null): SignIn {
  let waiting = false;

  const getAccessToken = async () => (client ? ((await client.session())?.accessToken ?? null) : null);

  const shareSessionWithDesktop = async () => {
    if (!api || !client) return;
    const token = await getAccessToken();
    if (token) await api.setDesktopSession(token);
  };

  return {
    begin() {
      waiting = true;
    },
    getAccessToken,
    shareSessionWithDesktop,
    async adoptSession(urls) {
      if (!waiting) return 'refused';
      waiting = false;
      if (!client) return 'not-signed-in';
      for (const url of urls) {
        const tokens = tokensInFragment(url);
        if (!tokens) continue;
        if ((await client.setSession(tokens)) === null) {
          await shareSessionWithDesktop();
          return 'signed-in';
        }
      }
      return 'not-signed-in';
    },
    async rememberDisplayName() {
      const user = client ? await client.user() : null;
      const name = user ? firstName(user.metadata) : null;
      if (name) writeStorage(storageKeys.name, name);
    },
  };
}

// The application's secret store, through its commands, as the keeper of the tokens.
export function desktopKeeper(api: DesktopApi | null): SessionKeeper | null {
  if (!api) return null;
  return {
    async load() {
      const kept = await api.desktopSession();
      if (kept === null || typeof kept !== 'object') return null;
      const { accessToken, refreshToken } = kept as Record<string, unknown>;
      return typeof accessToken === 'string' && typeof refreshToken === 'string' && refreshToken !== ''
        ? { accessToken, refreshToken }
        : null;
    },
    async save(tokens) {
      await api.setDesktopSession(tokens?.accessToken ?? '', tokens?.refreshToken ?? '');
    },
  };
}

// One auth client per page, built from the build's backend settings (none without them).
let pageClient: AuthClient | null | undefined;
export function pageAuthClient(): AuthClient | null {
  if (pageClient === undefined) {
    pageClient = createHostedAuth({
      settings: backendSettings,
      keeper: desktopKeeper(createDesktopApi()),
      replaceAddress: (url) => {
        try {
          history.replaceState(history.state, '', url);
        } catch {
          // The address keeps its fragment; the session is taken either way.
        }
      },
    });
  }
  return pageClient;
}
