// Step "sources": what Vorn has already found, the permission browser assistants
// need, and the MCP clients that can ask Vorn themselves.

import { useEffect, useState } from 'preact/hooks';
import type { WorkItem } from '../../api/records';
import { GrantAccess } from '../../components/GrantAccess';
import { captureSourceLabel } from '../../shared/capture_sources';
import { conversationsOf } from '../../shared/conversations';
import { osText } from '../../shared/os_words';
import type { StepProps } from './step_props';
import { SourcesPicture } from './Illustrations';
import { countBySource, foundCount } from './steps';

interface Client {
  id: string;
  name: string;
}

export function clientsOf(answer: unknown): Client[] {
  if (!Array.isArray(answer)) return [];
  return answer.flatMap((row) =>
    Array.isArray(row) && typeof row[0] === 'string' && typeof row[1] === 'string' ? [{ id: row[0], name: row[1] }] : [],
  );
}

const skipped = ['chatgpt', 'gemini', 'claude-web', 'grok', 'deepseek'].map((id) => captureSourceLabel(id, true)).join(', ');

export function SourcesStep({ api, next, granted, setGranted }: StepProps) {
  const [items, setItems] = useState<WorkItem[]>([]);
  const [found, setFound] = useState(0);
  const [loaded, setLoaded] = useState(false);
  const [clients, setClients] = useState<Client[]>([]);
  const [busy, setBusy] = useState<Set<string>>(new Set());
  const [connected, setConnected] = useState<string[]>([]);

  useEffect(() => {
    if (!api) return;
    Promise.all([api.recentWork(50), api.indexStats()]).then(
      ([answer, stats]) => {
        const work = conversationsOf(answer);
        setItems(work);
        setFound(foundCount(stats, work));
        setLoaded(true);
      },
      () => setLoaded(true),
    );
    api.mcpClients().then((answer) => setClients(clientsOf(answer)), () => undefined);
  }, [api]);

  const connect = (client: Client) => {
    if (!api) return;
    setBusy((b) => new Set(b).add(client.id));
    const done = () =>
      setBusy((b) => {
        const rest = new Set(b);
        rest.delete(client.id);
        return rest;
      });
    api.connectMcp(client.id).then(
      (answer) => {
        done();
        if (answer !== null && answer !== undefined) setConnected((c) => (c.includes(client.id) ? c : [...c, client.id]));
      },
      done,
    );
  };

  const connectedNames = clients.filter((c) => connected.includes(c.id)).map((c) => c.name);
  return (
    <div class="onboarding-step">
      <section class="onboarding-copy">
        <h1 class="onboarding-title" tabIndex={-1}>{items.length > 0 ? 'Vorn already found your AIs' : 'Connect your AIs'}</h1>
        <p class="onboarding-lead">
          {osText('The ones on this Mac are read with nothing to set up. The ones in a browser need one switch.')}
        </p>
        {found > 0 && (
          <p class="onboarding-found">
            <strong>
              {found.toLocaleString()} {found === 1 ? 'conversation' : 'conversations'} already found
            </strong>
            {osText(' on this Mac. Claude Code, Cursor and Codex need no setup at all.')}
          </p>
        )}
        <GrantAccess api={api} compact onAnswer={setGranted} />
        <div class="onboarding-actions">
          {granted ? (
            <button type="button" class="vorn-button vorn-button-primary" onClick={next}>
              Continue
            </button>
          ) : (
            <button type="button" class="vorn-link" onClick={next}>
              Skip for now. {skipped} will not be read
            </button>
          )}
        </div>
        {clients.length > 0 && (
          <section class="onboarding-mcp" aria-labelledby="onboarding-mcp-title">
            <h2 id="onboarding-mcp-title">Let them ask Vorn back</h2>
            <p>
              Everything else here is you carrying something across. This is the other direction: the assistant asks
              Vorn what it needs, before it answers, with nothing for you to press.
            </p>
            <div class="onboarding-mcp-buttons">
              {clients.map((client) => {
                const isConnected = connected.includes(client.id);
                return (
                  <button
                    key={client.id}
                    type="button"
                    class={`vorn-button${isConnected ? ' is-done' : ''}`}
                    disabled={isConnected || busy.has(client.id)}
                    onClick={() => connect(client)}
                  >
                    {isConnected ? `${client.name} connected` : `Connect ${client.name}`}
                  </button>
                );
              })}
            </div>
            {connectedNames.length > 0 && (
              <p class="onboarding-note">
                {osText(
                  `Restart ${connectedNames.length > 1 ? 'them' : connectedNames[0]} and it will have Vorn. Nothing is sent anywhere: it reads the same index on this Mac that the picker does.`,
                )}
              </p>
            )}
            <p class="onboarding-fine">You can change this later under Connections.</p>
          </section>
        )}
      </section>
      <SourcesPicture counts={countBySource(items)} loaded={loaded} />
    </div>
  );
}
