// What you're on: the memory of each project (how it opened, where it got to, what
// was decided), put in front of an AI, shared with the team, or published to a link.

import { useEffect, useState } from 'preact/hooks';
import type { AssistantOption, ProjectRecord } from '../../api/records';
import { captureSourceLabel } from '../../shared/capture_sources';
import { keptOrNotKnown, type Known } from '../../shared/known';
import { osText } from '../../shared/os_words';
import { joinNames, projectLabels, shownName, unnamedProject } from '../../shared/titles';
import type { PaneProps } from './pane_props';
import { assistantsOf, copyText, CopyButton, PaneHeading, Section } from './parts';

interface Memory {
  name: string;
  openedWith: string;
  lastOn: string;
  decisions: { text: string; conversations: number }[];
  recentWork: string[];
  assistants: string[];
  conversations: number;
  turns: number;
  minutes: number;
}

interface SharedProject {
  who: string;
  name: string;
  path: string;
  mine: boolean;
}

const str = (value: unknown) => (typeof value === 'string' ? value : '');
const num = (value: unknown) => (typeof value === 'number' ? value : 0);
const strings = (value: unknown) => (Array.isArray(value) ? value.filter((v): v is string => typeof v === 'string') : []);

export function memoryOf(answer: unknown): Memory | null {
  if (answer === null || typeof answer !== 'object' || Array.isArray(answer)) return null;
  const r = answer as Record<string, unknown>;
  return {
    name: shownName(r.name),
    openedWith: str(r.openedWith),
    lastOn: str(r.lastOn),
    decisions: (Array.isArray(r.decisions) ? r.decisions : []).flatMap((d) =>
      d && typeof d === 'object' && typeof (d as { text?: unknown }).text === 'string'
        ? [{ text: (d as { text: string }).text, conversations: num((d as { conversations?: unknown }).conversations) }]
        : [],
    ),
    recentWork: strings(r.recentWork),
    assistants: strings(r.assistants),
    conversations: num(r.conversations),
    turns: num(r.turns),
    minutes: num(r.minutes),
  };
}

// Figures in the locale's grouping, as Overview shows them.
const figure = (n: number) => n.toLocaleString();

export function summaryLine(memory: Memory): string {
  const hours = Math.round(memory.minutes / 60);
  const where = memory.assistants.length > 0 ? ` in ${memory.assistants.map((a) => captureSourceLabel(a)).join(', ')}` : '';
  const count = (n: number, one: string, many: string) => `${figure(n)} ${n === 1 ? one : many}`;
  return `${count(memory.conversations, 'conversation', 'conversations')}, ${count(memory.turns, 'exchange', 'exchanges')}, about ${count(hours, 'hour', 'hours')}${where}.`;
}

export const sharedOf = (answer: unknown): SharedProject[] =>
  (Array.isArray(answer) ? answer : []).flatMap((row) => {
    if (row === null || typeof row !== 'object') return [];
    const r = row as Record<string, unknown>;
    return typeof r.path === 'string' ? [{ who: shownName(r.who), name: shownName(r.name) || unnamedProject, path: r.path, mine: r.mine === true }] : [];
  });

const projectsOf = (answer: unknown): ProjectRecord[] =>
  (Array.isArray(answer) ? answer : []).filter(
    (p): p is ProjectRecord => p !== null && typeof p === 'object' && typeof (p as ProjectRecord).path === 'string',
  );

