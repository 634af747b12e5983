// Connections: the MCP clients that ask Vorn directly, and the block any other
// client can take by hand.

import { useEffect, useState } from 'preact/hooks';
import { osText } from '../../shared/os_words';
import { rejectionText } from '../../shared/rejection';
import type { PaneProps } from './pane_props';
import { CopyButton, PaneHeading, Section } from './parts';

interface Client {
  id: string;
  name: string;
  connected: boolean;
}

export const clientRows = (answer: unknown): Client[] =>
  (Array.isArray(answer) ? answer : []).flatMap((row) =>
    Array.isArray(row) && typeof row[0] === 'string' && typeof row[1] === 'string'
      ? [{ id: row[0], name: row[1], connected: row[2] === true }]
      : [],
  );

export function Connections({ api }: PaneProps) {
  const [clients, setClients] = useState<Client[] | null>(null);
  const [block, setBlock] = useState<string | null>(null);
  const [connecting, setConnecting] = useState<string[]>([]);
  const [justConnected, setJustConnected] = useState<string[]>([]);
  const [failure, setFailure] = useState<string | null>(null);

  useEffect(() => {
    if (!api) return;
    api.mcpClients().then((answer) => setClients(clientRows(answer)), () => setClients([]));
    api.mcpConfigBlock().then((answer) => setBlock(typeof answer === 'string' ? answer : null), () => undefined);
  }, [api]);

  const connect = async (client: Client) => {
    if (!api) return;
    setFailure(null);
    setConnecting((c) => [...c, client.id]);
    // A refusal carries its reason (read-only, in use, …); a bare falsy answer
    // keeps the sentence for a file that is not JSON.
    const notJson = `Could not add Vorn to ${client.name}. Its config file is not valid JSON, so it was left untouched. Fix the file, or paste the block below into it yourself.`;
    const failure = await api.connectMcp(client.id).then(
      (answer) => (answer ? null : notJson),
      (reason: unknown) => rejectionText(reason, notJson),
    );
    setConnecting((c) => c.filter((id) => id !== client.id));
    if (failure !== null) {
      setFailure(failure);
      return;
    }
    setJustConnected((c) => [...c, client.id]);
    setClients((list) => (list ?? []).map((c) => (c.id === client.id ? { ...c, connected: true } : c)));
  };

  const list = clients ?? [];
  return (
    <div class="pane connections">
      <PaneHeading
        eyebrow={clients ? `${list.filter((c) => c.connected).length} of ${list.length} connected` : null}
        title="Connections"
        lead={osText(
          'AI tools that ask Vorn directly, over MCP, before they answer. Nothing to press, and nothing leaves this Mac: they read the same index the picker does.',
        )}
      />
      <Section title={osText('On this Mac')}>
        {clients !== null && list.length === 0 && (
          <p class="pane-empty">
            None of the tools Vorn can connect to are installed: Claude Code, Claude Desktop or Cursor. Any other MCP client
            can use the block below.
          </p>
        )}
        <ul class="pane-list">
          {list.map((client) => (
            <li key={client.id} class="pane-item">
              <div class="pane-item-text">
                <span class="pane-item-title">{client.name}</span>
                <span class="pane-item-meta">
                  {justConnected.includes(client.id)
                    ? `Restart ${client.name} and it has Vorn.`
                    : client.connected
                      ? 'Asks Vorn for context on its own.'
                      : 'Not connected yet.'}
                </span>
              </div>
              {client.connected ? (
                <span class="pane-item-status is-on">Connected</span>
              ) : (
                <button
                  type="button"
                  class="vorn-button vorn-button-small"
                  disabled={connecting.includes(client.id)}
                  onClick={() => void connect(client)}
                >
                  {connecting.includes(client.id) ? 'Connecting…' : `Connect ${client.name}`}
                </button>
              )}
            </li>
          ))}
        </ul>
        {failure && (
          <p class="pane-alert" role="alert">
            {failure}
          </p>
        )}
      </Section>
      {block !== null && (
        <Section title="Any other MCP client">
          <p>Merge this into the client’s MCP config, next to any servers already there.</p>
          <pre class="connections-block">{block}</pre>
          <CopyButton text={() => block} />
        </Section>
      )}
    </div>
  );
}
