'use strict';
// The AI-access rules (mcp.json) as the MCP server enforces them: each member
// as a table of cases, a file that cannot be read, and changes made between
// two calls of one session.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { Policy, blockedMatcher } = require('../lib/policy');
const { fixture, writePolicy, connect, call, data, TOOL_NAMES } = require('./mcp-helpers');

const OFF = "Norva's AI access is switched off.";
const UNREADABLE = 'Your Norva AI-access rules could not be read, so nothing is shared.';
const WITHHELD = 'This answer was withheld by your Norva AI-access rules.';
const NOTE_UNAVAILABLE = 'That note is not available to AI apps.';
const MEMORY_UNAVAILABLE = 'That memory is not available to AI apps.';

async function listed(client) {
  return (await client.listTools()).tools.map((x) => x.name);
}

async function until(what, check) {
  const end = Date.now() + 10000;
  while (!(await check())) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => { setTimeout(resolve, 20); });
  }
}

test('a blocked word matches as a whole word, in any case or compatibility form, a phrase across white space', () => {
  const policy = new Policy({ blockedWords: ['Project Zebra', 'ＳＥＣＲＥＴ', ' ann ', 'c++', 'a.b', '', '   ', 7, null] }, { home: '/home/ann' });
  const cases = [
    ['the project zebra launch', true],
    ['PROJECT\n\t  ZEBRA', true],
    ['Project\u00a0Zebra', true],
    ['projectzebra', false],
    ['project zebras', false],
    ['sub-project zebra', true],
    ['my secret', true],
    ['ｓｅｃｒｅｔ', true],
    ['secretary', false],
    ['top_secret', false],
    ['Ann.', true],
    ['Anna', false],
    ['Ännchen', false],
    ['I write c++ daily', true],
    ['axb', false],
    ['a.b', true],
    ['', false],
  ];
  for (const [text, hit] of cases) assert.equal(policy.mentionsBlocked(text), hit, JSON.stringify(text));
  assert.equal(blockedMatcher(['', '  ', 3]), null, 'no usable word, no matcher');
  assert.equal(new Policy({}, { home: '/h' }).mentionsBlocked('anything'), false);
  // The last check looks at every string value of a result, not at its field names.
  const titled = new Policy({ blockedWords: ['title', 'zebra'] }, { home: '/h' });
  assert.equal(titled.withholds({ results: [{ title: 'Plans', path: '/n/a.md', score: 1 }] }), false);
  assert.equal(titled.withholds({ results: [{ title: 'Plans', tags: ['x', 'Zebra'] }] }), true);
  assert.equal(titled.withholds({ memory: { text: 'ok' }, note: { text: 'the TITLE page' } }), true);
  // A long text with many near misses is matched in time proportional to it.
  assert.equal(policy.mentionsBlocked(`${'project '.repeat(200000)}zebr`), false);
});

test('the policy file: missing shares everything, unreadable or not an object shares nothing', async (t) => {
  const f = fixture(t);
  const file = path.join(f.dataDir, 'mcp.json');
  const { client } = await connect(t, f.home);
  const cases = [
    [null, TOOL_NAMES, null],
    ['{}', TOOL_NAMES, null],
    ['{"enabled": true, "other": 1}', TOOL_NAMES, null],
    ['{"enabled": false}', [], OFF],
    ['{"enabled": false, "tools": {"search_notes": true}}', [], OFF],
    ['{broken', [], UNREADABLE],
    ['[]', [], UNREADABLE],
    ['null', [], UNREADABLE],
    ['"policy"', [], UNREADABLE],
    [Buffer.from([0x7b, 0x22, 0xff, 0x22, 0x3a, 0x31, 0x7d]), [], UNREADABLE],
    ['dir', [], UNREADABLE],
  ];
  for (const [content, tools, refusal] of cases) {
    fs.rmSync(file, { recursive: true, force: true });
    if (content === 'dir') fs.mkdirSync(file);
    else if (content !== null) fs.writeFileSync(file, content);
    const what = String(content);
    assert.deepEqual(await listed(client), tools, what);
    const r = await call(client, 'memory_stats');
    if (refusal === null) assert.ok(r.data, what);
    else assert.deepEqual(r, { rpc: { code: -32602, message: refusal } }, what);
  }
  assert.equal(fs.existsSync(path.join(f.dataDir, 'memory-aid.jsonl')) && fs.readFileSync(path.join(f.dataDir, 'memory-aid.jsonl'), 'utf8').trim().split('\n').length, 3,
    'refused calls are not recorded as answered');
});

