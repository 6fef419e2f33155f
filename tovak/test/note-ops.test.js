'use strict';
// The note operations beside the index: suggestions by the local chat model,
// folders of notes found in the home folder and their dismissals, and the
// duplicate notes of a root.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startServer, tempDir, fixtureHome, writeJson } = require('./helpers');
const { startFakeModelServer } = require('./fake-model-server');
const { findNoteFolders } = require('../lib/note-folders');
const { suggestionOf } = require('../lib/note-enhance');

const LIMITS = JSON.stringify({ probeMs: 400, freshMs: 0 });

async function fake(t, options) {
  const f = await startFakeModelServer(options);
  t.after(() => f.close());
  return f;
}

function hooks(t, extra = {}) {
  const file = path.join(tempDir(t), 'hooks.json');
  fs.writeFileSync(file, '{}');
  return { NORVA_TOVAK_TEST: file, NORVA_TOVAK_TEST_MODEL_LIMITS: LIMITS, ...extra };
}

function put(root, rel, text = '# A note\n\nSome words.\n') {
  const p = path.join(root, rel);
  fs.mkdirSync(path.dirname(p), { recursive: true });
  fs.writeFileSync(p, text);
  return p;
}

const NOTE = '---\ntags: [old]\n---\n# Lisbon offsite plan\n\nAnna and Marco fly to Lisbon on Monday. '
  + 'The team agreed to book the venue near the river. Budget is tight this quarter.\n';

test('note_enhance asks the local chat model for a title, tags or a summary', async (t) => {
  const o = await fake(t, { models: ['llama3.2:3b'] });
  const s = await startServer(t, { env: hooks(t, { OLLAMA_HOST: o.url }) });
  const cases = [
    ['title', { title: 'Lisbon offsite plan' }],
    ['tags', { tags: ['anna', 'marco', 'lisbon', 'monday', 'budget'] }],
    ['summary', { summary: 'Anna and Marco fly to Lisbon on Monday. The team agreed to book the venue near the river.' }],
  ];
  for (const [kind, want] of cases) {
    const data = await s.data('note_enhance', { text: NOTE, kind });
    assert.deepEqual(data, { available: true, kind, ...want, model: 'llama3.2:3b' }, kind);
  }
  const asked = o.seen.filter((r) => r.url === '/api/chat').map((r) => r.body);
  assert.equal(asked.length, 3);
  // The note goes without its front matter, the answer is held to a schema of the one thing asked.
  assert.ok(asked.every((b) => !b.messages.at(-1).content.includes('tags: [old]')));
  assert.deepEqual(asked.map((b) => Object.keys(b.format.properties)), [['title'], ['tags'], ['summary']]);
});

test('note_enhance is honest when no model answers, and refuses what it cannot do', async (t) => {
  const o = await fake(t, { models: ['llama3.2:3b'] });
  const s = await startServer(t, { env: hooks(t, { OLLAMA_HOST: o.url }) });
  const lone = await startServer(t, { env: hooks(t) });
  const refusals = [
    [lone, { text: NOTE, kind: 'title' }, 'No chat model is running on this computer. Start Ollama or LM Studio with a chat model, then try again.'],
    [s, { text: NOTE, kind: 'limerick' }, 'Norva can suggest a title, tags or a summary.'],
    [s, { text: '---\ntitle: x\n---\n  \n', kind: 'summary' }, 'This note is empty, so there is nothing to suggest from.'],
    [s, { kind: 'title' }, 'The note\'s text is required.'],
  ];
  for (const [server, body, error] of refusals) {
    const r = await server.call('note_enhance', body);
    assert.deepEqual(r.json, { ok: false, error }, JSON.stringify(body));
  }
  o.behave({ chat: { mode: 'fail', status: 500, error: 'model crashed' } });
  const failed = await s.call('note_enhance', { text: NOTE, kind: 'title' });
  assert.equal(failed.json.ok, false);
  assert.match(failed.json.error, /model crashed/);
});

