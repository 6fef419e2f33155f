'use strict';
// PDF conversion and the exports. A PDF becomes a note through pdftotext
// (poppler-utils), run by an argument vector on the already opened file; the
// note goes into the memory store's mirror of the PDF's path, never over a
// note that is there. Exports are written only inside the home folder, only
// into new files and empty folders, with a free name " (2)", " (3)"... when
// the chosen one is taken. The routes are handlers/conversion.js.

const fs = require('node:fs');
const fsp = require('node:fs/promises');
const path = require('node:path');
const { UserError } = require('./errors');
const { DIR_MODE, FILE_MODE } = require('./store');
const { OutsideError, openFolder, createIn } = require('./fs-beneath');
const { absPath, checkRoot, resolveReal, within, readStore } = require('./locations');
const { activeMemories, timeOf } = require('./memory').store;
const { frontMatter, firstHeading } = require('./notes');
const { findTool, openPdf, runPdftotext } = require('./pdf-tools');

const PDF_RE = /\.pdf$/i;
const NOTE_EXTS = ['.md', '.markdown', '.mdx'];
const MAX_FREE_NAMES = 999;
const MAX_SITE_NOTES = 5000;
const MAX_SITE_BYTES = 256 * 1024 * 1024;
const MAX_SITE_DEPTH = 32;
const SKIP_DIR_NAMES = new Set(['node_modules', '__pycache__']);
const OUTSIDE_HOME = 'Exports are written only inside your home folder.';

// --- paths ----------------------------------------------------------------

// A path the operation reads: absolute, inside home or a memory location
// once links are followed.
function readablePath(ctx, value, what) {
  absPath(value, what);
  return checkRoot(ctx, value);
}

// Strictly inside: a free name for the home folder itself would land beside it.
function insideHome(ctx, p) {
  const real = resolveReal(p);
  const home = resolveReal(path.resolve(ctx.home));
  return real !== home && within(real, home);
}

function noteExt(name) {
  const lower = name.toLowerCase();
  return NOTE_EXTS.find((e) => lower.endsWith(e) && lower.length > e.length) || null;
}

// Where the note made from `pdf` belongs in the memory store: below "Home"
// by its path under the home folder, else below "Other" by its whole path.
function mirrorPath(ctx, pdf) {
  const home = path.resolve(ctx.home);
  const parts = within(pdf, home) && pdf !== home
    ? ['Home', ...path.relative(home, pdf).split(path.sep)]
    : ['Other', ...pdf.split(path.sep).filter(Boolean)];
  const last = parts.pop();
  const dot = last.lastIndexOf('.');
  parts.push(`${dot > 0 ? last.slice(0, dot) : last}.md`);
  return path.join(readStore(ctx).dir, ...parts);
}

// --- writing new files ----------------------------------------------------
// Every folder is opened once and written relative to its descriptor, so a
// folder swapped for a link meanwhile never sends a file elsewhere.

// The folder of `file`, walked beneath the home folder.
function folderOf(file, opts = {}) {
  try {
    return openFolder(path.dirname(file), opts);
  } catch (err) {
    if (err instanceof OutsideError) throw new UserError(OUTSIDE_HOME);
    if (err.code === 'ENOENT' || err.code === 'ENOTDIR') throw new UserError(`Folder not found: ${path.dirname(file)}`);
    throw err;
  }
}

// "name.ext", then "name (2).ext", "name (3).ext"...
function candidateName(base, n, isFolder) {
  if (n === 1) return base;
  const dot = isFolder ? -1 : base.lastIndexOf('.');
  const [stem, ext] = dot > 0 ? [base.slice(0, dot), base.slice(dot)] : [base, ''];
  return `${stem} (${n})${ext}`;
}

function existingFolder(dir, what) {
  let st;
  try {
    st = fs.statSync(dir);
  } catch {
    throw new UserError(`${what} not found: ${dir}`);
  }
  if (!st.isDirectory()) throw new UserError(`Not a folder: ${dir}`);
}

// The export's location: `out` when given, else `defaultName` in the home
// folder; either must lie inside home once links are followed.
function exportLocation(ctx, out, defaultName) {
  const chosen = out === undefined || out === null ? path.join(ctx.home, defaultName) : absPath(out, 'Output location');
  if (!insideHome(ctx, chosen)) throw new UserError(OUTSIDE_HOME);
  existingFolder(path.dirname(chosen), 'Folder');
  return chosen;
}

