// Signing in without a browser: the desktop's sign-in module against a fake auth
// client (which links it takes, what it hands the application, the name it keeps), and
// the hosted service's client against a fake network and store.

import assert from 'node:assert/strict';
import { afterEach, beforeEach, describe, mock, test } from 'node:test';
import type { DesktopApi } from '../../src/api/desktop_api';
import type { AuthClient, AuthSession, AuthTokens, AuthUser } from '../../src/auth/auth_client';
import { createHostedAuth, sessionStorageKey, tokensInFragment, type SessionKeeper } from '../../src/auth/hosted_auth';
import { createSignIn, desktopKeeper, firstName } from '../../src/auth/sign_in';

// An auth client that accepts the tokens it was given and records what it was asked.
function fakeClient(valid: Record<string, AuthUser>) {
  let session: AuthSession | null = null;
  const asked: string[] = [];
  const client: AuthClient = {
    session: async () => session,
    async setSession(tokens: AuthTokens) {
      asked.push(tokens.accessToken);
      if (!valid[tokens.accessToken]) return 'invalid JWT';
      session = { ...tokens, expiresAt: 4_102_444_800 };
      return null;
    },
    user: async () => (session ? valid[session.accessToken] : null),
    onChange: () => () => undefined,
    signInWithProvider: async () => null,
    sendEmailLink: async () => null,
  };
  return { client, asked };
}

function fakeApi() {
  const handed: string[] = [];
  const api = { setDesktopSession: async (token: string) => void handed.push(token) } as unknown as DesktopApi;
  return { api, handed };
}

const link = (access: string, refresh: string) => `vorn://auth#access_token=${access}&refresh_token=${refresh}`;

let stored: Map<string, string>;
beforeEach(() => {
  // The client's refresh timer runs on a clock the tests move.
  mock.timers.enable({ apis: ['setTimeout'] });
  stored = new Map();
  Object.defineProperty(globalThis, 'localStorage', {
    configurable: true,
    value: { getItem: (k: string) => stored.get(k) ?? null, setItem: (k: string, v: string) => void stored.set(k, v), removeItem: (k: string) => void stored.delete(k) },
  });
});
afterEach(() => {
  mock.timers.reset();
  delete (globalThis as { localStorage?: unknown }).localStorage;
});

describe('the sign-in module', () => {
  const ana: AuthUser = { email: 'ana@example.com', metadata: { full_name: '  Ana   Lima', name: 'x' } };

  test('tries the links in order and signs in with the first that works', async () => {
    const { client, asked } = fakeClient({ good: ana });
    const { api, handed } = fakeApi();
    const signIn = createSignIn(api, client);
    signIn.begin();
    const outcome = await signIn.adoptSession(['vorn://auth#access_token=half', link('refused', 'r1'), link('good', 'r2'), link('later', 'r3')]);
    assert.equal(outcome, 'signed-in');
    assert.deepEqual(asked, ['refused', 'good'], 'a link without both tokens is not tried; none after the first success');
    assert.deepEqual(handed, ['good']);
    await signIn.rememberDisplayName();
    assert.equal(stored.get('vorn.name'), 'Ana');
  });

  test('a link without tokens is taken (the step moves on) but signs nobody in', async () => {
    const { client, asked } = fakeClient({});
    const { api, handed } = fakeApi();
    const signIn = createSignIn(api, client);
    signIn.begin();
    assert.equal(await signIn.adoptSession(['vorn://auth']), 'not-signed-in');
    assert.deepEqual(asked, []);
    assert.deepEqual(handed, []);
    await signIn.rememberDisplayName();
    assert.equal(stored.has('vorn.name'), false);
  });

  test('a link this window did not start a sign-in for is refused, and one sign-in takes one link', async () => {
    const { client, asked } = fakeClient({ good: ana });
    const { api, handed } = fakeApi();
    const signIn = createSignIn(api, client);
    assert.equal(await signIn.adoptSession([link('good', 'r')]), 'refused');
    signIn.begin();
    assert.equal(await signIn.adoptSession([link('good', 'r')]), 'signed-in');
    assert.equal(await signIn.adoptSession([link('good', 'r')]), 'refused', 'the next link needs a new sign-in');
    assert.deepEqual(asked, ['good']);
    assert.deepEqual(handed, ['good']);
  });

  test('without an auth client nothing is signed in and nothing is handed over', async () => {
    const { api, handed } = fakeApi();
    const signIn = createSignIn(api, null);
    signIn.begin();
    assert.equal(await signIn.adoptSession([link('good', 'r')]), 'not-signed-in');
    await signIn.shareSessionWithDesktop();
    assert.equal(await signIn.getAccessToken(), null);
    assert.deepEqual(handed, []);
  });

  test('the first name comes from the first non-blank of full_name, name, preferred_username', () => {
    assert.equal(firstName({ full_name: ' Ana Lima ', name: 'B' }), 'Ana');
    assert.equal(firstName({ full_name: '  ', name: 'Bea\tCosta' }), 'Bea');
    assert.equal(firstName({ full_name: 3, preferred_username: 'cleo' }), 'cleo');
    assert.equal(firstName({}), null);
  });
});

