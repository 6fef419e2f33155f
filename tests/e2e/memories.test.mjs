// The memory commands, the memory locations and the bots gateway through the headless driver, with
// the checkout's stand-in brain server seeded with a small memory store, scripted where a reply
// shape cannot come from a real store, and absent.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { createRequire } from 'node:module';
import { makeHome, Norva, repoRoot } from './driver.mjs';
import { hooksAndJournal, noServer as skip, serverDown, waitForServer } from './standin.mjs';

const fixture = (home) => [
  { id: 1, text: 'Ann prefers green tea in the morning', kind: 'preference', sourcePath: path.join(home, 'Notes', 'ann.md'), sourceTitle: 'Ann', entities: ['Ann', 'Tea'], updatedAt: 5000 },
  { id: 2, fact: 'Ann prefers green tea in the morning.', kind: 'preference', entities: ['Ann', 'Tea'], updatedAt: 4000 },
  { id: 3, text: 'The old $30 per month pricing ends in June', kind: 'decision', sourcePath: path.join(home, 'Notes', 'pricing.md'), entities: ['Pricing', 'Ann'], updatedAt: 3000 },
  { id: 4, text: 'Bob moved to Lisbon', kind: 'event', entities: ['Bob', 'Lisbon'], updatedAt: 2000 },
  { id: 5, text: 'Old office address on Elm street', status: 'replaced', updatedAt: 9000 },
  { id: 6, text: 'Weekly review every Friday', entities: ['Ann'], createdAt: 1000 },
];

function seedNotes(home) {
  const notes = path.join(home, 'Notes');
  mkdirSync(notes, { recursive: true });
  writeFileSync(path.join(notes, 'pricing.md'), '# Pricing\n\nThe old $30 per month pricing stays until June.\n');
  writeFileSync(path.join(notes, 'ann.md'), '# Ann\n\nLikes green tea.\n');
  writeFileSync(path.join(notes, 'report.pdf'), '%PDF-1.4\n');
  writeFileSync(path.join(notes, 'report.md'), 'Converted long ago.\n');
  return notes;
}

// A driver whose brain server is the checkout's stand-in, with hooks and a journal of requests;
// the driver (and with it the server) ends with the test, passed or failed.
async function withServer(t, { hooks = {}, seed = () => {} } = {}) {
  const home = makeHome();
  mkdirSync(path.join(home, '.norva'), { recursive: true, mode: 0o700 });
  writeFileSync(path.join(home, '.norva', 'memories.json'), JSON.stringify({ memories: fixture(home) }));
  seed(home);
  const { env, journal, setHooks } = hooksAndJournal(home, hooks);
  const norva = new Norva({ home, env });
  t.after(async () => {
    await norva.close();
    rmSync(home, { recursive: true, force: true });
  });
  const sent = (op) => journal().filter((e) => e.op === op);
  await waitForServer(norva);
  const memoriesFile = path.join(home, '.norva', 'memories.json');
  return { norva, home, journal, sent, setHooks, stored: () => JSON.parse(readFileSync(memoriesFile, 'utf8')).memories };
}

// A reply line sent as raw text, for numbers that JavaScript cannot write exactly.
function callRaw(norva, cmd, argsText) {
  const id = norva.nextId++;
  return new Promise((resolve) => {
    norva.waiting.set(id, resolve);
    norva.sendRaw(`{"id":${id},"window":"main","cmd":"${cmd}","args":${argsText}}`);
  });
}

const ids = (reply) => reply.memories.map((m) => m.id);