test('tools: a tool switched off is not listed and cannot be called; any other value allows it', async (t) => {
  const f = fixture(t);
  writePolicy(f.dataDir, { tools: { read_note: false, create_note: 'no', search_notes: true, no_such_tool: false } });
  const { client } = await connect(t, f.home);
  assert.deepEqual(await listed(client), TOOL_NAMES.filter((n) => n !== 'read_note'));
  assert.deepEqual(await call(client, 'read_note', { path: 'Budget.md' }),
    { rpc: { code: -32602, message: 'Tool read_note is switched off in your Norva AI-access rules.' } });
  assert.ok((await call(client, 'create_note', { title: 'Allowed', content: 'x' })).data);
});

test('kinds: memories of a kind switched off are never returned, counted or taken for suggestions', async (t) => {
  const f = fixture(t);
  writePolicy(f.dataDir, { kinds: { fact: false, preference: true, decision: 'no' } });
  const { client } = await connect(t, f.home);
  assert.deepEqual((await data(client, 'recall_memories')).memories.map((m) => m.id), [1, 3, 5]);
  const cases = [
    ['recall_memories', { kind: 'fact' }, { data: { memories: [] } }],
    ['recall_memories', { query: 'budget' }, { data: { memories: [] } }],
    ['get_memory_source', { id: 2 }, { error: MEMORY_UNAVAILABLE }],
    ['update_memory', { id: 2, text: 'x' }, { error: MEMORY_UNAVAILABLE }],
    ['forget_memory', { id: 2 }, { error: MEMORY_UNAVAILABLE }],
  ];
  for (const [name, args, want] of cases) assert.deepEqual(await call(client, name, args), want, `${name} ${JSON.stringify(args)}`);
  const stats = await data(client, 'memory_stats');
  assert.deepEqual([stats.total, stats.byKind], [3, { preference: 1, decision: 1, relationship: 1 }]);
  assert.equal(JSON.parse(fs.readFileSync(path.join(f.dataDir, 'inbox.json'), 'utf8')).approvals.length, 1, 'nothing suggested');
});

test('blocked words: a note or memory that mentions one is absent from every tool', async (t) => {
  const f = fixture(t);
  writePolicy(f.dataDir, { blockedWords: ['lisbon', 'Window Seats'] });
  const { client } = await connect(t, f.home);
  // Trip plan and Inbox note mention Lisbon; memory 1 mentions window seats and
  // memory 2 comes from no blocked note but memory 1's source title is "Lisbon trip".
  const cases = [
    ['search_notes', { query: 'river' }, (d) => d.results.map((r) => r.path), [f.notes.journal, f.notes.code]],
    ['search_notes', { query: 'lisbon' }, (d) => d.results, []],
    ['related_notes', { path: 'Budget.md' }, (d) => d.results, []],
    ['recent_notes', { limit: 50 }, (d) => d.results.map((r) => r.path).sort(), [f.notes.budget, f.notes.code, f.notes.journal].sort()],
    ['list_tags', {}, (d) => d.tags, [{ tag: 'journal', count: 1 }, { tag: 'money', count: 1 }, { tag: 'travel', count: 1 }]],
    ['ask_notes', { question: 'when do we fly?' }, (d) => d.passages, []],
    ['recall_memories', {}, (d) => d.memories.map((m) => m.id), [2, 3, 5]],
    ['memory_stats', {}, (d) => [d.total, d.notes], [3, 3]],
  ];
  for (const [name, args, pick, want] of cases) assert.deepEqual(pick(await data(client, name, args)), want, name);
  for (const p of ['Trip plan.md', 'Inbox note.md']) {
    assert.deepEqual(await call(client, 'read_note', { path: p }), { error: NOTE_UNAVAILABLE }, p);
    assert.deepEqual(await call(client, 'related_notes', { path: p }), { error: NOTE_UNAVAILABLE }, p);
  }
  assert.deepEqual(await call(client, 'get_memory_source', { id: 1 }), { error: MEMORY_UNAVAILABLE });
  assert.equal((await data(client, 'get_memory_source', { id: 3 })).note, null, 'its source note mentions a blocked word');
  // A note that would be named with a blocked word is not written.
  assert.deepEqual(await call(client, 'create_note', { title: 'Lisbon again', content: 'x' }), { error: WITHHELD });
  assert.equal(fs.existsSync(path.join(f.store, 'Lisbon again.md')), false);
});