// A network that answers like the hosted service.
function fakeService() {
  const requests: { url: string; method: string; headers: Record<string, string>; body: unknown }[] = [];
  const users: Record<string, object> = {};
  const refreshes: Record<string, { access_token: string; refresh_token: string; expires_at: number }> = {};
  let reachable = true;
  const answer = (async (input: string, init: RequestInit = {}) => {
    const headers = init.headers as Record<string, string>;
    requests.push({ url: input, method: init.method ?? 'GET', headers, body: init.body ? JSON.parse(String(init.body)) : null });
    if (!reachable) throw new TypeError('Failed to fetch');
    const url = new URL(input);
    const reply = (status: number, body: unknown) => new Response(JSON.stringify(body), { status });
    if (url.pathname === '/auth/v1/user') {
      const user = users[(headers.authorization ?? '').replace('Bearer ', '')];
      return user ? reply(200, user) : reply(401, { msg: 'invalid JWT' });
    }
    if (url.pathname === '/auth/v1/token') {
      const next = refreshes[(JSON.parse(String(init.body)) as { refresh_token: string }).refresh_token];
      return next ? reply(200, next) : reply(400, { error_description: 'Invalid Refresh Token' });
    }
    if (url.pathname === '/auth/v1/otp') return reply(200, {});
    return reply(404, {});
  }) as unknown as typeof globalThis.fetch;
  return { fetch: answer, requests, users, refreshes, setReachable: (on: boolean) => (reachable = on) };
}

const jwt = (exp: number) => `${Buffer.from('{}').toString('base64url')}.${Buffer.from(JSON.stringify({ exp })).toString('base64url')}.s`;
const settings = { url: 'https://backend.example/', publishableKey: 'sb_publishable_test' };