test('listing and searching the seeded memories, with statistics by kind and the graph', { skip }, async (t) => {
  const { norva, home, sent } = await withServer(t);
  const all = await norva.invoke('list_memories');
  assert.deepEqual(ids(all), [1, 2, 3, 4, 6]);
  assert.deepEqual([all.semantic, all.total], [false, 5]);
  assert.deepEqual(Object.keys(all), ['memories', 'semantic', 'total'], 'the server\'s other keys are dropped');
  assert.deepEqual(all.memories[1], { ...fixture(home)[1], text: 'Ann prefers green tea in the morning.' });

  const search = await norva.invoke('list_memories', { q: '  TEA ' });
  assert.deepEqual([ids(search), search.semantic, search.total], [[1, 2], false, 2], 'no model here: a word search, as the server says');
  assert.deepEqual(ids(await norva.invoke('list_memories', { q: 'ann', status: 'all', limit: 2 })), [1, 2]);
  assert.deepEqual(ids(await norva.invoke('list_memories', { status: 'replaced' })), [5]);
  assert.deepEqual(ids(await norva.invoke('list_memories', { sourcePath: path.join(home, 'Notes', 'pricing.md') })), [3]);
  assert.deepEqual(sent('memories_list').map((e) => e.body).slice(0, 2), [
    { limit: 1000, q: '', status: 'active' },
    { limit: 1000, q: '  TEA ', status: 'active' },
  ]);

  assert.deepEqual(await norva.invoke('memory_stats'), {
    active: 5, byKind: { decision: 1, event: 1, fact: 1, preference: 2 }, live: true, total: 5,
  });
  const graph = await norva.invoke('memory_graph');
  assert.equal(graph.totalMemories, 5);
  assert.deepEqual(graph.nodes.map((n) => [n.label, n.weight]).slice(0, 2), [['Ann', 4], ['Tea', 2]]);
  assert.deepEqual(graph.edges[0], { relation: 'related_to', source: 'Ann', target: 'Tea', weight: 2 });
  assert.deepEqual(await norva.invoke('memory_aid_stats'), { byAgent: {}, byTool: {}, last7d: 0, lastTs: null, today: 0, total: 0 });
  assert.deepEqual(sent('memory_aid_stats')[0].body, { since: null });
});

test('duplicates are found and merged; a refused merge rejects with the server\'s own text', { skip }, async (t) => {
  const { norva, sent, stored } = await withServer(t);
  const found = await norva.invoke('memories_find_duplicates');
  assert.deepEqual(found.clusters.map((c) => c.map((m) => m.id)), [[1, 2]]);
  assert.equal(found.scanned, 5);
  assert.equal(found.clusters[0][0].fact, 'Ann prefers green tea in the morning');
  assert.deepEqual(sent('memories_find_duplicates')[0].body, {});
  await norva.invoke('memories_find_duplicates', { threshold: 0.5 });
  assert.deepEqual(sent('memories_find_duplicates')[1].body, { threshold: 0.5 });

  const refused = await norva.call('memories_merge', { keepId: 99, discardIds: [2] });
  assert.deepEqual([refused.ok, refused.error], [false, 'Memory 99 was not found.']);
  assert.deepEqual(await norva.invoke('memories_merge', { keepId: 1, discardIds: [2] }), { keepId: 1, replaced: [2] });
  assert.deepEqual(sent('memories_merge').map((e) => e.body), [{ discardIds: [2], keepId: 99 }, { discardIds: [2], keepId: 1 }]);
  assert.deepEqual([stored()[1].status, stored()[1].replacedBy], ['replaced', 1]);
  assert.deepEqual(ids(await norva.invoke('list_memories')), [1, 3, 4, 6]);
  assert.deepEqual((await norva.invoke('memories_find_duplicates')).clusters, []);
  assert.equal((await norva.invoke('memory_stats')).active, 4);
});

test('a forget plan and its application change memories, and a note without the sentence is left and named', { skip }, async (t) => {
  let notes;
  const { norva, stored } = await withServer(t, { seed: (home) => { notes = seedNotes(home); } });
  const note = path.join(notes, 'pricing.md');
  const before = readFileSync(note, 'utf8');
  const plan = await norva.invoke('forget_plan', { topic: 'old $30 per month', mode: 'update', replacement: 'new $50 per month', root: notes });
  assert.deepEqual(plan.memories, [{ id: 3, newText: 'The new $50 per month pricing ends in June', text: 'The old $30 per month pricing ends in June' }]);
  assert.deepEqual(plan.files.map((f) => f.path), [note]);
  const applied = await norva.invoke('forget_apply', { topic: 'old $30 per month', mode: 'update', memories: plan.memories, files: plan.files });
  assert.deepEqual(applied, {
    applied: true, deleted: 0, filesChanged: 0, filesLeft: [{ path: note, reason: 'The sentence was not found in it as written.' }], missing: [], updated: 1,
  });
  assert.equal((await norva.invoke('list_memories', { q: 'pricing' })).memories[0].text, 'The new $50 per month pricing ends in June');
  assert.equal(readFileSync(note, 'utf8'), before);

  const forget = await norva.invoke('forget_plan', { topic: 'GREEN TEA', mode: 'forget' });
  assert.deepEqual(forget.memories.map((m) => m.id), [1, 2]);
  await norva.invoke('forget_apply', { topic: 'green tea', mode: 'forget', memories: forget.memories, files: [] });
  assert.deepEqual(stored().slice(0, 2).map((m) => m.status), ['forgotten', 'forgotten']);
  assert.deepEqual(ids(await norva.invoke('list_memories')), [3, 4, 6]);

  const outside = await norva.invoke('forget_plan', { topic: 'tea', mode: 'forget', root: '/etc' });
  assert.deepEqual(outside, { files: [], memories: [], unavailable: true }, 'a refused plan is the offline reply');
});

