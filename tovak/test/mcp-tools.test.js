'use strict';
// The twelve MCP tools on a fixture home, driven through the MCP client
// library as an AI app drives them: what each answers, the arguments each
// refuses, paths that lead out of the note roots, notes that never get
// clobbered, and stores that cannot be read.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { fixture, connect, call, data } = require('./mcp-helpers');
const { writeJson } = require('./helpers');

const NOTE_UNAVAILABLE = 'That note is not available to AI apps.';
const MEMORY_UNAVAILABLE = 'That memory is not available to AI apps.';

function readJsonFile(file) {
  return JSON.parse(fs.readFileSync(file, 'utf8'));
}

function aidEvents(dataDir) {
  const file = path.join(dataDir, 'memory-aid.jsonl');
  return fs.existsSync(file) ? fs.readFileSync(file, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l)) : [];
}

test('the note tools serve the notes under the scope folders and the store folder', async (t) => {
  const f = fixture(t);
  const { client } = await connect(t, f.home);

  const river = await data(client, 'search_notes', { query: 'River' });
  assert.deepEqual(new Set(river.results.map((r) => r.path)),
    new Set([f.notes.trip, f.notes.journal, f.notes.code, f.notes.stored]),
    'ignored, hidden, tool, outside and missing-root notes are not served');
  for (const r of river.results) {
    assert.ok(path.isAbsolute(r.path));
    assert.match(r.snippet, /river/i);
    assert.equal(typeof r.score, 'number');
  }
  assert.deepEqual(river.results.map((r) => r.score), [...river.results.map((r) => r.score)].sort((a, b) => b - a));
  const both = await data(client, 'search_notes', { query: 'LISBON may' });
  assert.deepEqual(both.results.map((r) => [r.path, r.title]), [[f.notes.trip, 'Lisbon trip']], 'every word must be in the note');
  assert.equal((await data(client, 'search_notes', { query: 'river', limit: 1 })).results.length, 1);
  assert.deepEqual((await data(client, 'search_notes', { query: '!!!' })).results, []);

  const text = fs.readFileSync(f.notes.trip, 'utf8');
  for (const given of ['Trip plan.md', f.notes.trip, path.join(f.vault, 'Journal', '..', 'Trip plan.md')]) {
    assert.deepEqual(await data(client, 'read_note', { path: given }), { path: f.notes.trip, title: 'Lisbon trip', text, truncated: false }, given);
  }
  assert.equal((await data(client, 'read_note', { path: 'Inbox note.md' })).path, f.notes.stored, 'relative to the store folder too');

  const related = await data(client, 'related_notes', { path: 'Trip plan.md' });
  assert.deepEqual(related.results, [
    { path: f.notes.budget, title: 'Budget', score: 7, reasons: ['linked from this note', 'links to this note', 'shares tag #travel'] },
    { path: f.notes.stored, title: 'Inbox note', score: 1, reasons: ['shares tag #travel'] },
  ]);
  assert.equal((await data(client, 'related_notes', { path: f.notes.budget, limit: 1 })).results[0].path, f.notes.trip);

  const recent = await data(client, 'recent_notes', {});
  assert.deepEqual(recent.results.slice(-2).map((r) => r.path), [f.notes.journal, f.notes.code], 'newest first');
  assert.equal(recent.results.length, 5);
  assert.equal(new Date(recent.results[0].modifiedAt).toISOString(), recent.results[0].modifiedAt);
  const week = await data(client, 'recent_notes', { days: 7, limit: 50 });
  assert.deepEqual(new Set(week.results.map((r) => r.path)), new Set([f.notes.trip, f.notes.budget, f.notes.stored]));

  assert.deepEqual((await data(client, 'list_tags', {})).tags, [
    { tag: 'travel', count: 3 }, { tag: 'journal', count: 1 }, { tag: 'money', count: 1 }, { tag: 'plans', count: 1 },
  ], 'front matter and inline tags, none from code');
  assert.deepEqual((await data(client, 'list_tags', { limit: 1 })).tags, [{ tag: 'travel', count: 3 }]);

  const asked = await data(client, 'ask_notes', { question: 'Quixotically, when do we fly to Lisbon?' });
  assert.equal(asked.answer, null);
  assert.equal(asked.model, null);
  assert.equal(asked.passages[0].path, f.notes.trip);
  assert.match(asked.passages[0].text, /fly to Lisbon in May/);
  assert.equal(JSON.stringify(asked).includes('Quixotically'), false, 'the question is not echoed');
});

