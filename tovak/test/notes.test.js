'use strict';
// build_index and search_notes over a small tree of notes.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { fixtureHome, startServer, tempDir, writeJson } = require('./helpers');
const { wildcard, frontMatter, firstHeading } = require('../lib/notes');

const OUTSIDE = 'Path is outside your home folder and your memory locations.';

function put(root, rel, text) {
  const p = path.join(root, rel);
  fs.mkdirSync(path.dirname(p), { recursive: true });
  fs.writeFileSync(p, text);
  return p;
}

function notesTree(t) {
  const { home, dataDir } = fixtureHome(t);
  const root = path.join(home, 'vault');
  put(root, 'a/Plan.md', '---\ntitle: "Q3 Plan"\ntags: [work, \'q3\']\n---\nWe plan the review for October. #roadmap\n```\nsecretword in code\n```\n');
  put(root, 'b/Planning notes.md', '# Planning notes\nplanning of the garden\n');
  put(root, 'c/Review.MD', '# Weekly review ##\nreviews and plan items, plan, plan `inlineword`\n');
  put(root, 'node_modules/x.md', 'plan review');
  put(root, '.hidden/y.md', 'plan review');
  put(root, 'skipme/z.md', 'plan review');
  put(root, 'a/draft-1.md', 'plan review');
  put(root, 'd/notes.txt', 'plan review');
  writeJson(path.join(dataDir, 'ignore.json'), { folders: [path.join(root, 'skipme')], files: [], globs: ['draft-*.md'] });
  return { home, dataDir, root };
}

test('build_index walks the root under the skip and ignore rules', async (t) => {
  const { home, root } = notesTree(t);
  const s = await startServer(t, { home });
  const d = await s.data('build_index', { root, force: false });
  assert.equal(d.root, root);
  assert.equal(d.count, 3);
  assert.equal(d.capped, false);
  assert.deepEqual(d.tags.map((x) => x.tag).sort(), ['q3', 'roadmap', 'work']);
});

test('the home folder is read only through the confirmed memory locations', async (t) => {
  const { home, dataDir, root } = notesTree(t);
  put(home, 'loose.md', 'plan');
  const s = await startServer(t, { home });
  assert.equal((await s.data('build_index', { root: home, force: true })).count, 0);
  await s.data('memory_scope_add', { folder: path.join(root, 'b') });
  put(path.join(dataDir, 'memory-files'), 'made.md', '# Made by the brain');
  const d = await s.data('build_index', { root: home, force: true });
  assert.equal(d.count, 2, 'the scope folder and the memory store');
});

test('search_notes answers ranked results with snippets', async (t) => {
  const { home, root } = notesTree(t);
  const s = await startServer(t, { home });
  const rels = async (body) => (await s.data('search_notes', { root, limit: 20, ...body })).results.map((r) => r.rel).sort();
  const cases = [
    ['plan', ['a/Plan.md', 'b/Planning notes.md', 'c/Review.MD']],
    ['pla', ['a/Plan.md', 'b/Planning notes.md', 'c/Review.MD']],
    ['plan review', ['a/Plan.md', 'c/Review.MD']],
    ['"plan" "review"', ['a/Plan.md', 'c/Review.MD']],
    ['PLAN REVIEW', ['a/Plan.md', 'c/Review.MD']],
    ['planning garden', ['b/Planning notes.md']],
    ['roadmap', ['a/Plan.md']],
    ['secretword', []],
    ['inlineword', []],
    ['x', []],
    ['   ', []],
    // A word said again finds what it finds once; a text of megabytes is read
    // up to its first 4,096 characters, and the words past them count for nothing.
    ['plan review '.repeat(300), ['a/Plan.md', 'c/Review.MD']],
    [`plan${' '.repeat(5000)}${'nowhere '.repeat(600000)}`, ['a/Plan.md', 'b/Planning notes.md', 'c/Review.MD']],
  ];
  for (const [q, want] of cases) assert.deepEqual(await rels({ q }), want, q.length > 80 ? `${q.slice(0, 40)}... (${q.length} characters)` : q);

  const d = await s.data('search_notes', { root, q: 'plan' });
  assert.deepEqual(Object.keys(d).sort(), ['count', 'results', 'tookMs']);
  assert.equal(d.count, d.results.length);
  const review = d.results.find((r) => r.rel === 'c/Review.MD');
  assert.deepEqual(Object.keys(review), ['path', 'title', 'rel', 'snippet', 'score', 'mtime', 'tags']);
  assert.equal(review.path, path.join(root, 'c/Review.MD'));
  assert.equal(review.title, 'Weekly review');
  assert.equal(review.mtime, fs.statSync(review.path).mtimeMs);
  assert.equal(Math.round(review.score * 1000) / 1000, review.score);
  const scores = d.results.map((r) => r.score);
  assert.deepEqual(scores, [...scores].sort((a, b) => b - a));
  assert.equal(d.results.find((r) => r.rel === 'a/Plan.md').title, 'Q3 Plan');

  assert.equal((await s.data('search_notes', { root, q: 'plan', limit: 1 })).results.length, 1);
  assert.equal((await s.data('search_notes', { root, q: 'plan', limit: 0 })).results.length, 0);
  assert.deepEqual(await s.data('search_notes', { root, q: 'x' }), { results: [], count: 0, tookMs: 0 });
});

