'use strict';
// Notion, Brevix and the dictation apps, none of which runs on Linux: what
// each reports as not found, a Notion copy named by its path and read, a
// folder of transcripts connected in Brevix's place and counted, and the
// dictation settings shown by the status.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startServer, fixtureHome, tempDir } = require('./helpers');
const { countTranscripts } = require('../lib/transcripts');

function put(file, text = 'x') {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, text);
}

// Transcripts of every kind counted, and entries that must not be.
function transcriptsFixture(home, outside) {
  const dir = path.join(home, 'Transcripts');
  for (const f of ['monday.txt', 'Tuesday.MD', 'call.json', '2024/03/standup.txt', '2024/03/notes.Json',
    'audio.m4a', 'cover.png', 'notes.txt.bak', '.hidden.txt', '.cache/x.txt']) put(path.join(dir, f));
  put(path.join(outside, 'elsewhere.txt'));
  fs.symlinkSync(outside, path.join(dir, 'link-out'));
  fs.symlinkSync(path.join(outside, 'elsewhere.txt'), path.join(dir, 'linked.txt'));
  fs.symlinkSync(dir, path.join(dir, '2024', 'loop'));
  return dir;
}

test('the transcript count keeps to its bounds and says when one cut it short', async (t) => {
  const { home } = fixtureHome(t);
  const dir = transcriptsFixture(home, tempDir(t, 'outside-'));
  assert.deepEqual(await countTranscripts(dir), { count: 5, complete: true });
  assert.deepEqual(await countTranscripts(dir, { maxDepth: 1 }), { count: 3, complete: false });
  assert.deepEqual(await countTranscripts(dir, { maxFiles: 2 }), { count: 2, complete: false });
  assert.deepEqual(await countTranscripts(path.join(home, 'missing')), { count: 0, complete: false });
});

test('Notion: without a copy nothing is found; a path that is no Notion copy is refused with why', async (t) => {
  const s = await startServer(t);
  const status = { available: false, connected: false, lastSyncAt: null, pageCount: 0, processedCount: 0, stats: {} };
  assert.deepEqual(await s.data('notion_status', {}), status);
  assert.deepEqual(await s.data('notion_detect', {}), { found: false, pageCount: 0 });
  put(path.join(s.home, 'notes.db'), 'plain text, not a database');
  const refusals = [
    [null, { ok: false, error: 'not_found' }],
    ['', { ok: false, error: 'invalid_path' }],
    ['notion.db', { ok: false, error: 'invalid_path' }],
    ['/no/such.db', { ok: false, error: 'not_found' }],
    ['/etc/hostname', { ok: false, error: 'invalid_path' }],
    [s.home, { ok: false, error: 'not_notion', reason: 'The file is not a Notion database.' }],
    [path.join(s.home, 'notes.db'), { ok: false, error: 'not_notion', reason: 'The file is not a Notion database.' }],
  ];
  for (const [dbPath, reply] of refusals) assert.deepEqual(await s.data('notion_connect', { dbPath }), reply, String(dbPath));
  assert.deepEqual(await s.data('notion_sync', { mode: 'commit', limit: null, reextract: false }), { ok: false, error: 'not_connected' });
  // A link kept from elsewhere is reported until it is cleared.
  put(path.join(s.dataDir, 'notion.json'), JSON.stringify({ connected: true, lastSyncAt: 5, processedCount: 3 }));
  assert.deepEqual(await s.data('notion_status', {}), { ...status, connected: true, lastSyncAt: 5, processedCount: 3 });
  assert.deepEqual(await s.data('notion_disconnect', {}), { ok: true });
  assert.deepEqual(await s.data('notion_status', {}), status);
});

// A Notion copy as the desktop application keeps it, reduced to its blocks.
function notionCopy(file, rows) {
  const { execFileSync } = require('node:child_process');
  const q = (v) => (v === null ? 'NULL' : typeof v === 'number' ? String(v) : `'${String(v).replace(/'/g, "''")}'`);
  const sql = ['CREATE TABLE IF NOT EXISTS block (id TEXT PRIMARY KEY, type TEXT, properties TEXT, parent_id TEXT, content TEXT, alive INTEGER);', 'DELETE FROM block;',
    ...rows.map((r) => `INSERT INTO block VALUES (${[r.id, r.type, JSON.stringify({ title: [[r.text]] }), r.parent ?? null, r.content ? JSON.stringify(r.content) : null, r.alive ?? 1].map(q).join(', ')});`)];
  execFileSync('sqlite3', [file, sql.join('\n')]);
}

