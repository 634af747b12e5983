// A stand-in for the hosted sign-in service, answering on the pages' own origin (the
// build under out/dist-backend is made with that origin as its backend). It knows the
// sessions it handed out, checks bearer tokens, refreshes, mails links and sends the
// browser back from a provider with a session in the address.

import type { BrowserContext } from 'playwright-core';
import { origin } from './origin';

export interface FakeBackend {
  // Access tokens the service accepts, with the account's metadata.
  accounts: Record<string, { refresh: string; metadata: Record<string, unknown> }>;
  // What the service was asked, in order ("GET /auth/v1/user Bearer T", ...).
  calls: string[];
  // An error text the mail endpoint answers with, if any.
  mailFails?: string;
}

// A token shaped like the service's: its payload carries an expiry far ahead.
export function token(name: string): string {
  const encode = (value: object) => Buffer.from(JSON.stringify(value)).toString('base64url');
  return `${encode({ alg: 'HS256' })}.${encode({ sub: name, exp: 4_102_444_800 })}.sig-${name}`;
}

export async function serveFakeBackend(context: BrowserContext, backend: FakeBackend): Promise<void> {
  await context.route(`${origin}/auth/v1/**`, async (route) => {
    const request = route.request();
    const url = new URL(request.url());
    const bearer = (request.headers()['authorization'] ?? '').replace(/^Bearer /, '');
    const json = (status: number, body: unknown) =>
      route.fulfill({ status, contentType: 'application/json', body: JSON.stringify(body) });
    backend.calls.push(`${request.method()} ${url.pathname}${bearer ? ` Bearer ${bearer}` : ''}`);
    // The provider's door is a page the browser opens, without the key.
    const open = url.pathname === '/auth/v1/authorize';
    if (!open && request.headers()['apikey'] !== 'sb_publishable_fixture_key_for_tests_only') {
      return json(401, { message: 'No API key found in request' });
    }
    if (url.pathname === '/auth/v1/user') {
      const account = backend.accounts[bearer];
      return account
        ? json(200, { id: bearer, email: 'ana@example.com', user_metadata: account.metadata })
        : json(401, { msg: 'invalid JWT: unable to parse or verify signature' });
    }
    if (url.pathname === '/auth/v1/token') {
      const { refresh_token: refresh } = request.postDataJSON() as { refresh_token: string };
      const found = Object.entries(backend.accounts).find(([, account]) => account.refresh === refresh);
      return found
        ? json(200, { access_token: found[0], refresh_token: refresh, expires_at: 4_102_444_800, user: { user_metadata: found[1].metadata } })
        : json(400, { error_description: 'Invalid Refresh Token: Refresh Token Not Found' });
    }
    if (url.pathname === '/auth/v1/otp') {
      return backend.mailFails ? json(429, { msg: backend.mailFails }) : json(200, {});
    }
    if (url.pathname === '/auth/v1/authorize') {
      // The provider said yes: back to the page with the first account's session.
      const [access, account] = Object.entries(backend.accounts)[0];
      const back = `${url.searchParams.get('redirect_to')}#access_token=${access}&refresh_token=${account.refresh}&expires_in=3600&token_type=bearer`;
      return route.fulfill({ status: 302, headers: { location: back } });
    }
    return json(404, { msg: 'not found' });
  });
}