test('the memory tools share active memories and only suggest changes through the inbox', async (t) => {
  const f = fixture(t);
  const { client } = await connect(t, f.home, { name: 'Claude Desktop' });
  const memoriesBefore = fs.readFileSync(path.join(f.dataDir, 'memories.json'), 'utf8');

  const all = await data(client, 'recall_memories', {});
  assert.deepEqual(all.memories.map((m) => m.id), [1, 2, 3, 5], 'active only, newest first');
  assert.deepEqual(all.memories[1], {
    id: 2, text: 'The trip budget is 900 euros', kind: 'fact', sourceTitle: 'Budget', sourcePath: f.notes.budget, createdAt: f.now - 2000,
  });
  assert.equal(all.memories[3].sourcePath, null);
  const cases = [
    [{ query: 'ann' }, [5, 1]], // named in the text and the names beats the text alone
    [{ query: 'ANN window' }, [1, 5]], // both words before one
    [{ kind: 'fact' }, [2]],
    [{ kind: 'fact', query: 'lisbon' }, []],
    [{ limit: 2 }, [1, 2]],
    [{ query: 'nothing-like-this' }, []],
  ];
  for (const [args, ids] of cases) {
    assert.deepEqual((await data(client, 'recall_memories', args)).memories.map((m) => m.id), ids, JSON.stringify(args));
  }

  const source = await data(client, 'get_memory_source', { id: 1 });
  assert.equal(source.memory.id, 1);
  assert.deepEqual(source.note, await data(client, 'read_note', { path: f.notes.trip }));
  assert.equal((await data(client, 'get_memory_source', { id: '5' })).note, null, 'a memory without a source note');
  for (const id of [4, 99, 'nope']) assert.deepEqual(await call(client, 'get_memory_source', { id }), { error: MEMORY_UNAVAILABLE }, String(id));

  assert.deepEqual(await data(client, 'memory_stats'), {
    total: 4, byKind: { preference: 1, fact: 1, decision: 1, relationship: 1 }, notes: 5,
  });

  const update = await data(client, 'update_memory', { id: 1, text: 'Ann prefers aisle seats', reason: 'She said so today' });
  assert.equal(update.suggested, true);
  assert.match(update.approvalId, /^mcp:[0-9a-f]{16}$/);
  const forget = await data(client, 'forget_memory', { id: '2' });
  assert.deepEqual(await call(client, 'forget_memory', { id: 4 }), { error: MEMORY_UNAVAILABLE });

  const inbox = readJsonFile(path.join(f.dataDir, 'inbox.json'));
  assert.deepEqual(inbox.questions, [{ id: 'q1' }]);
  assert.equal(inbox.kept, true);
  assert.deepEqual(inbox.approvals[0], { id: 'a1', type: 'other' });
  const [u, g] = inbox.approvals.slice(1);
  assert.deepEqual({ ...u, createdAt: 0 }, {
    id: update.approvalId, type: 'memory-update', memoryId: 1, text: 'Ann prefers aisle seats', oldText: 'Ann prefers window seats', reason: 'She said so today', client: 'Claude Desktop', createdAt: 0,
  });
  assert.ok(Math.abs(u.createdAt - Date.now()) < 600000);
  assert.deepEqual({ ...g, createdAt: 0 }, {
    id: forget.approvalId, type: 'memory-forget', memoryId: 2, text: 'The trip budget is 900 euros', oldText: 'The trip budget is 900 euros', reason: null, client: 'Claude Desktop', createdAt: 0,
  });
  assert.equal(fs.readFileSync(path.join(f.dataDir, 'memories.json'), 'utf8'), memoriesBefore, 'no memory changed');
  assert.equal(fs.statSync(path.join(f.dataDir, 'inbox.json')).mode & 0o777, 0o600);

  // One memory-aid event for each answered call, naming the app.
  const events = aidEvents(f.dataDir);
  assert.equal(events.length, cases.length + 11);
  assert.deepEqual(new Set(events.map((e) => e.agent)), new Set(['Claude Desktop']));
  assert.deepEqual(events.slice(-2).map((e) => e.tool), ['forget_memory', 'forget_memory']);
  assert.ok(events.every((e) => Number.isFinite(e.ts)));
});