test("an AI app's suggestions through the MCP server are settled with the interface's inbox_resolve", { skip }, async (t) => {
  const { norva, home, stored } = await withServer(t);
  // The AI app starts the MCP server itself, on the same data folder, through the MCP client library.
  const sdk = createRequire(path.join(repoRoot, 'tovak', 'package.json'));
  const { Client } = sdk('@modelcontextprotocol/sdk/client/index.js');
  const { StdioClientTransport } = sdk('@modelcontextprotocol/sdk/client/stdio.js');
  const client = new Client({ name: 'Claude Desktop', version: '1.0.0' });
  t.after(() => client.close());
  await client.connect(new StdioClientTransport({
    command: process.execPath,
    args: [path.join(repoRoot, 'tovak', 'mcp', 'norva-mcp.js')],
    env: { PATH: process.env.PATH, HOME: home, NORVA_HOME: path.join(home, '.norva'), OLLAMA_HOST: 'http://127.0.0.1:9' },
    stderr: 'ignore',
  }));
  const suggest = async (name, args) => (await client.callTool({ name, arguments: args })).structuredContent.approvalId;
  const change = await suggest('update_memory', { id: 4, text: 'Bob moved to Porto', reason: 'He moved again' });
  const forget = await suggest('forget_memory', { id: 6 });
  const dismissed = await suggest('forget_memory', { id: 3 });

  // Started without an agent key: what it calls itself is only its own word.
  const inbox = await norva.invoke('inbox_list');
  const shown = inbox.approvals.filter((a) => a.id.startsWith('mcp:')).map((a) => [a.title, a.detail, a.source]);
  const said = '\nCalls itself "Claude Desktop"';
  assert.deepEqual(shown, [
    ['Change a memory', `"Bob moved to Lisbon" \u2192 "Bob moved to Porto"${said}`, 'Unverified app'],
    ['Forget a memory', `"Weekly review every Friday"${said}`, 'Unverified app'],
    ['Forget a memory', `"The old $30 per month pricing ends in June"${said}`, 'Unverified app'],
  ]);
  await norva.invoke('inbox_resolve', { id: change, action: 'approve' });
  await norva.invoke('inbox_resolve', { id: forget, action: 'approve' });
  const after = await norva.invoke('inbox_resolve', { id: dismissed, action: 'dismiss' });
  assert.deepEqual(after.approvals.filter((a) => a.id.startsWith('mcp:')), []);
  const byId = Object.fromEntries(stored().map((m) => [m.id, m]));
  assert.deepEqual([byId[4].text, byId[6].status, byId[3].status], ['Bob moved to Porto', 'forgotten', undefined]);
  const log = (await norva.invoke('audit_list', { filter: { category: 'memory' } })).events ?? [];
  assert.deepEqual(log.map((e) => [e.action, e.actorName, e.detail.saidByApp]).sort(),
    [['memory.forget', 'Unverified app', 'Claude Desktop'], ['memory.updated', 'Unverified app', 'Claude Desktop']]);
});