test('search scoring: title hits outweigh text, repeats count up to a cap', async (t) => {
  const { home } = fixtureHome(t);
  const root = path.join(home, 'n');
  put(root, 'title.md', '# Budget\n');
  put(root, 'once.md', 'the budget\n');
  put(root, 'many.md', `${'budget '.repeat(20)}\n`);
  const s = await startServer(t, { home });
  const d = await s.data('search_notes', { root, q: 'budget' });
  const score = Object.fromEntries(d.results.map((r) => [r.rel, r.score]));
  assert.deepEqual(d.results.map((r) => r.rel), ['title.md', 'many.md', 'once.md']);
  const damp = (bytes) => 0.6 + 0.4 / (1 + bytes / 4000);
  // "# Budget" hits the title (3) and the text once (1.25); twenty text hits
  // weigh as eight (1 + 2); every score is damped by the text's length.
  const want = { 'title.md': 4.25 * damp(9), 'many.md': 3 * damp(141), 'once.md': 1.25 * damp(11) };
  for (const [rel, value] of Object.entries(want)) assert.equal(score[rel], Math.round(value * 1000) / 1000, rel);
});

test('snippets cut around the first match with ellipses', async (t) => {
  const { home } = fixtureHome(t);
  const root = path.join(home, 'n');
  const long = `${'a'.repeat(100)} needle ${'b'.repeat(300)}`;
  put(root, 'long.md', long);
  put(root, 'short.md', 'the needle here');
  const s = await startServer(t, { home });
  const d = await s.data('search_notes', { root, q: 'needle' });
  const snip = Object.fromEntries(d.results.map((r) => [r.rel, r.snippet]));
  assert.equal(snip['short.md'], 'the needle here');
  assert.equal(snip['long.md'], `…${long.slice(41, 101 + 140)}…`);
});

test('roots outside the memory locations are refused', async (t) => {
  const { home, root } = notesTree(t);
  const outside = tempDir(t, 'tovak-outside-');
  put(outside, 'o.md', 'plan');
  fs.symlinkSync(outside, path.join(home, 'link-out'));
  const s = await startServer(t, { home });
  const cases = [
    [{ root: outside }, OUTSIDE],
    [{ root: `${root}/../../../${path.basename(outside)}` }, OUTSIDE],
    [{ root: path.join(home, 'link-out') }, OUTSIDE],
    [{ root: 'vault' }, 'Root must be an absolute path.'],
    [{ root: '' }, 'Root required.'],
    [{}, 'Root required.'],
  ];
  for (const [body, error] of cases) {
    for (const op of ['build_index', 'search_notes']) {
      const r = await s.call(op, { q: 'plan', ...body });
      assert.deepEqual(r.json, { ok: false, error }, `${op} ${JSON.stringify(body)}`);
    }
  }
  // Once the folder is a memory location it may be searched.
  await s.data('memory_scope_add', { folder: outside });
  assert.equal((await s.data('search_notes', { root: outside, q: 'plan' })).count, 1);
  const badQuery = await s.call('search_notes', { root, q: 5 });
  assert.deepEqual(badQuery.json, { ok: false, error: 'Query required.' });
  const badLimit = await s.call('search_notes', { root, q: 'plan', limit: -1 });
  assert.deepEqual(badLimit.json, { ok: false, error: 'Limit must be a whole number of at least 0.' });
});

test('the index is reused for a while and rebuilt when forced', async (t) => {
  const { home, root } = notesTree(t);
  const s = await startServer(t, { home });
  assert.equal((await s.data('build_index', { root })).count, 3);
  put(root, 'e/New plan.md', 'fresh');
  assert.equal((await s.data('search_notes', { root, q: 'fresh' })).count, 0, 'cached index');
  assert.equal((await s.data('build_index', { root, force: true })).count, 4);
  assert.equal((await s.data('search_notes', { root, q: 'fresh' })).count, 1);
});

test('note parsing pieces', () => {
  assert.deepEqual(frontMatter('---\ntitle: "My Plan"\ntags: [a, \'b\', c]\n---\nbody'), { title: 'My Plan', tags: ['a', 'b', 'c'] });
  assert.deepEqual(frontMatter('---\ntags:\n  - x\n  - "y"\nother: 1\n---\n'), { title: null, tags: ['x', 'y'] });
  assert.deepEqual(frontMatter('---\ntitle:\n---\n# Heading'), { title: '', tags: [] });
  assert.deepEqual(frontMatter('no front matter\n---\n'), { title: null, tags: [] });
  assert.equal(firstHeading('text\n## Weekly review ##\n# Later'), 'Weekly review');
  assert.equal(firstHeading('#nospace\ntext'), null);
  // A long line that a backtracking heading pattern would choke on.
  assert.equal(firstHeading(`# a${' '.repeat(200000)}#`), 'a');
  const cases = [['*.md', 'a.md', true], ['draft-*', 'draft-1.md', true], ['a?c', 'abc', true], ['a?c', 'ac', false],
    ['*', '', true], ['*a*b*c*', 'xaxbxcx', true], ['*a*b*c*', 'xaxcxbx', false], [`${'*a'.repeat(30)}b`, 'a'.repeat(5000), false]];
  for (const [pattern, name, want] of cases) assert.equal(wildcard(pattern, name), want, `${pattern} ${name}`);
});
