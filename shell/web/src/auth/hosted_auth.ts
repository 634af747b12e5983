// The client of the hosted sign-in service (its auth REST interface), small enough
// to carry in every window: the session persists, is refreshed before it expires, and
// a session handed back in the page address (the providers and the mailed link return
// with it after "#") is taken up when the client is built. Inside the application the
// tokens persist through a keeper (the application's secret store): the refresh token
// renews the account as well as the access token does, so it is kept where the access
// token is and never in the web view's storage, which is a file on disk. Elsewhere (the
// sign-in page in the person's own browser) the session persists in the page's storage.

import type { AuthClient, AuthSession, AuthTokens, AuthUser, OAuthProvider } from './auth_client';
import type { BackendSettings } from './backend_settings';

type StorageLike = Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;

// Where the tokens persist instead of the page's storage. `save(null)` forgets them.
// Failures are the keeper's own: the session then lasts as long as the page.
export interface SessionKeeper {
  load(): Promise<AuthTokens | null>;
  save(tokens: AuthTokens | null): Promise<void>;
}

export interface HostedAuthOptions {
  settings: BackendSettings;
  fetch?: typeof fetch;
  storage?: StorageLike | null;
  keeper?: SessionKeeper | null;
  // The page address (read once) and how to leave it or clean it.
  address?: string;
  navigate?: (url: string) => void;
  replaceAddress?: (url: string) => void;
  now?: () => number;
}

export const sessionStorageKey = 'vorn.auth.session';
// Refresh a minute before the token runs out; a refresh that could not reach the
// service is tried again after half a minute.
const refreshAheadMs = 60_000;
const retryMs = 30_000;
const longestTimer = 2 ** 31 - 1;

interface Stored extends AuthSession {
  user: AuthUser | null;
}

const text = (value: unknown): string | null => (typeof value === 'string' && value !== '' ? value : null);

// The expiry a token carries in its payload, else an hour from now.
function expiryOf(accessToken: string, nowMs: number): number {
  try {
    const payload = accessToken.split('.')[1] ?? '';
    const json = atob(payload.replace(/-/g, '+').replace(/_/g, '/'));
    const exp = (JSON.parse(json) as { exp?: unknown }).exp;
    if (typeof exp === 'number' && Number.isFinite(exp)) return exp;
  } catch {
    // Not a token this client can read: take the service's usual lifetime.
  }
  return Math.floor(nowMs / 1000) + 3600;
}

function userOf(body: unknown): AuthUser | null {
  if (body === null || typeof body !== 'object') return null;
  const record = body as Record<string, unknown>;
  const metadata = record.user_metadata;
  return {
    email: text(record.email),
    metadata: metadata !== null && typeof metadata === 'object' ? (metadata as Record<string, unknown>) : {},
  };
}

function errorText(body: unknown, status: number): string {
  if (body !== null && typeof body === 'object') {
    const record = body as Record<string, unknown>;
    const said = text(record.msg) ?? text(record.error_description) ?? text(record.message) ?? text(record.error);
    if (said) return said;
  }
  return `The sign-in service answered ${status}.`;
}

const unreachable = 'Could not reach the sign-in service.';

// The tokens in the part of an address after "#", when both are there.
export function tokensInFragment(address: string): AuthTokens | null {
  const hash = address.indexOf('#');
  if (hash < 0) return null;
  const params = new URLSearchParams(address.slice(hash + 1));
  const accessToken = params.get('access_token');
  const refreshToken = params.get('refresh_token');
  return accessToken && refreshToken ? { accessToken, refreshToken } : null;
}

