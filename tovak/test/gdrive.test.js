'use strict';
// The Drive operations on a fixture folder in a temporary home: connecting it
// (or refusing to, with the code the interface shows), the status, the file
// list with its types and pages, picking, added folders, the mode, a read and
// disconnecting, each through gdrive.json.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startServer, fixtureHome, tempDir } = require('./helpers');
const { idOf, PAGE_SIZE } = require('../lib/handlers/gdrive');

const STATUS_KEYS = ['aiUnavailable', 'available', 'connected', 'duplicateCount', 'fileCount', 'firstRead', 'firstReadLimit',
  'folders', 'google', 'lastError', 'lastScan', 'lastSyncAt', 'memoryCount', 'mode', 'nativeDocCount', 'pickedCount',
  'pickedReadCount', 'processedCount', 'stats', 'syncDone', 'syncTotal', 'syncing'];

function put(file, text = 'x') {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, text);
}

// A Drive folder with one file of every type, files it must not list, and a
// sub-folder.
function driveFixture(home, name = 'Google Drive') {
  const drive = path.join(home, name);
  for (const f of ['Report.PDF', 'notes.md', 'plan.txt', 'deck.pptx', 'sheet.xlsx', 'letter.docx',
    'Budget.gsheet', 'Brief.gdoc', 'Pitch.gslides', 'photo.jpg', 'archive.zip', '.hidden.md',
    'Projects/outline.md', '.private/secret.md']) put(path.join(drive, f));
  return drive;
}

const driveFile = (s) => path.join(s.dataDir, 'gdrive.json');

// Until the read that adding a folder starts in the background has ended.
async function idle(s) {
  for (let i = 0; i < 500; i += 1) {
    const st = await s.data('gdrive_status', { fresh: false });
    if (!st.syncing && st.lastSyncAt !== null) return st;
    await new Promise((resolve) => { setTimeout(resolve, 10); });
  }
  throw new Error('the Drive read never ended');
}

test('the status before any connection reports the default folder and the Google sign-in', async (t) => {
  const cases = [
    ['no Drive folder', () => {}, false, false],
    ['~/Google Drive', (home) => fs.mkdirSync(path.join(home, 'Google Drive')), true, false],
    ['~/GoogleDrive and a client id', (home) => fs.mkdirSync(path.join(home, 'GoogleDrive')), true, true],
  ];
  for (const [name, arrange, available, configured] of cases) {
    const { home } = fixtureHome(t);
    arrange(home);
    const env = configured ? { NORVA_GOOGLE_CLIENT_ID: 'client-1' } : { NORVA_GOOGLE_CLIENT_ID: '' };
    const s = await startServer(t, { home, env });
    const d = await s.data('gdrive_status', { fresh: true });
    assert.deepEqual(Object.keys(d).sort(), STATUS_KEYS, name);
    assert.equal(d.available, available, name);
    assert.equal(d.connected, false, name);
    assert.equal(d.mode, null, name);
    assert.deepEqual(d.folders, [], name);
    assert.equal(d.aiUnavailable, false, name);
    assert.deepEqual(d.google, { configured, connected: false, email: null, lastError: null, signingIn: false }, name);
    assert.equal(fs.existsSync(driveFile(s)), false, name);
  }
});

