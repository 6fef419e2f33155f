// The notes index, related notes, local search, listing and note counts through the headless
// driver, on a fixture vault made in a fresh HOME.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync, symlinkSync, mkdtempSync, rmSync, chmodSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { createRequire } from 'node:module';
import { Norva, makeHome } from './driver.mjs';
import { noServer, scripted, standInEnv, waitForServer } from './standin.mjs';

const require = createRequire(import.meta.url);
const { startFakeModelServer } = require('../../tovak/test/fake-model-server.js');

const OUTSIDE = 'Path is outside your home folder and your memory locations.';

// Keeps the brain server down so that the local answers are the ones under test: a runtime and
// script that do not exist cannot start.
const serverDown = { NORVA_TOVAK_NODE: '/nonexistent/norva-node', NORVA_TOVAK_ENTRY: '/nonexistent/server.js' };

function write(file, text) {
  mkdirSync(path.dirname(file), { recursive: true });
  writeFileSync(file, text);
}

function fixture() {
  const home = makeHome();
  const vault = path.join(home, 'vault');
  write(path.join(vault, 'Projects/Plan.md'),
    '---\ntitle: "Project Plan"\ntags: [work, planning]\n---\n# Ignored heading\nGoals for the launch. See [[Review]].\n');
  write(path.join(vault, 'Review.md'),
    '# Weekly review\nLooked at [[Plan#Goals|the plan]] again. #work #weekly\n```\n#notatag [[Code Link]]\n```\n');
  write(path.join(vault, 'Journal/2024-01-01.md'), 'Plain day. Mentions [[plan.md]] and planning #weekly\n');
  write(path.join(vault, 'Loose.md'), 'Nothing links here. `#code`\n');
  write(path.join(vault, 'node_modules/pkg/README.md'), '# never indexed [[Plan]]\n');
  write(path.join(vault, '.hidden/secret.md'), '# hidden [[Plan]]\n');
  write(path.join(vault, 'docs/a.pdf'), '%PDF');
  return { home, vault };
}

test('build_index answers the vault with titles, tags, links and backlinks', async (t) => {
  const { home, vault } = fixture();
  const norva = new Norva({ t, home, env: serverDown });
  const index = await norva.invoke('build_index', { root: vault + '/' });
  assert.equal(index.root, vault);
  assert.equal(index.count, 4);
  assert.equal(index.capped, false);
  assert.deepEqual(Object.keys(index), ['root', 'count', 'capped', 'files', 'tags', 'backlinks']);
  assert.deepEqual(index.files.map((f) => f.rel), ['Journal/2024-01-01.md', 'Loose.md', 'Projects/Plan.md', 'Review.md']);
  const plan = index.files[2];
  assert.deepEqual(Object.keys(plan), ['path', 'base', 'name', 'title', 'dir', 'rel', 'tags', 'size', 'mtime']);
  assert.equal(plan.title, 'Project Plan');
  assert.equal(plan.base, 'Plan');
  assert.equal(plan.dir, path.join(vault, 'Projects'));
  assert.deepEqual(plan.tags, ['work', 'planning']);
  assert.equal(index.files[3].title, 'Weekly review');
  assert.deepEqual(index.files[3].tags, ['work', 'weekly']);
  assert.deepEqual(index.tags, [
    { tag: 'weekly', count: 2 }, { tag: 'work', count: 2 }, { tag: 'planning', count: 1 },
  ]);
  const toPlan = index.backlinks[path.join(vault, 'Projects/Plan.md')].map((b) => b.base);
  assert.deepEqual(toPlan, ['2024-01-01', 'Review']);
  assert.deepEqual(index.backlinks[path.join(vault, 'Review.md')],
    [{ path: path.join(vault, 'Projects/Plan.md'), title: 'Project Plan', base: 'Plan' }]);

  // Reused for 20 s unless forced.
  write(path.join(vault, 'New.md'), '# New\n');
  assert.equal((await norva.invoke('build_index', { root: vault })).count, 4);
  assert.equal((await norva.invoke('build_index', { root: vault, force: true })).count, 5);

  assert.equal((await norva.call('build_index', { root: '/etc' })).error, OUTSIDE);
  assert.equal((await norva.call('build_index', { root: '' })).error, 'path required');
  assert.equal((await norva.call('build_index', {})).error,
    'invalid args `root` for command `build_index`: command build_index missing required key root');
  await norva.close();
  rmSync(home, { recursive: true, force: true });
});