test('Notion: the copy named by dbPath is read into memories, page by page, again only where it changed', { skip: fs.existsSync('/usr/bin/sqlite3') ? false : 'no sqlite3' }, async (t) => {
  const { home } = fixtureHome(t);
  const db = path.join(home, 'copies', 'notion.db');
  fs.mkdirSync(path.dirname(db));
  const rows = [
    { id: 'p1', type: 'page', text: 'Roadmap', content: ['b2', 'b1', 'p2'] },
    { id: 'b1', type: 'text', text: 'The mobile app ships to the first testers in October.', parent: 'p1' },
    { id: 'b2', type: 'header', text: 'Autumn', parent: 'p1' },
    { id: 'p2', type: 'page', text: 'Hiring', parent: 'p1', content: ['b3', 'b4'] },
    { id: 'b3', type: 'bulleted_list', text: 'We hire two backend engineers before the end of the year.', parent: 'p2' },
    { id: 'b4', type: 'image', text: 'a picture caption that is not prose at all', parent: 'p2' },
    { id: 'p3', type: 'page', text: 'Old page', content: ['b5'], alive: 0 },
    { id: 'b5', type: 'text', text: 'A deleted page keeps nothing of what it said before.', parent: 'p3' },
  ];
  notionCopy(db, rows);
  const s = await startServer(t, { home });
  assert.deepEqual(await s.data('notion_connect', { dbPath: db }), { ok: true, connected: true, dbPath: db, pageCount: 2 });
  const memories = async () => Object.fromEntries((await s.data('memories_list', {})).memories.map((m) => [m.text, [m.sourcePath, m.sourceTitle]]));
  const until = Date.now() + 5000;
  while ((await s.data('notion_status', {})).lastSyncAt === null && Date.now() < until) await new Promise((r) => { setTimeout(r, 20); });
  assert.deepEqual(await memories(), {
    'The mobile app ships to the first testers in October.': ['notion:p1', 'Roadmap'],
    'We hire two backend engineers before the end of the year.': ['notion:p2', 'Hiring'],
  });
  const st = await s.data('notion_status', {});
  assert.deepEqual([st.available, st.connected, st.pageCount, st.processedCount, st.stats], [true, true, 2, 2, { memoriesInserted: 2, inboxCandidates: 0 }]);

  assert.deepEqual(await s.data('notion_sync', { mode: 'commit', limit: null, reextract: false }), { ok: true, read: 0, unchanged: 2, memoriesInserted: 0, pageCount: 2, memoryCount: 2 });
  rows[1].text = 'The mobile app ships to the first testers in November.';
  rows[3].alive = 0;
  notionCopy(db, rows);
  const again = await s.data('notion_sync', { mode: 'commit', limit: null, reextract: false });
  assert.deepEqual([again.read, again.unchanged, again.pageCount, again.memoryCount], [1, 0, 1, 1]);
  assert.deepEqual(await memories(), { 'The mobile app ships to the first testers in November.': ['notion:p1', 'Roadmap'] });
});

test('a Brevix folder is read into memories, again only where a transcript changed', async (t) => {
  const { home } = fixtureHome(t);
  const dir = path.join(home, 'Transcripts');
  put(path.join(dir, 'monday.txt'), 'We agreed to move the design review to Thursday afternoon.\n');
  put(path.join(dir, 'call.json'), JSON.stringify({ segments: [{ text: 'The supplier in Porto raises prices' }, { text: 'by five percent in March.' }] }));
  put(path.join(dir, 'broken.json'), '{ not json');
  const s = await startServer(t, { home });
  await s.data('brevix_connect', { transcriptsPath: dir });
  const first = await s.data('brevix_sync', { mode: 'commit', limit: null, reextract: false });
  assert.deepEqual(first, { ok: true, read: 2, unchanged: 0, failed: 1, memoriesInserted: 2, noteCount: 3, memoryCount: 2 });
  const memories = async () => Object.fromEntries((await s.data('memories_list', {})).memories.map((m) => [m.text, m.sourcePath]));
  assert.deepEqual(await memories(), {
    'We agreed to move the design review to Thursday afternoon.': `brevix:${path.join(dir, 'monday.txt')}`,
    'The supplier in Porto raises prices by five percent in March.': `brevix:${path.join(dir, 'call.json')}`,
  });
  assert.deepEqual((await s.data('brevix_status', {})).stats, { memoriesInserted: 2, inboxCandidates: 0 });
  put(path.join(dir, 'monday.txt'), 'We agreed to move the design review to Friday morning instead.\n');
  fs.rmSync(path.join(dir, 'call.json'));
  const again = await s.data('brevix_sync', {});
  assert.deepEqual([again.read, again.unchanged, again.memoryCount], [1, 1, 1]);
  assert.deepEqual(Object.keys(await memories()), ['We agreed to move the design review to Friday morning instead.']);
});