test('connecting refuses folders it must not read, with the code the interface shows', async (t) => {
  const { home } = fixtureHome(t);
  const outside = tempDir(t, 'outside-');
  put(path.join(home, 'a-file.txt'));
  fs.mkdirSync(path.join(home, 'Docs'));
  fs.symlinkSync(outside, path.join(home, 'link-out'));
  const s = await startServer(t, { home });
  const cases = [
    [{ folder: null, mode: 'auto' }, 'no_drive_folder'],
    [{}, 'no_drive_folder'],
    [{ folder: 'Docs', mode: 'auto' }, 'invalid_folder'],
    [{ folder: 5, mode: 'auto' }, 'invalid_folder'],
    [{ folder: `${home}/Docs\0x`, mode: 'auto' }, 'invalid_folder'],
    [{ folder: path.join(home, 'missing'), mode: 'auto' }, 'folder_not_found'],
    [{ folder: path.join(home, 'a-file.txt'), mode: 'auto' }, 'invalid_folder'],
    [{ folder: home, mode: 'auto' }, 'folder_too_broad'],
    [{ folder: path.join(home, 'Docs', '..'), mode: 'manual' }, 'folder_too_broad'],
    [{ folder: outside, mode: 'auto' }, 'invalid_folder'],
    [{ folder: path.join(home, 'link-out'), mode: 'auto' }, 'invalid_folder'],
    [{ folder: path.join(home, 'Docs'), mode: 'sometimes' }, 'invalid_mode'],
  ];
  for (const [body, error] of cases) {
    assert.deepEqual(await s.data('gdrive_connect', body), { ok: false, error }, JSON.stringify(body));
  }
  assert.equal(fs.existsSync(driveFile(s)), false);
  // Without a connection there is nothing to list, pick, change or read.
  const idle = [
    ['gdrive_set_mode', { mode: 'auto' }, 'not_connected'],
    ['gdrive_list_files', {}, 'not_connected'],
    ['gdrive_pick_files', { ids: [] }, 'not_connected'],
    ['gdrive_remove_folder', { folder: path.join(home, 'Docs') }, 'not_connected'],
    ['gdrive_sync_now', {}, 'no_drive_folder'],
  ];
  for (const [op, body, error] of idle) assert.deepEqual(await s.data(op, body), { ok: false, error }, op);
});