test('related_notes ranks by shared tags and links both ways', async (t) => {
  const { home, vault } = fixture();
  const norva = new Norva({ t, home, env: serverDown });
  const out = await norva.invoke('related_notes', { root: vault, path: path.join(vault, 'Projects/./Plan.md') });
  assert.equal(out.base, path.join(vault, 'Projects/Plan.md'));
  assert.equal(out.semantic, false);
  assert.deepEqual(out.backlinks.map((b) => b.title), ['2024-01-01', 'Weekly review']);
  assert.deepEqual(out.related, [
    { path: path.join(vault, 'Review.md'), title: 'Weekly review', rel: 'Review.md',
      reason: 'shares #work · you link to it · mentions this note', score: 8 },
    { path: path.join(vault, 'Journal/2024-01-01.md'), title: '2024-01-01', rel: 'Journal/2024-01-01.md',
      reason: 'mentions this note', score: 3 },
  ]);
  assert.equal((await norva.call('related_notes', { root: vault, path: path.join(vault, 'projects/plan.md') })).error,
    'Note not in index.');
  assert.equal((await norva.call('related_notes', { root: vault, path: '/etc/passwd' })).error, OUTSIDE);
  await norva.close();
  rmSync(home, { recursive: true, force: true });
});

test('search_notes searches locally with exact scores and snippets while the server is down', async (t) => {
  const { home, vault } = fixture();
  const norva = new Norva({ t, home, env: serverDown });
  const out = await norva.invoke('search_notes', { root: vault, q: 'pla' });
  assert.equal(out.count, 3);
  assert.equal(typeof out.tookMs, 'number');
  const byTitle = Object.fromEntries(out.results.map((r) => [r.title, r]));
  // Title hit 3, text hit "plan" once: 4.25, damped by length.
  const planBody = '---\ntitle: "Project Plan"\ntags: [work, planning]\n---\n# Ignored heading\nGoals for the launch. See [[Review]].\n';
  const damp = (len) => 0.6 + 0.4 / (1 + len / 4000);
  const round = (x) => Math.round(x * 1000) / 1000;
  assert.equal(byTitle['Project Plan'].score, round((3 + 1 + 0.25 * 2) * damp(planBody.length)));
  assert.equal(out.results[0].title, 'Project Plan');
  assert.equal(byTitle['Project Plan'].snippet, planBody.trim().replaceAll('\n', ' '));
  const journal = byTitle['2024-01-01'];
  assert.equal(journal.rel, 'Journal/2024-01-01.md');
  assert.equal(journal.snippet, 'Plain day. Mentions [[plan.md]] and planning #weekly');

  const two = await norva.invoke('search_notes', { root: vault, q: '"weekly" REVIEW', limit: 5 });
  assert.deepEqual(two.results.map((r) => r.title), ['Weekly review']);
  // Inside the code block the word is blanked out.
  assert.equal((await norva.invoke('search_notes', { root: vault, q: 'notatag' })).count, 0);
  assert.deepEqual(await norva.invoke('search_notes', { root: vault, q: ' x ' }), { count: 0, results: [], tookMs: 0 });
  assert.deepEqual(await norva.invoke('search_notes', { root: vault, q: 'plan', limit: 0 }), { count: 0, results: [], tookMs: 0 });
  assert.deepEqual(await norva.invoke('search_notes', { root: '/etc', q: 'plan' }),
    { count: 0, error: OUTSIDE, results: [], tookMs: 0 });
  await norva.close();
  rmSync(home, { recursive: true, force: true });
});

