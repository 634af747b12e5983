// What the pages need of the hosted sign-in service. The desktop pages and the
// browser's sign-in page reach it only through this interface; without a backend in
// the build there is no client at all (`null`), and every sign-in function does nothing.

export interface AuthTokens {
  accessToken: string;
  refreshToken: string;
}

export interface AuthSession extends AuthTokens {
  // Unix seconds.
  expiresAt: number;
}

// The service's account record: what the person chose to be called lives in `metadata`.
export interface AuthUser {
  email: string | null;
  metadata: Record<string, unknown>;
}

// Each call that can fail answers its error text (null when it worked): the pages
// show these texts as they come.
export interface AuthClient {
  session(): Promise<AuthSession | null>;
  setSession(tokens: AuthTokens): Promise<string | null>;
  user(): Promise<AuthUser | null>;
  // Called with the session after each change of it (null once signed out). Returns
  // the function that stops it.
  onChange(callback: (session: AuthSession | null) => void): () => void;
  // Leaves the page for the provider's sign-in, which comes back to `returnTo`.
  signInWithProvider(provider: OAuthProvider, returnTo: string): Promise<string | null>;
  // Mails a one-time link that comes back to `returnTo`.
  sendEmailLink(email: string, returnTo: string): Promise<string | null>;
}

export type OAuthProvider = 'google' | 'apple' | 'github';
