// The official MCP TypeScript SDK client against vorn-mcp over stdio: what a
// real MCP client (Claude Code, Cursor, ...) sees.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { ListPromptsResultSchema, McpError } from '@modelcontextprotocol/sdk/types.js';

const here = dirname(fileURLToPath(import.meta.url));
const binDir = process.env.VORN_BIN_DIR ?? join(here, '../../../build/bin');
const vornMcp = join(binDir, 'vorn-mcp');
// The SDK hands the server only a few variables; HOME and the model go explicitly.
const model = process.env.VORN_EMBED_MODEL ?? '';

let home;
let client;

function text(result) {
  assert.equal(result.content.length, 1);
  assert.equal(result.content[0].type, 'text');
  return result.content[0].text;
}

async function rejectsWith(promise, code, message) {
  await assert.rejects(promise, (err) => {
    assert.ok(err instanceof McpError, `not an McpError: ${err}`);
    assert.equal(err.code, code);
    assert.ok(err.message.endsWith(message), err.message);
    return true;
  });
}

before(async () => {
  home = mkdtempSync(join(tmpdir(), 'vorn-sdk-'));
  const env = { HOME: home, PATH: process.env.PATH, VORN_EMBED_MODEL: model };
  execFileSync(join(binDir, 'vorn-dev'), ['fixture', join(here, 'fixture.json')], { env });
  if (model) execFileSync(join(binDir, 'vorn-dev'), ['embed'], { env });
  const settings = join(home, 'settings.json');
  writeFileSync(settings, JSON.stringify({ settings: { 'team.folder': join(home, 'team'), 'team.name': 'Ana' } }));
  execFileSync(join(binDir, 'vorn-dev'), ['fixture', settings], { env });
  mkdirSync(join(home, 'team'));
  const transport = new StdioClientTransport({
    command: vornMcp,
    args: [],
    env: { HOME: home, VORN_EMBED_MODEL: model },
    stderr: 'pipe',
  });
  client = new Client({ name: 'vorn-sdk-test', version: '1.0.0' });
  await client.connect(transport);
});

after(async () => {
  await client?.close();
  if (home) rmSync(home, { recursive: true, force: true });
});

test('initialize names the server, its version, capabilities and instructions', () => {
  assert.deepEqual(client.getServerVersion(), { name: 'vorn', version: '0.9.19' });
  const caps = client.getServerCapabilities();
  assert.deepEqual(caps.tools, { listChanged: false });
  assert.deepEqual(caps.resources, { listChanged: false, subscribe: false });
  const instructions = client.getInstructions();
  assert.equal([...instructions].length, 488);
  assert.ok(instructions.startsWith('Vorn holds this person'));
});

test('ping', async () => {
  assert.deepEqual(await client.ping(), {});
});

test('lists the eight tools in order with their schemas', async () => {
  const { tools } = await client.listTools();
  assert.deepEqual(
    tools.map((t) => t.name),
    ['list_projects', 'get_memory', 'search_history', 'find_relevant', 'get_conversation',
      'how_i_work', 'note_decision', 'publish_to_team'],
  );
  for (const t of tools) {
    assert.equal(t.inputSchema.type, 'object');
    assert.ok(t.description.length > 40);
  }
  assert.deepEqual(tools[6].inputSchema.required, ['project_path', 'text']);
});

test('list_projects', async () => {
  const out = text(await client.callTool({ name: 'list_projects', arguments: {} }));
  assert.equal(out,
    'Projects, busiest first:\n\n' +
    '- alpha (2 conversations, 5 exchanges, about 2h)\n  /work/alpha\n' +
    '- beta (1 conversations, 2 exchanges, about 0h)\n  /work/beta\n');
});

test('get_memory of the busiest project and of an unknown one', async () => {
  const out = text(await client.callTool({ name: 'get_memory', arguments: {} }));
  assert.match(out, /alpha/);
  const missing = await client.callTool({ name: 'get_memory', arguments: { project_path: '/nope' } });
  assert.equal(missing.isError, true);
  assert.equal(text(missing), 'No project at /nope. Call list_projects for the paths Vorn actually knows about.');
});

test('search_history finds a conversation by its words', async () => {
  const out = text(await client.callTool({ name: 'search_history', arguments: { query: 'backoff' } }));
  assert.match(out, /^\d+ results for "backoff", best first:\n\n/);
  assert.match(out, /session_id: (cc|cx)-alpha-\d/);
  const none = text(await client.callTool({ name: 'search_history', arguments: { query: '  zebrafish  ' } }));
  // By meaning, with a model, even an unrelated word finds its nearest turns.
  if (!model) assert.equal(none, 'Nothing in any conversation matches "zebrafish".');
  else assert.match(none, /^(\d+ results for "zebrafish"|Nothing in any conversation matches "zebrafish")/);
  const needs = await client.callTool({ name: 'search_history', arguments: {} });
  assert.equal(needs.isError, true);
  assert.equal(text(needs), 'search_history needs a query.');
});