test('list_dir and count_markdown stay inside the memory locations', async (t) => {
  const { home, vault } = fixture();
  const elsewhere = mkdtempSync(path.join(tmpdir(), 'norva-e2e-outside-'));
  write(path.join(elsewhere, 'stolen.md'), '# not yours');
  write(path.join(elsewhere, 'scope/in-scope.md'), '# scoped');
  symlinkSync(elsewhere, path.join(vault, 'escape'));
  const norva = new Norva({ t, home, env: serverDown });

  const top = await norva.invoke('list_dir', { path: home });
  assert.equal(top.parent, null);
  assert.deepEqual(top.folders, [{ name: 'vault', path: vault, count: 4, ignored: false }]);
  const listing = await norva.invoke('list_dir', { path: vault });
  assert.deepEqual(Object.keys(listing), ['path', 'name', 'parent', 'folders', 'files', 'pdfs']);
  assert.equal(listing.parent, home);
  assert.deepEqual(listing.folders.map((f) => [f.name, f.count]), [['Journal', 1], ['Projects', 1]]);
  assert.deepEqual(listing.files.map((f) => f.name), ['Loose.md', 'Review.md']);
  const docs = await norva.invoke('list_dir', { path: path.join(vault, 'docs') });
  assert.deepEqual(docs.pdfs.map((p) => [p.name, p.converted]), [['a.pdf', false]]);

  for (const bad of ['/etc', path.join(vault, 'escape'), path.join(vault, 'escape/scope'), path.join(home, '../..')]) {
    assert.equal((await norva.call('list_dir', { path: bad })).error, OUTSIDE, bad);
    assert.equal((await norva.call('count_markdown', { path: bad })).error, OUTSIDE, bad);
    assert.equal((await norva.call('read_file', { path: path.join(bad, 'stolen.md') })).error, OUTSIDE, bad);
  }
  assert.deepEqual(await norva.invoke('count_markdown', { path: vault }), { count: 4, path: vault });
  assert.deepEqual(await norva.invoke('count_markdown', { path: path.join(home, 'missing') }), { count: 0, path: path.join(home, 'missing') });

  // A confirmed scope folder outside home becomes a memory location of its own.
  write(path.join(home, '.norva/memory-scope.json'), JSON.stringify({ confirmed: true, folders: [path.join(elsewhere, 'scope')] }));
  const scoped = await norva.invoke('list_dir', { path: path.join(elsewhere, 'scope') });
  assert.equal(scoped.parent, null);
  assert.deepEqual(scoped.files.map((f) => f.name), ['in-scope.md']);
  assert.equal((await norva.call('list_dir', { path: elsewhere })).error, OUTSIDE);
  const roots = await norva.invoke('roots');
  assert.deepEqual(roots.roots.map((r) => [r.name, r.kind]), [['Home', 'home'], ['scope', 'location']]);
  const homeIndex = await norva.invoke('build_index', { root: home, force: true });
  assert.deepEqual(homeIndex.files.map((f) => f.rel), [path.join(elsewhere, 'scope/in-scope.md')]);

  const file = await norva.invoke('read_file', { path: path.join(vault, 'Loose.md') });
  assert.deepEqual(Object.keys(file), ['path', 'name', 'content', 'size', 'mtime']);
  assert.equal(file.content, 'Nothing links here. `#code`\n');
  await norva.close();
  rmSync(home, { recursive: true, force: true });
  rmSync(elsewhere, { recursive: true, force: true });
});