export function createHostedAuth(options: HostedAuthOptions): AuthClient | null {
  const { url, publishableKey } = options.settings;
  if (url === '' || publishableKey === '') return null;
  const request = options.fetch ?? ((input, init) => fetch(input, init));
  const storage = options.storage === undefined ? safeLocalStorage() : options.storage;
  const keeper = options.keeper ?? null;
  const now = options.now ?? Date.now;
  const listeners = new Set<(session: AuthSession | null) => void>();
  // With a keeper the session arrives when it answers (`restored`).
  let current: Stored | null = keeper ? null : load();
  let timer: ReturnType<typeof setTimeout> | undefined;

  function load(): Stored | null {
    try {
      const raw = storage?.getItem(sessionStorageKey);
      const parsed = raw ? (JSON.parse(raw) as Partial<Stored>) : null;
      if (parsed && text(parsed.accessToken) && text(parsed.refreshToken) && typeof parsed.expiresAt === 'number') {
        return { ...(parsed as Stored), user: parsed.user ?? null };
      }
    } catch {
      // An unreadable store is an empty one.
    }
    return null;
  }

  function forgetStored() {
    try {
      storage?.removeItem(sessionStorageKey);
    } catch {
      // Nothing was readable there either.
    }
  }

  function keep(next: Stored | null) {
    current = next;
    if (keeper) {
      void keeper
        .save(next ? { accessToken: next.accessToken, refreshToken: next.refreshToken } : null)
        .catch(() => undefined);
    } else {
      try {
        if (next) storage?.setItem(sessionStorageKey, JSON.stringify(next));
        else storage?.removeItem(sessionStorageKey);
      } catch {
        // The session then lasts as long as the page.
      }
    }
    announce();
  }

  function announce() {
    schedule();
    const shown = visible();
    for (const listener of listeners) listener(shown);
  }

  const fromTokens = (tokens: AuthTokens): Stored => ({
    ...tokens,
    expiresAt: tokens.accessToken === '' ? 0 : expiryOf(tokens.accessToken, now()),
    user: null,
  });

  // The keeper's session; a session an earlier version left in the page's storage
  // moves to the keeper (unless it already holds one) and leaves the storage.
  async function restore(): Promise<void> {
    if (!keeper) return;
    const earlier = load();
    let kept: AuthTokens | null = null;
    try {
      kept = await keeper.load();
    } catch {
      kept = null;
    }
    if (kept && text(kept.refreshToken)) {
      current = fromTokens(kept);
      forgetStored();
      announce();
    } else if (earlier) {
      keep(earlier);
      forgetStored();
    }
  }

  const visible = (): AuthSession | null =>
    current ? { accessToken: current.accessToken, refreshToken: current.refreshToken, expiresAt: current.expiresAt } : null;

  function schedule() {
    clearTimeout(timer);
    if (!current) return;
    const wait = Math.min(longestTimer, Math.max(0, current.expiresAt * 1000 - now() - refreshAheadMs));
    timer = setTimeout(() => void refresh(), wait);
  }

  async function call(path: string, init: RequestInit): Promise<{ ok: boolean; status: number; body: unknown }> {
    const response = await request(`${url}${path}`, {
      ...init,
      headers: { apikey: publishableKey, 'content-type': 'application/json', ...(init.headers ?? {}) },
    });
    let body: unknown = null;
    try {
      body = await response.json();
    } catch {
      // An empty or non-JSON body.
    }
    return { ok: response.ok, status: response.status, body };
  }

  // A new session from a refresh token; null with the reason when refused.
  async function exchange(refreshToken: string): Promise<Stored | string> {
    try {
      const answer = await call('/auth/v1/token?grant_type=refresh_token', {
        method: 'POST',
        body: JSON.stringify({ refresh_token: refreshToken }),
      });
      const body = (answer.body ?? {}) as Record<string, unknown>;
      const accessToken = text(body.access_token);
      const nextRefresh = text(body.refresh_token);
      if (!answer.ok || !accessToken || !nextRefresh) return errorText(answer.body, answer.status);
      return {
        accessToken,
        refreshToken: nextRefresh,
        expiresAt: typeof body.expires_at === 'number' ? body.expires_at : expiryOf(accessToken, now()),
        user: userOf(body.user),
      };
    } catch {
      return unreachable;
    }
  }

  // Another window of the application may have renewed the session already: its
  // refresh token replaced this one, which the service no longer takes.
  async function renewedElsewhere(): Promise<boolean> {
    if (!keeper || !current) return false;
    let kept: AuthTokens | null = null;
    try {
      kept = await keeper.load();
    } catch {
      return false;
    }
    if (!kept || !text(kept.refreshToken) || kept.refreshToken === current.refreshToken) return false;
    current = fromTokens(kept);
    if (current.expiresAt * 1000 - refreshAheadMs <= now()) return false;
    announce();
    return true;
  }

  async function refresh(): Promise<void> {
    if (!current) return;
    if (await renewedElsewhere()) return;
    const next = await exchange(current.refreshToken);
    if (typeof next !== 'string') keep(next);
    else if (next === unreachable) timer = setTimeout(() => void refresh(), retryMs);
    else keep(null);
  }

  async function fetchUser(accessToken: string): Promise<AuthUser | string> {
    try {
      const answer = await call('/auth/v1/user', { headers: { authorization: `Bearer ${accessToken}` } });
      return answer.ok ? (userOf(answer.body) ?? errorText(answer.body, answer.status)) : errorText(answer.body, answer.status);
    } catch {
      return unreachable;
    }
  }

  async function setSession(tokens: AuthTokens): Promise<string | null> {
    const expiresAt = expiryOf(tokens.accessToken, now());
    if (expiresAt * 1000 > now()) {
      const user = await fetchUser(tokens.accessToken);
      if (typeof user !== 'string') {
        keep({ ...tokens, expiresAt, user });
        return null;
      }
      if (user === unreachable) return user;
    }
    // An access token that has run out (or was refused) is renewed from its partner.
    const renewed = await exchange(tokens.refreshToken);
    if (typeof renewed === 'string') return renewed;
    keep(renewed);
    return null;
  }

  // A session handed back in the page address is taken up once, and the tokens are
  // removed from the address so that they are not left in the history.
  const address = options.address ?? safeAddress();
  const handedBack = tokensInFragment(address);
  const ready: Promise<unknown> = restore().then(() =>
    handedBack
      ? setSession(handedBack).finally(() => options.replaceAddress?.(address.slice(0, address.indexOf('#'))))
      : undefined,
  );
  schedule();

  return {
    async session() {
      await ready;
      if (current && current.expiresAt * 1000 <= now()) await refresh();
      return visible();
    },
    setSession,
    async user() {
      await ready;
      if (!current) return null;
      if (current.user) return current.user;
      const user = await fetchUser(current.accessToken);
      if (typeof user === 'string') return null;
      current = { ...current, user };
      return user;
    },
    onChange(callback) {
      listeners.add(callback);
      return () => listeners.delete(callback);
    },
    async signInWithProvider(provider: OAuthProvider, returnTo: string) {
      const target = `${url}/auth/v1/authorize?provider=${encodeURIComponent(provider)}&redirect_to=${encodeURIComponent(returnTo)}`;
      try {
        (options.navigate ?? ((to: string) => window.location.assign(to)))(target);
        return null;
      } catch {
        return unreachable;
      }
    },
    async sendEmailLink(email: string, returnTo: string) {
      try {
        const answer = await call(`/auth/v1/otp?redirect_to=${encodeURIComponent(returnTo)}`, {
          method: 'POST',
          body: JSON.stringify({ email, create_user: true }),
        });
        return answer.ok ? null : errorText(answer.body, answer.status);
      } catch {
        return unreachable;
      }
    },
  };
}

function safeLocalStorage(): StorageLike | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

function safeAddress(): string {
  try {
    return globalThis.location?.href ?? '';
  } catch {
    return '';
  }
}