test('private folders: notes inside are never served, their memories not shared, and nothing is written there', async (t) => {
  const f = fixture(t);
  fs.symlinkSync(path.join(f.vault, 'Journal'), path.join(f.home, 'Diary link'));
  const cases = [
    ['absolute', [path.join(f.vault, 'Journal')]],
    ['from the home folder', ['~/Vault/Journal/']],
    ['through a link', [path.join(f.home, 'Diary link')]],
  ];
  for (const [what, folders] of cases) {
    writePolicy(f.dataDir, { privateFolders: [...folders, path.join(f.store, 'Private'), path.join(f.vault, 'Budget')] });
    const { client } = await connect(t, f.home);
    assert.deepEqual((await data(client, 'search_notes', { query: 'river' })).results.map((r) => r.path).sort(),
      [f.notes.code, f.notes.stored, f.notes.trip].sort(), what);
    assert.deepEqual(await call(client, 'read_note', { path: 'Journal/Monday.md' }), { error: NOTE_UNAVAILABLE }, what);
    assert.equal((await data(client, 'list_tags')).tags.some((x) => x.tag === 'journal'), false, what);
    assert.equal((await data(client, 'recent_notes', { limit: 50 })).results.length, 4, what);
    assert.ok((await data(client, 'read_note', { path: 'Budget.md' })).text, `${what}: a file named like a private folder is not inside it`);
    await client.close();
  }
  writePolicy(f.dataDir, { privateFolders: [path.join(f.store, 'Private'), path.dirname(f.notes.budget) + '/Budget.md'] });
  const { client } = await connect(t, f.home);
  assert.deepEqual(await call(client, 'read_note', { path: 'Budget.md' }), { error: NOTE_UNAVAILABLE });
  assert.deepEqual((await data(client, 'recall_memories')).memories.map((m) => m.id), [1, 3, 5], 'memory 2 comes from Budget.md');
  for (const folder of ['Private', 'Private/deeper']) {
    assert.deepEqual(await call(client, 'create_note', { title: 'x', content: 'y', folder }), { error: 'That folder is not available to AI apps.' }, folder);
  }
  assert.equal(fs.existsSync(path.join(f.store, 'Private')), false);
});

test('changes to the rules hold from the next call, and a change to the visible tools is announced', async (t) => {
  const f = fixture(t);
  const notifications = [];
  const { client } = await connect(t, f.home, { notifications });
  assert.equal((await listed(client)).length, 12);

  // Edited in place, to a text of the same length: only the modification time tells. Each write is
  // whole (a new file put in place, then the same bytes overwritten without truncating), so the
  // server never meets an empty file between two looks.
  const rules = path.join(f.dataDir, 'mcp.json');
  fs.writeFileSync(`${rules}.new`, '{"tools":{"read_note":true }}');
  fs.renameSync(`${rules}.new`, rules);
  assert.ok((await call(client, 'read_note', { path: 'Budget.md' })).data);
  fs.writeFileSync(rules, '{"tools":{"read_note":false}}', { flag: 'r+' });
  assert.equal((await call(client, 'read_note', { path: 'Budget.md' })).rpc.code, -32602);
  await until('the change to be announced', () => notifications.length === 1);

  // Announced without a call too, once the server notices the file changed.
  writePolicy(f.dataDir, { enabled: false });
  await until('the switch-off to be announced', () => notifications.length === 2);
  assert.deepEqual(await listed(client), []);

  // A change that leaves the visible set as it was is not announced.
  writePolicy(f.dataDir, { blockedWords: ['budget'] });
  assert.equal((await listed(client)).length, 12);
  await until('the switch-on to be announced', () => notifications.length === 3);
  writePolicy(f.dataDir, { blockedWords: ['river'] });
  assert.deepEqual((await data(client, 'search_notes', { query: 'river' })).results, []);
  assert.deepEqual((await data(client, 'search_notes', { query: 'budget' })).results.map((r) => r.path), [f.notes.budget],
    'the trip plan links to the budget but mentions the river');
  assert.equal(notifications.length, 3);
  assert.deepEqual(notifications.map((n) => n.method), Array(3).fill('notifications/tools/list_changed'));
});