test('each tool refuses arguments of the wrong type, missing or out of range, naming the key', async (t) => {
  const f = fixture(t);
  const { client } = await connect(t, f.home);
  const cases = [
    ['search_notes', {}, 'Invalid arguments: query is required.'],
    ['search_notes', { query: null }, 'Invalid arguments: query is required.'],
    ['search_notes', { query: '   ' }, 'Invalid arguments: query must not be empty.'],
    ['search_notes', { query: 5 }, 'Invalid arguments: query must be a text.'],
    ['search_notes', { query: ['a'] }, 'Invalid arguments: query must be a text.'],
    ['search_notes', { query: 'a', limit: 0 }, 'Invalid arguments: limit must be a whole number from 1 to 50.'],
    ['search_notes', { query: 'a', limit: 1e9 }, 'Invalid arguments: limit must be a whole number from 1 to 50.'],
    ['search_notes', { query: 'a', limit: 2.5 }, 'Invalid arguments: limit must be a whole number from 1 to 50.'],
    ['search_notes', { query: 'a', limit: '10' }, 'Invalid arguments: limit must be a whole number from 1 to 50.'],
    ['search_notes', { query: 'a'.repeat(1001) }, 'Invalid arguments: query must be at most 1000 characters.'],
    ['read_note', { path: 7 }, 'Invalid arguments: path must be a text.'],
    ['related_notes', { path: 'Budget.md', limit: 51 }, 'Invalid arguments: limit must be a whole number from 1 to 50.'],
    ['recent_notes', { days: 0 }, 'Invalid arguments: days must be a number above 0 and at most 36500.'],
    ['recent_notes', { days: 'week' }, 'Invalid arguments: days must be a number above 0 and at most 36500.'],
    ['list_tags', { limit: 501 }, 'Invalid arguments: limit must be a whole number from 1 to 500.'],
    ['ask_notes', { question: '' }, 'Invalid arguments: question must not be empty.'],
    ['recall_memories', { limit: 101 }, 'Invalid arguments: limit must be a whole number from 1 to 100.'],
    ['recall_memories', { kind: 3 }, 'Invalid arguments: kind must be a text.'],
    ['get_memory_source', {}, 'Invalid arguments: id is required.'],
    ['get_memory_source', { id: true }, 'Invalid arguments: id must be a memory id (a whole number or a text).'],
    ['get_memory_source', { id: { a: 1 } }, 'Invalid arguments: id must be a memory id (a whole number or a text).'],
    ['update_memory', { id: 1 }, 'Invalid arguments: text is required.'],
    ['update_memory', { id: 1, text: 'x', reason: 5 }, 'Invalid arguments: reason must be a text.'],
    ['forget_memory', { id: 1.5 }, 'Invalid arguments: id must be a memory id (a whole number or a text).'],
    ['create_note', { title: 'x' }, 'Invalid arguments: content is required.'],
    ['create_note', { title: 'x', content: 'y', folder: 3 }, 'Invalid arguments: folder must be a text.'],
  ];
  for (const [name, args, message] of cases) {
    assert.deepEqual(await call(client, name, args), { error: message }, `${name} ${JSON.stringify(args).slice(0, 80)}`);
  }
  assert.deepEqual(fs.readdirSync(f.store).sort(), ['Inbox note.md'], 'nothing was written');
});

test('the tool schemas pass a strict validator, and the server counts a text as the schema does', async (t) => {
  const Ajv = require('ajv');
  const f = fixture(t);
  const { client } = await connect(t, f.home);
  const { tools } = await client.listTools();
  const ajv = new Ajv({ strict: true, allErrors: true });
  const checks = Object.fromEntries(tools.map((tool) => {
    // Every schema compiles in strict mode (one type a schema, known keywords that fit their type).
    ajv.compile(tool.outputSchema);
    return [tool.name, ajv.compile(tool.inputSchema)];
  }));
  // At the limits, with characters that take two halves in a JavaScript text: the server says what the schema says.
  const emoji = '\u{1F30A}';
  const max = tools.find((x) => x.name === 'create_note').inputSchema.properties.content.maxLength;
  const idMax = tools.find((x) => x.name === 'forget_memory').inputSchema.properties.id.anyOf[1].maxLength;
  const cases = [
    ['create_note', { title: 'Waves', content: emoji.repeat(max) }, true],
    ['create_note', { title: 'More waves', content: emoji.repeat(max + 1) }, false, `Invalid arguments: content must be at most ${max} characters.`],
    ['search_notes', { query: emoji.repeat(1000) }, true],
    ['search_notes', { query: emoji.repeat(1001) }, false, 'Invalid arguments: query must be at most 1000 characters.'],
    ['forget_memory', { id: 'x'.repeat(idMax + 1) }, false, 'Invalid arguments: id must be a memory id (a whole number or a text).'],
    ['forget_memory', { id: 2 }, true],
    ['get_memory_source', { id: '1' }, true],
  ];
  for (const [name, args, valid, refusal] of cases) {
    const what = `${name} ${JSON.stringify(args).slice(0, 60)}`;
    assert.equal(checks[name](args), valid, what);
    const r = await call(client, name, args);
    if (valid) assert.ok(r.data, `${what}: ${JSON.stringify(r).slice(0, 200)}`);
    else assert.deepEqual(r, { error: refusal }, what);
  }
  // The longest note is read back whole.
  const made = await data(client, 'read_note', { path: path.join(f.store, 'Waves.md') });
  assert.deepEqual([made.truncated, made.text.length], [false, max * 2]);
});