test('an OpenAI-compatible server answers note_enhance too', async (t) => {
  const lm = await fake(t, { models: ['qwen2.5-7b-instruct'], only: 'openai' });
  const s = await startServer(t, { env: hooks(t) });
  await s.data('local_models_set', { settings: { chatProvider: 'lmstudio', lmstudioHost: lm.url } });
  const data = await s.data('note_enhance', { text: NOTE, kind: 'title' });
  assert.deepEqual(data, { available: true, kind: 'title', title: 'Lisbon offsite plan', model: 'qwen2.5-7b-instruct' });
});

test('a model answer becomes a suggestion only when it holds one', () => {
  const cases = [
    ['title', '{"title": "  \\"Trip notes\\"  "}', 'Trip notes'],
    ['title', 'Trip notes\nand more', 'Trip notes'],
    ['title', '{"title": ""}', null],
    ['title', '{"other": "x"}', null],
    ['tags', '{"tags": ["#Travel", "travel", "team work", ""]}', ['travel', 'team-work']],
    ['tags', 'travel, budget', ['travel', 'budget']],
    ['tags', '{"tags": []}', null],
    ['summary', `{"summary": "${'word '.repeat(200)}"}`, `${'word '.repeat(120).trim()}…`],
  ];
  for (const [kind, answer, want] of cases) assert.deepEqual(suggestionOf(kind, answer), want, answer);
});

// --- folders of notes --------------------------------------------------------------------------

test('the folder walk finds the topmost folders of notes under the walkers\' rules', async (t) => {
  const home = tempDir(t);
  const three = (dir) => ['a.md', 'b.markdown', 'C.MD'].forEach((n) => put(home, path.join(dir, n)));
  three('Notes');
  put(home, 'Notes/deeper/d.md');
  three('Work/meetings');
  put(home, 'Work/one.md');
  put(home, 'Vault/only.md');
  fs.mkdirSync(path.join(home, 'Vault/.obsidian'));
  three('.claude/skills');
  three('.claude/projects/p');
  three('.claude/skills/.private');
  three('node_modules/pkg/docs');
  three('Library/Notes');
  three('.hidden');
  three('x/.claude');
  // A code project and a folder of boilerplate documents are not notes.
  three('proj');
  put(home, 'proj/package.json', '{}');
  ['README.md', 'LICENSE.md', 'CHANGELOG.md'].forEach((n) => put(home, path.join('boiler', n)));
  three('gradle-8.5');
  three('libfoo-2.4.1');
  three('Ignored');
  three('Glob');
  fs.symlinkSync(path.join(home, 'Notes'), path.join(home, 'Linked'));
  // Files are seen down to 16 levels below the start.
  let deep = '1';
  for (let i = 2; i <= 16; i += 1) deep = path.join(deep, String(i));
  three(deep);
  three(path.join(deep, '17'));
  const rules = { folders: [path.join(home, 'Ignored')], files: new Set(), globs: ['gl*b'] };
  const { found } = await findNoteFolders(home, { home, rules, leave: () => false });
  const got = Object.fromEntries(found.map((f) => [path.relative(home, f.path), f.mdCount]));
  assert.deepEqual(got, {
    Notes: 4,
    'Work/meetings': 3,
    Vault: 1,
    '.claude/skills': 3,
    [deep]: 3,
  });
  assert.equal(found.find((f) => f.path === path.join(home, 'Notes')).name, 'Notes');
});

