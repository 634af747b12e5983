// The pill window's page. Collapsed it is a dot with a small label; expanded it is
// the conversation picker. The application sizes the window and says which form it
// made; the page draws that form and asks the application to expand, hide, move and
// aim.

import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { createDesktopApi } from '../../api/desktop_api';
import type { AssistantOption, HandoverRecord, IndexProblem, ProjectRecord, WorkItem } from '../../api/records';
import { useSubscriptions } from '../../api/subscriptions';
import type { DotMood } from '../../components/StatusDot';
import { defaultSource } from '../../shared/capture_sources';
import { commandModifier, keyLabel } from '../../shared/os_words';
import { isTabKey } from '../../shared/tab_key';
import { carryDisabled, firstCarry, stepCarry } from './carry';
import { Collapsed } from './Collapsed';
import { countChip, pillTimings, toastTexts, type ChipText } from './feedback';
import { allSources, filterRows, sourceChips, sourceEntries, wrapSelection } from './listing';
import { Picker, type PickerState } from './Picker';
import { rankSessions, type RankedRow } from './ranking';
import { playSound, warmSound } from './sound';

// The application makes the window 560 wide expanded and 112 collapsed. Its width
// tells the form only until the application has said which form it made: a text
// scale zooms the page, and at 150 % the picker's 560 are 373 CSS pixels.
const expandedAbove = 396;
const recentLimit = 50;
const savedTitle = 'vorn-conversation';

type Form = 'expanded' | 'collapsed';
const formOfWidth = (): Form => (window.innerWidth > expandedAbove ? 'expanded' : 'collapsed');

const arrowSteps: Readonly<Record<string, [number, number]>> = {
  ArrowLeft: [-1, 0],
  ArrowRight: [1, 0],
  ArrowUp: [0, -1],
  ArrowDown: [0, 1],
};

const filled = (value: unknown): value is string => typeof value === 'string' && value !== '';

function handoverRecord(row: RankedRow): HandoverRecord {
  const { item } = row;
  return {
    sessionId: item.sessionId,
    source: filled(item.source) ? item.source : defaultSource,
    resumePoint: filled(item.lastPrompt) ? item.lastPrompt : '',
    when: row.reason,
    project: filled(item.projectName) ? item.projectName : '',
  };
}

const titleOr = (item: WorkItem, fallback: string): string =>
  typeof item.title === 'string' && item.title.trim() !== '' ? item.title : fallback;

const isAssistantOption = (value: unknown): value is AssistantOption =>
  value !== null &&
  typeof value === 'object' &&
  filled((value as AssistantOption).id) &&
  typeof (value as AssistantOption).label === 'string';

function firstProject(answer: unknown): ProjectRecord | null {
  const first: unknown = Array.isArray(answer) ? answer[0] : undefined;
  return first !== null && typeof first === 'object' && filled((first as ProjectRecord).path)
    ? (first as ProjectRecord)
    : null;
}

async function copyText(text: string): Promise<void> {
  await navigator.clipboard.writeText(text);
}

