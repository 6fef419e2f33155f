'use strict';
// PDF conversion and the exports, against the real server and, for the
// conversion, the real pdftotext when the machine has it.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startServer, fixtureHome, tempDir } = require('./helpers');
const { makePdf } = require('./pdf-fixture');
const { renderMarkdown, renderInline, mirrorPath } = require('../lib/conversion');

const hasPdftotext = (process.env.PATH || '').split(':').some((d) => d && fs.existsSync(path.join(d, 'pdftotext')));
const needsPdftotext = hasPdftotext ? false : 'pdftotext (poppler-utils) is not installed';

function write(file, content) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, content);
}

// A folder on PATH holding one executable script called pdftotext.
function fakePdftotext(t, script) {
  const dir = tempDir(t, 'fake-pdftotext-');
  fs.writeFileSync(path.join(dir, 'pdftotext'), `#!/bin/sh\n${script}\n`, { mode: 0o755 });
  return `${dir}:/usr/bin:/bin`;
}

// --- the memory store mirror ------------------------------------------------

test('converted notes are mirrored by the PDF\'s path under Home or Other', () => {
  const ctx = { home: '/home/ann', dataDir: '/nonexistent/norva-data' };
  const store = '/nonexistent/norva-data/memory-files';
  const cases = [
    ['/home/ann/Docs/a.pdf', `${store}/Home/Docs/a.md`],
    ['/home/ann/Report.v2.PDF', `${store}/Home/Report.v2.md`],
    ['/mnt/x/b.pdf', `${store}/Other/mnt/x/b.md`],
    ['/home/annex/c.pdf', `${store}/Other/home/annex/c.md`],
  ];
  for (const [pdf, note] of cases) assert.equal(mirrorPath(ctx, pdf), note, pdf);
});

// --- convert_status, convert_list ------------------------------------------

test('conversion is available exactly when pdftotext is on the PATH', async (t) => {
  const empty = tempDir(t);
  const without = await startServer(t, { env: { PATH: empty } });
  assert.deepEqual(await without.data('convert_status'), { available: false, tools: [] });
  const withTool = await startServer(t, { env: { PATH: fakePdftotext(t, 'exit 0') } });
  assert.deepEqual(await withTool.data('convert_status'), { available: true, tools: ['pdftotext'] });
});

test('a folder\'s PDFs are listed with whether a note was made of them', async (t) => {
  const { home } = fixtureHome(t);
  const docs = path.join(home, 'Docs');
  const pdf = makePdf(['x']);
  for (const name of ['b.pdf', 'A.PDF', 'c.pdf', 'd.pdf', 'e.pdf']) write(path.join(docs, name), pdf);
  write(path.join(docs, 'c.Markdown'), '# c');
  write(path.join(docs, 'notes.txt'), 'x');
  write(path.join(docs, 'sub', 'deep.pdf'), pdf);
  fs.symlinkSync(path.join(docs, 'b.pdf'), path.join(docs, 'link.pdf'));
  write(path.join(home, '.norva', 'memory-files', 'Home', 'Docs', 'd.md'), '# d');
  const s = await startServer(t, { home });
  const listed = await s.data('convert_list', { dir: `${docs}/` });
  assert.deepEqual(listed, {
    pdfs: [
      { path: path.join(docs, 'A.PDF'), name: 'A.PDF', converted: false },
      { path: path.join(docs, 'b.pdf'), name: 'b.pdf', converted: false },
      { path: path.join(docs, 'c.pdf'), name: 'c.pdf', converted: true },
      { path: path.join(docs, 'd.pdf'), name: 'd.pdf', converted: true },
      { path: path.join(docs, 'e.pdf'), name: 'e.pdf', converted: false },
    ],
  });
});