test('notes_scan_folders offers folders of notes once, and a dismissed one no longer', async (t) => {
  const { home, dataDir } = fixtureHome(t);
  ['a.md', 'b.md', 'c.md'].forEach((n) => put(home, path.join('Journal', n)));
  ['a.md', 'b.md', 'c.md', 'd.md'].forEach((n) => put(home, path.join('Research', n)));
  ['a.md', 'b.md', 'c.md'].forEach((n) => put(home, path.join('Pinned', n)));
  ['a.md', 'b.md', 'c.md'].forEach((n) => put(home, path.join('Chosen', n)));
  fs.mkdirSync(dataDir, { recursive: true });
  writeJson(path.join(dataDir, 'bookmarks.json'), [{ name: 'Pinned', path: path.join(home, 'Pinned') }]);
  writeJson(path.join(dataDir, 'memory-scope.json'), { confirmed: true, folders: [path.join(home, 'Chosen')] });
  const s = await startServer(t, { home });
  const first = await s.data('notes_scan_folders', { force: false });
  assert.deepEqual(first, {
    found: [
      { name: 'Research', path: path.join(home, 'Research'), mdCount: 4 },
      { name: 'Journal', path: path.join(home, 'Journal'), mdCount: 3 },
    ],
    dismissed: [],
    fromCache: false,
  });
  ['a.md', 'b.md', 'c.md'].forEach((n) => put(home, path.join('Later', n)));
  const again = await s.data('notes_scan_folders', {});
  assert.equal(again.fromCache, true);
  assert.deepEqual(again.found.map((f) => f.name), ['Research', 'Journal']);
  assert.deepEqual(await s.data('notes_scan_dismiss', { path: path.join(home, 'Research') }), { ok: true });
  const forced = await s.data('notes_scan_folders', { force: true });
  assert.deepEqual(forced.found.map((f) => f.name), ['Journal', 'Later']);
  assert.deepEqual(forced.dismissed, [path.join(home, 'Research')]);
  assert.equal(forced.fromCache, false);

  // The dismissal is kept in the data folder for the next start.
  s.child.kill('SIGTERM');
  await s.closed;
  const next = await startServer(t, { home });
  assert.deepEqual((await next.data('notes_scan_folders', {})).dismissed, [path.join(home, 'Research')]);
  assert.deepEqual(JSON.parse(fs.readFileSync(path.join(dataDir, 'notes-scan.json'), 'utf8')).dismissed, [path.join(home, 'Research')]);
  for (const bad of [{}, { path: 'relative/dir' }, { path: 7 }]) {
    assert.deepEqual((await next.call('notes_scan_dismiss', bad)).json, { ok: false, error: 'A folder path is required.' });
  }
});

// --- duplicates ----------------------------------------------------------------------------------

test('dedup groups notes by title and by nearly the same text', async (t) => {
  const { home } = fixtureHome(t);
  const root = path.join(home, 'Notes');
  const trip = 'Anna and Marco fly to Lisbon on Monday to meet the venue owner about the offsite budget, the catering, '
    + 'the hotel rooms, the river boat trip and the Friday dinner with our partners';
  const hire = 'We hire two engineers this spring: one for the mobile app, one for billing. Interviews run in April, '
    + 'offers go out in May, and both start before the summer holidays begin';
  put(root, 'a/plan.md', '# Trip Plan\n\nFirst draft.\n');
  put(root, 'b/plan.md', '# trip plan\n\nSecond draft, other words.\n');
  put(root, 'c/plan.md', '# Trip plans\n\nA title of other words.\n');
  put(root, 'copy1.md', `${trip}.\n`);
  put(root, 'copy2.md', `${trip}.\n`);
  put(root, 'hiring.md', `# Hiring\n\n${hire}.\n`);
  put(root, 'hiring-old.md', `# Hiring, edited\n\n${hire} too.\n`);
  put(root, 'short1.md', 'Hello there.\n');
  put(root, 'short2.md', 'Hello there.\n');
  const s = await startServer(t, { home });
  const { clusters } = await s.data('dedup', { root });
  const shown = clusters.map((c) => ({ reason: c.reason, rels: c.notes.map((n) => n.rel) }));
  assert.deepEqual(shown, [
    { reason: 'same title "trip plan"', rels: ['a/plan.md', 'b/plan.md'] },
    { reason: 'same text', rels: ['copy1.md', 'copy2.md'] },
    { reason: 'nearly the same text', rels: ['hiring-old.md', 'hiring.md'] },
  ]);
  const file = path.join(root, 'a/plan.md');
  assert.deepEqual(clusters[0].notes[0], { path: file, title: 'Trip Plan', rel: 'a/plan.md', size: fs.statSync(file).size });
  const outside = await s.call('dedup', { root: '/' });
  assert.deepEqual(outside.json, { ok: false, error: 'Path is outside your home folder and your memory locations.' });
});
