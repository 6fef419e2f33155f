// The brain stores through the headless driver: agents, MCP policy and the brain status, with the
// brain server down and, when the stand-in server is in the tree, up.
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readFileSync, readdirSync, statSync, writeFileSync, mkdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { makeHome, Norva } from './driver.mjs';
import { hooksAndJournal, noServer, serverDown, standInEnv, waitForServer } from './standin.mjs';

// No runtime and no script: the brain server cannot start.

const storePath = (home, name) => path.join(home, '.norva', name);
const readStore = (home, name) => JSON.parse(readFileSync(storePath(home, name), 'utf8'));
const agent = (view, id) => view.agents.find((a) => a.id === id);

test('brain status with the server down is the fixed offline view, byte for byte', async (t) => {
  const norva = new Norva({ t, env: serverDown });
  const reply = await norva.call('brain_status');
  // The whole reply line, in the order the driver wrote it.
  assert.equal(JSON.stringify(reply), `{"id":${reply.id},"ok":true,"value":` +
    '{"memoryCount":0,"ollamaUrl":"http://127.0.0.1:11434","state":"off","tovak":false,"unavailable":true}}');
  // Arguments are not read: anything sent is ignored.
  assert.deepEqual(await norva.invoke('brain_status', [1, 2]), reply.value);
  await norva.close();
});

