// The README's main job as a person runs it: `scripts/run` on a home holding
// real-shaped agent transcripts (a Claude Code session and a Codex rollout,
// laid out as those programs write them) builds, indexes them, embeds them
// and serves them; the official MCP TypeScript SDK client then finds their
// projects and words through it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, mkdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

const here = dirname(fileURLToPath(import.meta.url));
const run = join(here, '../../../scripts/run');
const model = process.env.VORN_EMBED_MODEL ?? '';

const jl = (lines) => lines.map((l) => JSON.stringify(l)).join('\n') + '\n';

// A Claude Code 2.1 session: snapshot and hook lines, the person's prompt, an
// assistant reply in several lines (thinking, text, tool use), a tool result,
// local command lines, and the last-prompt line the CLI adds.
function claudeSession(id, cwd) {
  const base = {
    isSidechain: false, userType: 'external', cwd, sessionId: id, version: '2.1.38', gitBranch: 'main',
  };
  const at = (s) => `2026-02-10T21:1${s}.000Z`;
  return jl([
    { type: 'file-history-snapshot', messageId: 'm1', snapshot: { messageId: 'm1', trackedFileBackups: {}, timestamp: at('1:56') }, isSnapshotUpdate: false },
    { ...base, parentUuid: null, type: 'progress', data: { type: 'hook_progress', hookEvent: 'SessionStart', hookName: 'SessionStart:startup', command: 'bd prime' }, timestamp: at('1:52'), uuid: 'u0' },
    { ...base, parentUuid: 'u0', type: 'user', message: { role: 'user', content: 'mix phx.server doesnt seem to start, the port 4000 is taken' }, uuid: 'u1', timestamp: at('1:56'), permissionMode: 'default' },
    { ...base, parentUuid: 'u1', type: 'assistant', message: { model: 'claude-opus-4-6', id: 'msg_1', type: 'message', role: 'assistant', content: [{ type: 'thinking', thinking: 'Phoenix will not start; check the port.', signature: 'sig' }] }, uuid: 'u2', timestamp: at('1:59') },
    { ...base, parentUuid: 'u2', type: 'assistant', message: { model: 'claude-opus-4-6', id: 'msg_1', type: 'message', role: 'assistant', content: [{ type: 'text', text: 'Another BEAM node holds port 4000. Stop it, or run PORT=4001 mix phx.server.' }] }, uuid: 'u3', timestamp: at('2:01') },
    { ...base, parentUuid: 'u3', type: 'assistant', message: { model: 'claude-opus-4-6', id: 'msg_1', type: 'message', role: 'assistant', content: [{ type: 'tool_use', id: 'toolu_1', name: 'Bash', input: { command: 'lsof -i :4000' } }] }, uuid: 'u4', timestamp: at('2:02') },
    { ...base, parentUuid: 'u4', type: 'user', message: { role: 'user', content: [{ type: 'tool_result', content: 'beam.smp 4242 ana', is_error: false, tool_use_id: 'toolu_1' }] }, uuid: 'u5', timestamp: at('2:03') },
    { ...base, parentUuid: 'u5', type: 'system', subtype: 'local_command', content: '<command-name>/model</command-name>', level: 'info', uuid: 'u6', timestamp: at('2:04') },
    { type: 'last-prompt', lastPrompt: 'mix phx.server doesnt seem to start, the port 4000 is taken', sessionId: id },
  ]);
}