// Writes `text` under the first free name beside `file`; answers the path.
function writeNewWithFreeName(file, text) {
  const folder = folderOf(file);
  try {
    for (let n = 1; n <= MAX_FREE_NAMES; n += 1) {
      const name = candidateName(path.basename(file), n, false);
      if (createIn(folder, name, text, FILE_MODE)) return path.join(path.dirname(file), name);
    }
  } finally {
    folder.close();
  }
  throw new UserError(`No free name is left beside ${path.basename(file)}.`);
}

// A new folder, or an empty one that is already there (not a link to one),
// in `parent`; answers it open, or null when the name is taken.
function claimFolder(parent, name) {
  try {
    fs.mkdirSync(parent.at(name), { mode: DIR_MODE });
  } catch (err) {
    if (err.code !== 'EEXIST') throw err;
  }
  let child;
  try {
    child = parent.openChild(name);
  } catch (err) {
    if (err.code === 'ELOOP' || err.code === 'ENOTDIR') return null;
    throw err;
  }
  if (child.names().length === 0) return child;
  child.close();
  return null;
}

function claimFolderWithFreeName(dir) {
  const parent = folderOf(dir);
  try {
    for (let n = 1; n <= MAX_FREE_NAMES; n += 1) {
      const name = candidateName(path.basename(dir), n, true);
      const claimed = claimFolder(parent, name);
      if (claimed) return claimed;
    }
  } finally {
    parent.close();
  }
  throw new UserError(`No free name is left beside ${path.basename(dir)}.`);
}

// --- pdftotext ------------------------------------------------------------

function convertStatus(env) {
  const available = findTool(env, 'pdftotext') !== null;
  return { available, tools: available ? ['pdftotext'] : [] };
}

async function convertPdf(ctx, env, body) {
  const pdf = readablePath(ctx, body.path, 'Path');
  if (!PDF_RE.test(pdf)) throw new UserError('This file is not a PDF.');
  const tool = findTool(env, 'pdftotext');
  if (!tool) throw new UserError('PDF conversion needs pdftotext (poppler-utils), which is not installed.');
  const target = mirrorPath(ctx, pdf);
  const fd = openPdf(pdf);
  let text;
  try {
    if (fs.existsSync(target)) return { available: true, target, skipped: true };
    text = await runPdftotext(tool, fd, env);
  } finally {
    fs.closeSync(fd);
  }
  text = text.replace(/\f/g, '\n').replace(/\s+$/u, '');
  // A note without text would mark the PDF converted for good.
  if (text.trim() === '') throw new UserError('This PDF holds no text to convert (a scanned PDF needs text recognition first).');
  const store = readStore(ctx).dir;
  const title = path.basename(pdf).replace(PDF_RE, '');
  let top;
  let folder;
  try {
    top = openFolder(store, { create: true, mode: DIR_MODE });
    folder = top.openSub(path.relative(store, path.dirname(target)), { create: true, mode: DIR_MODE });
  } catch (err) {
    if (err instanceof OutsideError) throw new UserError('The memory folder leads outside itself.');
    throw err;
  } finally {
    if (top) top.close();
  }
  try {
    const created = createIn(folder, path.basename(target), `# ${title}\n\n${text}\n`, FILE_MODE);
    return { available: true, target, skipped: !created };
  } finally {
    folder.close();
  }
}

async function convertList(ctx, body) {
  const dir = readablePath(ctx, body.dir, 'Folder');
  let entries;
  try {
    entries = await fsp.readdir(dir, { withFileTypes: true });
  } catch (err) {
    if (err.code === 'ENOTDIR') throw new UserError(`Not a folder: ${dir}`);
    throw new UserError(`Folder not found: ${dir}`);
  }
  const stems = new Set();
  for (const e of entries) {
    const ext = e.isFile() ? noteExt(e.name) : null;
    if (ext) stems.add(e.name.slice(0, e.name.length - ext.length).toLowerCase());
  }
  const pdfs = entries
    .filter((e) => e.isFile() && PDF_RE.test(e.name))
    .map((e) => {
      const p = path.join(dir, e.name);
      const converted = stems.has(e.name.slice(0, -4).toLowerCase()) || fs.existsSync(mirrorPath(ctx, p));
      return { path: p, name: e.name, converted };
    });
  pdfs.sort((a, b) => Buffer.compare(Buffer.from(a.name.toLowerCase()), Buffer.from(b.name.toLowerCase())));
  return { pdfs };
}

// --- memories export ------------------------------------------------------