test('paths outside home and the memory locations are refused before anything is read', async (t) => {
  const { home } = fixtureHome(t);
  const outside = tempDir(t);
  write(path.join(outside, 'x.pdf'), makePdf(['secret']));
  write(path.join(outside, 'notes', 'n.md'), '# n');
  fs.symlinkSync(outside, path.join(home, 'elsewhere'));
  const s = await startServer(t, { home });
  const refusals = [
    ['convert_list', { dir: outside }, 'Path is outside your home folder and your memory locations.'],
    ['convert_list', { dir: path.join(home, '..', path.basename(outside)) }, 'Path is outside your home folder and your memory locations.'],
    ['convert_list', { dir: path.join(home, 'elsewhere') }, 'Path is outside your home folder and your memory locations.'],
    ['convert_list', { dir: 'Docs' }, 'Folder must be an absolute path.'],
    ['convert_list', {}, 'Folder required.'],
    ['convert_list', { dir: `${home}/a\0b` }, 'Folder is not a valid path.'],
    ['convert_list', { dir: path.join(home, 'missing') }, `Folder not found: ${path.join(home, 'missing')}`],
    ['convert_pdf', { path: path.join(home, 'elsewhere', 'x.pdf') }, 'Path is outside your home folder and your memory locations.'],
    ['convert_pdf', { path: 7 }, 'Path required.'],
    ['export_site', { root: path.join(home, 'elsewhere', 'notes') }, 'Path is outside your home folder and your memory locations.'],
    ['export_site', { root: '/' }, 'Path is outside your home folder and your memory locations.'],
  ];
  for (const [op, body, error] of refusals) {
    assert.deepEqual((await s.call(op, body)).json, { ok: false, error }, `${op} ${JSON.stringify(body)}`);
  }
  assert.deepEqual(fs.readdirSync(home).sort(), ['.norva', 'elsewhere']);
});

// --- convert_pdf ------------------------------------------------------------

test('a PDF becomes a note in the memory store once, never over an existing one', { skip: needsPdftotext }, async (t) => {
  const { home } = fixtureHome(t);
  const pdf = path.join(home, 'Docs', 'Quarterly (draft).pdf');
  write(pdf, makePdf(['Revenue grew (a lot).', 'Second line \\ done']));
  const s = await startServer(t, { home });
  const target = path.join(home, '.norva', 'memory-files', 'Home', 'Docs', 'Quarterly (draft).md');
  assert.deepEqual(await s.data('convert_pdf', { path: pdf }), { available: true, target, skipped: false });
  assert.equal(fs.readFileSync(target, 'utf8'), '# Quarterly (draft)\n\nRevenue grew (a lot).\nSecond line \\ done\n');
  assert.equal(fs.statSync(target).mode & 0o777, 0o600);
  assert.equal((await s.data('convert_list', { dir: path.dirname(pdf) })).pdfs[0].converted, true);

  fs.writeFileSync(target, 'edited by the user');
  assert.deepEqual(await s.data('convert_pdf', { path: pdf }), { available: true, target, skipped: true });
  assert.equal(fs.readFileSync(target, 'utf8'), 'edited by the user');
  // No scratch files are left beside the note.
  assert.deepEqual(fs.readdirSync(path.dirname(target)), ['Quarterly (draft).md']);
});

test('a PDF in a memory location outside home is mirrored under Other', { skip: needsPdftotext }, async (t) => {
  const { home } = fixtureHome(t);
  const location = tempDir(t);
  write(path.join(location, 'r.pdf'), makePdf(['From a location']));
  write(path.join(home, '.norva', 'memory-scope.json'), JSON.stringify({ confirmed: true, folders: [location] }));
  const s = await startServer(t, { home });
  const r = await s.data('convert_pdf', { path: path.join(location, 'r.pdf') });
  const target = path.join(home, '.norva', 'memory-files', 'Other', ...location.split(path.sep).filter(Boolean), 'r.md');
  assert.deepEqual(r, { available: true, target, skipped: false });
  assert.equal(fs.readFileSync(target, 'utf8'), '# r\n\nFrom a location\n');
});