test('paths that lead out of the roots, into skipped folders or through links are refused alike', async (t) => {
  const f = fixture(t);
  fs.symlinkSync(f.notes.outside, path.join(f.vault, 'link to outside.md'));
  fs.symlinkSync(path.dirname(f.notes.outside), path.join(f.vault, 'Linked folder'));
  fs.symlinkSync(f.notes.trip, path.join(f.vault, 'link to trip.md'));
  const { client } = await connect(t, f.home);
  const refused = [
    '../Outside/elsewhere.md', f.notes.outside, 'Ignored/kept out.md', 'idea.draft.md', '.obsidian/workspace.md',
    'node_modules/pkg/README.md', 'link to outside.md', 'Linked folder/elsewhere.md', 'No such note.md',
    `${f.notes.trip}\0.md`, 'Journal', '/etc/passwd', '../../../../../../etc/passwd', path.join(f.dataDir, 'memories.json'),
  ];
  for (const p of refused) {
    assert.deepEqual(await call(client, 'read_note', { path: p }), { error: NOTE_UNAVAILABLE }, p);
    assert.deepEqual(await call(client, 'related_notes', { path: p }), { error: NOTE_UNAVAILABLE }, p);
  }
  // A link that leads to a served note reaches only that note.
  assert.equal((await data(client, 'read_note', { path: 'link to trip.md' })).path, f.notes.trip);
  assert.equal((await data(client, 'search_notes', { query: 'elsewhere' })).results.length, 0);

  // A note in a folder that vanished after the index was built.
  fs.rmSync(path.join(f.vault, 'Journal'), { recursive: true });
  assert.deepEqual(await call(client, 'read_note', { path: 'Journal/Monday.md' }), { error: NOTE_UNAVAILABLE });
});

test('a note larger than the note limit is served cut short, never read whole', async (t) => {
  const f = fixture(t);
  const big = path.join(f.vault, 'Big.md');
  const line = 'needle haystack é\n';
  fs.writeFileSync(big, line.repeat(Math.ceil((50 * 1024 * 1024) / Buffer.byteLength(line))));
  const { client } = await connect(t, f.home);
  const note = await data(client, 'read_note', { path: 'Big.md' });
  assert.equal(note.truncated, true);
  assert.ok(Buffer.byteLength(note.text) <= 1572864);
  assert.ok(note.text.length > 1000000);
  assert.equal(note.text.includes('\uFFFD'), false, 'not cut inside a character');
  assert.equal((await data(client, 'search_notes', { query: 'needle' })).results[0].path, big);
});