test('agent commands round-trip through agents.json with the server down', async (t) => {
  const home = makeHome();
  const norva = new Norva({ t, env: serverDown, home });
  const first = await norva.invoke('list_agents');
  assert.deepEqual(first.agents.map((a) => a.id), ['indexer', 'keeper', 'pdf', 'tidier', 'claudemode', 'scout']);
  assert.equal(existsSync(storePath(home, 'agents.json')), false);

  const on = await norva.invoke('set_agent', { id: 'tidier', on: true, ignored: 1 });
  assert.equal(agent(on, 'tidier').enabled, true);
  assert.equal(agent(on, 'tidier').last, 'Turned on · just now');
  const text = readFileSync(storePath(home, 'agents.json'), 'utf8');
  assert.match(text, /^\{\n  "agents": \{\n    "tidier": \{\n      "activity": \[\n/);
  assert.equal(text.endsWith('}'), true);
  assert.equal(statSync(storePath(home, 'agents.json')).mode & 0o777, 0o600);

  const rules = await norva.invoke('set_agent_rules', { id: 'keeper', custom: ['  only work ', '', 'no health'] });
  assert.deepEqual(agent(rules, 'keeper').custom, ['only work', 'no health']);
  const ruleId = agent(rules, 'keeper').rules[2].id;
  assert.match(ruleId, /^c\d+0$/);

  let view = await norva.invoke('set_agent_rule_enabled', { id: 'keeper', ruleId: 'about-author', enabled: false });
  assert.deepEqual(agent(view, 'keeper').builtins.length, 1);
  view = await norva.invoke('set_agent_rule_enabled', { id: 'keeper', ruleId, enabled: false });
  assert.equal(agent(view, 'keeper').rules.find((r) => r.id === ruleId).enabled, false);
  view = await norva.invoke('delete_agent_rule', { id: 'keeper', ruleId });
  assert.deepEqual(agent(view, 'keeper').custom, ['no health']);

  const stored = readStore(home, 'agents.json');
  assert.deepEqual(stored.agents.keeper.disabledBuiltinRules, ['about-author']);
  assert.deepEqual(stored.agents.keeper.customRules.map((r) => r.text), ['no health']);
  assert.deepEqual(await norva.invoke('list_agents'), view);
  await norva.close();

  // A new process reads the same store.
  const again = new Norva({ t, env: serverDown, home });
  assert.equal(agent(await again.invoke('list_agents'), 'tidier').enabled, true);
  await again.close();
  rmSync(home, { recursive: true, force: true });
});

test('agent and policy commands refuse bad arguments before they run', async (t) => {
  const home = makeHome();
  const norva = new Norva({ t, env: serverDown, home });
  const cases = [
    ['set_agent', { id: 'keeper', on: 'yes' }, 'invalid args `on` for command `set_agent`: invalid type: string, expected a boolean'],
    ['set_agent', { on: true }, 'invalid args `id` for command `set_agent`: command set_agent missing required key id'],
    ['set_agent_rules', { id: 'keeper', custom: ['a', 1] }, 'invalid args `custom` for command `set_agent_rules`: invalid type: integer, expected a string'],
    ['set_agent_rule_enabled', { id: 'keeper', ruleId: 'r', enabled: null }, 'invalid args `enabled` for command `set_agent_rule_enabled`: invalid type: null, expected a boolean'],
    ['delete_agent_rule', { id: 'keeper' }, 'invalid args `ruleId` for command `delete_agent_rule`: command delete_agent_rule missing required key ruleId'],
    ['set_mcp_policy', {}, 'invalid args `args` for command `set_mcp_policy`: command set_mcp_policy missing required key args'],
    ['set_mcp_policy', { args: 'setTool' }, 'invalid args `args` for command `set_mcp_policy`: invalid type: string, expected struct McpAction'],
    ['set_mcp_policy', { args: { tool: 'x' } }, 'invalid args `args` for command `set_mcp_policy`: missing field `action`'],
    ['set_mcp_policy', { args: { action: 'setTool', enabled: 1 } }, 'invalid args `args` for command `set_mcp_policy`: invalid type: integer, expected a boolean'],
    ['set_mcp_policy', { args: { action: 'SetTool', tool: 'x' } }, 'Unknown action.'],
  ];
  for (const [cmd, args, error] of cases) {
    const reply = await norva.call(cmd, args);
    assert.deepEqual(reply, { id: reply.id, ok: false, error }, cmd);
  }
  assert.equal(existsSync(storePath(home, 'agents.json')), false);
  assert.equal(existsSync(storePath(home, 'mcp.json')), false);
  await norva.close();
  rmSync(home, { recursive: true, force: true });
});

test('MCP policy round-trips through mcp.json', async (t) => {
  const home = makeHome();
  const norva = new Norva({ t, env: serverDown, home });
  const empty = await norva.invoke('get_mcp_policy');
  assert.deepEqual(empty.policy, { blockedWords: [], enabled: true, kinds: {}, privateFolders: [], tools: {} });
  assert.equal(empty.tools.length, 12);
  assert.deepEqual(empty.kinds, ['fact', 'preference', 'decision', 'event', 'relationship', 'insight']);
  assert.equal(existsSync(storePath(home, 'mcp.json')), false);

  await norva.invoke('set_mcp_policy', { args: { action: 'setTool', tool: 'read_note', enabled: false } });
  await norva.invoke('set_mcp_policy', { args: { action: 'setKind', kind: 'event', enabled: false } });
  await norva.invoke('set_mcp_policy', { args: { action: 'addWord', text: '  Project X ' } });
  await norva.invoke('set_mcp_policy', { args: { action: 'addFolder', text: '/home/me/diary' } });
  const last = await norva.invoke('set_mcp_policy', { args: { action: 'setEnabled', enabled: false } });
  const expected = { blockedWords: ['project x'], enabled: false, kinds: { event: false }, privateFolders: ['/home/me/diary'], tools: { read_note: false } };
  assert.deepEqual(last.policy, expected);
  assert.deepEqual(readStore(home, 'mcp.json'), expected);
  assert.deepEqual((await norva.invoke('get_mcp_policy')).policy, expected);
  assert.equal(readFileSync(storePath(home, 'mcp.json'), 'utf8'),
    '{\n  "blockedWords": [\n    "project x"\n  ],\n  "enabled": false,\n  "kinds": {\n    "event": false\n  },\n' +
    '  "privateFolders": [\n    "/home/me/diary"\n  ],\n  "tools": {\n    "read_note": false\n  }\n}');
  await norva.close();
  rmSync(home, { recursive: true, force: true });
});

test('a corrupt store is kept beside, and edits at the same time lose nothing', async (t) => {
  const home = makeHome();
  mkdirSync(path.join(home, '.norva'), { recursive: true, mode: 0o700 });
  writeFileSync(storePath(home, 'agents.json'), '{"agents": {"keeper": ');
  const norva = new Norva({ t, env: serverDown, home });
  assert.equal(agent(await norva.invoke('list_agents'), 'keeper').enabled, true);
  const ids = ['indexer', 'keeper', 'pdf', 'tidier', 'claudemode', 'scout'];
  const words = Array.from({ length: 30 }, (_, i) => `word${i}`);
  await Promise.all([
    ...ids.map((id) => norva.invoke('set_agent', { id, on: false })),
    ...words.map((text) => norva.invoke('set_mcp_policy', { args: { action: 'addWord', text } })),
  ]);
  const view = await norva.invoke('list_agents');
  for (const id of ids) assert.equal(agent(view, id).enabled, false, id);
  assert.deepEqual([...readStore(home, 'mcp.json').blockedWords].sort(), [...words].sort());
  const kept = readdirSync(path.join(home, '.norva')).filter((f) => f.startsWith('agents.json.corrupt-'));
  assert.equal(kept.length, 1);
  assert.equal(readFileSync(path.join(home, '.norva', kept[0]), 'utf8'), '{"agents": {"keeper": ');
  await norva.close();
  rmSync(home, { recursive: true, force: true });
});

// --- with the stand-in brain server ------------------------------------------------------------

async function startWithServer(t, hooks) {
  const dir = mkdtempSync(path.join(tmpdir(), 'norva-stores-hooks-'));
  const { env, journal, setHooks } = hooksAndJournal(dir, hooks);
  const norva = new Norva({ t, env: { ...standInEnv, ...env } });
  await waitForServer(norva);
  return { norva, requests: journal, setHooks, cleanup: () => rmSync(dir, { recursive: true, force: true }) };
}

test('brain status with the server up is built from its status data', { skip: noServer }, async (t) => {
  const { norva, setHooks, cleanup } = await startWithServer(t, {});
  const local = await norva.invoke('brain_status');
  assert.equal(local.tovak, true);
  assert.equal(local.aiMode, 'local');
  assert.equal(local.state, 'off');
  assert.equal(local.unavailable, undefined);
  setHooks({ status: { data: { aiMode: 'cloud', cloud: { ready: true, cloudModel: 'm' }, memory: { active: 7 } } } });
  assert.equal(JSON.stringify(await norva.invoke('brain_status')),
    '{"aiMode":"cloud","cloud":{"cloudModel":"m","ready":true},"cloudModel":"m","memoryCount":7,"state":"ready","tovak":true}');
  setHooks({ status: { error: 'busy' } });
  assert.equal(JSON.stringify(await norva.invoke('brain_status')),
    '{"memoryCount":0,"ollamaUrl":"http://127.0.0.1:11434","state":"off","tovak":false,"unavailable":true}');
  await norva.close();
  cleanup();
});

test('agent commands pass the server\'s agents list through, else edit the store', { skip: noServer }, async (t) => {
  const { norva, requests, setHooks, cleanup } = await startWithServer(t, { agents_list: { data: { agents: null } } });
  assert.deepEqual(await norva.invoke('list_agents'), { agents: null });
  // The stand-in edits the same agents.json the local store does, so either path leaves it edited.
  const view = await norva.invoke('set_agent', { id: 'tidier', on: true });
  assert.equal(agent(view, 'tidier').enabled, true);
  assert.equal(readStore(norva.home, 'agents.json').agents.tidier.enabled, true);
  setHooks({ agent_set_rules: { data: { agents: [{ id: 'remote' }] } } });
  assert.deepEqual(await norva.invoke('set_agent_rules', { id: 'keeper', custom: [' a '] }), { agents: [{ id: 'remote' }] });
  assert.equal(readStore(norva.home, 'agents.json').agents.keeper, undefined);
  const sent = requests().filter((r) => r.op && r.op.startsWith('agent'));
  assert.deepEqual(sent.map((r) => [r.op, r.body]), [
    ['agents_list', {}],
    ['agent_set', { enabled: true, id: 'tidier' }],
    ['agent_set_rules', { custom: [' a '], id: 'keeper' }],
  ]);
  // The policy never goes to the server.
  await norva.invoke('set_mcp_policy', { args: { action: 'addWord', text: 'x' } });
  assert.equal(requests().some((r) => /mcp/.test(r.op || '')), false);
  await norva.close();
  cleanup();
});