export default function Pill() {
  const api = useMemo(createDesktopApi, []);
  const [widthForm, setWidthForm] = useState<Form>(formOfWidth);
  // The form the application said it made; null until it says one.
  const [toldForm, setToldForm] = useState<Form | null>(null);
  const form = toldForm ?? widthForm;
  const [items, setItems] = useState<WorkItem[]>([]);
  const [loaded, setLoaded] = useState(false);
  // The list could not be read (its command refused): empty says nothing then.
  const [unread, setUnread] = useState(false);
  // The index is still being built: an empty list is not yet all there is.
  const [building, setBuilding] = useState(false);
  const [problem, setProblem] = useState<IndexProblem | null>(null);
  const [project, setProject] = useState<ProjectRecord | null>(null);
  const [options, setOptions] = useState<AssistantOption[]>([]);
  const [count, setCount] = useState(0);
  const [shortcut, setShortcut] = useState<string | null>(null);
  const [picker, setPicker] = useState<PickerState>({ kind: 'browsing' });
  const [query, setQuery] = useState('');
  const [selected, setSelected] = useState(0);
  const [source, setSource] = useState(allSources);
  const [menuOpen, setMenuOpen] = useState(false);
  const [menuActive, setMenuActive] = useState<number | null>(null);
  const [carry, setCarry] = useState(0);
  const [toast, setToast] = useState<ChipText | null>(null);
  const [changes, setChanges] = useState(0);
  const [splash, setSplash] = useState(0);
  const [panic, setPanic] = useState(false);
  const [hop, setHop] = useState(false);
  const queryField = useRef<HTMLInputElement>(null);
  const sourceButton = useRef<HTMLButtonElement>(null);

  // Timers of the feedback. A named timer is restarted by the next event of its kind;
  // unmounting clears them all.
  const timers = useRef(new Map<string, ReturnType<typeof setTimeout>>());
  const later = (name: string, ms: number, run: () => void) => {
    clearTimeout(timers.current.get(name));
    const timer = setTimeout(() => {
      timers.current.delete(name);
      run();
    }, ms);
    timers.current.set(name, timer);
  };
  const unnamed = useRef(0);
  const after = (ms: number, run: () => void) => later(`#${++unnamed.current}`, ms, run);
  useEffect(() => () => timers.current.forEach((timer) => clearTimeout(timer)), []);

  const ranked = useMemo(() => rankSessions(items, Date.now()), [items]);
  const chips = useMemo(() => sourceChips(ranked), [ranked]);
  const entries = useMemo(() => sourceEntries(chips, ranked.length), [chips, ranked.length]);
  const listing = useMemo(() => filterRows(ranked, source, query), [ranked, source, query]);
  const projectShown = project !== null && query.trim() === '';
  const selectable = listing.visible.length + (projectShown ? 1 : 0);
  const selection = Math.min(selected, Math.max(0, selectable - 1));
  const onProjectRow = projectShown && selection === 0;
  const selectedRow: RankedRow | undefined = onProjectRow
    ? undefined
    : listing.visible[selection - (projectShown ? 1 : 0)];

  // Losing the focus closes the picker only once it has had the focus since it
  // opened: opening can hear a blur before the window manager has handed the
  // focus over (the shortcut's own key grab ends), and that must not close it.
  const focusedSinceOpen = useRef(false);

  // What event handlers and key presses need of the latest render.
  const live = useRef({ form, picker, busy: false });
  live.current.form = form;
  live.current.picker = picker;

  // Effects run after the first paint: the window may have been resized by then
  // (the shortcut pressed while the page was still loading), and that resize
  // event went to nobody.
  useEffect(() => {
    const onResize = () => setWidthForm(formOfWidth());
    window.addEventListener('resize', onResize);
    onResize();
    return () => window.removeEventListener('resize', onResize);
  }, []);

  // The picker shortcut is registered once, before the page loads.
  useEffect(() => {
    api?.pickerShortcut().then(
      (label) => setShortcut(typeof label === 'string' && label !== '' ? keyLabel(label) : null),
      () => undefined,
    );
  }, [api]);

  useEffect(() => {
    api?.assistantList().then(
      (list) => setOptions(list.filter(isAssistantOption)),
      () => undefined,
    );
  }, [api]);

  // Becoming expanded starts a fresh pick over freshly read conversations.
  useEffect(() => {
    if (form !== 'expanded') return;
    focusedSinceOpen.current = false;
    // After the picker is drawn: a sound that holds the page's thread (the engine's
    // first) must not hold the picker back.
    requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(() => playSound('summon'))));
    setPicker({ kind: 'browsing' });
    setQuery('');
    setSelected(0);
    setSource(allSources);
    setMenuOpen(false);
    setMenuActive(null);
    queryField.current?.focus();
    if (!api) return;
    // An index that cannot be used lists nothing of its own: said, not shown as empty.
    const askProblem = () => api.indexProblem().then(setProblem, () => undefined);
    api
      .recentWork(recentLimit)
      .then(
        (rows) => {
          setItems(rows);
          setUnread(false);
        },
        () => {
          // Not an empty list: one that could not be read, and a read that failed
          // is one the index can now say more about.
          setItems([]);
          setUnread(true);
          void askProblem();
        },
      )
      .finally(() => setLoaded(true));
    api.projects().then(
      (list) => setProject(firstProject(list)),
      () => setProject(null),
    );
    api.indexTotals().then(
      (totals) => setBuilding(totals?.reading === true),
      () => setBuilding(false),
    );
    void askProblem();
  }, [form, api]);

  // The quick grab takes the conversation the picker points at.
  const aimedId = form === 'expanded' && selectedRow ? selectedRow.item.sessionId : null;
  useEffect(() => {
    void api?.aimAt(aimedId);
  }, [api, form, aimedId, selection, listing.visible]);

  useEffect(() => {
    if (source !== allSources && !chips.some((chip) => chip.id === source)) setSource(allSources);
  }, [chips, source]);

  useEffect(() => {
    const onFocus = () => {
      focusedSinceOpen.current = true;
    };
    const onBlur = () => {
      if (live.current.form === 'expanded' && focusedSinceOpen.current) void api?.hidePill();
    };
    window.addEventListener('focus', onFocus);
    window.addEventListener('blur', onBlur);
    return () => {
      window.removeEventListener('focus', onFocus);
      window.removeEventListener('blur', onBlur);
    };
  }, [api]);

  // The indexed count, read while collapsed; a different count makes the dot hop.
  const counted = useRef<number | null>(null);
  const readCount = () => {
    api?.indexStats().then(
      ([sessions]) => {
        if (typeof sessions !== 'number') return;
        if (counted.current !== null && counted.current !== sessions) setChanges((n) => n + 1);
        counted.current = sessions;
        setCount(sessions);
      },
      () => undefined,
    );
  };
  useEffect(() => {
    if (form !== 'collapsed' || !api) return;
    readCount();
    const poll = setInterval(readCount, pillTimings.countPollMs);
    return () => clearInterval(poll);
  }, [form, api]);

  const showToast = (text: ChipText) => {
    setToast(text);
    setSplash((n) => n + 1);
    later('toast', pillTimings.toastMs, () => setToast(null));
  };

  useSubscriptions(api, (desktop) => [
    desktop.onPillForm((expanded) => setToldForm(expanded ? 'expanded' : 'collapsed')),
    desktop.onFound((found) => {
      playSound('found');
      showToast(toastTexts.found(found.source));
    }),
    desktop.onGrabbed(() => {
      playSound('done');
      showToast(toastTexts.grabbed());
    }),
    desktop.onBriefed((source) => {
      playSound('found');
      showToast(toastTexts.landed(source));
    }),
    desktop.onCarried((source) => {
      playSound('done');
      showToast(toastTexts.landed(source));
      after(pillTimings.secondSplashMs, () => setSplash((n) => n + 1));
    }),
    desktop.onStopped(() => {
      setPanic(true);
      later('panic', pillTimings.panicMs, () => setPanic(false));
    }),
    desktop.onChanged(() => {
      if (live.current.form === 'collapsed') readCount();
    }),
  ]);

  useEffect(() => {
    if (changes === 0 && toast === null) return;
    setHop(true);
    later('hop', pillTimings.hopMs, () => setHop(false));
  }, [changes, toast]);
  const mood: DotMood = panic ? 'panic' : hop ? 'hop' : 'idle';

  useEffect(() => {
    const hideAfter =
      picker.kind === 'done'
        ? pillTimings.hideAfterDoneMs
        : picker.kind === 'saved' && options.length === 0
          ? pillTimings.hideAfterSavedMs
          : null;
    if (hideAfter === null || !api) return;
    const timer = setTimeout(() => void api.hidePill(), hideAfter);
    return () => clearTimeout(timer);
  }, [picker, options.length, api]);

  // One action at a time: a second Enter while the first is reading does nothing.
  const act = async (work: () => Promise<PickerState>) => {
    if (!api || live.current.busy || live.current.picker.kind === 'working') return;
    live.current.busy = true;
    setPicker({ kind: 'working' });
    let next: PickerState;
    try {
      next = await work();
    } catch {
      next = { kind: 'failed' };
    }
    live.current.busy = false;
    if (next.kind !== 'failed') playSound('done');
    setPicker(next);
  };

  const copyMemory = () => {
    const path = project?.path;
    if (!api || !filled(path)) return;
    void act(async () => {
      const text = await api.memoryText(path);
      if (!filled(text)) return { kind: 'failed' };
      await copyText(text);
      return { kind: 'done' };
    });
  };

  const copyHandover = (row: RankedRow | undefined) => {
    if (!api || !row) return;
    void act(async () => {
      const answer = await api.handoverText({ ...handoverRecord(row), title: titleOr(row.item, '') });
      const text = answer?.text;
      if (!filled(text)) return { kind: 'failed' };
      await copyText(text);
      return { kind: 'done' };
    });
  };

  const save = (row: RankedRow | undefined) => {
    if (!api || !row || !filled(row.item.sessionId)) return;
    const record = handoverRecord(row);
    void act(async () => {
      const answer = await api.saveTranscript({ ...record, title: titleOr(row.item, savedTitle) });
      if (!filled(answer?.path)) return { kind: 'failed' };
      const wall = filled(answer.wall) ? answer.wall : null;
      setCarry(firstCarry(options, wall));
      return {
        kind: 'saved',
        path: answer.path,
        words: typeof answer.words === 'number' ? answer.words : 0,
        turns: row.item.turns,
        minutes: row.item.activeMinutes,
        wall,
        carry: record,
      };
    });
  };

  const carryTo = async (option: AssistantOption) => {
    const saved = live.current.picker;
    if (!api || saved.kind !== 'saved' || live.current.busy || carryDisabled(option, saved.wall)) return;
    live.current.busy = true;
    try {
      const text = await api.handoverTextFor({ ...saved.carry, assistant: option.id });
      if (!filled(text)) throw new Error('no handover');
      await copyText(text);
      playSound('done');
      void api.carryIntoBrowser(option.id, text);
      void api.hidePill();
    } catch {
      setPicker({ kind: 'failed' });
    } finally {
      live.current.busy = false;
    }
  };

  // The entry of the current choice: where the keyboard enters the menu.
  const currentEntry = () => Math.max(0, entries.findIndex((entry) => entry.id === source));

  const closeMenu = () => {
    setMenuOpen(false);
    setMenuActive(null);
    queryField.current?.focus();
  };

  const pickSource = (id: string) => {
    setSource(id);
    setSelected(0);
    closeMenu();
  };

  const dismiss = () => {
    playSound('dismiss');
    void api?.hidePill();
  };

  const openHome = () => {
    void api?.openHome();
    void api?.hidePill();
  };

  const onKey = (event: KeyboardEvent) => {
    const step = arrowSteps[event.key];
    if (step && commandModifier(event)) {
      event.preventDefault();
      void api?.movePill(step[0], step[1]);
      return;
    }
    if (form !== 'expanded') return;
    const key = event.key;
    const onSourceButton = sourceButton.current !== null && document.activeElement === sourceButton.current;
    // Tab goes between the filter and the source menu's button; from the open menu,
    // back to the filter.
    if (isTabKey(event)) {
      event.preventDefault();
      if (menuOpen) closeMenu();
      else if (!onSourceButton && sourceButton.current) sourceButton.current.focus();
      else queryField.current?.focus();
      return;
    }
    if (menuOpen) {
      if (key === 'Escape') {
        event.preventDefault();
        closeMenu();
        return;
      }
      // The arrows move through the menu, never the list under it; the first one
      // enters the menu at the current choice.
      const n = entries.length;
      const moves: Record<string, () => number> = {
        ArrowDown: () => (menuActive === null ? currentEntry() : (menuActive + 1) % n),
        ArrowUp: () => (menuActive === null ? currentEntry() : (menuActive - 1 + n) % n),
        Home: () => 0,
        End: () => n - 1,
      };
      if (key in moves) {
        event.preventDefault();
        if (n > 0) setMenuActive(moves[key]());
        return;
      }
      if ((key === 'Enter' || key === ' ') && menuActive !== null && entries[menuActive]) {
        event.preventDefault();
        pickSource(entries[menuActive].id);
        return;
      }
    } else if (onSourceButton && (key === 'Enter' || key === ' ' || key === 'ArrowDown' || key === 'ArrowUp')) {
      event.preventDefault();
      setMenuActive(currentEntry());
      setMenuOpen(true);
      return;
    }
    if (key === 'Escape') {
      event.preventDefault();
      dismiss();
      return;
    }
    if (picker.kind === 'saved' && options.length > 0) {
      if (key === 'ArrowLeft' || key === 'ArrowRight') {
        event.preventDefault();
        setCarry(stepCarry(options, picker.wall, carry, key === 'ArrowLeft' ? -1 : 1));
        return;
      }
      const digit = /^[1-9]$/.test(key) ? Number(key) : 0;
      if (digit > 0 && digit <= options.length) {
        event.preventDefault();
        if (!carryDisabled(options[digit - 1], picker.wall)) setCarry(digit - 1);
        return;
      }
      if (key === 'Enter') {
        event.preventDefault();
        const option = options[carry];
        if (option) void carryTo(option);
        return;
      }
    }
    if (key === 'ArrowDown' || key === 'ArrowUp') {
      event.preventDefault();
      setSelected(wrapSelection(selection, key === 'ArrowDown' ? 1 : -1, selectable));
      return;
    }
    if (commandModifier(event) && key.toLowerCase() === 'o') {
      event.preventDefault();
      openHome();
      return;
    }
    if (key === 'Enter') {
      event.preventDefault();
      if (onProjectRow) copyMemory();
      else if (commandModifier(event)) copyHandover(selectedRow);
      else save(selectedRow);
      return;
    }
    // Typing on the source menu or its button goes on into the filter: the key lands
    // in the field, which takes the keyboard before the key is typed.
    const typing = (key.length === 1 && !event.ctrlKey && !event.altKey && !event.metaKey) || key === 'Backspace';
    if (typing && sourceButton.current?.parentElement?.contains(document.activeElement)) {
      setMenuActive(null);
      queryField.current?.focus();
    }
  };
  // The picker is drawn once, hidden, soon after the page starts, and the sound
  // engine started: the first opening of a session otherwise paid for what the
  // engine does only once (the picker's fonts and styles, GStreamer for the
  // summon sound) while the grown window showed black, for a second or two on a
  // busy machine.
  const [rehearsal, setRehearsal] = useState<'waiting' | 'drawing' | 'done'>('waiting');
  useEffect(() => {
    if (rehearsal === 'waiting') {
      const timer = setTimeout(() => setRehearsal('drawing'), pillTimings.rehearseAfterMs);
      return () => clearTimeout(timer);
    }
    if (rehearsal !== 'drawing') return undefined;
    warmSound();
    let frame = requestAnimationFrame(() => {
      frame = requestAnimationFrame(() => setRehearsal('done'));
    });
    return () => cancelAnimationFrame(frame);
  }, [rehearsal]);

  const keyHandler = useRef(onKey);
  keyHandler.current = onKey;
  useEffect(() => {
    const listener = (event: KeyboardEvent) => keyHandler.current(event);
    // Capturing: moving the pill comes before anything a field would do with the key.
    window.addEventListener('keydown', listener, true);
    return () => window.removeEventListener('keydown', listener, true);
  }, []);

  const pickerPage = (
    <Picker
      mood={mood}
      splash={splash}
      toast={toast?.whole ?? null}
      state={picker}
      query={query}
      loaded={loaded}
      unread={unread}
      building={building}
      problem={problem}
      source={source}
      entries={entries}
      listing={listing}
      project={projectShown ? project : null}
      selection={selection}
      menuOpen={menuOpen}
      menuActive={menuActive}
      options={options}
      carry={carry}
      queryField={queryField}
      sourceButton={sourceButton}
      onQuery={(text) => {
        setQuery(text);
        setSelected(0);
      }}
      onToggleMenu={() => (menuOpen ? closeMenu() : setMenuOpen(true))}
      onPickSource={pickSource}
      onHover={setSelected}
      onPickRow={(index, row) => {
        setSelected(index);
        save(row);
      }}
      onPickProject={() => {
        setSelected(0);
        copyMemory();
      }}
      onHoverCarry={(index) => {
        if (picker.kind === 'saved' && !carryDisabled(options[index], picker.wall)) setCarry(index);
      }}
      onCarry={(option) => void carryTo(option)}
      onOpenHome={openHome}
      onDismiss={dismiss}
    />
  );

  if (form === 'collapsed') {
    return (
      <>
        <Collapsed
          mood={mood}
          splash={splash}
          chip={toast ?? countChip(count, shortcut)}
          toast={toast !== null}
          onPress={() => setSplash((n) => n + 1)}
          onOpen={() => after(pillTimings.expandDelayMs, () => void api?.expandPill())}
        />
        {/* Hidden, and out of every tree a screen reader or the keyboard reaches. */}
        {rehearsal === 'drawing' && (
          <div class="pill-rehearsal" aria-hidden="true" inert>
            {pickerPage}
          </div>
        )}
      </>
    );
  }

  return pickerPage;
}