describe('the hosted auth client', () => {
  const clock = { now: Date.UTC(2025, 5, 11) };
  const storage = () => ({
    getItem: (k: string) => stored.get(k) ?? null,
    setItem: (k: string, v: string) => void stored.set(k, v),
    removeItem: (k: string) => void stored.delete(k),
  });
  const make = (service: ReturnType<typeof fakeService>, extra = {}) =>
    createHostedAuth({ settings: { ...settings, url: 'https://backend.example' }, fetch: service.fetch, storage: storage(), address: 'https://vorn.example/desktop-signin', now: () => clock.now, ...extra });

  test('none without a base address or a publishable key', () => {
    assert.equal(createHostedAuth({ settings: { url: '', publishableKey: 'k' } }), null);
    assert.equal(createHostedAuth({ settings: { url: 'https://b', publishableKey: '' } }), null);
  });

  test('a session is checked with the service, kept in the store, and read back by a new client', async () => {
    const service = fakeService();
    const access = jwt(clock.now / 1000 + 3600);
    service.users[access] = { email: 'ana@example.com', user_metadata: { full_name: 'Ana Lima' } };
    const client = make(service)!;
    const seen: (AuthSession | null)[] = [];
    client.onChange((s) => seen.push(s));
    assert.equal(await client.setSession({ accessToken: access, refreshToken: 'r' }), null);
    assert.equal(service.requests[0].url, 'https://backend.example/auth/v1/user');
    assert.equal(service.requests[0].headers.apikey, 'sb_publishable_test');
    assert.equal(service.requests[0].headers.authorization, `Bearer ${access}`);
    assert.equal(seen.length, 1);
    assert.equal(seen[0]?.accessToken, access);
    assert.ok(stored.has(sessionStorageKey));
    const again = make(service)!;
    assert.equal((await again.session())?.accessToken, access);
    assert.deepEqual((await again.user())?.metadata, { full_name: 'Ana Lima' });
    assert.equal(await client.setSession({ accessToken: 'nonsense', refreshToken: 'nope' }), 'Invalid Refresh Token');
  });

  test('an access token that ran out is renewed from its refresh token', async () => {
    const service = fakeService();
    const fresh = jwt(clock.now / 1000 + 3600);
    service.refreshes['r-old'] = { access_token: fresh, refresh_token: 'r-new', expires_at: clock.now / 1000 + 3600 };
    const client = make(service)!;
    assert.equal(await client.setSession({ accessToken: jwt(clock.now / 1000 - 10), refreshToken: 'r-old' }), null);
    assert.deepEqual(service.requests.map((r) => new URL(r.url).pathname), ['/auth/v1/token']);
    assert.deepEqual(service.requests[0].body, { refresh_token: 'r-old' });
    assert.equal((await client.session())?.refreshToken, 'r-new');

    // A minute before the new one runs out, it is renewed again.
    service.refreshes['r-new'] = { access_token: fresh, refresh_token: 'r-newer', expires_at: clock.now / 1000 + 7200 };
    mock.timers.tick(3_540_000 - 1);
    assert.equal(service.requests.length, 1);
    mock.timers.tick(1);
    await new Promise((resolve) => setImmediate(resolve));
    await new Promise((resolve) => setImmediate(resolve));
    assert.equal(service.requests.length, 2);
    assert.deepEqual(service.requests[1].body, { refresh_token: 'r-new' });
  });

  test('an unreachable service says so and keeps nothing', async () => {
    const service = fakeService();
    service.setReachable(false);
    const client = make(service)!;
    assert.equal(await client.setSession({ accessToken: jwt(clock.now / 1000 + 60), refreshToken: 'r' }), 'Could not reach the sign-in service.');
    assert.equal(await client.session(), null);
    assert.equal(await client.sendEmailLink('a@b.c', 'https://x'), 'Could not reach the sign-in service.');
  });

  test('a session handed back in the address is taken, and the tokens leave the address', async () => {
    const service = fakeService();
    const access = jwt(clock.now / 1000 + 3600);
    service.users[access] = { user_metadata: {} };
    const cleaned: string[] = [];
    const client = make(service, {
      address: `https://vorn.example/desktop-signin#access_token=${access}&refresh_token=r&expires_in=3600`,
      replaceAddress: (url: string) => cleaned.push(url),
    })!;
    assert.equal((await client.session())?.accessToken, access);
    assert.deepEqual(cleaned, ['https://vorn.example/desktop-signin']);
  });

  test('providers leave for the service, and the mailed link comes back to the page', async () => {
    const service = fakeService();
    const went: string[] = [];
    const client = make(service, { navigate: (url: string) => went.push(url) })!;
    assert.equal(await client.signInWithProvider('github', 'https://vorn.example/desktop-signin'), null);
    assert.deepEqual(went, ['https://backend.example/auth/v1/authorize?provider=github&redirect_to=https%3A%2F%2Fvorn.example%2Fdesktop-signin']);
    assert.equal(await client.sendEmailLink('ana@example.com', 'https://vorn.example/desktop-signin'), null);
    const mail = service.requests.at(-1)!;
    assert.equal(mail.url, 'https://backend.example/auth/v1/otp?redirect_to=https%3A%2F%2Fvorn.example%2Fdesktop-signin');
    assert.deepEqual(mail.body, { email: 'ana@example.com', create_user: true });
  });

  // The application's secret store, as the pages reach it through their commands.
  function fakeKeeper(initial: AuthTokens | null = null) {
    const box = { kept: initial, saves: [] as (AuthTokens | null)[] };
    const keeper: SessionKeeper = {
      load: async () => box.kept,
      save: async (tokens) => {
        box.saves.push(tokens);
        box.kept = tokens;
      },
    };
    return { keeper, box };
  }
  const everythingStored = () => [...stored.values()].join('\n');

  test('inside the application the tokens go to the keeper, and nothing of them to the page storage', async () => {
    const service = fakeService();
    const access = jwt(clock.now / 1000 + 3600);
    service.users[access] = { email: 'ana@example.com', user_metadata: { full_name: 'Ana Lima' } };
    const { keeper, box } = fakeKeeper();
    const client = make(service, { keeper })!;
    assert.equal(await client.setSession({ accessToken: access, refreshToken: 'r-secret' }), null);
    assert.deepEqual(box.saves, [{ accessToken: access, refreshToken: 'r-secret' }]);
    assert.equal(stored.has(sessionStorageKey), false);
    assert.equal(everythingStored().includes('r-secret'), false);
    assert.equal(everythingStored().includes(access), false);
    // The next window (or the next start) reads the session back from the keeper.
    const again = make(service, { keeper })!;
    assert.deepEqual(await again.session(), { accessToken: access, refreshToken: 'r-secret', expiresAt: clock.now / 1000 + 3600 });
    assert.deepEqual((await again.user())?.metadata, { full_name: 'Ana Lima' });
  });

  test('a session an earlier version left in the page storage moves to the keeper and leaves the storage', async () => {
    const service = fakeService();
    const access = jwt(clock.now / 1000 + 3600);
    stored.set(sessionStorageKey, JSON.stringify({ accessToken: access, refreshToken: 'r-old', expiresAt: clock.now / 1000 + 3600, user: null }));
    const { keeper, box } = fakeKeeper();
    const client = make(service, { keeper })!;
    assert.equal((await client.session())?.refreshToken, 'r-old');
    assert.deepEqual(box.kept, { accessToken: access, refreshToken: 'r-old' });
    assert.equal(stored.has(sessionStorageKey), false);

    // When the keeper already holds a session, that one wins; the old copy still goes.
    stored.set(sessionStorageKey, JSON.stringify({ accessToken: access, refreshToken: 'r-older', expiresAt: clock.now / 1000 + 3600, user: null }));
    const next = make(service, { keeper })!;
    assert.equal((await next.session())?.refreshToken, 'r-old');
    assert.equal(stored.has(sessionStorageKey), false);
  });

  test('a kept session without an access token is renewed at once; a refused renewal forgets it', async () => {
    const service = fakeService();
    const fresh = jwt(clock.now / 1000 + 3600);
    service.refreshes['r-1'] = { access_token: fresh, refresh_token: 'r-2', expires_at: clock.now / 1000 + 3600 };
    const { keeper, box } = fakeKeeper({ accessToken: '', refreshToken: 'r-1' });
    const client = make(service, { keeper })!;
    assert.equal((await client.session())?.accessToken, fresh);
    assert.deepEqual(box.kept, { accessToken: fresh, refreshToken: 'r-2' });

    const { keeper: revoked, box: gone } = fakeKeeper({ accessToken: '', refreshToken: 'r-revoked' });
    const signedOut = make(service, { keeper: revoked })!;
    assert.equal(await signedOut.session(), null);
    assert.deepEqual(gone.saves, [null]);
  });

  test('a window whose refresh token another window already replaced takes the new one', async () => {
    const service = fakeService();
    const soon = jwt(clock.now / 1000 + 120);
    const later = jwt(clock.now / 1000 + 3600);
    const { keeper, box } = fakeKeeper({ accessToken: soon, refreshToken: 'r-1' });
    const client = make(service, { keeper })!;
    assert.equal((await client.session())?.refreshToken, 'r-1');
    // Meanwhile another window renewed it: r-1 is spent.
    box.kept = { accessToken: later, refreshToken: 'r-2' };
    mock.timers.tick(60_000);
    for (let i = 0; i < 4; i++) await new Promise((resolve) => setImmediate(resolve));
    assert.deepEqual(service.requests, [], 'no renewal with the spent token');
    assert.deepEqual(await client.session(), { accessToken: later, refreshToken: 'r-2', expiresAt: clock.now / 1000 + 3600 });
  });

  test('the keeper of the application stores through its commands', async () => {
    const sent: unknown[][] = [];
    let answer: unknown = { accessToken: 'a', refreshToken: 'r' };
    const api = {
      desktopSession: async () => answer,
      setDesktopSession: async (...args: unknown[]) => void sent.push(args),
    } as unknown as DesktopApi;
    const keeper = desktopKeeper(api)!;
    assert.deepEqual(await keeper.load(), { accessToken: 'a', refreshToken: 'r' });
    for (answer of [null, 'text', { accessToken: 'a' }, { accessToken: 'a', refreshToken: '' }, { accessToken: 1, refreshToken: 'r' }]) {
      assert.equal(await keeper.load(), null, JSON.stringify(answer));
    }
    await keeper.save({ accessToken: 'a2', refreshToken: 'r2' });
    await keeper.save(null);
    assert.deepEqual(sent, [['a2', 'r2'], ['', '']]);
    assert.equal(desktopKeeper(null), null);
  });

  test('the tokens of a link', () => {
    assert.deepEqual(tokensInFragment('vorn://auth#access_token=a%2Bb&refresh_token=c'), { accessToken: 'a+b', refreshToken: 'c' });
    assert.equal(tokensInFragment('vorn://auth?access_token=a&refresh_token=c'), null);
    assert.equal(tokensInFragment('vorn://auth#access_token=a'), null);
    assert.equal(tokensInFragment('vorn://auth#access_token=&refresh_token=c'), null);
  });
});
