// Your team: a folder in a drive the team already syncs. Each member's Vorn writes
// one small file there and reads the others'; conversations shared with the team land
// beside them. A team is joined by a nearby folder, a chosen folder, or a code.

import { useEffect, useState } from 'preact/hooks';
import type { TeamSettings } from '../../api/records';
import { osText } from '../../shared/os_words';
import { readStorage, storageKeys } from '../../shared/storage';
import { joinNames, shownName } from '../../shared/titles';
import type { PaneProps } from './pane_props';
import { peopleText, rulesText } from './home_logic';
import { CopyButton, PaneHeading, Section } from './parts';

interface Nearby {
  folder: string;
  inside: string;
  members: string[];
}

interface SharedHandover {
  who: string;
  title: string;
  path: string;
  mine: boolean;
}

const str = (value: unknown) => (typeof value === 'string' ? value : '');

// The settings field by field: a field of another type reads as its default (no
// folder, no name, no members, nothing shared), so a malformed answer never shows
// as "null rules" or a folder called "undefined".
function settingsOf(answer: unknown): TeamSettings {
  const r = answer !== null && typeof answer === 'object' && !Array.isArray(answer) ? (answer as Record<string, unknown>) : {};
  return {
    folder: typeof r.folder === 'string' ? r.folder : null,
    name: str(r.name),
    members: Array.isArray(r.members) ? r.members : [],
    sharing: typeof r.sharing === 'number' && Number.isFinite(r.sharing) && r.sharing >= 0 ? r.sharing : 0,
    file: str(r.file),
  };
}

// Teammates by the names their files give, each shown once; a name that is no
// text, or nothing once its direction controls are gone, names nobody.
const membersOf = (settings: TeamSettings): [string, number][] =>
  (Array.isArray(settings.members) ? settings.members : []).flatMap((m) =>
    Array.isArray(m) && shownName(m[0]) !== ''
      ? [[shownName(m[0]), typeof m[1] === 'number' && m[1] >= 0 ? m[1] : 0] as [string, number]]
      : [],
  );

const nearbyOf = (answer: unknown[]): Nearby[] =>
  answer.flatMap((row) => {
    if (row === null || typeof row !== 'object') return [];
    const r = row as Record<string, unknown>;
    if (typeof r.folder !== 'string') return [];
    const members = Array.isArray(r.members) ? r.members.map(shownName).filter((m) => m !== '') : [];
    return [{ folder: r.folder, inside: str(r.inside), members }];
  });

const optionsOf = (answer: unknown[]): [string, string][] =>
  answer.flatMap((row) => (Array.isArray(row) && typeof row[0] === 'string' && typeof row[1] === 'string' ? [[row[0], row[1]] as [string, string]] : []));

const handoversOf = (answer: unknown[]): SharedHandover[] =>
  answer.flatMap((row) => {
    if (row === null || typeof row !== 'object') return [];
    const r = row as Record<string, unknown>;
    return typeof r.path === 'string' ? [{ who: shownName(r.who), title: shownName(r.title), path: r.path, mine: r.mine === true }] : [];
  });

const joinFailed = {
  understood: 'That code is fine, but the drive holding it has not reached this Mac yet. Accept the shared folder and try again.',
  unknown: 'Six characters, no vowels. Check it and try again.',
};

