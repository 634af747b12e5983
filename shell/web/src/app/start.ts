// What the entry module sets up before the first page renders.

// Some web views offer no random UUIDs (outside a secure context); pages rely on them.
export function installRandomUuid(scope: { crypto?: Crypto } = globalThis): void {
  if (!scope.crypto) {
    try {
      Object.defineProperty(scope, 'crypto', { value: {}, configurable: true });
    } catch {
      return;
    }
  }
  const crypto = scope.crypto as Crypto;
  if (typeof crypto.randomUUID === 'function') return;
  const fill = (): `${string}-${string}-${string}-${string}-${string}` =>
    'xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx'.replace(/[xy]/g, (c) => {
      const r = Math.floor(Math.random() * 16);
      return (c === 'x' ? r : (r & 0x3) | 0x8).toString(16);
    }) as `${string}-${string}-${string}-${string}-${string}`;
  try {
    Object.defineProperty(crypto, 'randomUUID', { value: fill, configurable: true, writable: true });
  } catch {
    // A frozen crypto object: nothing more can be done.
  }
}

// A rejection nobody handled (a command a page left unhandled) is only logged.
export function logUnhandledRejections(target: Pick<Window, 'addEventListener'> = window): void {
  target.addEventListener('unhandledrejection', (event: PromiseRejectionEvent) => {
    console.error('Unhandled rejection:', event.reason);
  });
}
