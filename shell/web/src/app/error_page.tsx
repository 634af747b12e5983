// Any error thrown while a page renders replaces the whole window with this page,
// which shows what broke so the person can copy it. Nothing else runs until reload.

import { Component, options, type ComponentChildren, type VNode } from 'preact';
import { useEffect } from 'preact/hooks';
import { createDesktopApi } from '../api/desktop_api';

interface ErrorInfo {
  componentStack?: string;
}

// Preact passes no component stack to an error boundary outside its debug build, so
// the stack is taken from the failing node on its way to the boundary. `__e` (the
// error hook) and `__` (a node's parent) are Preact's stable internal names.
type InternalNode = VNode & { __?: InternalNode | null };
type ErrorHook = (error: unknown, vnode: InternalNode, oldVNode: unknown, info?: ErrorInfo) => void;
const internalOptions = options as unknown as { __e?: ErrorHook };
const catchError = internalOptions.__e;
if (typeof catchError === 'function') {
  internalOptions.__e = (error, vnode, oldVNode, info) => {
    const errorInfo: ErrorInfo = info ?? {};
    if (!errorInfo.componentStack) errorInfo.componentStack = componentStack(vnode);
    catchError(error, vnode, oldVNode, errorInfo);
  };
}

function componentStack(vnode: InternalNode | null | undefined): string {
  const lines: string[] = [];
  for (let node = vnode; node; node = node.__) {
    if (typeof node.type === 'function') {
      const type = node.type as { displayName?: string; name?: string };
      lines.push(`  in ${type.displayName || type.name || 'Anonymous'}`);
    }
  }
  return lines.join('\n');
}

export function errorReport(error: unknown, stack?: string): string {
  const failure = error instanceof Error ? error : null;
  const name = failure?.name ?? 'Error';
  const message = failure ? failure.message : String(error);
  let report = `${name}: ${message}`;
  if (failure?.stack) report += `\n\n${failure.stack}`;
  if (stack) report += `\n\nComponent stack:\n${stack}`;
  return report;
}

export function ErrorPage({ report }: { report: string }) {
  // In the pill's window this page covers the picker: Escape still closes it, as it
  // closes the picker, rather than leaving the error over whatever the person was in.
  useEffect(() => {
    if (document.documentElement.dataset.route !== 'pill') return undefined;
    const api = createDesktopApi();
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') void api?.hidePill().catch(() => undefined);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);
  return (
    <div class="vorn-error" role="alert">
      <h1>Vorn hit an error</h1>
      <p class="vorn-error-note">This is the actual message. Copy it, it says what broke.</p>
      <pre>{report}</pre>
      <button type="button" onClick={() => window.location.reload()}>
        Reload
      </button>
    </div>
  );
}

interface GuardState {
  report: string | null;
}

export class ErrorGuard extends Component<{ children: ComponentChildren }, GuardState> {
  state: GuardState = { report: null };

  componentDidCatch(error: unknown, info: ErrorInfo) {
    console.error('Vorn crashed:', error, info.componentStack ?? '');
    this.setState({ report: errorReport(error, info.componentStack) });
  }

  render() {
    return this.state.report !== null ? <ErrorPage report={this.state.report} /> : this.props.children;
  }
}
