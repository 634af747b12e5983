// Which page each desktop window shows. Every page but the intro is a module of its
// own, fetched the first time its route is shown, so a window carries only its page.

import type { ComponentType } from 'preact';
import { useState } from 'preact/hooks';
import { Intro } from '../pages/intro/Intro';

type PageModule = { default: ComponentType };

// While a page loads: nothing, an empty block, or an empty block in the page colour.
type Placeholder = 'none' | 'blank' | 'paper';

type Route = { page: ComponentType } | { load: () => Promise<PageModule>; placeholder: Placeholder };

export const routes: Readonly<Record<string, Route>> = {
  '/home': { load: () => import('../pages/home/Home'), placeholder: 'paper' },
  '/pill': { load: () => import('../pages/pill/Pill'), placeholder: 'none' },
  '/welcome': { load: () => import('../pages/onboarding/Onboarding'), placeholder: 'paper' },
  '/intro': { page: Intro },
  '/backdrop': { load: () => import('../pages/backdrop/Backdrop'), placeholder: 'blank' },
  '/desktop-signin': { load: () => import('../pages/signin/DesktopSignIn'), placeholder: 'paper' },
};

export function routePath(pathname: string): string {
  return pathname.length > 1 ? pathname.replace(/\/+$/, '') : pathname;
}

// Each module is fetched once per window and kept. The fetch starts while the page
// is first drawn, not after it.
const pages = new Map<string, { Page?: ComponentType; failure?: { error: unknown }; fetching?: Promise<void> }>();

function fetchPage(path: string, load: () => Promise<PageModule>) {
  let entry = pages.get(path);
  if (!entry) {
    entry = {};
    const kept = entry;
    kept.fetching = load().then(
      (module) => void (kept.Page = module.default),
      (error: unknown) => void (kept.failure = { error }),
    );
    pages.set(path, kept);
  }
  return entry;
}

function LazyPage({ path, route }: { path: string; route: Extract<Route, { load: unknown }> }) {
  const [, redraw] = useState(0);
  const entry = fetchPage(path, route.load);
  // A page that cannot be fetched is shown on the error page like any other failure.
  if (entry.failure) throw entry.failure.error;
  if (entry.Page) return <entry.Page />;
  void entry.fetching?.then(() => redraw((n) => n + 1));
  if (route.placeholder === 'none') return null;
  return <div class={route.placeholder === 'paper' ? 'vorn-placeholder vorn-paper' : 'vorn-placeholder'} />;
}

export function Router({ pathname }: { pathname: string }) {
  const path = routePath(pathname);
  const route = Object.hasOwn(routes, path) ? routes[path] : undefined;
  // Any other path belongs to the public web site, which these windows never show.
  if (!route) return null;
  if ('page' in route) return <route.page />;
  return <LazyPage path={path} route={route} />;
}
