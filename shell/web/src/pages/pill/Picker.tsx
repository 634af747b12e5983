// The expanded pill: the conversation picker. It only draws; the page owns the state.

import type { RefObject } from 'preact';
import { useEffect, useLayoutEffect, useRef } from 'preact/hooks';
import type { AssistantOption, HandoverRecord, IndexProblem, ProjectRecord } from '../../api/records';
import { StatusDot, type DotMood } from '../../components/StatusDot';
import { captureSourceLabel, sourceOf } from '../../shared/capture_sources';
import { keys } from '../../shared/os_words';
import { projectBeside, projectLabels, sessionTitle } from '../../shared/titles';
import { CarryRail } from './CarryRail';
import { allSources, listSubtitle, type Listing, type SourceEntry } from './listing';
import type { RankedRow } from './ranking';

export type PickerState =
  | { kind: 'browsing' }
  | { kind: 'working' }
  | { kind: 'failed' }
  | { kind: 'done' }
  | {
      kind: 'saved';
      path: string;
      words: number;
      turns: number | undefined;
      minutes: number | undefined;
      wall: string | null;
      carry: HandoverRecord;
    };

interface PickerProps {
  mood: DotMood;
  splash: number;
  toast: string | null;
  state: PickerState;
  query: string;
  loaded: boolean;
  // The list could not be read; the index is still being built.
  unread: boolean;
  building: boolean;
  // What keeps the index from being used, said above the list.
  problem: IndexProblem | null;
  source: string;
  // The source menu's entries ("All AIs" first); none when there is one source only.
  entries: readonly SourceEntry[];
  listing: Listing;
  // The project row, when it is shown.
  project: ProjectRecord | null;
  selection: number;
  menuOpen: boolean;
  // The menu entry the keyboard is on (and Enter would choose), or null while the
  // keyboard is not in the menu.
  menuActive: number | null;
  options: readonly AssistantOption[];
  carry: number;
  queryField: RefObject<HTMLInputElement>;
  sourceButton: RefObject<HTMLButtonElement>;
  onQuery: (text: string) => void;
  onToggleMenu: () => void;
  onPickSource: (id: string) => void;
  onHover: (index: number) => void;
  onPickRow: (index: number, row: RankedRow) => void;
  onPickProject: () => void;
  onHoverCarry: (index: number) => void;
  onCarry: (option: AssistantOption) => void;
  onOpenHome: () => void;
  onDismiss: () => void;
}

const plural = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;
const known = (value: unknown): value is number => typeof value === 'number' && value > 0;

// `rows`: how many rows can be chosen; with none, Enter does nothing and nothing
// is offered.
function stateLine(state: PickerState, hasOptions: boolean, onProjectRow: boolean, rows: number): string {
  switch (state.kind) {
    case 'working':
      return 'Reading the conversation…';
    case 'done':
      return 'Copied. Paste it anywhere.';
    case 'saved':
      return hasOptions ? '↵ carries it over · esc keeps the file' : 'Ready to attach';
    case 'failed':
      return 'Could not read that one.';
    case 'browsing':
      if (rows === 0) return '';
      return onProjectRow ? '↵ copy what you are working on' : `↵ attach · ${keys.copy} copy`;
  }
}

// The list and its options, named for the filter field that moves through them:
// the field is a combobox whose active option is the selected row, so a screen
// reader says each row as the arrows reach it while the keyboard stays in the field.
export const listId = 'pill-conversations';
export const optionId = (index: number) => `pill-option-${index}`;
// Why the index cannot be used, described to the field: a screen reader in the
// field hears it, and not only an empty list.
export const problemId = 'pill-problem';

// "All AIs" and a chip per source, as a menu button. The keyboard reaches the button
// with Tab; Enter, Space or an arrow opens the menu on the current choice, the arrows
// move, Enter chooses. The entry the keyboard is on is drawn by its class, in every
// engine alike.
function SourceMenu({ props }: { props: PickerProps }) {
  const { entries, source, menuOpen, menuActive, onToggleMenu, onPickSource, sourceButton } = props;
  const menu = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    if (menuOpen && menuActive !== null) (menu.current?.children[menuActive] as HTMLElement | undefined)?.focus();
  }, [menuOpen, menuActive]);
  if (entries.length === 0) return null;
  return (
    <div class="pill-sources">
      <button
        ref={sourceButton}
        type="button"
        class="pill-source-button"
        aria-haspopup="menu"
        aria-expanded={menuOpen}
        aria-controls={menuOpen ? 'pill-source-menu' : undefined}
        onClick={onToggleMenu}
      >
        {source === allSources ? 'All AIs' : captureSourceLabel(source, true)}
        <span aria-hidden="true"> ▾</span>
      </button>
      {menuOpen && (
        <div class="pill-source-menu" id="pill-source-menu" role="menu" aria-label="Show conversations from" ref={menu}>
          {entries.map((entry, i) => (
            <button
              type="button"
              role="menuitemradio"
              aria-checked={entry.id === source}
              key={entry.id}
              class={i === menuActive ? 'pill-source-item is-active' : 'pill-source-item'}
              tabIndex={-1}
              onClick={() => onPickSource(entry.id)}
            >
              <span>{entry.label}</span>
              <span class="pill-source-count">{entry.count}</span>
            </button>
          ))}
        </div>
      )}
    </div>
  );
}