test('the Drive round trip: connect, status, list, pick, add and remove a folder, read, disconnect', async (t) => {
  const { home } = fixtureHome(t);
  const drive = driveFixture(home);
  const extra = path.join(home, 'Work');
  put(path.join(extra, 'memo.docx'));
  const s = await startServer(t, { home });

  const connected = await s.data('gdrive_connect', { folder: null, mode: 'manual' });
  assert.equal(connected.ok, true);
  assert.equal(connected.mode, 'manual');
  const stored = JSON.parse(fs.readFileSync(driveFile(s), 'utf8'));
  assert.deepEqual(stored.folders, [{ path: drive, custom: false }]);
  assert.equal(fs.statSync(driveFile(s)).mode & 0o777, 0o600);

  let st = await s.data('gdrive_status', { fresh: true });
  assert.equal(st.connected, true);
  assert.equal(st.available, true);
  assert.equal(st.mode, 'manual');
  assert.deepEqual(st.folders, [{ path: drive, present: true, account: null, custom: false }]);
  assert.equal(st.fileCount, 10);
  assert.equal(st.nativeDocCount, 3);

  const list = await s.data('gdrive_list_files', { query: null, page: 1, fresh: true });
  assert.deepEqual({ ...list, files: undefined }, { ok: true, files: undefined, page: 1, pages: 1, total: 10, complete: true });
  const byName = Object.fromEntries(list.files.map((f) => [f.name, f]));
  assert.deepEqual(Object.keys(byName), ['Brief.gdoc', 'Budget.gsheet', 'deck.pptx', 'letter.docx', 'notes.md',
    'outline.md', 'Pitch.gslides', 'plan.txt', 'Report.PDF', 'sheet.xlsx']);
  const types = Object.fromEntries(list.files.map((f) => [f.name, f.kind ? `${f.type}/${f.kind}` : f.type]));
  assert.deepEqual(types, {
    'Brief.gdoc': 'native/document', 'Budget.gsheet': 'native/spreadsheet', 'deck.pptx': 'pptx',
    'letter.docx': 'docx', 'notes.md': 'text', 'outline.md': 'text', 'Pitch.gslides': 'native/presentation',
    'plan.txt': 'text', 'Report.PDF': 'pdf', 'sheet.xlsx': 'xlsx',
  });
  assert.deepEqual(byName['outline.md'], { id: idOf(path.join(drive, 'Projects', 'outline.md')), name: 'outline.md',
    folder: path.join(drive, 'Projects'), type: 'text' });

  const query = await s.data('gdrive_list_files', { query: 'B', page: 1, fresh: false });
  assert.deepEqual(query.files.map((f) => f.name), ['Brief.gdoc', 'Budget.gsheet']);

  const picks = [byName['notes.md'].id, byName['Brief.gdoc'].id];
  assert.deepEqual(await s.data('gdrive_pick_files', { ids: [...picks, picks[0], 'not-an-id'] }),
    { ok: true, added: 2, unknown: 1, pickedCount: 2 });
  assert.deepEqual(await s.data('gdrive_pick_files', { ids: [picks[1]] }), { ok: true, added: 0, unknown: 0, pickedCount: 2 });

  // mode null on a connected Drive adds a folder; one already inside the list is refused.
  assert.equal((await s.data('gdrive_connect', { folder: extra, mode: null })).ok, true);
  assert.deepEqual(await s.data('gdrive_connect', { folder: extra, mode: null }), { ok: false, error: 'already_included' });
  assert.deepEqual(await s.data('gdrive_connect', { folder: path.join(drive, 'Projects') }), { ok: false, error: 'already_included' });
  st = await s.data('gdrive_status', { fresh: true });
  assert.deepEqual(st.folders.map((f) => [f.path, f.custom]), [[drive, false], [extra, true]]);
  assert.equal(st.fileCount, 11);
  assert.equal(st.pickedCount, 2);

  assert.deepEqual(await s.data('gdrive_remove_folder', { folder: drive }), { ok: false, error: 'invalid_folder' });
  assert.deepEqual(await s.data('gdrive_remove_folder', { folder: path.join(home, 'Other') }), { ok: false, error: 'folder_not_found' });
  assert.deepEqual(await s.data('gdrive_remove_folder', { folder: extra }), { ok: true, memoriesDeleted: 0 });
  assert.equal((await s.data('gdrive_status', { fresh: true })).fileCount, 10);

  assert.deepEqual(await s.data('gdrive_set_mode', { mode: 'auto' }), { ok: true, mode: 'auto' });
  assert.deepEqual(await s.data('gdrive_set_mode', { mode: '' }), { ok: false, error: 'invalid_mode' });
  await idle(s);
  const read = await s.data('gdrive_sync_now');
  assert.equal(read.ok, true);
  assert.equal(read.aiUnavailable, false);
  // notes.md, chosen, was read when the folder was added; the other text
  // files hold the same text, so they are copies read once; the PDF, the
  // Word, the PowerPoint and the Excel file here are not real ones.
  assert.deepEqual([read.read, read.failed, read.memoriesInserted], [0, 4, 0]);
  st = await s.data('gdrive_status', { fresh: false });
  assert.deepEqual([st.processedCount, st.duplicateCount, st.syncing], [1, 2, false]);
  assert.match(st.lastError, /^(Report\.PDF: This file is not a PDF\.|(letter\.docx|deck\.pptx|sheet\.xlsx): The (Word|PowerPoint|Excel) file could not be opened: .*)$/);

  assert.deepEqual(await s.data('gdrive_disconnect', { deleteMemories: true }), { ok: true, memoriesDeleted: 0 });
  assert.equal(fs.existsSync(driveFile(s)), false);
  st = await s.data('gdrive_status', { fresh: false });
  assert.equal(st.connected, false);
  assert.equal(st.available, true);
});

test('the file list: pages of fifty, a case-insensitive query, nothing past the depth limit', async (t) => {
  const { home } = fixtureHome(t);
  const drive = path.join(home, 'GoogleDrive');
  for (let i = 0; i < 120; i += 1) put(path.join(drive, `Doc ${String(i).padStart(3, '0')}.md`));
  let deep = drive;
  for (let level = 1; level <= 9; level += 1) {
    deep = path.join(deep, `level${level}`);
    put(path.join(deep, `at-${level}.pdf`));
  }
  const s = await startServer(t, { home });
  assert.equal((await s.data('gdrive_connect', { folder: drive, mode: 'auto' })).ok, true);
  const cases = [
    [{ page: 1 }, 1, 3, 'at-1.pdf', PAGE_SIZE, 128],
    [{ page: 3 }, 3, 3, 'Doc 092.md', 28, 128],
    [{ page: 4 }, 4, 3, undefined, 0, 128],
    [{ page: 0 }, 1, 3, 'at-1.pdf', PAGE_SIZE, 128],
    [{ page: -2, query: 'doc 11' }, 1, 1, 'Doc 110.md', 10, 10],
    [{ query: 'AT-' }, 1, 1, 'at-1.pdf', 8, 8],
  ];
  for (const [body, page, pages, first, count, total] of cases) {
    const d = await s.data('gdrive_list_files', { fresh: false, ...body });
    const got = [d.page, d.pages, d.files[0]?.name, d.files.length, d.total];
    assert.deepEqual(got, [page, pages, first, count, total], JSON.stringify(body));
  }
  const all = await s.data('gdrive_list_files', { query: 'at-' });
  assert.equal(all.files.some((f) => f.name === 'at-9.pdf'), false, 'nine folders down is past the limit');
  assert.equal(all.complete, false, 'the list says it may be missing files');
});