test('a folder added through memory_scope is indexed by build_index of the home folder', { skip }, async (t) => {
  let notes;
  const { norva, home, sent } = await withServer(t, { seed: (h) => { notes = seedNotes(h); } });
  const first = await norva.invoke('memory_scope', { op: 'get' });
  assert.deepEqual([first.needsChoice, first.folders], [true, []]);
  assert.equal((await norva.invoke('build_index', { root: home, force: true })).count, 0, 'nothing is read before a choice');

  const added = await norva.invoke('memory_scope', { op: 'add', folders: [notes, '/ignored/second'] });
  assert.deepEqual([added.confirmed, added.folders], [true, [notes]]);
  assert.deepEqual(sent('memory_scope_add')[0].body, { folder: notes });
  const indexed = await norva.invoke('build_index', { root: home, force: true });
  assert.deepEqual(indexed.files.map((f) => f.name).sort(), ['ann.md', 'pricing.md', 'report.md']);

  const scan = await norva.invoke('memory_scope', { op: 'legacy_scan', folders: ['/x'] });
  assert.deepEqual([scan.count, scan.notes], [1, [path.join(notes, 'report.md')]]);
  assert.deepEqual(sent('converted_legacy_scan')[0].body, {});
  const moved = await norva.invoke('memory_scope', { op: 'legacy_move' });
  assert.deepEqual([moved.moved, moved.skipped], [1, 0]);
  const mirror = path.join(home, '.norva', 'memory-files', 'Home', 'Notes', 'report.md');
  assert.equal(readFileSync(mirror, 'utf8'), 'Converted long ago.\n');
  assert.equal((await norva.invoke('memory_scope', { op: 'legacy_scan' })).count, 0);

  const missing = await norva.invoke('memory_scope', { op: 'add', folders: [path.join(home, 'Nope')] });
  assert.deepEqual(missing, { error: `Folder not found: ${path.join(home, 'Nope')}`, ok: false });
  const removed = await norva.invoke('memory_scope', { op: 'remove', folders: [notes] });
  assert.deepEqual(removed.folders, []);
  assert.deepEqual(await norva.invoke('memory_scope', { op: 'GET' }), { error: 'unknown memory-scope op', unavailable: true });
  assert.equal(sent('memory_scope_get').length, 1, 'a word outside the table sends nothing');
});

test('every command with the server down answers its fixed reply, byte for byte', async (t) => {
  const norva = new Norva({ env: serverDown });
  t.after(() => norva.close());
  const starting = "Norva's engine is still starting. Try again in a moment.";
  const cases = [
    ['list_memories', { q: 'tea' }, true, '{"memories":[],"semantic":false,"unavailable":true}'],
    ['memory_stats', {}, true, '{"active":0,"byKind":{},"total":0,"unavailable":true}'],
    ['memory_graph', {}, true, '{"edges":[],"nodes":[],"totalMemories":0,"unavailable":true}'],
    ['memory_aid_stats', { since: 5 }, true, '{"byAgent":{},"byTool":{},"last7d":0,"lastTs":null,"today":0,"total":0,"unavailable":true}'],
    ['remember', { items: [{ text: 'tea' }] }, true, '{"saved":0,"unavailable":true}'],
    ['memories_merge', { keepId: 1, discardIds: [2] }, false, "Norva's memory engine is still starting up. Give it a few seconds, then try again."],
    ['memories_find_duplicates', {}, false, "Norva's memory engine is still starting up. Give it a few seconds after launch, then try again."],
    ['forget_plan', { topic: 'tea', mode: 'forget' }, true, '{"files":[],"memories":[],"unavailable":true}'],
    ['forget_apply', { topic: 'tea', mode: 'forget', memories: [], files: [] }, true, '{"applied":false,"unavailable":true}'],
    ['forget', { ids: [] }, true, '{"forgotten":0,"unavailable":true}'],
    ['memory_scope', { op: 'get' }, true, '{"folders":[],"needsChoice":false,"unavailable":true}'],
    ['memory_scope', { op: 'store_set', folders: ['/x'] }, true, `{"error":"${starting}","ok":false}`],
    ['memory_scope', { op: 'legacy_scan' }, true, `{"error":"${starting}","ok":false}`],
    ['memory_scope', { op: ' get' }, true, '{"error":"unknown memory-scope op","unavailable":true}'],
    ['bots_call', { route: 'bots_list', args: null }, true, '{"error":"tovak not running","ok":false}'],
    ['bots_call', { route: 'bots-list' }, true, '{"error":"not a bots route","ok":false}'],
  ];
  for (const [cmd, args, resolves, text] of cases) {
    const reply = await norva.call(cmd, args);
    const expected = resolves ? `{"id":${reply.id},"ok":true,"value":${text}}` : `{"error":${JSON.stringify(text)},"id":${reply.id},"ok":false}`;
    assert.equal(JSON.stringify(reply), expected, cmd);
  }
});

