// The hosted backend this build talks to: its base address and publishable key are
// values of the build (VORN_BACKEND_URL and VORN_PUBLISHABLE_KEY when the front end is
// built), empty by default, which switches sign-in off.

declare const __VORN_BACKEND_URL__: string | undefined;
declare const __VORN_PUBLISHABLE_KEY__: string | undefined;

export interface BackendSettings {
  url: string;
  publishableKey: string;
}

export const backendSettings: BackendSettings = {
  url: (typeof __VORN_BACKEND_URL__ === 'string' ? __VORN_BACKEND_URL__ : '').replace(/\/+$/, ''),
  publishableKey: typeof __VORN_PUBLISHABLE_KEY__ === 'string' ? __VORN_PUBLISHABLE_KEY__ : '',
};
