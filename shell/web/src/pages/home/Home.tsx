// The home window's page: a sidebar of tabs and the selected tab's pane. The frame
// keeps what several tabs share (recent work, the index counts, the theme) and keeps
// it fresh: on focus and whenever the application says the index changed.

import { useEffect, useMemo, useState } from 'preact/hooks';
import { createDesktopApi } from '../../api/desktop_api';
import type { IndexProblem, IndexTotals } from '../../api/records';
import { useSubscriptions } from '../../api/subscriptions';
import { createSignIn, pageAuthClient } from '../../auth/sign_in';
import { BrandMark } from '../../components/BrandMark';
import { features } from '../../shared/features';
import { keptOrNotKnown, type Known } from '../../shared/known';
import { readStorage, storageKeys, writeStorage } from '../../shared/storage';
import { Connections } from './Connections';
import { Conversations } from './Conversations';
import { Handovers } from './Handovers';
import { homeTimings } from './home_logic';
import { Overview } from './Overview';
import type { PaneProps, Theme } from './pane_props';
import { Profile } from './Profile';
import { Projects } from './Projects';
import { Search } from './Search';
import { Settings } from './Settings';
import { Shortcuts } from './Shortcuts';
import { Sources } from './Sources';
import { Team } from './Team';

type Group = 'main' | 'wiring' | 'secondary';
interface Tab {
  id: string;
  label: string;
  group: Group;
  shown: boolean;
  Pane: (props: PaneProps) => preact.JSX.Element;
}

const tabTable: Tab[] = [
  { id: 'overview', label: 'Overview', group: 'main', shown: true, Pane: Overview },
  { id: 'search', label: 'Search', group: 'main', shown: true, Pane: Search },
  { id: 'conversations', label: 'Conversations', group: 'main', shown: true, Pane: Conversations },
  { id: 'handovers', label: 'Handovers', group: 'main', shown: true, Pane: Handovers },
  { id: 'projects', label: "What you're on", group: 'main', shown: features.projectMemory, Pane: Projects },
  { id: 'profile', label: 'How you work', group: 'main', shown: true, Pane: Profile },
  { id: 'connections', label: 'Connections', group: 'wiring', shown: true, Pane: Connections },
  { id: 'shortcuts', label: 'Shortcuts', group: 'wiring', shown: true, Pane: Shortcuts },
  { id: 'sources', label: 'Sources', group: 'wiring', shown: true, Pane: Sources },
  { id: 'team', label: 'Your team', group: 'wiring', shown: features.team, Pane: Team },
  { id: 'settings', label: 'Settings', group: 'secondary', shown: true, Pane: Settings },
];
export const tabs: readonly Tab[] = tabTable.filter((tab) => tab.shown);

function startingTheme(): Theme {
  const stored = readStorage(storageKeys.theme);
  if (stored === 'light' || stored === 'dark') return stored;
  return window.matchMedia?.('(prefers-color-scheme: dark)').matches ? 'dark' : 'light';
}