function localDate(ms) {
  const d = new Date(ms);
  const two = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}`;
}

function memoriesExport(ctx, body) {
  const now = Date.now();
  const file = exportLocation(ctx, body.out, `Norva memories ${localDate(now)}.json`);
  // Every active memory, newest first: an export is the whole memory, never a page of it.
  const memories = [...activeMemories(ctx)].sort((a, b) => timeOf(b) - timeOf(a));
  const written = writeNewWithFreeName(file, `${JSON.stringify({ exportedAt: now, memories }, null, 2)}\n`);
  return { ok: true, path: written, count: memories.length };
}

// --- website export -------------------------------------------------------

const HTML_ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

function escapeHtml(text) {
  return text.replace(/[&<>"']/g, (c) => HTML_ESCAPES[c]);
}

function hrefOf(fromPage, toPage) {
  const rel = path.posix.relative(path.posix.dirname(fromPage), toPage);
  return rel.split('/').map((s) => (s === '..' ? s : encodeURIComponent(s))).join('/');
}

function webAddress(target) {
  if (!/^https?:\/\//i.test(target)) return null;
  try {
    const url = new URL(target);
    return url.protocol === 'http:' || url.protocol === 'https:' ? url.href : null;
  } catch {
    return null;
  }
}

// Links between notes: a relative path to another note of the export, as
// written in Markdown, or a wiki link by the note's name.
function notePage(site, note, target) {
  let decoded;
  try {
    decoded = decodeURIComponent(target.split('#')[0]);
  } catch {
    return null;
  }
  if (decoded === '' || decoded.startsWith('/')) return null;
  const rel = path.posix.normalize(path.posix.join(path.posix.dirname(note.rel), decoded));
  return site.pageByRel.get(rel) || site.pageByRel.get(`${rel}.md`) || null;
}

function wikiPage(site, target) {
  const name = target.split('#')[0].trim().toLowerCase();
  return site.pageByStem.get(name) || null;
}

const MAX_NESTING = 4;
const MARKER_RE = /[`[*_]/g;

// Inline Markdown: code spans, links, wiki links and emphasis; every other
// character is escaped, so no HTML of the note's reaches the page. Each
// marker is looked for once: a marker with no closer later in the text is
// dead for the rest of it, which keeps the scan linear.
function renderInline(text, ctx, depth = 0) {
  if (depth > MAX_NESTING) return escapeHtml(text);
  const dead = new Set();
  let bracketClose = -1;
  let out = '';
  let i = 0;
  const span = (marker, open, close) => {
    if (dead.has(marker)) return false;
    const end = text.indexOf(marker, i + marker.length);
    if (end < 0) {
      dead.add(marker);
      return false;
    }
    const inner = text.slice(i + marker.length, end);
    if (inner === '' || /^\s|\s$/u.test(inner)) return false;
    out += open + (marker === '`' ? escapeHtml(inner) : renderInline(inner, ctx, depth + 1)) + close;
    i = end + marker.length;
    return true;
  };
  while (i < text.length) {
    const c = text[i];
    if (c === '`' && span('`', '<code>', '</code>')) continue;
    if (c === '[' && text[i + 1] === '[' && !dead.has('[[')) {
      const end = text.indexOf(']]', i + 2);
      if (end < 0) {
        dead.add('[[');
      } else {
        const [target, label] = text.slice(i + 2, end).split('|');
        const page = ctx.noLinks ? null : wikiPage(ctx.site, target);
        const shown = escapeHtml((label ?? target).trim());
        out += page ? `<a href="${escapeHtml(hrefOf(ctx.page, page))}">${shown}</a>` : shown;
        i = end + 2;
        continue;
      }
    }
    if (c === '[' && !dead.has('[')) {
      const close = i < bracketClose ? bracketClose : text.indexOf(']', i + 1);
      if (close < 0) dead.add('[');
      bracketClose = close;
      if (close >= 0 && text[close + 1] === '(' && !dead.has(')')) {
        const end = text.indexOf(')', close + 2);
        if (end < 0) {
          dead.add(')');
        } else {
          const label = renderInline(text.slice(i + 1, close), { ...ctx, noLinks: true }, depth + 1);
          const target = text.slice(close + 2, end).trim();
          const web = ctx.noLinks ? null : webAddress(target);
          const page = ctx.noLinks || web ? null : notePage(ctx.site, ctx.note, target);
          if (web) out += `<a href="${escapeHtml(web)}" rel="noopener noreferrer">${label}</a>`;
          else if (page) out += `<a href="${escapeHtml(hrefOf(ctx.page, page))}">${label}</a>`;
          else out += label;
          i = end + 1;
          continue;
        }
      }
    }
    if ((c === '*' || c === '_') && text[i + 1] === c && span(c + c, '<strong>', '</strong>')) continue;
    // An underscore inside a word (snake_case) is a letter, not emphasis.
    const wordBefore = i > 0 && /[\p{L}\p{N}]/u.test(text[i - 1]);
    if (c === '*' && span('*', '<em>', '</em>')) continue;
    if (c === '_' && !wordBefore && span('_', '<em>', '</em>')) continue;
    // The character as text, with the plain run after it up to the next marker.
    MARKER_RE.lastIndex = i + 1;
    const next = MARKER_RE.exec(text);
    const stop = next ? next.index : text.length;
    out += escapeHtml(text.slice(i, stop));
    i = stop;
  }
  return out;
}