test('a file or folder name that is not UTF-8 is listed with its bytes escaped, never as U+FFFD', async (t) => {
  const { home } = fixtureHome(t);
  const drive = path.join(home, 'GoogleDrive');
  const bytes = (...parts) => Buffer.concat(parts.map((p) => Buffer.from(p)));
  // Two names that U+FFFD would make one, a backslash beside an odd byte, and a folder in Latin-1.
  const names = [bytes('two-', [0xfe, 0xff], '.md'), bytes('two-', [0xff, 0xfe], '.md'), bytes('back\\slash-', [0xe9], '.md')];
  fs.mkdirSync(drive, { recursive: true });
  for (const name of names) fs.writeFileSync(Buffer.concat([Buffer.from(`${drive}/`), name]), 'x');
  const oldFolder = Buffer.concat([Buffer.from(`${drive}/`), bytes('old-', [0xe9])]);
  fs.mkdirSync(oldFolder);
  fs.writeFileSync(Buffer.concat([oldFolder, Buffer.from('/inside.md')]), 'x');
  put(path.join(drive, 'café \\ fine.md'));
  const s = await startServer(t, { home });
  assert.equal((await s.data('gdrive_connect', { folder: drive, mode: 'auto' })).ok, true);
  const { files } = await s.data('gdrive_list_files', { fresh: true });
  assert.deepEqual(files.map((f) => [f.name, path.relative(drive, f.folder)]).sort(), [
    ['back\\\\slash-\\xe9.md', ''],
    ['café \\ fine.md', ''],
    ['inside.md', 'old-\\xe9'],
    ['two-\\xfe\\xff.md', ''],
    ['two-\\xff\\xfe.md', ''],
  ]);
  assert.equal(new Set(files.map((f) => f.id)).size, 5);
});

test('a broken gdrive.json is reported and never replaced', async (t) => {
  const { home, dataDir } = fixtureHome(t);
  driveFixture(home);
  put(path.join(dataDir, 'gdrive.json'), '{not json');
  const s = await startServer(t, { home });
  for (const [op, body] of [['gdrive_status', {}], ['gdrive_connect', { folder: null, mode: 'auto' }], ['gdrive_disconnect', {}]]) {
    const r = await s.call(op, body);
    assert.deepEqual(r.json, { ok: false, error: 'gdrive.json could not be read: it is not valid JSON.' }, op);
  }
  assert.equal(fs.readFileSync(path.join(dataDir, 'gdrive.json'), 'utf8'), '{not json');
});

test('the Google sign-in never starts here and says why', async (t) => {
  const cases = [
    [{}, 'google_not_configured'],
    [{ NORVA_GOOGLE_CLIENT_ID: '' }, 'google_not_configured'],
    [{ NORVA_GOOGLE_CLIENT_ID: 'id-1', NORVA_GOOGLE_CLIENT_SECRET: 'shh' }, 'unreachable'],
  ];
  for (const [env, error] of cases) {
    const s = await startServer(t, { env });
    assert.deepEqual(await s.data('gdrive_google_start'), { ok: false, error }, JSON.stringify(env));
    assert.deepEqual(await s.data('gdrive_google_cancel'), { ok: true });
    assert.deepEqual(await s.data('gdrive_google_disconnect', { deleteMemories: true }), { ok: true, memoriesDeleted: 0 });
    assert.equal((await s.data('gdrive_status')).google.configured, error === 'unreachable');
    assert.equal(s.out.stderr.includes('shh'), false);
  }
});