function SavedPanel({ props, state }: { props: PickerProps; state: Extract<PickerState, { kind: 'saved' }> }) {
  const name = state.path.split(/[/\\]/).filter(Boolean).pop() ?? state.path;
  let words = '';
  if (state.words > 0) {
    words = `${state.words.toLocaleString()} words carried`;
    if (known(state.turns)) words += ` · ${state.turns} messages`;
    if (known(state.minutes)) words += ` · ${Math.round(state.minutes / 60)}h of work`;
  }
  return (
    <div class="pill-saved">
      <div class="pill-saved-head">
        <span class="pill-check" aria-hidden="true">
          ✓
        </span>
        <div>
          <p class="pill-saved-title">Saved to Downloads</p>
          <p class="pill-saved-file">{name}</p>
          {words && <p class="pill-saved-words">{words}</p>}
        </div>
      </div>
      {props.options.length > 0 ? (
        <CarryRail
          options={props.options}
          wall={state.wall}
          selected={props.carry}
          onHover={props.onHoverCarry}
          onCarry={props.onCarry}
        />
      ) : (
        <p class="pill-attach">
          Attach it to any AI. It already tells them to read it and carry on rather than summarise it back to you.
        </p>
      )}
    </div>
  );
}

function Rows({ props }: { props: PickerProps }) {
  const { project, listing, selection, onHover, onPickRow, onPickProject } = props;
  const list = useRef<HTMLDivElement>(null);
  useEffect(() => {
    list.current?.querySelector('[aria-selected="true"]')?.scrollIntoView({ block: 'nearest' });
  }, [selection]);
  const offset = project ? 1 : 0;
  const conversations = typeof project?.conversations === 'number' ? project.conversations : 0;
  return (
    // Out of the Tab order although it scrolls: the keyboard stays in the filter field.
    <div class="pill-list" id={listId} role="listbox" aria-label="Conversations" tabIndex={-1} ref={list}>
      {project && (
        <div
          id={optionId(0)}
          class="pill-row pill-project"
          role="option"
          aria-selected={selection === 0}
          onMouseEnter={() => onHover(0)}
          onClick={onPickProject}
        >
          <span class="pill-row-dot" aria-hidden="true" />
          <span class="pill-row-text">
            <span class="pill-row-title">{projectLabels([project])[0].name}</span>
            <span class="pill-row-meta">
              Everything you decided · {plural(conversations, 'conversation', 'conversations')}
            </span>
          </span>
          <span class="pill-memory-chip">memory</span>
        </div>
      )}
      {listing.visible.map((row, i) => {
        const index = i + offset;
        const place = projectBeside(row.item.projectName, sourceOf(row.item));
        return (
          <div
            key={row.item.sessionId}
            id={optionId(index)}
            class="pill-row"
            role="option"
            aria-selected={selection === index}
            onMouseEnter={() => onHover(index)}
            onClick={() => onPickRow(index, row)}
          >
            <span class="pill-row-dot" aria-hidden="true" />
            <span class="pill-row-text">
              <span class="pill-row-title">{sessionTitle(row.item)}</span>
              <span class="pill-row-meta">{place ? `${row.reason} · ${place}` : row.reason}</span>
            </span>
          </div>
        );
      })}
    </div>
  );
}

export function Picker(props: PickerProps) {
  const { state, query, loaded, problem, source, listing, project, selection, toast, queryField } = props;
  const subtitle = listSubtitle({
    shown: listing.visible.length,
    total: listing.total,
    query,
    source,
    loaded,
    indexUnreadable: problem !== null && !problem.readable,
    unread: props.unread,
    building: props.building,
  });
  const listed = state.kind !== 'saved';
  const options = listing.visible.length + (project ? 1 : 0);
  const problemShown = problem !== null && listed;
  return (
    // Clicks keep the keyboard in the hidden query field.
    <div class="pill-picker" onMouseDown={(event) => event.preventDefault()}>
      <header class="pill-header">
        <StatusDot mood={props.mood} splash={props.splash} />
        <div class="pill-heading">
          <p class={query ? 'pill-query' : 'pill-query pill-query-empty'}>
            {query ? (
              <>
                {query}
                <span class="pill-caret" aria-hidden="true" />
              </>
            ) : (
              'Pick up where you stopped'
            )}
          </p>
          <p class="pill-subtitle">{subtitle}</p>
        </div>
        {toast !== null && <span class="pill-toast">{toast}</span>}
        <SourceMenu props={props} />
        <input
          ref={queryField}
          class="pill-query-field"
          role="combobox"
          aria-label="Filter conversations"
          aria-controls={listed ? listId : undefined}
          aria-expanded={listed}
          aria-autocomplete="list"
          // Named always, the line or not: when the line comes, it only adds itself.
          aria-describedby={problemId}
          aria-activedescendant={listed && selection < options ? optionId(selection) : undefined}
          spellcheck={false}
          autocomplete="off"
          value={query}
          onInput={(event) => props.onQuery(event.currentTarget.value)}
        />
      </header>
      <main class="pill-body">
        {problemShown && (
          // A plain paragraph that only adds itself: with accessibility on, WebKitGTK
          // 2.50's web process was seen to crash when the picker, as it opened, changed
          // more than that (its body's layout, a line taken away, an alert, the field's
          // attributes), so the field names it whether or not it is there.
          <p class="pill-problem" id={problemId}>
            {problem.text}
          </p>
        )}
        {state.kind === 'saved' ? <SavedPanel props={props} state={state} /> : <Rows props={props} />}
      </main>
      <footer class="pill-footer">
        <span class="pill-state" role="status">
          {stateLine(state, props.options.length > 0, project !== null && selection === 0, options)}
        </span>
        <button type="button" class="pill-footer-button" tabIndex={-1} onClick={props.onOpenHome}>
          Open Vorn <kbd>{keys.openHome}</kbd>
        </button>
        <kbd class="pill-hint" aria-hidden="true">
          ↑↓
        </kbd>
        <button type="button" class="pill-footer-button" aria-label="Close" tabIndex={-1} onClick={props.onDismiss}>
          esc
        </button>
      </footer>
    </div>
  );
}