test('files that cannot be converted are refused and leave no note', { skip: needsPdftotext }, async (t) => {
  const { home } = fixtureHome(t);
  const dir = path.join(home, 'Docs');
  write(path.join(dir, 'fake.pdf'), 'plain text, not a PDF');
  write(path.join(dir, 'broken.pdf'), '%PDF-1.4\nthis is no PDF body\n');
  write(path.join(dir, 'scan.pdf'), makePdf([]));
  write(path.join(dir, 'real.pdf'), makePdf(['ok']));
  write(path.join(dir, 'note.md'), '# not a pdf');
  fs.symlinkSync(path.join(dir, 'real.pdf'), path.join(dir, 'alias.pdf'));
  fs.mkdirSync(path.join(dir, 'folder.pdf'));
  // Sparse: 200 MB on paper, nothing on disk.
  const huge = path.join(dir, 'huge.pdf');
  write(huge, '%PDF-1.4\n');
  fs.truncateSync(huge, 200 * 1024 * 1024);
  const s = await startServer(t, { home });
  const cases = [
    ['fake.pdf', /^This file is not a PDF\.$/],
    ['note.md', /^This file is not a PDF\.$/],
    ['broken.pdf', /^pdftotext could not read this PDF/],
    ['scan.pdf', /^This PDF holds no text to convert/],
    ['alias.pdf', /^The path is a link; convert the PDF it points to\.$/],
    ['folder.pdf', /^Not a file\.$/],
    ['huge.pdf', /^This PDF is larger than 100 MB and is not converted\.$/],
    ['missing.pdf', /^File not found: /],
  ];
  for (const [name, error] of cases) {
    const r = await s.call('convert_pdf', { path: path.join(dir, name) });
    assert.equal(r.json.ok, false, name);
    assert.match(r.json.error, error, name);
  }
  assert.equal(fs.existsSync(path.join(home, '.norva', 'memory-files', 'Home')), false);
});

test('pdftotext runs by an argument vector on the opened file, its output bounded', async (t) => {
  const { home } = fixtureHome(t);
  const pdf = path.join(home, 'a b; $(touch x).pdf');
  write(pdf, makePdf(['x']));
  // Prints its arguments and the first bytes of what it was given to read.
  const echo = await startServer(t, { home, env: { PATH: fakePdftotext(t, 'printf "%s|" "$@"; head -c 8 "$4"') } });
  const r = await echo.data('convert_pdf', { path: pdf });
  assert.equal(fs.readFileSync(r.target, 'utf8'), '# a b; $(touch x)\n\n-layout|-enc|UTF-8|/dev/fd/3|-|%PDF-1.4\n');
  assert.equal(fs.existsSync(path.join(home, 'x')), false);
  echo.child.kill();

  const pdf2 = path.join(home, 'big.pdf');
  write(pdf2, makePdf(['x']));
  const flood = await startServer(t, { home, env: { PATH: fakePdftotext(t, 'head -c 17000000 /dev/zero | tr "\\0" a') } });
  assert.deepEqual((await flood.call('convert_pdf', { path: pdf2 })).json, { ok: false, error: 'The text of this PDF is larger than 16 MiB.' });
  flood.child.kill();

  const missing = await startServer(t, { home, env: { PATH: tempDir(t) } });
  assert.deepEqual((await missing.call('convert_pdf', { path: pdf2 })).json,
    { ok: false, error: 'PDF conversion needs pdftotext (poppler-utils), which is not installed.' });
  assert.equal(fs.existsSync(path.join(home, '.norva', 'memory-files', 'Home', 'big.md')), false);
});

// --- memories_export ----------------------------------------------------------