// A Word file as a word processor writes it, reduced to what its text needs.
function docx(paragraphs) {
  const { writeZip } = require('../lib/zip');
  const body = paragraphs.map((p) => `<w:p><w:pPr><w:pStyle w:val="Normal"/></w:pPr>${p.map((run) => `<w:r><w:t xml:space="preserve">${run}</w:t></w:r>`).join('<w:r><w:tab/></w:r>')}</w:p>`).join('');
  const xml = `<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>${body}</w:body></w:document>`;
  return writeZip([{ name: '[Content_Types].xml', data: Buffer.from('<Types/>') }, { name: 'word/document.xml', data: Buffer.from(xml) }]);
}

test('reading a Drive folder makes memories from its Markdown, PDF and Word files, and again only from what changed', { skip: fs.existsSync('/usr/bin/pdftotext') ? false : 'no pdftotext' }, async (t) => {
  const { makePdf } = require('./pdf-fixture');
  const { home } = fixtureHome(t);
  const drive = path.join(home, 'Google Drive');
  put(path.join(drive, 'plans.md'), '# Plans\n\nThe offsite moves to Porto in the second week of May.\n');
  fs.writeFileSync(path.join(drive, 'report.pdf'), makePdf(['Quarterly revenue grew by twelve percent over the spring.']));
  fs.writeFileSync(path.join(drive, 'letter.docx'), docx([['Dear team,'], ['The new pricing starts on the first of July &amp; stays all year.']]));
  const env = { NORVA_TOVAK_TEST: path.join(home, 'no-hooks.json'), NORVA_TOVAK_TEST_GDRIVE_EVERY_MS: '300' };
  const s = await startServer(t, { home, env });

  assert.equal((await s.data('gdrive_connect', { folder: null, mode: 'auto' })).ok, true);
  await idle(s);
  const bySource = async () => {
    const out = {};
    for (const m of (await s.data('memories_list', {})).memories) (out[path.basename(m.sourcePath)] ||= []).push(m.text);
    return out;
  };
  assert.deepEqual(await bySource(), {
    'plans.md': ['The offsite moves to Porto in the second week of May.'],
    'report.pdf': ['Quarterly revenue grew by twelve percent over the spring.'],
    'letter.docx': ['The new pricing starts on the first of July & stays all year.'],
  });
  const listed = (await s.data('memories_list', {})).memories;
  assert.ok(listed.every((m) => m.sourcePath.startsWith(`gdrive:${drive}${path.sep}`)), 'Drive memories name their source');
  const st = await s.data('gdrive_status', { fresh: true });
  assert.deepEqual([st.processedCount, st.memoryCount, st.fileCount, st.lastError], [3, 3, 3, null]);

  // Read now with nothing changed reads nothing.
  assert.deepEqual(pickRead(await readNow(s)), [0, 0]);
  // A changed file is read again by the schedule, without being asked.
  put(path.join(drive, 'plans.md'), '# Plans\n\nThe offsite moves to Lisbon in the second week of May.\n');
  const until = Date.now() + 5000;
  while (!(await bySource())['plans.md']?.[0].includes('Lisbon') && Date.now() < until) await new Promise((r) => { setTimeout(r, 50); });
  assert.deepEqual((await bySource())['plans.md'], ['The offsite moves to Lisbon in the second week of May.']);

  // Disconnecting with the memories deleted takes every one of them.
  await idle(s);
  assert.deepEqual(await s.data('gdrive_disconnect', { deleteMemories: true }), { ok: true, memoriesDeleted: 3 });
  assert.deepEqual(await bySource(), {});
});

function pickRead(r) {
  return [r.read, r.memoriesInserted];
}

// Read now, waiting out a scheduled read that runs at that moment.
async function readNow(s) {
  for (;;) {
    const r = await s.data('gdrive_sync_now');
    if (r.error !== 'already_syncing') return r;
    await new Promise((resolve) => { setTimeout(resolve, 20); });
  }
}
