// The command client: one method per command of commands/catalogue.json, each
// normalising an ill-typed answer to a fixed default, and the event subscriptions.
// What the person chose or has (a switch, a count) is never given a default: an
// answer that says nothing of it is null, and the page shows it as not known.
// A rejection is never caught here: the caller receives the command's own text.

import {
  arrayElse,
  booleanElseNull,
  countsElseNull,
  nothing,
  nullGives,
  numberElseZero,
  objectRows,
  problemElseNull,
  recordElseNull,
  totalsElseNull,
  stringElseNull,
  trueOnly,
  unchanged,
} from './normalise';
import type {
  AssistantHandover,
  AssistantOption,
  ExtensionStatus,
  FoundEvent,
  HandoverTextResult,
  IndexProblem,
  IndexTotals,
  ProjectRecord,
  SaveResult,
  TeamSettings,
  TitledHandover,
  WorkItem,
} from './records';
import { findShell, type ShellGlobal, type Unlisten } from './shell';

type Args = Record<string, unknown>;

export function makeDesktopApi(shell: ShellGlobal) {
  // Commands without arguments are invoked without an argument object.
  const call = <T>(command: string, args: Args | undefined, normalise: (answer: unknown) => T): Promise<T> =>
    (args === undefined ? shell.invoke(command) : shell.invoke(command, args)).then(normalise);
  const none = undefined;
  const listen = (event: string, handler: (payload: unknown) => void): Promise<Unlisten> =>
    shell.listen(event, handler);
  const text = (payload: unknown): string => (typeof payload === 'string' ? payload : '');

  return {
    recentWork: (limit: number) => call('recent_work', { limit }, objectRows) as Promise<WorkItem[]>,
    handoverText: (record: TitledHandover) =>
      call('handover_text', record, nullGives(() => ({ text: null }))) as Promise<HandoverTextResult>,
    saveTranscript: (record: TitledHandover) =>
      call('save_transcript', record, nullGives(() => ({ path: null, words: 0, wall: null }))) as Promise<SaveResult>,
    searchConversations: (query: string, limit: number) =>
      call('search_conversations', { query, limit }, arrayElse(() => [[], 0])) as Promise<[unknown[], number]>,
    memoryProfile: () => call('memory_profile', none, arrayElse(() => [[], ''])) as Promise<[unknown[], string]>,
    teamSettings: () =>
      call(
        'team_settings',
        none,
        nullGives(() => ({ folder: null, name: 'Me', members: [], sharing: 0, file: '' })),
      ) as Promise<TeamSettings>,
    teamNearby: () => call('team_nearby', none, arrayElse(() => [])),
    revealTeamFolder: () => call('reveal_team_folder', none, trueOnly),
    teamFolderOptions: () => call('team_folder_options', none, arrayElse(() => [])),
    setTeamFolder: (path: string | null) => call('set_team_folder', { path }, trueOnly),
    setTeamName: (name: string) => call('set_team_name', { name }, trueOnly),
    tapKeys: () => call('tap_keys', none, arrayElse(() => ['right ⌘', 'left ⌃'])) as Promise<string[]>,
    shareHandover: (record: TitledHandover) => call('share_handover', record, trueOnly),
    teamHandovers: () => call('team_handovers', none, arrayElse(() => [])),
    readTeamHandover: (path: string) => call('read_team_handover', { path }, stringElseNull),
    recentHandovers: () => call('recent_handovers', none, arrayElse(() => [])),
    importExport: (json: string) => call('import_export', { json }, numberElseZero),
    accessibilityGranted: () => call('accessibility_granted', none, trueOnly),
    requestAccessibility: () => call('request_accessibility', none, nothing),
    openAccessibilitySettings: () => call('open_accessibility_settings', none, nothing),
    notifySample: () => call('notify_sample', none, unchanged),
    pickerShortcut: () => call('picker_shortcut', none, nullGives(() => null)) as Promise<string | null>,
    openPicker: () => call('open_picker', none, nothing),
    openNotificationSettings: () => call('open_notification_settings', none, nothing),
    extensionStatus: () =>
      call(
        'extension_status',
        none,
        nullGives(() => ({ connected: false, secondsAgo: null })),
      ) as Promise<ExtensionStatus>,
    downloadExtension: () => call('download_extension', none, stringElseNull),
    staleSources: () => call('stale_sources', none, arrayElse(() => [])) as Promise<string[]>,
    nativeGlass: () => call('native_glass', none, trueOnly),
    handoverTextFor: (record: AssistantHandover) => call('handover_text_for', { ...record }, stringElseNull),
    readsBrowsers: () => call('reads_browsers', none, booleanElseNull),
    setReadsBrowsers: (on: boolean) => call('set_reads_browsers', { on }, nothing),
    burnMeter: () => call('burn_meter', none, arrayElse(() => [])),
    assistantList: () => call('assistant_list', none, arrayElse(() => [])) as Promise<AssistantOption[]>,
    openAssistantInBrowser: (id: string) => call('open_assistant_in_browser', { id }, nothing),
    carryIntoBrowser: (id: string, text: string) => call('carry_into_browser', { id, text }, trueOnly),
    openAssistant: (id: string) => call('open_assistant', { id }, nothing),
    // The refresh token travels only when given; an empty one removes the kept one.
    setDesktopSession: (accessToken: string, refreshToken?: string) =>
      call('set_desktop_session', refreshToken === undefined ? { accessToken } : { accessToken, refreshToken }, nothing),
    desktopSession: () => call('desktop_session', none, nullGives(() => null)),
    indexStats: () => call('index_stats', none, arrayElse(() => [])) as Promise<unknown[]>,
    sourceCounts: () => call('source_counts', none, countsElseNull),
    indexTotals: () => call('index_totals', none, totalsElseNull) as Promise<IndexTotals | null>,
    indexProblem: () => call('index_problem', none, problemElseNull) as Promise<IndexProblem | null>,
    openHome: () => call('open_home', none, nothing),
    hidePill: () => call('hide_pill', none, nothing),
    expandPill: () => call('expand_pill', none, nothing),
    movePill: (dx: number, dy: number) => call('move_pill', { dx, dy }, nothing),
    aimAt: (sessionId: string | null) => call('aim_at', { sessionId }, nothing),
    setStep: (step: string | null) => call('set_onboarding_step', { step }, nothing),
    handOverInto: (record: AssistantHandover) => call('hand_over_into', { ...record }, nothing),
    projects: () => call('projects', none, nullGives(() => [])) as Promise<ProjectRecord[]>,
    projectMemory: (path: string) => call('project_memory', { path }, nullGives(() => null)),
    memoryInto: (path: string, assistant: string) => call('memory_into', { path, assistant }, nothing),
    recall: () => call('recall_status', none, booleanElseNull),
    brief: () => call('brief_status', none, booleanElseNull),
    setBrief: (on: boolean) => call('set_brief', { on }, nullGives(() => false)) as Promise<boolean>,
    setRecall: (on: boolean) => call('set_recall', { on }, nullGives(() => false)) as Promise<boolean>,
    relay: () => call('relay_status', none, recordElseNull),
    setRelay: (on: boolean) => call('set_relay', { on }, nullGives(() => false)) as Promise<boolean>,
    counting: () => call('counting', none, booleanElseNull),
    setCounting: (on: boolean) => call('set_counting', { on }, nothing),
    countedEvents: () => call('counted_events', none, nullGives(() => [])),
    countSetupStep: (step: string) => call('count_setup_step', { step }, nothing),
    countReady: () => call('count_ready', none, nothing),
    shareMemory: (path: string) => call('share_memory', { path }, nullGives(() => null)),
    unshareMemory: (path: string) => call('unshare_memory', { path }, nullGives(() => false)),
    memoryLink: (path: string) => call('memory_link', { path }, nullGives(() => null)),
    startTeam: () => call('start_team', none, nullGives(() => null)),
    joinTeam: (code: string) => call('join_team', { code }, unchanged),
    teamCode: () => call('team_code', none, nullGives(() => null)),
    startIntro: () => call('start_intro', none, nothing),
    finishIntro: (skipped: boolean) => call('finish_intro', { skipped }, nothing),
    openAtLogin: () => call('open_at_login', none, booleanElseNull),
    setOpenAtLogin: (on: boolean) => call('set_open_at_login', { on }, nullGives(() => false)) as Promise<boolean>,
    mcpClients: () => call('mcp_clients', none, nullGives(() => [])),
    connectMcp: (client: string) => call('connect_mcp', { client }, nullGives(() => null)),
    mcpConfigBlock: () => call('mcp_config_block', none, nullGives(() => null)),
    memoryText: (path: string) => call('memory_text', { path }, nullGives(() => null)),
    shareProject: (path: string) => call('share_project', { path }, nullGives(() => false)),
    teamProjects: () => call('team_projects', none, nullGives(() => [])),
    readTeamProject: (path: string) => call('read_team_project', { path }, nullGives(() => null)),
    openSignIn: () => call('open_sign_in', none, nothing),
    finish: () => call('finish_onboarding', none, nothing),

    onSignedIn: (callback: (urls: string[]) => void) =>
      listen('deep-link', (payload) => {
        const urls = (Array.isArray(payload) ? payload : []).filter(
          (url): url is string => typeof url === 'string' && url.startsWith('vorn://auth'),
        );
        if (urls.length > 0) callback(urls);
      }),
    onShortcut: (name: string, callback: () => void) => listen(name, () => callback()),
    onChanged: (callback: () => void) => listen('vorn:changed', () => callback()),
    // The pill's form as the application made it: true for the picker, false for
    // the dot; any other payload says nothing.
    onPillForm: (callback: (expanded: boolean) => void) =>
      listen('vorn:expanded', (p) => {
        if (typeof p === 'boolean') callback(p);
      }),
    onStopped: (callback: () => void) => listen('vorn:stopped', () => callback()),
    onGrabbed: (callback: (title: string) => void) => listen('vorn:grabbed', (p) => callback(text(p))),
    onBriefed: (callback: (source: string) => void) => listen('vorn:briefed', (p) => callback(text(p))),
    onCarried: (callback: (source: string) => void) => listen('vorn:carried', (p) => callback(text(p))),
    onFound: (callback: (found: FoundEvent) => void) =>
      listen('vorn:found', (payload) => {
        if (payload === null || typeof payload !== 'object') return;
        const { source, title, firstTime } = payload as Record<string, unknown>;
        if (typeof title !== 'string') return;
        callback({
          source: typeof source === 'string' ? source : source == null ? '' : String(source),
          title,
          firstTime: firstTime === true,
        });
      }),
  };
}

export type DesktopApi = ReturnType<typeof makeDesktopApi>;

// Null outside the desktop application: pages then call nothing and listen to nothing.
export function createDesktopApi(): DesktopApi | null {
  const shell = findShell();
  return shell ? makeDesktopApi(shell) : null;
}