test('scripted server data: each shape the commands accept or turn into their offline replies', { skip }, async (t) => {
  const { norva, sent, setHooks } = await withServer(t);
  const offlineStats = { active: 0, byKind: {}, total: 0, unavailable: true };
  const raw = (text) => ({ raw: `{"ok":true,"data":${text}}` });
  const cases = [
    // [hooks, command, args, reply, number of memories_list requests]
    [{ memory_stats: raw('{"active":7.0}') }, 'memory_stats', {}, offlineStats, 0],
    [{ memory_stats: raw('{"active":1e3}') }, 'memory_stats', {}, offlineStats, 0],
    [{ memory_stats: raw('{"active":-3}') }, 'memory_stats', {}, offlineStats, 0],
    [{ memory_stats: raw('{"active":"7"}') }, 'memory_stats', {}, offlineStats, 0],
    [{ memory_stats: raw('{"active":12}'), memories_list: { data: { memories: [{ kind: '' }, 5, { kind: 'event' }, { kind: 'event' }] } } },
      'memory_stats', {}, { active: 12, byKind: { '': 1, event: 2, fact: 1 }, live: true, total: 12 }, 1],
    [{ memory_stats: raw('{"active":5}'), memories_list: { error: 'list is busy' } },
      'memory_stats', {}, { active: 5, byKind: {}, live: true, total: 5 }, 1],
    [{ memories_list: raw('{"memories":[{"fact":null},{"text":null,"fact":"x"},[1]],"total":3}') },
      'list_memories', {}, { memories: [{ fact: null, text: null }, { fact: 'x', text: null }, [1]], semantic: false, total: 3 }, 1],
    [{ memories_list: raw('{"memories":[],"semantic":true,"total":-2}') }, 'list_memories', {}, { memories: [], semantic: true }, 1],
    [{ memories_list: raw('{"memories":{}}') }, 'list_memories', {}, { memories: [], semantic: false, unavailable: true }, 1],
    [{ memories_list: { raw: 'not json', status: 500 } }, 'list_memories', {}, { memories: [], semantic: false, unavailable: true }, 1],
    [{ memory_graph: raw('{"nodes":null}') }, 'memory_graph', {}, { nodes: null }, 0],
    [{ memory_graph: raw('{"edges":[]}') }, 'memory_graph', {}, { edges: [], nodes: [], totalMemories: 0, unavailable: true }, 0],
    [{ memory_aid_stats: raw('[1,2]') }, 'memory_aid_stats', {}, [1, 2], 0],
    [{ memory_scope_get: { error: 'scope file is broken' } }, 'memory_scope', { op: 'get' }, { folders: [], needsChoice: false, unavailable: true }, 0],
    [{ memory_scope_set: { error: 'Folder not found: /x' } }, 'memory_scope', { op: 'set', folders: ['/x'] }, { error: 'Folder not found: /x', ok: false }, 0],
    [{ converted_legacy_move: raw('null') }, 'memory_scope', { op: 'legacy_move' }, null, 0],
    [{ forget_plan: { delayMs: 10, error: 'model is busy' } }, 'forget_plan', { topic: 't', mode: 'forget' }, { files: [], memories: [], unavailable: true }, 0],
    [{ bots_list: raw('null') }, 'bots_call', { route: 'bots_list' }, { data: null, ok: true }, 0],
    [{ bots_list: { error: '' } }, 'bots_call', { route: 'bots_list' }, { error: '', ok: false }, 0],
  ];
  for (const [hooks, cmd, args, reply, lists] of cases) {
    setHooks(hooks);
    const before = sent('memories_list').length;
    assert.deepEqual(await norva.invoke(cmd, args), reply, `${cmd} ${JSON.stringify(hooks)}`);
    assert.equal(sent('memories_list').length - before, lists, `${cmd} ${JSON.stringify(hooks)}`);
  }
  setHooks({ memories_merge: { error: 'Merge refused: memory 2 belongs to your team.' } });
  const merge = await norva.call('memories_merge', { keepId: 1, discardIds: [2] });
  assert.deepEqual([merge.ok, merge.error], [false, 'Merge refused: memory 2 belongs to your team.']);
});