// A Codex 0.135 rollout: session meta, injected context, the person's prompt
// and the final answer.
function codexRollout(id, cwd) {
  const at = (s) => `2026-06-05T04:58:${s}.000Z`;
  return jl([
    { timestamp: at('20'), type: 'session_meta', payload: { id, timestamp: at('20'), cwd, originator: 'codex_cli', cli_version: '0.135.0', source: 'cli' } },
    { timestamp: at('20'), type: 'event_msg', payload: { type: 'task_started', turn_id: 't1' } },
    { timestamp: at('23'), type: 'response_item', payload: { type: 'message', role: 'developer', content: [{ type: 'input_text', text: 'developer context' }] } },
    { timestamp: at('23'), type: 'response_item', payload: { type: 'message', role: 'user', content: [{ type: 'input_text', text: `<environment_context>\n  <cwd>${cwd}</cwd>\n  <shell>bash</shell>\n</environment_context>` }] } },
    { timestamp: at('23'), type: 'turn_context', payload: { turn_id: 't1', cwd, approval_policy: 'never' } },
    { timestamp: at('24'), type: 'response_item', payload: { type: 'message', role: 'user', content: [{ type: 'input_text', text: 'add a retry with backoff to the uploader' }] } },
    { timestamp: at('24'), type: 'event_msg', payload: { type: 'user_message', message: 'add a retry with backoff to the uploader', images: [] } },
    { timestamp: at('26'), type: 'event_msg', payload: { type: 'agent_message', message: 'Added exponential backoff, capped at five tries.' } },
    { timestamp: at('26'), type: 'response_item', payload: { type: 'message', role: 'assistant', content: [{ type: 'output_text', text: 'Added exponential backoff, capped at five tries.' }] } },
    { timestamp: at('26'), type: 'event_msg', payload: { type: 'task_complete', turn_id: 't1' } },
  ]);
}

let home;
let client;
let progress = '';

function text(result) {
  assert.equal(result.content.length, 1);
  return result.content[0].text;
}

before(async () => {
  home = mkdtempSync(join(tmpdir(), 'vorn-main-job-'));
  const claude = join(home, '.claude/projects/-home-ana-projects-shop');
  mkdirSync(claude, { recursive: true });
  writeFileSync(join(claude, '55604662-cf2a-4331-851a-ec234028f8ca.jsonl'),
    claudeSession('55604662-cf2a-4331-851a-ec234028f8ca', '/home/ana/projects/shop'));
  const codex = join(home, '.codex/sessions/2026/06/05');
  mkdirSync(codex, { recursive: true });
  writeFileSync(join(codex, 'rollout-2026-06-05T04-58-20-019e9625-802f-7e91-840a-cfe88d14117a.jsonl'),
    codexRollout('019e9625-802f-7e91-840a-cfe88d14117a', '/home/ana/work/uploader'));

  const transport = new StdioClientTransport({
    command: run,
    args: [],
    // What a person's shell gives it: the build needs the PATH.
    env: { HOME: home, PATH: process.env.PATH, VORN_EMBED_MODEL: model },
    stderr: 'pipe',
  });
  transport.stderr.on('data', (chunk) => { progress += chunk; });
  client = new Client({ name: 'vorn-main-job-test', version: '1.0.0' });
  // The server answers once the run has indexed and embedded the home: on a
  // loaded machine that is more than the client's usual minute.
  await client.connect(transport, { timeout: 10 * 60 * 1000 });
});

after(async () => {
  await client?.close();
  if (home) rmSync(home, { recursive: true, force: true });
});

test('the run indexes and embeds the home before it serves, saying so on standard error', () => {
  assert.match(progress, /scripts\/run: indexing the agent transcripts and editor chats under /);
  assert.match(progress, /stored 2 \(2 new, 0 changed\)/);
  assert.match(progress, /scripts\/run: embedding new turns/);
  if (model) assert.match(progress, /windows: [1-9]/);
  assert.match(progress, /scripts\/run: serving MCP/);
});

test('list_projects names the projects of the transcripts on disk', async () => {
  const listed = text(await client.callTool({ name: 'list_projects', arguments: {} }));
  assert.ok(listed.startsWith('Projects, busiest first:\n\n'), listed);
  assert.match(listed, /- shop \(1 conversations, \d+ exchanges, about 0h\)\n {2}\/home\/ana\/projects\/shop\n/);
  assert.match(listed, /- uploader \(1 conversations, \d+ exchanges, about 0h\)\n {2}\/home\/ana\/work\/uploader\n/);
});

test('their words are found, punctuation and all', async () => {
  const found = text(await client.callTool({ name: 'search_history', arguments: { query: 'phx.server' } }));
  assert.match(found, /\n {2}mix «phx\.server» doesnt seem to start, the port 4000 is taken\n {2}session_id: 55604662-cf2a-4331-851a-ec234028f8ca\n/);
  const memory = text(await client.callTool({ name: 'get_memory', arguments: { project_path: '/home/ana/work/uploader' } }));
  assert.match(memory, /add a retry with backoff to the uploader/);
});
