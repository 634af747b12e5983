// Settings: the window's appearance, opening at login, and counting.

import { useEffect, useState } from 'preact/hooks';
import { Switch } from '../../components/Switch';
import { fromIndex, keptOrNotKnown, type Known } from '../../shared/known';
import { versionText } from '../../shared/features';
import { osText } from '../../shared/os_words';
import type { PaneProps, Theme } from './pane_props';
import { NotKnown, PaneHeading, Section, SettingRow, settingNotKnown } from './parts';

const eventsOf = (answer: unknown): [string, string][] =>
  (Array.isArray(answer) ? answer : []).flatMap((row) =>
    Array.isArray(row) && typeof row[0] === 'string' && typeof row[1] === 'string' ? [[row[0], row[1]] as [string, string]] : [],
  );

export function Settings({ api, theme, setTheme, indexProblem, indexUnreadable }: PaneProps) {
  const [atLogin, setAtLogin] = useState<Known<boolean>>(undefined);
  const [counting, setCounting] = useState<Known<boolean>>(undefined);
  const [events, setEvents] = useState<[string, string][]>([]);
  const [listShown, setListShown] = useState(false);

  useEffect(() => {
    if (!api) return;
    api.openAtLogin().then(setAtLogin, () => setAtLogin(keptOrNotKnown));
    api.counting().then(setCounting, () => setCounting(keptOrNotKnown));
    api.countedEvents().then((answer) => setEvents(eventsOf(answer)), () => undefined);
  }, [api]);

  const themes: Theme[] = ['light', 'dark'];
  // Counting is kept in the index: not known while it cannot be read, and not shown
  // until that is known.
  const countingShown = fromIndex(indexProblem, indexUnreadable, counting);
  return (
    <div class="pane settings">
      <PaneHeading title="Settings" lead={osText(`Vorn ${versionText}. Everything here stays on this Mac.`)} />
      <Section title="General">
        <SettingRow
          title="Appearance"
          text="This window only. The dot and the picker follow the website's paper either way."
          control={
            <span class="settings-themes" role="group" aria-label="Appearance">
              {themes.map((t) => (
                <button key={t} type="button" class="vorn-chip" aria-pressed={theme === t} onClick={() => setTheme(t)}>
                  {t}
                </button>
              ))}
            </span>
          }
        />
        {atLogin === null && <SettingRow title="Open at login" text={settingNotKnown} control={<NotKnown />} />}
        {typeof atLogin === 'boolean' && api && (
          <SettingRow
            title="Open at login"
            text={osText(
              atLogin
                ? 'On. Vorn starts with your Mac, so the dot is there before you open an AI.'
                : 'Off. Vorn only runs when you open it, and reads nothing while it is closed.',
            )}
            control={
              <Switch label="Open at login" on={atLogin} onChange={(on) => void api.setOpenAtLogin(on).then(setAtLogin, () => undefined)} />
            }
          />
        )}
      </Section>
      {countingShown === null && (
        <Section title="Privacy">
          <SettingRow title="Counting how you use Vorn" text={settingNotKnown} control={<NotKnown />} />
        </Section>
      )}
      {typeof countingShown === 'boolean' && api && (
        <Section title="Privacy">
          <SettingRow
            title="Counting how you use Vorn"
            text={osText(
              countingShown
                ? 'On. Numbers only, with no text of any kind in them: never a conversation, a title, a prompt or a filename. Turning it off also deletes anything not yet sent.'
                : 'Off. Nothing about how you use Vorn leaves this Mac.',
            )}
            control={
              <Switch
                label="Counting how you use Vorn"
                on={countingShown}
                onChange={(on) => {
                  setCounting(on);
                  void api.setCounting(on).catch(() => undefined);
                }}
              />
            }
          />
          {events.length > 0 && (
            <>
              <button type="button" class="vorn-link" aria-expanded={listShown} onClick={() => setListShown(!listShown)}>
                {listShown ? 'Hide the list' : `Everything it can count (${events.length})`}
              </button>
              {listShown && (
                <dl class="settings-events">
                  {events.map(([event, description]) => (
                    <div key={event}>
                      <dt>
                        <code>{event}</code>
                      </dt>
                      <dd>{description}</dd>
                    </div>
                  ))}
                </dl>
              )}
            </>
          )}
        </Section>
      )}
    </div>
  );
}