test('a Brevix folder inside the home folder is connected and counted; others are refused', async (t) => {
  const { home } = fixtureHome(t);
  const outside = tempDir(t, 'outside-');
  const dir = transcriptsFixture(home, outside);
  put(path.join(home, 'a-file.txt'));
  fs.symlinkSync(outside, path.join(home, 'Outside'));
  const s = await startServer(t, { home });
  const file = path.join(s.dataDir, 'brevix.json');
  const idle = { available: false, connected: false, lastSyncAt: null, noteCount: 0, processedCount: 0, stats: {}, transcriptsPath: null };
  assert.deepEqual(await s.data('brevix_status', {}), idle);
  assert.deepEqual(await s.data('brevix_detect', {}), { found: false, noteCount: 0 });

  const refused = [
    [null, 'not_found'],
    ['', 'not_found'],
    [path.join(home, 'missing'), 'not_found'],
    [path.join(home, 'a-file.txt'), 'not_found'],
    ['Transcripts', 'not_found'],
    [`${dir}\0x`, 'not_found'],
    [outside, 'invalid_path'],
    [path.join(home, 'Outside'), 'invalid_path'],
    [path.join(dir, 'link-out'), 'invalid_path'],
    [path.join(home, '..', path.basename(outside)), 'invalid_path'],
  ];
  for (const [transcriptsPath, error] of refused) {
    assert.deepEqual(await s.data('brevix_connect', { transcriptsPath }), { ok: false, error }, JSON.stringify(transcriptsPath));
  }
  assert.equal(fs.existsSync(file), false);
  assert.deepEqual(await s.data('brevix_sync', { mode: 'commit', limit: null, reextract: false }), { ok: false, error: 'not_found' });

  assert.deepEqual(await s.data('brevix_connect', { transcriptsPath: `${dir}/` }),
    { ok: true, connected: true, transcriptsPath: dir, noteCount: 5, complete: true });
  assert.equal(fs.statSync(file).mode & 0o777, 0o600);
  assert.deepEqual(await s.data('brevix_status', {}), { ...idle, connected: true, noteCount: 5, transcriptsPath: dir });
  assert.deepEqual(await s.data('brevix_detect', {}), { found: false, noteCount: 0 }, 'the app itself is still not here');
  // The fixture's files are one letter each: the text ones are read (too short for a memory), the JSON ones are not JSON.
  assert.deepEqual(await s.data('brevix_sync', { mode: 'commit', limit: 10, reextract: true }),
    { ok: true, read: 3, unchanged: 0, failed: 2, memoriesInserted: 0, noteCount: 5, memoryCount: 0 });

  // The count follows the folder; a folder that is gone counts nothing and cannot be read.
  put(path.join(dir, 'wednesday.txt'));
  assert.equal((await s.data('brevix_status', {})).noteCount, 6);
  fs.renameSync(dir, `${dir}-moved`);
  const gone = await s.data('brevix_status', {});
  assert.deepEqual([gone.connected, gone.noteCount, gone.processedCount, gone.transcriptsPath], [true, 0, 3, dir]);
  assert.deepEqual(await s.data('brevix_sync', {}), { ok: false, error: 'not_found' });
  // Nor is a link leading out, put in the folder's place, followed.
  fs.symlinkSync(outside, dir);
  assert.equal((await s.data('brevix_status', {})).noteCount, 0);

  assert.deepEqual(await s.data('brevix_disconnect', {}), { ok: true });
  assert.deepEqual(await s.data('brevix_status', {}), idle);
  assert.equal(fs.existsSync(file), false);
});

test('the dictation apps are not found; the automatic import settings are shown by the status', async (t) => {
  const s = await startServer(t);
  const sources = {
    willow: { found: false, label: 'Willow Voice', noteCount: 0, processedCount: 0, stats: {} },
    wisprflow: { found: false, label: 'Wispr Flow', noteCount: 0, processedCount: 0, stats: {} },
  };
  const idle = { auto: false, available: false, cadenceDays: 1, lastSyncAt: null, nextDueAt: null, sources };
  assert.deepEqual(await s.data('dictation_status', {}), idle);
  assert.deepEqual(await s.data('dictation_detect', {}), {
    willow: { found: false, label: 'Willow Voice', noteCount: 0 },
    wisprflow: { found: false, label: 'Wispr Flow', noteCount: 0 },
  });
  for (const source of ['willow', 'wisprflow', ' willow', 'toString', '']) {
    assert.deepEqual(await s.data('dictation_import', { force: false, limit: null, mode: 'commit', source }), { ok: false, error: 'not_found' }, source);
  }
  const settings = [
    ['dictation_set_auto', { enabled: true }, { ok: true, auto: true }],
    ['dictation_set_cadence', { days: 3 }, { ok: true, cadenceDays: 3 }],
    ['dictation_set_cadence', { days: 0 }, { ok: false, error: 'invalid_days' }],
    ['dictation_set_cadence', { days: null }, { ok: false, error: 'invalid_days' }],
    ['dictation_set_auto', { enabled: 1 }, { ok: false, error: 'invalid_value' }],
  ];
  for (const [op, body, reply] of settings) assert.deepEqual(await s.data(op, body), reply, `${op} ${JSON.stringify(body)}`);
  assert.deepEqual(await s.data('dictation_status', {}), { ...idle, auto: true, cadenceDays: 3 });

  // With an import on record, the next one is due a cadence later.
  const file = path.join(s.dataDir, 'dictation.json');
  const kept = JSON.parse(fs.readFileSync(file, 'utf8'));
  fs.writeFileSync(file, JSON.stringify({ ...kept, lastSyncAt: 1000 }));
  assert.equal((await s.data('dictation_status', {})).nextDueAt, 1000 + 3 * 86400000);
  await s.data('dictation_set_auto', { enabled: false });
  assert.equal((await s.data('dictation_status', {})).nextDueAt, null);
});