test('the bots gateway sends valid routes with their arguments and refuses the rest unsent', { skip }, async (t) => {
  const { norva, journal, setHooks } = await withServer(t);
  setHooks({ bots_helper_install: { delayMs: 1500, data: { installed: true } } });
  const sentRoutes = () => journal().filter((e) => e.op && e.op.startsWith('bots')).map((e) => [e.op, e.body]);
  assert.deepEqual(await norva.invoke('bots_call', { route: 'bots_helper_install' }), { data: { installed: true }, ok: true },
    'a slow route is waited for');
  assert.deepEqual(await norva.invoke('bots_call', { route: 'bots_broker', args: [1, 'a'] }),
    { error: 'bots_broker is not available on this computer.', ok: false }, 'a listed route that cannot be done here');
  assert.deepEqual(await norva.invoke('bots_call', { route: 'bots_threads', args: 'text' }),
    { error: 'Unknown bots route bots_threads.', ok: false }, 'a route the list lacks');
  for (const route of ['bots', 'Bots_list', 'bots_list2', 'bots-list', 'bots_l\u00efst', 'bots_list\u0000', '', ' bots_list']) {
    assert.deepEqual(await norva.invoke('bots_call', { route, args: { a: 1 } }), { error: 'not a bots route', ok: false }, route);
  }
  assert.deepEqual(sentRoutes(), [['bots_helper_install', {}], ['bots_broker', [1, 'a']], ['bots_threads', 'text']]);
});

test('bad arguments are refused before anything is sent', { skip }, async (t) => {
  const { norva, journal } = await withServer(t);
  const before = journal().length;
  const cases = [
    ['memories_merge', { keepId: 3.5, discardIds: [1] }, 'invalid args `keepId` for command `memories_merge`: invalid type: floating point, expected i64'],
    ['memories_merge', { keepId: 3, discardIds: ['1'] }, 'invalid args `discardIds` for command `memories_merge`: invalid type: string, expected i64'],
    ['memories_find_duplicates', { threshold: '0.9' }, 'invalid args `threshold` for command `memories_find_duplicates`: invalid type: string, expected f64'],
    ['memory_scope', { op: 'add', folders: ['/a', 2] }, 'invalid args `folders` for command `memory_scope`: invalid type: integer, expected a string'],
    ['bots_call', { args: {} }, 'invalid args `route` for command `bots_call`: command bots_call missing required key route'],
    ['forget', { ids: [1, 2.5] }, 'invalid args `ids` for command `forget`: invalid type: floating point, expected i64'],
    ['remember', {}, 'invalid args `items` for command `remember`: command remember missing required key items'],
  ];
  for (const [cmd, args, error] of cases) {
    const reply = await norva.call(cmd, args);
    assert.deepEqual([reply.ok, reply.error], [false, error], cmd);
  }
  assert.equal(journal().length, before, 'no request reached the server');

  for (const [limit, sentLimit] of [['-9223372036854775808', 1], ['9223372036854775807', 2000]]) {
    const reply = await callRaw(norva, 'list_memories', `{"limit":${limit}}`);
    assert.equal(reply.ok, true);
    assert.equal(journal().at(-1).body.limit, sentLimit);
  }
  const tooBig = await callRaw(norva, 'list_memories', '{"limit":9223372036854775808}');
  assert.equal(tooBig.ok, false);

  const megabyte = await norva.invoke('list_memories', { q: 'tea '.repeat(262144) });
  assert.deepEqual([ids(megabyte), megabyte.semantic], [[1, 2], false]);
  const blank = await norva.invoke('list_memories', { q: '\u00a0\u3000 \u2003' });
  assert.deepEqual([ids(blank), blank.semantic], [[1, 2, 3, 4, 6], false]);
});

// The one test here that waits on a timeout: both calls run at once, so it takes one delay.
test('a bots route waits its own time: 30 s for most, 40 s for the helper install', { skip, timeout: 90000 }, async (t) => {
  const delayMs = 34000;
  const { norva, sent } = await withServer(t, {
    hooks: { bots_list: { delayMs, data: 'late' }, bots_helper_install: { delayMs, data: 'in time' } },
  });
  const [plain, install] = await Promise.all([
    norva.invoke('bots_call', { route: 'bots_list' }),
    norva.invoke('bots_call', { route: 'bots_helper_install' }),
  ]);
  assert.equal(plain.ok, false);
  assert.match(plain.error, /^error sending request for url \(http:\/\/127\.0\.0\.1:\d+\/bots_list\)$/);
  assert.deepEqual(install, { data: 'in time', ok: true });
  assert.equal(sent('bots_list').length, 1, 'nothing is retried');
});