test('bad input: odd names and contents, huge files, pathological text, loops', async (t) => {
  const { home, vault } = fixture();
  const odd = Buffer.concat([Buffer.from(vault + '/odd-'), Buffer.from([0xff, 0xfe]), Buffer.from('.md')]);
  writeFileSync(odd, '# Odd name\n#oddtag');
  write(path.join(vault, 'latin1.md'), Buffer.from([0x23, 0x20, 0x43, 0x61, 0x66, 0xe9, 0x0a]));
  write(path.join(vault, 'huge.md'), '# Huge\n' + 'x'.repeat(2 * 1024 * 1024));
  write(path.join(vault, 'headings.md'), '#'.repeat(200000) + ' ' + ' '.repeat(200000) + '\n' + '[['.repeat(100000));
  write(path.join(vault, 'fences.md'), '```\n~~~\n'.repeat(50000) + '`'.repeat(100001));
  symlinkSync(vault, path.join(vault, 'Journal/loop'));
  symlinkSync('/etc', path.join(vault, 'etc-link'));
  symlinkSync('/etc/hostname', path.join(vault, 'host.md'));
  const locked = path.join(vault, 'locked');
  write(path.join(locked, 'secret.md'), '# locked');
  chmodSync(locked, 0o000);
  const norva = new Norva({ t, home, env: serverDown });
  const index = await norva.invoke('build_index', { root: vault });
  const rels = index.files.map((f) => f.rel);
  for (const rel of rels) assert.ok(!rel.startsWith('/') && !rel.includes('loop') && !rel.includes('etc'), rel);
  // A name that is not UTF-8 keeps its bytes, escaped, rather than two U+FFFD that any other such name could share.
  assert.ok(rels.includes('odd-\\xff\\xfe.md'), rels.join(', '));
  const byRel = Object.fromEntries(index.files.map((f) => [f.rel, f]));
  assert.equal(byRel['latin1.md'].title, 'latin1');
  assert.equal(byRel['huge.md'].title, 'huge');
  assert.ok(byRel['headings.md']);
  assert.ok(byRel['fences.md']);
  const found = await norva.invoke('search_notes', { root: vault, q: 'oddtag' });
  assert.equal(found.count, 1);
  assert.equal((await norva.call('read_file', { path: path.join(vault, 'latin1.md') })).error, 'stream did not contain valid UTF-8');
  assert.equal((await norva.call('read_file', { path: path.join(vault, 'host.md') })).error, OUTSIDE);
  assert.equal((await norva.call('list_dir', { path: path.join(vault, 'etc-link') })).error, OUTSIDE);
  const listing = await norva.invoke('list_dir', { path: vault });
  assert.ok(listing.files.every((f) => !f.name.startsWith('host')));
  chmodSync(locked, 0o755);
  await norva.close();
  rmSync(home, { recursive: true, force: true });
});

test('note brain commands answer their fallbacks while the server is down', async (t) => {
  const { home, vault } = fixture();
  write(path.join(vault, 'Copy.md'), '# weekly REVIEW\n');
  const norva = new Norva({ t, home, env: serverDown });
  assert.deepEqual(await norva.invoke('search_semantic', { root: vault, q: 'x' }), {
    error: 'The local AI brain is offline; semantic search needs Ollama + the Norva brain.', results: [], unavailable: true,
  });
  assert.deepEqual(await norva.invoke('ask_notes', { question: 'q' }), {
    answer: 'The local AI brain is offline. Turn it on (Ollama + the Norva brain) to ask questions answered from your notes.',
    empty: true, sources: [], unavailable: true,
  });
  assert.deepEqual(await norva.invoke('note_enhance', { text: 't', kind: 'title' }), { available: false, kind: 'title' });
  assert.deepEqual(await norva.invoke('notes_scan_folders', { force: null }), { dismissed: [], found: [], fromCache: false });
  assert.deepEqual(await norva.invoke('notes_scan_dismiss', { path: '/x' }), { ok: false });
  const dups = await norva.invoke('find_duplicates', { root: vault });
  assert.equal(dups.unavailable, true);
  assert.deepEqual(dups.clusters.map((c) => [c.reason, c.notes.map((n) => n.title)]),
    [['same title "weekly review"', ['weekly REVIEW', 'Weekly review']]]);
  assert.equal((await norva.call('find_duplicates', { root: '/etc' })).error, OUTSIDE);
  assert.equal((await norva.call('search_semantic', { root: vault, q: 'x', limit: -1 })).error,
    'invalid args `limit` for command `search_semantic`: invalid value: negative integer, expected u64');
  await norva.close();
  rmSync(home, { recursive: true, force: true });
});

test('the brain server suggests a title with a model server answering and finds a folder of notes', { skip: noServer }, async (t) => {
  const model = await startFakeModelServer({ models: ['llama3.2:3b'] });
  t.after(() => model.close());
  const s = scripted(t, {}, { ...standInEnv, OLLAMA_HOST: model.url });
  for (const name of ['mon.md', 'tue.md', 'wed.md']) write(path.join(s.home, 'Journal', name), `# ${name}\n`);
  const norva = s.start();
  await waitForServer(norva);
  assert.deepEqual(await norva.invoke('note_enhance', { text: '# Standup notes\n\nWe ship the beta on Friday.\n', kind: 'title' }),
    { available: true, kind: 'title', model: 'llama3.2:3b', title: 'Standup notes' });
  assert.deepEqual(await norva.invoke('notes_scan_folders', { force: true }), {
    dismissed: [], found: [{ mdCount: 3, name: 'Journal', path: path.join(s.home, 'Journal') }], fromCache: false,
  });
});