test('the active memories are exported to a new file inside home', async (t) => {
  const { home } = fixtureHome(t);
  const memories = [
    { id: 1, text: 'Ann likes tea', status: 'active', updatedAt: 10 },
    { id: 2, text: 'old', status: 'forgotten', updatedAt: 20 },
    { id: 3, fact: 'no status counts as active', updatedAt: 30 },
  ];
  write(path.join(home, '.norva', 'memories.json'), JSON.stringify({ memories }));
  const s = await startServer(t, { home });
  const before = Date.now();
  const first = await s.data('memories_export', {});
  assert.match(path.basename(first.path), /^Norva memories \d{4}-\d{2}-\d{2}\.json$/);
  assert.equal(path.dirname(first.path), home);
  assert.deepEqual([first.ok, first.count], [true, 2]);
  const written = JSON.parse(fs.readFileSync(first.path, 'utf8'));
  assert.ok(written.exportedAt >= before && written.exportedAt <= Date.now());
  assert.deepEqual(written.memories.map((m) => m.id), [3, 1]);
  assert.equal(fs.statSync(first.path).mode & 0o777, 0o600);

  const second = await s.data('memories_export', {});
  assert.equal(second.path, first.path.replace(/\.json$/, ' (2).json'));
  assert.deepEqual(JSON.parse(fs.readFileSync(first.path, 'utf8')), written);

  // A named file that exists is never replaced.
  const named = path.join(home, 'mine.json');
  fs.writeFileSync(named, 'keep');
  assert.equal((await s.data('memories_export', { out: named })).path, path.join(home, 'mine (2).json'));
  assert.equal(fs.readFileSync(named, 'utf8'), 'keep');
  // Not even through a dangling link.
  fs.symlinkSync(path.join(home, 'nowhere.json'), path.join(home, 'dangling.json'));
  assert.equal((await s.data('memories_export', { out: path.join(home, 'dangling.json') })).path, path.join(home, 'dangling (2).json'));
  assert.equal(fs.existsSync(path.join(home, 'nowhere.json')), false);
});

test('an export outside home is refused, and an export holds every active memory', async (t) => {
  const { home } = fixtureHome(t);
  const outside = tempDir(t);
  fs.symlinkSync(outside, path.join(home, 'out-link'));
  const s = await startServer(t, { home });
  const cases = [
    [{ out: path.join(outside, 'm.json') }, 'Exports are written only inside your home folder.'],
    [{ out: path.join(home, 'out-link', 'm.json') }, 'Exports are written only inside your home folder.'],
    [{ out: path.join(home, '..', 'm.json') }, 'Exports are written only inside your home folder.'],
    [{ out: home }, 'Exports are written only inside your home folder.'],
    [{ out: 'm.json' }, 'Output location must be an absolute path.'],
    [{ out: '' }, 'Output location required.'],
    [{ out: path.join(home, 'no', 'such', 'm.json') }, `Folder not found: ${path.join(home, 'no', 'such')}`],
  ];
  for (const [body, error] of cases) {
    assert.deepEqual((await s.call('memories_export', body)).json, { ok: false, error }, JSON.stringify(body));
  }
  assert.deepEqual(fs.readdirSync(outside), []);

  const many = Array.from({ length: 2001 }, (_, i) => ({ id: i, text: `m${i}` }));
  write(path.join(home, '.norva', 'memories.json'), JSON.stringify({ memories: many }));
  const whole = (await s.call('memories_export', {})).json.data;
  assert.equal(whole.ok, true);
  assert.equal(whole.count, 2001, 'no page limit cuts an export short');
  assert.equal(JSON.parse(fs.readFileSync(whole.path, 'utf8')).memories.length, 2001);
});

// --- export_site --------------------------------------------------------------