export function Team({ api }: PaneProps) {
  const [settings, setSettings] = useState<TeamSettings | null>(null);
  const [handovers, setHandovers] = useState<SharedHandover[]>([]);
  const [options, setOptions] = useState<[string, string][]>([]);
  const [nearby, setNearby] = useState<Nearby[]>([]);
  const [code, setCode] = useState<string | null>(null);
  const [name, setName] = useState<string | null>(null);
  const [ownPath, setOwnPath] = useState('');
  const [codeField, setCodeField] = useState('');
  const [busy, setBusy] = useState(false);
  const [alert, setAlert] = useState<string | null>(null);

  const loadSettings = () =>
    api?.teamSettings().then(
      (answer) => {
        const read = settingsOf(answer);
        setSettings(read);
        setName((current) => current ?? (read.name.trim() !== '' ? read.name : (readStorage(storageKeys.name) ?? '')));
      },
      () => undefined,
    );
  const loadCode = () => api?.teamCode().then((answer) => setCode(typeof answer === 'string' ? answer : null), () => undefined);

  useEffect(() => {
    if (!api) return;
    void loadSettings();
    api.teamHandovers().then((answer) => setHandovers(handoversOf(answer)), () => undefined);
    api.teamFolderOptions().then((answer) => setOptions(optionsOf(answer)), () => undefined);
    api.teamNearby().then((answer) => setNearby(nearbyOf(answer)), () => undefined);
    void loadCode();
  }, [api]);

  const typed = (name ?? '').trim();
  const noName = typed === '';

  const useFolder = async (path: string) => {
    if (!api || noName || path.trim() === '') return;
    setBusy(true);
    await api.setTeamName(typed).catch(() => false);
    await api.setTeamFolder(path.trim()).catch(() => false);
    setBusy(false);
    void loadSettings();
    void loadCode();
  };
  const join = async () => {
    if (!api || noName || codeField.trim() === '') return;
    setBusy(true);
    setAlert(null);
    await api.setTeamName(typed).catch(() => false);
    const answer = (await api.joinTeam(codeField.trim()).catch(() => null)) as { joined?: unknown; understood?: unknown } | null;
    setBusy(false);
    if (answer && answer.joined === true) {
      setCodeField('');
      void loadCode();
      void loadSettings();
    } else {
      setAlert(osText(answer && answer.understood === true ? joinFailed.understood : joinFailed.unknown));
    }
  };
  const start = async () => {
    if (!api || noName) return;
    setBusy(true);
    setAlert(null);
    await api.setTeamName(typed).catch(() => false);
    const answer = await api.startTeam().catch(() => null);
    setBusy(false);
    if (typeof answer === 'string') setCode(answer);
    void loadSettings();
  };
  const rename = async () => {
    if (!api || !settings || noName || typed === settings.name) return;
    await api.setTeamName(typed).catch(() => false);
    void loadSettings();
  };
  const stop = async () => {
    await api?.setTeamFolder(null).catch(() => false);
    void loadSettings();
    void loadCode();
  };

  // With a folder, leaving the field renames the person there; without one the name
  // is saved when a folder is chosen.
  const nameField = (placeholder?: string, renames = false) => (
    <label class="team-field">
      <span>What your team sees you called</span>
      <input
        class="vorn-field"
        type="text"
        value={name ?? ''}
        placeholder={placeholder}
        onInput={(e) => setName(e.currentTarget.value)}
        onBlur={renames ? () => void rename() : undefined}
      />
    </label>
  );

  const members = settings ? membersOf(settings) : [];
  let body;
  if (settings === null) {
    body = <p class="pane-empty">Checking…</p>;
  } else if (typeof settings.folder === 'string' && settings.folder !== '') {
    body = (
      <>
        <p class="pane-lead">
          Sharing through <code>{settings.folder}</code>. Vorn writes <code>{settings.file}</code> there and reads whatever
          your teammates put beside it. You can open that file and read every word of it.
        </p>
        {nameField(undefined, true)}
        {code && (
          <p class="team-code-line">
            Anyone joins with <strong class="team-code">{code}</strong> <CopyButton text={() => code} name={code} />
          </p>
        )}
        <div class="pane-buttons">
          {members.length === 0 && (
            <button type="button" class="vorn-button" onClick={() => void api?.revealTeamFolder().catch(() => false)}>
              {osText('Show it in Finder to share it')}
            </button>
          )}
          <button type="button" class="vorn-button" onClick={() => void stop()}>
            Stop sharing
          </button>
        </div>
        <Section title="In this folder" note={peopleText(members.length)}>
          <ul class="pane-list">
            <li class="pane-item">
              <span class="pane-item-title">{shownName(settings.name) || shownName(typed)} (you)</span>
              <span class="pane-item-when">{rulesText(settings.sharing)}</span>
            </li>
            {members.map(([member, rules]) => (
              <li key={member} class="pane-item">
                <span class="pane-item-title">{member}</span>
                <span class="pane-item-when">{rulesText(rules)}</span>
              </li>
            ))}
          </ul>
          {members.length === 0 && (
            <p class="pane-note">
              Nobody else is in here yet. Share this folder with whoever you work with. Their Vorn finds it on its own and
              offers to join, so there is nothing for them to configure.
            </p>
          )}
        </Section>
        <Section title="Conversations shared with the team">
          {handovers.length === 0 ? (
            <p class="pane-note">
              None yet. Press <strong>Share with team</strong> on any handover and it lands here for everyone pointed at this
              folder.
            </p>
          ) : (
            <ul class="pane-list">
              {handovers.map((h) => (
                <li key={h.path} class="pane-item">
                  <div class="pane-item-text">
                    <span class="pane-item-title">{h.title}</span>
                    <span class="pane-item-meta">{h.mine ? 'you' : h.who}</span>
                  </div>
                  <CopyButton
                    text={() => api?.readTeamHandover(h.path) ?? null}
                    name={h.mine ? h.title || h.path : joinNames(h.title || h.path, h.who)}
                  />
                </li>
              ))}
            </ul>
          )}
        </Section>
      </>
    );
  } else {
    body = (
      <>
        {nearby.length > 0 ? (
          <>
            <p class="pane-lead">
              Already set up. Join and your standing instructions travel with theirs, in every handover either of you makes.
            </p>
            <ul class="pane-list">
              {nearby.map((team) => (
                <li key={team.folder} class="pane-item">
                  <div class="pane-item-text">
                    <span class="pane-item-title">{team.members.join(', ')}</span>
                    <span class="pane-item-meta">in {team.inside}</span>
                  </div>
                  <button
                    type="button"
                    class="vorn-button vorn-button-small"
                    aria-label={`Join ${team.members.join(', ')}`}
                    disabled={busy || noName}
                    onClick={() => void useFolder(team.folder)}
                  >
                    Join
                  </button>
                </li>
              ))}
            </ul>
          </>
        ) : (
          <p class="pane-lead">
            Pick somewhere that syncs. Vorn writes one small file there, <code>{settings.file}</code>, and reads the ones your
            teammates write. Then share that folder with them and their Vorn will find it on its own.
          </p>
        )}
        {nameField('Your first name')}
        <Section title={nearby.length > 0 ? 'Or start a new one' : 'Start sharing in'}>
          <div class="pane-buttons">
            {options.map(([label, path]) => (
              <button key={path} type="button" class="vorn-button" title={path} disabled={busy || noName} onClick={() => void useFolder(path)}>
                {label}
              </button>
            ))}
          </div>
          <form
            class="team-path"
            onSubmit={(e) => {
              e.preventDefault();
              void useFolder(ownPath);
            }}
          >
            <input
              class="vorn-field"
              type="text"
              aria-label="Or a path of your own, including a git repo"
              placeholder="Or a path of your own, including a git repo"
              value={ownPath}
              disabled={busy || noName}
              onInput={(e) => setOwnPath(e.currentTarget.value)}
            />
            <button type="submit" class="vorn-button" disabled={busy || noName || ownPath.trim() === ''}>
              Use this
            </button>
          </form>
        </Section>
        <Section title="Or use a code">
          <p>Six characters, said out loud. Nothing is uploaded: the code is the name of a folder in a drive you already share.</p>
          <form
            class="team-join"
            onSubmit={(e) => {
              e.preventDefault();
              void join();
            }}
          >
            <input
              class="vorn-field"
              type="text"
              aria-label="Team code"
              placeholder="k7fm3q"
              autocomplete="off"
              spellcheck={false}
              value={codeField}
              onInput={(e) => setCodeField(e.currentTarget.value)}
            />
            <button type="submit" class="vorn-button" disabled={busy || noName || codeField.trim() === ''}>
              Join
            </button>
            <button type="button" class="vorn-button" disabled={busy || noName} onClick={() => void start()}>
              Start a team
            </button>
          </form>
          {code && (
            <p class="team-code-line">
              Anyone joins with <strong class="team-code">{code}</strong>
            </p>
          )}
          {alert && (
            <p class="pane-alert" role="alert">
              {alert}
            </p>
          )}
        </Section>
      </>
    );
  }

  return (
    <div class="pane team">
      <PaneHeading eyebrow="Team" title="Your team" />
      {body}
    </div>
  );
}
