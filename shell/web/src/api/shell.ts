// The object the desktop application injects into every page of its own windows
// (and never into a remote page). Its contract is written down in shell/web/README.md
// because the C++ shell implements the other half of it.

export type Unlisten = () => void;

export interface ShellGlobal {
  // Runs the named command with its argument object (omitted for commands that take
  // none). Resolves with the command's JSON answer; rejects with the bare error text.
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  // Calls `handler` with each payload of the named event (null when it has none).
  listen(event: string, handler: (payload: unknown) => void): Promise<Unlisten>;
}

export const shellGlobalName = 'vorn';

// The shell's global when it offers both functions, else null.
export function findShell(scope: unknown = globalThis): ShellGlobal | null {
  try {
    const candidate = (scope as Record<string, unknown> | null)?.[shellGlobalName] as
      | Partial<ShellGlobal>
      | null
      | undefined;
    if (candidate && typeof candidate.invoke === 'function' && typeof candidate.listen === 'function') {
      return candidate as ShellGlobal;
    }
  } catch {
    // A page outside the application may have anything under that name.
  }
  return null;
}