test('a folder of notes becomes one page per note and an index', async (t) => {
  const { home } = fixtureHome(t);
  const root = path.join(home, 'Notes');
  write(path.join(root, 'Start.md'), '# Welcome <b>home</b>\n\nSee [Plans](Projects/plans.md#top), [[Plans|the plans]] and [[Nowhere]].\n');
  write(path.join(root, 'Projects', 'plans.md'), '---\ntitle: "Plans & goals"\n---\nBack to [start](../Start.md).\n');
  write(path.join(root, 'index.md'), 'A note called index.');
  write(path.join(root, '.hidden', 'secret.md'), '# hidden');
  write(path.join(root, 'node_modules', 'pkg.md'), '# dep');
  write(path.join(root, 'image.png'), 'png');
  const s = await startServer(t, { home });
  const r = await s.data('export_site', { root });
  const site = path.join(home, 'Norva site');
  assert.deepEqual(r, { ok: true, path: site, count: 3 });
  const files = [];
  const walk = (d, rel) => {
    for (const e of fs.readdirSync(d, { withFileTypes: true })) {
      if (e.isDirectory()) walk(path.join(d, e.name), `${rel}${e.name}/`);
      else files.push(`${rel}${e.name}`);
    }
  };
  walk(site, '');
  assert.deepEqual(files.sort(), ['Projects/plans.html', 'Start.html', 'index.html', 'index.md.html']);

  const start = fs.readFileSync(path.join(site, 'Start.html'), 'utf8');
  assert.match(start, /<title>Welcome &lt;b&gt;home&lt;\/b&gt;<\/title>/);
  assert.match(start, /<h1>Welcome &lt;b&gt;home&lt;\/b&gt;<\/h1>/);
  assert.match(start, /See <a href="Projects\/plans.html">Plans<\/a>, <a href="Projects\/plans.html">the plans<\/a> and Nowhere\./);
  assert.match(start, /<nav><a href="index.html">All notes<\/a><\/nav>/);
  const plans = fs.readFileSync(path.join(site, 'Projects', 'plans.html'), 'utf8');
  assert.match(plans, /<title>Plans &amp; goals<\/title>/);
  assert.match(plans, /<p>Back to <a href="..\/Start.html">start<\/a>.<\/p>/);
  assert.match(plans, /<a href="..\/index.html">All notes<\/a>/);
  const index = fs.readFileSync(path.join(site, 'index.html'), 'utf8');
  assert.match(index, /<li><a href="Projects\/plans.html">Plans &amp; goals<\/a><\/li>\n<li><a href="Start.html">Welcome &lt;b&gt;home&lt;\/b&gt;<\/a><\/li>\n<li><a href="index.md.html">index<\/a><\/li>/);
  for (const page of files) assert.ok(!fs.readFileSync(path.join(site, page), 'utf8').includes('<b>'), page);

  // Again: a free name, never into the folder already written.
  assert.equal((await s.data('export_site', { root })).path, `${site} (2)`);
  // An empty folder that is there is used as it is.
  const empty = path.join(home, 'empty');
  fs.mkdirSync(empty);
  assert.equal((await s.data('export_site', { root, out: empty })).path, empty);
  assert.ok(fs.existsSync(path.join(empty, 'Start.html')));
});

test('a site export outside home, or too big, is refused and writes nothing', async (t) => {
  const { home } = fixtureHome(t);
  const root = path.join(home, 'Notes');
  write(path.join(root, 'a.md'), '# a');
  const outside = tempDir(t);
  fs.symlinkSync(outside, path.join(home, 'out-link'));
  const s = await startServer(t, { home });
  const cases = [
    [{ root, out: outside }, 'Exports are written only inside your home folder.'],
    [{ root, out: path.join(home, 'out-link') }, 'Exports are written only inside your home folder.'],
    [{ root, out: path.join(home, 'out-link', 'site') }, 'Exports are written only inside your home folder.'],
    [{ root: path.join(root, 'a.md') }, `Not a folder: ${path.join(root, 'a.md')}`],
    [{ root: path.join(home, 'none') }, `Folder not found: ${path.join(home, 'none')}`],
  ];
  for (const [body, error] of cases) {
    assert.deepEqual((await s.call('export_site', body)).json, { ok: false, error }, JSON.stringify(body));
  }
  assert.deepEqual(fs.readdirSync(outside), []);
  for (let i = 0; i < 5001; i += 1) write(path.join(root, `n${i}.md`), 'x');
  assert.deepEqual((await s.call('export_site', { root })).json,
    { ok: false, error: 'The folder holds more than 5000 notes; export a smaller folder.' });
  assert.equal(fs.existsSync(path.join(home, 'Norva site')), false);
});