export default function Home() {
  const api = useMemo(createDesktopApi, []);
  const signIn = useMemo(() => createSignIn(api, pageAuthClient()), [api]);
  // The tab shown, and how often it was opened by a click or Enter since it came
  // up: 0 when the arrow keys brought it, so that a pane takes the keyboard only when
  // it was asked for, never while someone arrows through the tab list.
  const [tab, setTab] = useState({ id: 'overview', opened: 0 });
  const [theme, setThemeState] = useState<Theme>(startingTheme);
  // Nothing is known until the application answers: a reloaded page whose first
  // answers are refused or late says so rather than "0 conversations remembered".
  const [totals, setTotals] = useState<Known<IndexTotals>>(undefined);
  const [indexProblem, setIndexProblem] = useState<IndexProblem | null | undefined>(undefined);

  const reload = () => {
    if (!api) return;
    const askProblem = () =>
      // A refused question about the index says nothing against it.
      api.indexProblem().then(setIndexProblem, () => setIndexProblem((known) => known ?? null));
    api.indexTotals().then(setTotals, () => {
      setTotals(keptOrNotKnown);
      // A read that failed is one the index can now say more about.
      void askProblem();
    });
    void askProblem();
  };

  useEffect(() => {
    document.documentElement.dataset.theme = theme;
    writeStorage(storageKeys.theme, theme);
  }, [theme]);

  const setTheme = (next: Theme) => {
    if (next === theme) return;
    // Colours change at once rather than fading, for the two frames of the switch.
    const root = document.documentElement;
    root.setAttribute('data-theme-switching', '');
    requestAnimationFrame(() => requestAnimationFrame(() => root.removeAttribute('data-theme-switching')));
    setThemeState(next);
  };

  useEffect(() => {
    if (!api) return undefined;
    reload();
    const share = () => void signIn.shareSessionWithDesktop().catch(() => undefined);
    share();
    const timer = setInterval(share, homeTimings.sessionShare);
    window.addEventListener('focus', reload);
    return () => {
      clearInterval(timer);
      window.removeEventListener('focus', reload);
    };
  }, [api]);

  useSubscriptions(api, (desktop) => [
    desktop.onChanged(reload),
    desktop.onSignedIn((urls) => void signIn.adoptSession(urls).catch(() => undefined)),
  ]);

  const current = tabs.find((t) => t.id === tab.id) ?? tabs[0];
  const props: PaneProps = {
    api,
    totals,
    indexProblem,
    indexUnreadable: indexProblem !== null && indexProblem !== undefined && !indexProblem.readable,
    theme,
    setTheme,
    opened: tab.opened,
  };
  const tabButton = (t: Tab) => (
    <button
      key={t.id}
      type="button"
      role="tab"
      id={`tab-${t.id}`}
      class={t.group === 'secondary' ? 'home-tab home-tab-end' : 'home-tab'}
      aria-selected={t.id === current.id}
      aria-controls="home-pane"
      tabIndex={t.id === current.id ? 0 : -1}
      onClick={() => setTab((shown) => ({ id: t.id, opened: shown.opened + 1 }))}
    >
      {t.label}
    </button>
  );
  const onTabKey = (event: KeyboardEvent) => {
    const step = event.key === 'ArrowDown' ? 1 : event.key === 'ArrowUp' ? -1 : 0;
    if (step === 0) return;
    event.preventDefault();
    const at = tabs.findIndex((t) => t.id === current.id);
    const next = tabs[(at + step + tabs.length) % tabs.length];
    setTab({ id: next.id, opened: 0 });
    document.getElementById(`tab-${next.id}`)?.focus();
  };

  return (
    <div class="home" data-theme={theme}>
      <nav class="home-sidebar" aria-label="Vorn">
        <div class="home-drag" data-drag-region="" />
        <div class="home-brand">
          <BrandMark width={30} height={16} dotColor="var(--accent)" />
          <span>Vorn</span>
        </div>
        <button
          type="button"
          class="home-theme"
          onClick={() => setTheme(theme === 'dark' ? 'light' : 'dark')}
        >
          {theme === 'dark' ? 'Switch to light' : 'Switch to dark'}
        </button>
        <div class="home-tabs" role="tablist" aria-orientation="vertical" aria-label="Home" onKeyDown={onTabKey}>
          {tabs.filter((t) => t.group === 'main').map(tabButton)}
          <span class="home-divider" aria-hidden="true" />
          {tabs.filter((t) => t.group === 'wiring').map(tabButton)}
          <span class="home-tabs-gap" />
          {tabs.filter((t) => t.group === 'secondary').map(tabButton)}
        </div>
      </nav>
      <main class="home-main">
        <div class="home-drag" data-drag-region="" />
        {indexProblem && (
          <p class="home-problem" role="alert">
            {indexProblem.text}
          </p>
        )}
        <div class="home-pane" id="home-pane" role="tabpanel" aria-labelledby={`tab-${current.id}`} key={current.id}>
          <current.Pane {...props} />
        </div>
      </main>
    </div>
  );
}