// Block Markdown: front matter dropped; fenced code; headings; bullet and
// numbered lists (one level); paragraphs. Everything else is paragraph text.
function renderMarkdown(text, ctx) {
  const lines = text.replace(/\r\n?/g, '\n').split('\n');
  let i = 0;
  if (lines[0] === '---') {
    const end = lines.indexOf('---', 1);
    if (end > 0) i = end + 1;
  }
  const out = [];
  let paragraph = [];
  let list = null;
  const flush = () => {
    if (paragraph.length) out.push(`<p>${paragraph.map((l) => renderInline(l, ctx)).join('\n')}</p>`);
    paragraph = [];
    if (list) out.push(`<${list.tag}>${list.items.map((l) => `<li>${renderInline(l, ctx)}</li>`).join('')}</${list.tag}>`);
    list = null;
  };
  for (; i < lines.length; i += 1) {
    const line = lines[i];
    const fence = /^\s{0,3}(`{3,}|~{3,})/.exec(line);
    if (fence) {
      flush();
      const code = [];
      for (i += 1; i < lines.length && !lines[i].trimStart().startsWith(fence[1]); i += 1) code.push(lines[i]);
      out.push(`<pre><code>${escapeHtml(code.join('\n'))}</code></pre>`);
      continue;
    }
    const heading = /^(#{1,6})[ \t]/.exec(line);
    if (heading) {
      flush();
      const level = heading[1].length;
      const content = line.slice(heading[0].length).trim().replace(/[ \t]#+$/, '').trim();
      out.push(`<h${level}>${renderInline(content, ctx)}</h${level}>`);
      continue;
    }
    const bullet = /^\s*[-*+][ \t]+/.exec(line);
    const numbered = bullet ? null : /^\s*\d{1,9}[.)][ \t]+/.exec(line);
    if (bullet || numbered) {
      const tag = bullet ? 'ul' : 'ol';
      if (paragraph.length || (list && list.tag !== tag)) flush();
      if (!list) list = { tag, items: [] };
      list.items.push(line.slice((bullet || numbered)[0].length));
      continue;
    }
    if (line.trim() === '') {
      flush();
      continue;
    }
    if (list) flush();
    paragraph.push(line);
  }
  flush();
  return out.join('\n');
}

const PAGE_STYLE = 'body{font:16px/1.6 system-ui,sans-serif;max-width:46rem;margin:2rem auto;padding:0 1rem;color:#222}'
  + 'pre{background:#f4f1ea;padding:.75rem;overflow:auto}code{background:#f4f1ea}nav{margin-bottom:1.5rem}';

// No script runs on an exported page, whatever a note holds.
function page(title, body, indexHref) {
  return '<!doctype html>\n<html lang="en">\n<head>\n<meta charset="utf-8">\n'
    + '<meta http-equiv="Content-Security-Policy" content="default-src \'none\'; style-src \'unsafe-inline\'">\n'
    + '<meta name="viewport" content="width=device-width, initial-scale=1">\n'
    + `<title>${escapeHtml(title)}</title>\n<style>${PAGE_STYLE}</style>\n</head>\n<body>\n`
    + (indexHref ? `<nav><a href="${escapeHtml(indexHref)}">All notes</a></nav>\n` : '')
    + `<main>\n${body}\n</main>\n</body>\n</html>\n`;
}

async function readNoteText(file) {
  let fh;
  try {
    fh = await fsp.open(file, fs.constants.O_RDONLY | fs.constants.O_NOFOLLOW | fs.constants.O_NONBLOCK);
    const st = await fh.stat();
    if (!st.isFile()) return null;
    return new TextDecoder('utf-8').decode(await fh.readFile());
  } catch {
    return null;
  } finally {
    if (fh) await fh.close();
  }
}

// The notes under the open folder `folder`, each subfolder opened from its
// parent's descriptor and never through a link, so that a folder swapped
// for a link while this runs is not read.
async function collectNotes(folder, relDir, depth, out, budget) {
  let entries;
  try {
    entries = await fsp.readdir(`/proc/self/fd/${folder.fd}`, { withFileTypes: true });
  } catch {
    return;
  }
  entries.sort((a, b) => Buffer.compare(Buffer.from(a.name), Buffer.from(b.name)));
  for (const e of entries) {
    if (e.name.startsWith('.')) continue;
    const rel = relDir === '' ? e.name : `${relDir}/${e.name}`;
    if (e.isDirectory()) {
      if (depth >= MAX_SITE_DEPTH || SKIP_DIR_NAMES.has(e.name)) continue;
      let sub;
      try {
        sub = folder.openChild(e.name);
      } catch {
        continue;
      }
      try {
        await collectNotes(sub, rel, depth + 1, out, budget);
      } finally {
        sub.close();
      }
    } else if (e.isFile() && noteExt(e.name)) {
      if (out.length >= MAX_SITE_NOTES) throw new UserError(`The folder holds more than ${MAX_SITE_NOTES} notes; export a smaller folder.`);
      const text = await readNoteText(folder.at(e.name));
      if (text === null) continue;
      budget.bytes += Buffer.byteLength(text);
      if (budget.bytes > MAX_SITE_BYTES) throw new UserError('The notes of this folder are too large to export at once; export a smaller folder.');
      out.push({ rel, text });
    }
  }
}

// Each note's page: its path with the Markdown extension made ".html"; a name
// that is taken (a.md beside a.markdown, or a note called index) keeps its
// extension too.
function planPages(notes) {
  const used = new Set(['index.html']);
  const pageByRel = new Map();
  const pageByStem = new Map();
  for (const note of notes) {
    const ext = noteExt(note.rel);
    const stem = note.rel.slice(0, note.rel.length - ext.length);
    let pageRel = `${stem}.html`;
    if (used.has(pageRel.toLowerCase())) pageRel = `${note.rel}.html`;
    for (let n = 2; used.has(pageRel.toLowerCase()); n += 1) pageRel = `${stem} (${n}).html`;
    used.add(pageRel.toLowerCase());
    note.page = pageRel;
    const fm = frontMatter(note.text);
    note.title = fm.title || firstHeading(note.text) || path.posix.basename(stem);
    pageByRel.set(note.rel, pageRel);
    const name = path.posix.basename(stem).toLowerCase();
    if (!pageByStem.has(name)) pageByStem.set(name, pageRel);
  }
  return { pageByRel, pageByStem };
}

async function exportSite(ctx, body) {
  const root = readablePath(ctx, body.root, 'Root');
  existingFolder(root, 'Folder');
  const outDir = exportLocation(ctx, body.out, 'Norva site');
  const notes = [];
  let from;
  try {
    from = openFolder(root);
  } catch (err) {
    if (err instanceof OutsideError) throw new UserError('The folder leads outside your home folder.');
    throw new UserError(`Folder not found: ${root}`);
  }
  try {
    await collectNotes(from, '', 0, notes, { bytes: 0 });
  } finally {
    from.close();
  }
  const site = planPages(notes);
  const written = claimFolderWithFreeName(outDir);
  try {
    for (const note of notes) {
      const parts = note.page.split('/');
      const name = parts.pop();
      const html = renderMarkdown(note.text, { site, note, page: note.page });
      const folder = parts.length === 0 ? written : written.openSub(parts.join('/'), { create: true, mode: DIR_MODE });
      try {
        if (!createIn(folder, name, page(note.title, html, hrefOf(note.page, 'index.html')), FILE_MODE)) {
          throw new UserError(`The export folder changed while it was written: ${note.page} was already there.`);
        }
      } catch (err) {
        if (err instanceof OutsideError) throw new UserError(`The export folder changed while it was written: ${note.page} leads elsewhere.`);
        throw err;
      } finally {
        if (folder !== written) folder.close();
      }
    }
    const items = notes.map((n) => `<li><a href="${escapeHtml(hrefOf('index.html', n.page))}">${escapeHtml(n.title)}</a></li>`);
    const title = path.basename(root) || root;
    createIn(written, 'index.html', page(title, `<h1>${escapeHtml(title)}</h1>\n<ul>\n${items.join('\n')}\n</ul>`, null), FILE_MODE);
    return { ok: true, path: written.where, count: notes.length };
  } finally {
    written.close();
  }
}

module.exports = {
  convertStatus,
  convertList,
  convertPdf,
  memoriesExport,
  exportSite,
  mirrorPath,
  renderMarkdown,
  renderInline,
  escapeHtml,
  candidateName,
};