test('create_note writes a new file in the store folder and never over an existing one', async (t) => {
  const f = fixture(t);
  writeJson(path.join(f.dataDir, 'memory-store.json'), { dir: path.join(f.home, 'New store') });
  const store = path.join(f.home, 'New store');
  const { client } = await connect(t, f.home);

  const first = await data(client, 'create_note', { title: 'Packing list', content: '# Packing\n\nsunscreen\n' });
  assert.deepEqual(first, { path: path.join(store, 'Packing list.md'), title: 'Packing list' });
  assert.equal(fs.statSync(store).mode & 0o777, 0o700, 'the missing store folder is made private');
  assert.equal(fs.statSync(first.path).mode & 0o777, 0o600);
  assert.equal(fs.readFileSync(first.path, 'utf8'), '# Packing\n\nsunscreen\n');
  assert.equal((await data(client, 'search_notes', { query: 'sunscreen' })).results[0].path, first.path, 'served at once');
  // Another AI app, with its own server and an index it built before the note was made, finds it at once too.
  const { client: other } = await connect(t, f.home, { name: 'other-app' });
  assert.deepEqual((await data(other, 'search_notes', { query: 'sunscreen' })).results.map((r) => r.path), [first.path]);
  const made = await data(client, 'create_note', { title: 'Ferry times', content: 'The ferry leaves at nine.' });
  assert.deepEqual((await data(other, 'search_notes', { query: 'ferry' })).results.map((r) => r.path), [made.path]);
  assert.equal((await data(other, 'read_note', { path: made.path })).text, 'The ferry leaves at nine.');

  const second = await data(client, 'create_note', { title: 'Packing list', content: 'other' });
  assert.equal(second.path, path.join(store, 'Packing list 2.md'));
  fs.rmSync(made.path);
  assert.equal(fs.readFileSync(first.path, 'utf8'), '# Packing\n\nsunscreen\n', 'the first note is untouched');
  fs.symlinkSync(path.join(f.home, 'never-made.md'), path.join(store, 'Dangling.md'));
  assert.equal((await data(client, 'create_note', { title: 'Dangling', content: 'x' })).path, path.join(store, 'Dangling 2.md'));
  assert.equal(fs.existsSync(path.join(f.home, 'never-made.md')), false, 'a link at the name is not followed');

  const titles = [
    ['../../etc/passwd', 'etc passwd'],
    ['.hidden', 'hidden'],
    ['a\u0000b\nc', 'ab c'],
    ['Q3 / Q4 plan', 'Q3 Q4 plan'],
  ];
  for (const [title, name] of titles) {
    assert.equal((await data(client, 'create_note', { title, content: 'x' })).path, path.join(store, `${name}.md`), title);
  }
  for (const title of ['...', '/', ' / . ', '\u0001']) {
    assert.deepEqual(await call(client, 'create_note', { title, content: 'x' }),
      { error: 'Invalid arguments: title has no characters that can name a file.' }, title);
  }

  const sub = await data(client, 'create_note', { title: 'Idea', content: 'x', folder: 'Projects/2025' });
  assert.equal(sub.path, path.join(store, 'Projects', '2025', 'Idea.md'));
  assert.equal(fs.statSync(path.join(store, 'Projects')).mode & 0o777, 0o700);
  fs.mkdirSync(path.join(f.home, 'Elsewhere'));
  fs.symlinkSync(path.join(f.home, 'Elsewhere'), path.join(store, 'Out'));
  const badFolder = 'Invalid arguments: folder must be a relative path that stays inside the notes folder, without hidden folders.';
  for (const folder of ['../x', 'a/../../x', '..', '/tmp', '.git', 'a/.b', 'Out', 'Out/deeper', 'x\u0000y']) {
    assert.deepEqual(await call(client, 'create_note', { title: 'Escape', content: 'x', folder }), { error: badFolder }, folder);
  }
  assert.deepEqual(fs.readdirSync(path.join(f.home, 'Elsewhere')), [], 'nothing written through the link');
  assert.equal(fs.existsSync(path.join(f.home, 'x')), false);
  assert.equal(fs.readdirSync(store).some((n) => n.startsWith('.')), false, 'no temp file left behind');
});

test('a memory or inbox store that cannot be read is said to be so and never rewritten', async (t) => {
  const f = fixture(t);
  const memoriesFile = path.join(f.dataDir, 'memories.json');
  const inboxFile = path.join(f.dataDir, 'inbox.json');
  const { client } = await connect(t, f.home);

  // Not "no memories": the model is told the store is damaged, and why.
  const damaged = (why) => ({
    error: `Norva's memories can't be read right now (memories.json could not be read: ${why}) This is not the same as `
      + 'having no memories: tell the user, who can repair or rebuild them in Norva. Nothing was changed.',
  });
  for (const [bytes, why] of [['{"memories": [ broken', 'it is not valid JSON.'], ['{"memories": 5}', 'it holds no memories list.']]) {
    fs.writeFileSync(memoriesFile, bytes);
    for (const [tool, args] of [['recall_memories', {}], ['recall_memories', { query: 'Ann' }], ['memory_stats', {}],
      ['get_memory_source', { id: 1 }], ['update_memory', { id: 1, text: 'x' }], ['forget_memory', { id: 1 }]]) {
      assert.deepEqual(await call(client, tool, args), damaged(why), `${tool} ${bytes}`);
    }
    assert.equal(fs.readFileSync(memoriesFile, 'utf8'), bytes);
  }
  // A missing store is no memories.
  fs.rmSync(memoriesFile);
  assert.deepEqual(await data(client, 'recall_memories'), { memories: [] });

  writeJson(memoriesFile, { memories: f.memories });
  for (const broken of ['{not json', '[1,2]', '{"approvals": 5}', '"inbox"']) {
    fs.writeFileSync(inboxFile, broken);
    assert.deepEqual(await call(client, 'update_memory', { id: 1, text: 'x' }),
      { error: 'Your Norva inbox could not be read, so the suggestion was not saved.' }, broken);
    assert.equal(fs.readFileSync(inboxFile, 'utf8'), broken);
  }
  fs.rmSync(inboxFile);
  await data(client, 'forget_memory', { id: 1 });
  assert.equal(readJsonFile(inboxFile).approvals.length, 1, 'a missing inbox is started');
});

