// Holding a page's event subscriptions. The removal function of a subscription
// arrives asynchronously; when the page has already gone by then it is called at
// once, so a reloaded or re-rendered page never listens twice.

import { useEffect } from 'preact/hooks';
import type { DesktopApi } from './desktop_api';
import type { Unlisten } from './shell';

export function holdSubscriptions(pending: Promise<Unlisten>[]): () => void {
  let released = false;
  const held: Unlisten[] = [];
  for (const subscription of pending) {
    subscription.then(
      (unlisten) => (released ? unlisten() : held.push(unlisten)),
      () => {
        // A subscription the shell refused leaves the page without that event.
      },
    );
  }
  return () => {
    released = true;
    for (const unlisten of held.splice(0)) unlisten();
  };
}

// Subscribes while the component is mounted (and the client exists).
export function useSubscriptions(api: DesktopApi | null, subscribe: (api: DesktopApi) => Promise<Unlisten>[]) {
  useEffect(() => (api ? holdSubscriptions(subscribe(api)) : undefined), [api]);
}