test('find_relevant quotes turns with assistant and day', async () => {
  const out = text(await client.callTool({
    name: 'find_relevant', arguments: { query: 'retry queue backoff', project_path: '/work/alpha' },
  }));
  assert.ok(out.startsWith('What this person\'s past conversations say about "retry queue backoff"'), out);
  assert.match(out, /- (Claude Code|Codex), \d+ [A-Z][a-z]{2} 2024, "/);
  assert.match(out, /session_id: \S+, turn \d+/);
});

test('get_conversation gives the whole conversation, or an error for an unknown id', async () => {
  const out = text(await client.callTool({ name: 'get_conversation', arguments: { session_id: 'cx-alpha-2' } }));
  assert.equal(out,
    'You:\nCarry on with the uploader retry queue; the backoff should reset after a success. ' +
    'Always run the tests before you commit.\n\n' +
    'Assistant:\nThe backoff now resets after every successful upload, and the tests pass.');
  const missing = await client.callTool({ name: 'get_conversation', arguments: { session_id: 'nope' } });
  assert.equal(missing.isError, true);
  assert.equal(text(missing), 'No conversation with id nope. Ids come from search_history.');
});

test('how_i_work', async () => {
  const out = text(await client.callTool({ name: 'how_i_work', arguments: {} }));
  assert.ok(out.startsWith('How this person works.') || out.startsWith('Nothing stated often enough yet.'), out);
});

test('note_decision records once', async () => {
  const args = { project_path: '/work/alpha', text: 'Retry state lives in SQLite.' };
  const recorded = 'Recorded. It will appear in this project\'s memory under "Recorded by an assistant", ' +
    'kept separate from the person\'s own words.';
  assert.equal(text(await client.callTool({ name: 'note_decision', arguments: args })), recorded);
  assert.equal(text(await client.callTool({ name: 'note_decision', arguments: args })), recorded);
  const nowhere = await client.callTool({ name: 'note_decision', arguments: { ...args, project_path: '/nope' } });
  assert.equal(nowhere.isError, true);
  const needs = await client.callTool({ name: 'note_decision', arguments: { text: 'x' } });
  assert.equal(text(needs), 'note_decision needs both project_path and text.');
});

test('publish_to_team writes the project file', async () => {
  const out = text(await client.callTool({ name: 'publish_to_team', arguments: { project_path: '/work/alpha' } }));
  assert.equal(out, 'Published alpha to the team folder as alpha.vorn-project.md. Teammates read it from their own Vorn.');
  const files = readdirSync(join(home, 'team', 'projects'));
  assert.deepEqual(files, ['alpha.vorn-project.md']);
  const body = readFileSync(join(home, 'team', 'projects', files[0]), 'utf8');
  assert.match(body, /^---\nproject: alpha\nfrom: Ana\nshared: \d+\n---\n\n/);
});

test('resources: the live thread is listed and reads as one document', async () => {
  const { resources } = await client.listResources();
  assert.deepEqual(resources, [{
    uri: 'vorn://thread/t-uploader',
    name: 'Uploader retry queue: live thread',
    description: 'Where this got to, across Claude Code and Codex. Read it to carry on rather than ' +
      'asking them to explain what was already decided.',
    mimeType: 'text/markdown',
  }]);
  const { contents } = await client.readResource({ uri: 'vorn://thread/t-uploader' });
  assert.equal(contents.length, 1);
  assert.equal(contents[0].uri, 'vorn://thread/t-uploader');
  assert.equal(contents[0].mimeType, 'text/markdown');
  assert.ok(contents[0].text.startsWith(
    '# Uploader retry queue\n\nOne conversation across Claude Code and Codex. Oldest first.\n\n## In Claude Code\n\n'),
    contents[0].text);
  const memory = await client.readResource({ uri: 'vorn://memory/work/alpha' });
  assert.equal(memory.contents[0].uri, 'vorn://memory/work/alpha');
  assert.match(memory.contents[0].text, /alpha/);
});

test('errors: unknown tool, unknown method, unknown resources', async () => {
  await rejectsWith(client.callTool({ name: 'nope', arguments: {} }), -32601, 'unknown tool: nope');
  await rejectsWith(client.request({ method: 'prompts/list' }, ListPromptsResultSchema), -32601,
    'unknown method: prompts/list');
  await rejectsWith(client.readResource({ uri: 'vorn://thread/none' }), -32601, 'No thread at none.');
  await rejectsWith(client.readResource({ uri: 'https://example.com/' }), -32601,
    'https://example.com/ is not a Vorn resource');
});