export function Projects({ api, indexUnreadable }: PaneProps) {
  const [projects, setProjects] = useState<Known<ProjectRecord[]>>(undefined);
  const [team, setTeam] = useState<SharedProject[]>([]);
  const [assistants, setAssistants] = useState<AssistantOption[]>([]);
  const [selected, setSelected] = useState<string | null>(null);
  const [memory, setMemory] = useState<Memory | null>(null);
  // undefined: not answered yet; null: not published.
  const [link, setLink] = useState<string | null | undefined>(undefined);
  const [working, setWorking] = useState(false);
  const [sharedWithTeam, setSharedWithTeam] = useState<string[]>([]);

  const loadTeam = () => api?.teamProjects().then((answer) => setTeam(sharedOf(answer)), () => undefined);

  useEffect(() => {
    if (!api) return;
    api.projects().then(
      (answer) => {
        const list = projectsOf(answer);
        setProjects(list);
        setSelected((current) => current ?? list[0]?.path ?? null);
      },
      () => setProjects(keptOrNotKnown),
    );
    void loadTeam();
    api.assistantList().then((answer) => setAssistants(assistantsOf(answer)), () => undefined);
  }, [api]);

  useEffect(() => {
    if (!api || selected === null) return undefined;
    let live = true;
    setMemory(null);
    setLink(undefined);
    api.projectMemory(selected).then((answer) => live && setMemory(memoryOf(answer)), () => undefined);
    api.memoryLink(selected).then(
      (answer) => live && setLink(typeof answer === 'string' ? answer : null),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [api, selected]);

  const publish = async (path: string) => {
    if (!api) return;
    setWorking(true);
    const answer = await api.shareMemory(path).catch(() => null);
    setWorking(false);
    if (typeof answer === 'string' && answer !== '') {
      setLink(answer);
      await copyText(answer);
    }
  };
  const unpublish = async (path: string) => {
    if (!api) return;
    setWorking(true);
    await api.unshareMemory(path).catch(() => false);
    setWorking(false);
    setLink(null);
  };
  const shareWithTeam = async (path: string) => {
    if (!api) return;
    if ((await api.shareProject(path).catch(() => false)) === true) {
      setSharedWithTeam((s) => [...s, path]);
      void loadTeam();
    }
  };

  const labels = projects ? projectLabels(projects) : [];
  const selectedName = labels[projects?.findIndex((p) => p.path === selected) ?? -1]?.name ?? unnamedProject;
  return (
    <div class="pane projects">
      <PaneHeading title="What you're on" />
      {projects === undefined && <p class="pane-empty">Reading your conversations…</p>}
      {/* Refused, or an index that cannot be read: nothing is said of what there is. */}
      {projects && projects.length === 0 && !indexUnreadable && (
        <p class="pane-empty">
          Nothing yet. This fills up from work done somewhere with a folder: Claude Code, Cursor, Codex. Conversations in a
          browser are filed under the assistant rather than a project, so they do not appear here.
        </p>
      )}
      {projects && projects.length > 0 && (
        <div class="projects-list" role="group" aria-label="Projects">
          {labels.map((label, i) => {
            const p = projects[i];
            return (
              <button
                key={p.path}
                type="button"
                class="projects-button"
                aria-pressed={p.path === selected}
                title={p.path}
                onClick={() => setSelected(p.path ?? null)}
              >
                <span class="projects-button-name">{label.name}</span>
                {label.place !== '' && <span class="projects-button-place">{label.place}</span>}
                <span class="projects-count">{figure(num(p.conversations))}</span>
              </button>
            );
          })}
        </div>
      )}
      {selected !== null && memory && (
        <article class="projects-memory" aria-label={memory.name || selectedName}>
          <h2 class="projects-name">{memory.name || selectedName}</h2>
          <p class="projects-summary">{summaryLine(memory)}</p>
          {memory.openedWith !== '' && (
            <div class="projects-fact">
              <h3>It started with</h3>
              <p>{memory.openedWith}</p>
            </div>
          )}
          {memory.lastOn !== '' && (
            <div class="projects-fact">
              <h3>Where it got to</h3>
              <p>{memory.lastOn}</p>
            </div>
          )}
          {memory.recentWork.length > 0 && (
            <div class="projects-fact">
              <h3>What has been worked on</h3>
              <ul>
                {memory.recentWork.map((line, i) => (
                  <li key={i}>{line}</li>
                ))}
              </ul>
            </div>
          )}
          {memory.decisions.length > 0 && (
            <div class="projects-fact">
              <h3>Decided along the way</h3>
              <p class="projects-note">
                Your sentences, newest first, never reworded. The number is how many separate conversations you said it in.
              </p>
              <ul class="projects-decisions">
                {memory.decisions.map((d, i) => (
                  <li key={i}>
                    <span>{d.text}</span>
                    <span class="projects-times">{figure(d.conversations)}×</span>
                  </li>
                ))}
              </ul>
            </div>
          )}
          {assistants.length > 0 && (
            <Section title="Put this in front of an AI">
              <p>It opens in Vorn with everything above already in the box. Nothing is sent until you press return.</p>
              <div class="pane-buttons">
                {assistants.map((a) => (
                  <button
                    key={a.id}
                    type="button"
                    class="vorn-button"
                    onClick={() => void api?.memoryInto(selected, a.id).catch(() => undefined)}
                  >
                    {a.label}
                  </button>
                ))}
                <button type="button" class="vorn-button" onClick={() => void shareWithTeam(selected)}>
                  {sharedWithTeam.includes(selected) ? 'Shared with team' : 'Share with team'}
                </button>
              </div>
            </Section>
          )}
          {link !== undefined && (
            <div class="projects-publish">
              {link === null ? (
                <>
                  <p>{osText('Put this memory on a link you can send. It leaves your Mac, so read it first. Nothing else here does.')}</p>
                  <button type="button" class="vorn-button" disabled={working} onClick={() => void publish(selected)}>
                    {working ? 'Working…' : 'Publish to a link'}
                  </button>
                </>
              ) : (
                <>
                  <p>This memory is on the internet. Anyone with the link can read it, and taking it down removes the page.</p>
                  <p class="projects-link">{link}</p>
                  <button type="button" class="vorn-button" disabled={working} onClick={() => void unpublish(selected)}>
                    {working ? 'Working…' : 'Unpublish'}
                  </button>
                </>
              )}
            </div>
          )}
        </article>
      )}
      {team.length > 0 && (
        <Section title="From your team">
          <ul class="pane-list">
            {team.map((t) => (
              <li key={t.path} class="pane-item">
                <div class="pane-item-text">
                  <span class="pane-item-title">{t.name}</span>
                  <span class="pane-item-meta">{t.mine ? 'you' : t.who}</span>
                </div>
                <CopyButton
                  text={() => api?.readTeamProject(t.path).then((v) => (typeof v === 'string' ? v : null)) ?? null}
                  name={t.mine ? t.name : joinNames(t.name, t.who)}
                />
              </li>
            ))}
          </ul>
        </Section>
      )}
    </div>
  );
}
