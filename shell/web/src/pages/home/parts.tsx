// Pieces every Home tab uses: the pane heading, a button that says "Copied" for a
// moment, the "Send to…" chooser, and a tab's timers.

import type { ComponentChildren } from 'preact';
import { useEffect, useId, useLayoutEffect, useRef, useState } from 'preact/hooks';
import type { AssistantOption } from '../../api/records';
import { isTabKey } from '../../shared/tab_key';
import { homeTimings } from './home_logic';

export function PaneHeading({ eyebrow, title, lead }: { eyebrow?: string | null; title: string; lead?: ComponentChildren }) {
  return (
    <header class="pane-heading">
      {eyebrow && <p class="pane-eyebrow">{eyebrow}</p>}
      <h1 class="pane-title">{title}</h1>
      {lead && <p class="pane-lead">{lead}</p>}
    </header>
  );
}

export function Section({ title, note, children, class: extra }: { title: string; note?: string; children: ComponentChildren; class?: string }) {
  return (
    <section class={`pane-section${extra ? ` ${extra}` : ''}`} aria-label={title}>
      <h2 class="pane-section-title">
        {title}
        {note && <span class="pane-section-note">{note}</span>}
      </h2>
      {children}
    </section>
  );
}

// A feature's row: its title, what it does (in its current state) and its control.
export function SettingRow({ title, text, control, class: extra, as: Tag = 'div' }: { title: string; text: ComponentChildren; control: ComponentChildren; class?: string; as?: 'div' | 'li' }) {
  return (
    <Tag class={`setting-row${extra ? ` ${extra}` : ''}`}>
      <div>
        <h3>{title}</h3>
        <p>{text}</p>
      </div>
      <div class="setting-control">{control}</div>
    </Tag>
  );
}

// A setting that could not be read (its answer refused, or the index it is kept
// in unreadable): said as not known, with no switch showing a state nobody chose.
export const settingNotKnown = 'Not known: Vorn could not read this setting.';
export function NotKnown() {
  return <span class="setting-not-known">not known</span>;
}

// Timers that die with the component.
export function useTimers() {
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());
  useEffect(() => () => timers.current.forEach(clearTimeout), []);
  return (ms: number, run: () => void) => {
    const timer = setTimeout(() => {
      timers.current.delete(timer);
      run();
    }, ms);
    timers.current.add(timer);
  };
}

export async function copyText(text: string): Promise<void> {
  try {
    await navigator.clipboard.writeText(text);
  } catch {
    // Clipboard failures are not reported.
  }
}

// "Copy", then "Copied" for 1600 ms once the text is on the clipboard. `text` gives
// the text to copy (null: nothing to copy, nothing shown).
export function CopyButton({ text, label = 'Copy', class: extra, name }: { text: () => Promise<string | null> | string | null; label?: string; class?: string; name?: string }) {
  const [copied, setCopied] = useState(false);
  const later = useTimers();
  const copy = async () => {
    let value: string | null = null;
    try {
      value = await text();
    } catch {
      value = null;
    }
    if (value === null) return;
    await copyText(value);
    setCopied(true);
    later(homeTimings.copied, () => setCopied(false));
  };
  return (
    <button type="button" class={`vorn-button vorn-button-small${extra ? ` ${extra}` : ''}`} aria-label={name ? `${copied ? 'Copied' : label}: ${name}` : undefined} onClick={() => void copy()}>
      {copied ? 'Copied' : label}
    </button>
  );
}

// "Send to…": a button that opens a menu of the assistants. Only choosing one in the
// menu sends, so a keyboard passing over the button (arrows, Tab) never hands anything
// over. The menu follows the usual menu keys: the arrows, Home and End move, Enter or
// Space chooses, Escape closes and gives the keyboard back to the button. The item
// Enter would choose is drawn by its class, not by :focus-visible: engines differ on
// whether an item focused by script matches that (WebKitGTK does not after a click),
// and an Enter must never send to an item not shown as chosen.
export function SendTo({ assistants, onSend, name }: { assistants: AssistantOption[]; onSend: (id: string) => void; name: string }) {
  const [open, setOpen] = useState(false);
  const [active, setActive] = useState(0);
  const button = useRef<HTMLButtonElement>(null);
  const menu = useRef<HTMLDivElement>(null);
  const menuId = useId();

  // Before the next key arrives, the item it acts on has the keyboard.
  useLayoutEffect(() => {
    if (open) (menu.current?.children[active] as HTMLElement | undefined)?.focus();
  }, [open, active]);

  const show = (at: number) => {
    setActive((at + assistants.length) % assistants.length);
    setOpen(true);
  };
  const close = (refocus: boolean) => {
    setOpen(false);
    if (refocus) button.current?.focus();
  };
  const choose = (id: string) => {
    close(true);
    onSend(id);
  };

  const onButtonKey = (event: KeyboardEvent) => {
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      show(event.key === 'ArrowDown' ? 0 : -1);
    }
  };
  const onMenuKey = (event: KeyboardEvent) => {
    const moves: Record<string, number> = { ArrowDown: active + 1, ArrowUp: active - 1, Home: 0, End: -1 };
    if (event.key in moves) {
      event.preventDefault();
      show(moves[event.key]);
    } else if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      close(true);
    } else if (isTabKey(event)) {
      close(false);
    }
  };

  return (
    <div
      class="send-to"
      onFocusOut={(event) => {
        // Closes when the keyboard or a click goes anywhere outside the chooser.
        const to = event.relatedTarget as Node | null;
        if (open && !(to && event.currentTarget.contains(to))) setOpen(false);
      }}
    >
      <button
        ref={button}
        type="button"
        class="vorn-button vorn-button-small send-to-button"
        aria-label={`Send to…: ${name}`}
        aria-haspopup="menu"
        aria-expanded={open}
        aria-controls={open ? menuId : undefined}
        onClick={() => (open ? close(true) : show(0))}
        onKeyDown={onButtonKey}
      >
        Send to…
      </button>
      {open && (
        <div class="send-to-menu" role="menu" id={menuId} aria-label={`Send ${name} to`} ref={menu} onKeyDown={onMenuKey}>
          {assistants.map((a, i) => (
            <button
              key={a.id}
              type="button"
              role="menuitem"
              class={i === active ? 'send-to-item is-active' : 'send-to-item'}
              tabIndex={i === active ? 0 : -1}
              onClick={() => choose(a.id)}
              onMouseEnter={() => setActive(i)}
            >
              {a.label}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}

export const isAssistant = (value: unknown): value is AssistantOption =>
  value !== null &&
  typeof value === 'object' &&
  typeof (value as AssistantOption).id === 'string' &&
  (value as AssistantOption).id !== '' &&
  typeof (value as AssistantOption).label === 'string';

export const assistantsOf = (answer: unknown): AssistantOption[] => (Array.isArray(answer) ? answer.filter(isAssistant) : []);