// --- Markdown to HTML -----------------------------------------------------------

test('notes are rendered for headings, paragraphs, lists, emphasis, code and links only', () => {
  const pages = { pageByRel: new Map([['b.md', 'b.html'], ['dir/c.md', 'dir/c.html']]), pageByStem: new Map([['b', 'b.html']]) };
  const ctx = { site: pages, note: { rel: 'a.md' }, page: 'a.html' };
  const cases = [
    ['# Title #', '<h1>Title</h1>'],
    ['###### Six\n####### seven', '<h6>Six</h6>\n<p>####### seven</p>'],
    ['one\ntwo\n\nthree', '<p>one\ntwo</p>\n<p>three</p>'],
    ['- a\n* b\n+ c\n1. d\n2) e', '<ul><li>a</li><li>b</li><li>c</li></ul>\n<ol><li>d</li><li>e</li></ol>'],
    ['*em* _em_ **strong** __strong__ snake_case_name 2 * 3 * 4', '<p><em>em</em> <em>em</em> <strong>strong</strong> <strong>strong</strong> snake_case_name 2 * 3 * 4</p>'],
    ['`<b>` and ``', '<p><code>&lt;b&gt;</code> and ``</p>'],
    ['```js\n<script>alert(1)</script>\n```\nafter', '<pre><code>&lt;script&gt;alert(1)&lt;/script&gt;</code></pre>\n<p>after</p>'],
    ['```\nnever closed <i>', '<pre><code>never closed &lt;i&gt;</code></pre>'],
    ['<div onclick="x()">raw</div> &amp;', '<p>&lt;div onclick=&quot;x()&quot;&gt;raw&lt;/div&gt; &amp;amp;</p>'],
    ['[w](https://example.org/a?b=1&c=\'2\')', '<p><a href="https://example.org/a?b=1&amp;c=%272%27" rel="noopener noreferrer">w</a></p>'],
    ['[x](javascript:alert(1)) [y](data:text/html,hi) [z](file:///etc/passwd)', '<p>x) y z</p>'],
    ['[b](b.md) [c](dir/c.md) [c2](./dir/c) [up](../outside.md) [abs](/etc/b.md)', '<p><a href="b.html">b</a> <a href="dir/c.html">c</a> <a href="dir/c.html">c2</a> up abs</p>'],
    ['[[B]] [[b#part|see b]] [[missing|label]]', '<p><a href="b.html">B</a> <a href="b.html">see b</a> label</p>'],
    // The first closing bracket ends a label: links never nest.
    ['[**bold** [inner](b.md)](https://x.org)', '<p><a href="b.html"><strong>bold</strong> [inner</a>](https://x.org)</p>'],
    ['---\ntitle: x\n---\nbody', '<p>body</p>'],
    ['[unclosed and *half and `tick', '<p>[unclosed and *half and `tick</p>'],
  ];
  for (const [md, html] of cases) assert.equal(renderMarkdown(md, ctx), html, md);
});

test('inline markup on adversarial text takes time in proportion to its length', { timeout: 60000 }, () => {
  const ctx = { site: { pageByRel: new Map(), pageByStem: new Map() }, note: { rel: 'a.md' }, page: 'a.html' };
  const n = 200000;
  for (const unit of ['[', '[]', '*', '* ', '_a_ ', '`', '[[', '](', '**a', '[a](']) {
    const text = unit.repeat(Math.ceil(n / unit.length));
    assert.ok(renderInline(text, ctx).length >= text.length, unit);
  }
});