test('every tool says what it answers and whether it changes anything, and answers that', async (t) => {
  const f = fixture(t);
  const { client } = await connect(t, f.home);
  // Listing first makes the client check each structured result against its tool's output schema.
  const { tools } = await client.listTools();
  const changing = ['update_memory', 'forget_memory', 'create_note'];
  for (const tool of tools) {
    assert.equal(tool.outputSchema.type, 'object', tool.name);
    assert.equal(tool.annotations.title, tool.title, tool.name);
    assert.equal(tool.annotations.readOnlyHint, !changing.includes(tool.name), tool.name);
    assert.equal(tool.annotations.destructiveHint, false, `${tool.name}: nothing is replaced or removed`);
    assert.equal(tool.annotations.openWorldHint, false, tool.name);
  }
  // A store holding odd types still answers within the schema.
  writeJson(path.join(f.dataDir, 'memories.json'), { memories: [...f.memories, { id: 6.5, text: 'Odd Lisbon', kind: 3, createdAt: 'yesterday', sourcePath: f.notes.trip }] });
  const calls = [
    ['search_notes', { query: 'river' }], ['read_note', { path: f.notes.trip }], ['related_notes', { path: f.notes.trip }],
    ['recent_notes', {}], ['list_tags', {}], ['ask_notes', { question: 'When do we fly?' }], ['recall_memories', { query: 'Lisbon' }],
    ['get_memory_source', { id: 1 }], ['get_memory_source', { id: 5 }], ['memory_stats', {}],
    ['update_memory', { id: 1, text: 'Ann prefers aisle seats' }], ['forget_memory', { id: 2 }], ['create_note', { title: 'Schema', content: 'x' }],
  ];
  for (const [name, args] of calls) {
    const result = await client.callTool({ name, arguments: args });
    assert.equal(result.isError, undefined, `${name}: ${JSON.stringify(result.content)}`);
  }
  const odd = (await data(client, 'recall_memories', { query: 'odd' })).memories[0];
  assert.deepEqual([odd.id, odd.kind, odd.createdAt, odd.text], [null, null, null, 'Odd Lisbon']);
});

test('a question in plain words recalls the memories holding most of its words', async (t) => {
  const f = fixture(t);
  const now = Date.now();
  writeJson(path.join(f.dataDir, 'memories.json'), {
    memories: [
      { id: 1, text: 'Ann prefers window seats on long flights', kind: 'preference', createdAt: now - 5000 },
      { id: 2, text: 'Ann booked the flight to Lisbon', kind: 'event', createdAt: now - 1000 },
      { id: 3, text: 'The team decided to move the offsite to Porto', kind: 'decision', createdAt: now - 2000 },
      { id: 4, text: 'Bo is deciding between two offers', kind: 'fact', createdAt: now - 3000 },
      { id: 5, text: 'What does the cat eat? Fish.', kind: 'fact', createdAt: now - 4000 },
    ],
  });
  const { client } = await connect(t, f.home);
  const cases = [
    // Little words go, forms meet: "seat"/"seats", "prefer"/"prefers", "flight"/"flights".
    ['Which seat does Ann prefer on a flight?', [1, 2]],
    ['Where did the team decide to hold the offsite?', [3, 4]],
    ['what was decided', [3, 4]],
    ['Lisbon bookings', [2]],
    // A question of little words only is still asked as it stands.
    ['what does', [5]],
    ['zebra crossing', []],
  ];
  for (const [query, ids] of cases) {
    assert.deepEqual((await data(client, 'recall_memories', { query })).memories.map((m) => m.id), ids, query);
  }
  const { tools } = await client.listTools();
  assert.match(tools.find((x) => x.name === 'recall_memories').description, /Ask in plain words/);
});
