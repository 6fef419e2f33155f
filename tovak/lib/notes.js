'use strict';
// The brain's own index of the user's Markdown notes, kept in memory per root,
// and the word search over it. The walk honours the same limits as the native
// core's index (note cap, file size, depth, skipped folders, the user's ignore
// rules) so that both sides agree on what counts as a note.

const fsp = require('node:fs/promises');
const path = require('node:path');
const { readJson, READ_FLAGS } = require('./store');
const { UserError } = require('./errors');
const { checkRoot, readScope, readStore, within, admittedFolder } = require('./locations');

const MAX_NOTES = 5000;
const MAX_READ_BYTES = 1572864;
const MAX_DEPTH = 15;
const FRESH_MS = 20000;
const SKIP_DIR_NAMES = new Set([
  'node_modules', '.git', '.next', '.cache', '.npm', '.yarn', '.pnpm-store', 'Library', '.Trash', 'Pods',
  'vendor', 'dist', 'build', 'out', '.venv', 'venv', 'env', '__pycache__', '.gradle', '.idea', '.vscode',
  'DerivedData', '.cocoapods', '.bundle', '.terraform', 'coverage', '.svn', '.hg', '.mypy_cache',
  '.pytest_cache', '.expo', '.turbo', 'Applications', 'Movies', 'Music', 'Pictures', 'AppData',
  'Application Data', 'Local Settings', '$Recycle.Bin',
]);
const MD_EXTS = ['.md', '.markdown', '.mdx'];
const WORD_RE = /[\p{L}\p{N}]+/gu;
const INLINE_TAG_RE = /(?:^|[\s(>[])#([A-Za-z_][\w/-]*)/gu;
const FENCE_RE = /```[\s\S]*?```|~~~[\s\S]*?~~~/g;
const INLINE_CODE_RE = /`[^`\n]*`/g;

function mdExt(name) {
  const lower = name.toLowerCase();
  return MD_EXTS.find((e) => lower.endsWith(e) && lower.length > e.length) || null;
}

// Wildcards by an iterative matcher: a pattern full of stars must not make a
// backtracking search blow up on a long file name.
function wildcard(pattern, name) {
  let p = 0; let n = 0; let star = -1; let mark = 0;
  while (n < name.length) {
    if (p < pattern.length && (pattern[p] === '?' || pattern[p] === name[n])) { p += 1; n += 1; }
    else if (p < pattern.length && pattern[p] === '*') { star = p; mark = n; p += 1; }
    else if (star !== -1) { p = star + 1; mark += 1; n = mark; }
    else return false;
  }
  while (p < pattern.length && pattern[p] === '*') p += 1;
  return p === pattern.length;
}

function loadIgnore(ctx) {
  let raw;
  try {
    raw = readJson(path.join(ctx.dataDir, 'ignore.json'), {});
  } catch {
    raw = {};
  }
  const pick = (v) => (Array.isArray(v) ? v.filter((x) => typeof x === 'string') : []);
  const obj = Array.isArray(raw) ? { folders: raw[0], files: raw[1], globs: raw[2] } : raw || {};
  return {
    folders: pick(obj.folders).map((f) => path.resolve(f)),
    files: new Set(pick(obj.files)),
    globs: pick(obj.globs).map((g) => g.toLowerCase()),
  };
}

function ignored(rules, p) {
  if (rules.files.has(p)) return true;
  if (rules.folders.some((f) => within(p, f))) return true;
  const name = path.basename(p).toLowerCase();
  return rules.globs.some((g) => wildcard(g, name));
}

// A name read from a folder as text, or null when its bytes are not UTF-8:
// as text it would name another file, or none.
function nameText(raw) {
  const name = raw.toString('utf8');
  return Buffer.byteLength(name) === raw.length && Buffer.from(name, 'utf8').equals(raw) ? name : null;
}

// Whether the walk leaves out the folder `p` (named `shown`) at `depth`.
function skippedFolder(shown, p, depth, rules) {
  return depth >= MAX_DEPTH || shown.startsWith('.') || SKIP_DIR_NAMES.has(shown) || ignored(rules, p);
}

// The folders the walk of `roots` goes into, the roots first, at most `max`
// of them: what a watcher of the notes looks at. Answers {folders, capped,
// unreadable}: `unreadable` the folders that are there but could not be
// listed now (their bits changed for a moment, say).
async function noteFolders(ctx, roots, max) {
  const rules = loadIgnore(ctx);
  const folders = [];
  const unreadable = [];
  const seen = new Set();
  const queue = roots.map((r) => ({ dir: r, depth: 0 }));
  while (queue.length > 0) {
    const { dir, depth } = queue.shift();
    if (seen.has(dir)) continue;
    if (folders.length >= max) return { folders, capped: true, unreadable };
    let entries;
    try {
      entries = await fsp.readdir(dir, { withFileTypes: true });
    } catch (err) {
      if (err.code !== 'ENOENT' && err.code !== 'ENOTDIR') unreadable.push(dir);
      continue;
    }
    seen.add(dir);
    folders.push(dir);
    for (const e of entries) {
      if (!e.isDirectory()) continue;
      const p = path.join(dir, e.name);
      if (!skippedFolder(e.name, p, depth, rules)) queue.push({ dir: p, depth: depth + 1 });
    }
  }
  return { folders, capped: false, unreadable };
}

// The notes under `dir`, into `out`, until it holds `max`. A note or folder
// whose name is not UTF-8 cannot be named to anything that reads it: it goes
// to `misnamed` (with its name's bytes shown as text), when given, to be reported.
async function collect(dir, depth, out, rules, misnamed, max) {
  if (out.length >= max) return;
  let entries;
  try {
    entries = await fsp.readdir(dir, { withFileTypes: true, encoding: 'buffer' });
  } catch {
    return;
  }
  for (const e of entries) {
    if (out.length >= max) return;
    const name = nameText(e.name);
    const shown = name ?? e.name.toString('utf8');
    const p = path.join(dir, shown);
    if (e.isDirectory()) {
      if (skippedFolder(shown, p, depth, rules)) continue;
      if (name === null) {
        if (misnamed) misnamed.push(p);
        continue;
      }
      await collect(p, depth + 1, out, rules, misnamed, max);
    } else if (e.isFile() && mdExt(shown) && !ignored(rules, p)) {
      if (name === null) {
        if (misnamed) misnamed.push(p);
      } else {
        out.push(p);
      }
    }
  }
}

function stripQuotes(s) {
  return s.replace(/^['"]+|['"]+$/g, '');
}

function frontMatter(text) {
  const out = { title: null, tags: [] };
  if (!text.startsWith('---')) return out;
  const end = text.indexOf('\n---', 3);
  if (end < 0) return out;
  const lines = text.slice(3, end).split('\n');
  for (let i = 0; i < lines.length; i += 1) {
    const lower = lines[i].toLowerCase();
    if (lower.startsWith('title:')) {
      out.title = stripQuotes(lines[i].slice(6).trim());
    } else if (lower.startsWith('tags:')) {
      const value = lines[i].slice(5).trim();
      if (value) {
        for (const piece of value.replace(/^\[+|\]+$/g, '').split(',')) {
          const tag = stripQuotes(piece.trim());
          if (tag) out.tags.push(tag);
        }
      } else {
        while (i + 1 < lines.length && /^\s*- /.test(lines[i + 1])) {
          i += 1;
          const tag = stripQuotes(lines[i].replace(/^\s*- /, '').trim());
          if (tag) out.tags.push(tag);
        }
      }
    }
  }
  return out;
}

// First ATX heading, found line by line rather than by one multi-line pattern
// whose lazy group and trailing runs would backtrack quadratically on a long
// line of blanks or number signs.
function firstHeading(text) {
  for (const line of text.split('\n')) {
    const m = /^#{1,6}[ \t]/.exec(line);
    if (!m) continue;
    return line.slice(m[0].length).trim().replace(/#+$/, '').trim();
  }
  return null;
}

function wordCounts(text) {
  const counts = new Map();
  for (const m of text.toLowerCase().matchAll(WORD_RE)) counts.set(m[0], (counts.get(m[0]) || 0) + 1);
  return counts;
}

function withoutCode(text) {
  return text.replace(FENCE_RE, ' ').replace(INLINE_CODE_RE, ' ');
}

// A note's tags: its front matter's, then the inline #tags outside code, each once.
function noteTags(fm, body) {
  const tags = [...fm.tags];
  for (const m of body.matchAll(INLINE_TAG_RE)) if (!tags.includes(m[1])) tags.push(m[1]);
  return tags;
}

// A note's size, time and bytes (none above MAX_READ_BYTES), or null when what
// is at the path is not a regular file: a link or a FIFO put there after the
// walk listed it is neither followed nor waited on.
async function readNoteFile(p) {
  let fh;
  try {
    fh = await fsp.open(p, READ_FLAGS);
  } catch {
    return null;
  }
  try {
    const st = await fh.stat();
    if (!st.isFile()) return null;
    if (st.size > MAX_READ_BYTES) return { st, bytes: null };
    const bytes = Buffer.alloc(st.size);
    let got = 0;
    while (got < st.size) {
      const { bytesRead } = await fh.read(bytes, got, st.size - got, got);
      if (bytesRead === 0) break;
      got += bytesRead;
    }
    return { st, bytes: bytes.subarray(0, got) };
  } catch {
    return null;
  } finally {
    await fh.close();
  }
}

async function readNote(root, p) {
  const file = await readNoteFile(p);
  if (file === null) return null;
  const { st } = file;
  let text = '';
  if (file.bytes !== null) {
    try {
      text = new TextDecoder('utf-8', { fatal: true }).decode(file.bytes);
    } catch {
      text = '';
    }
  }
  const name = path.basename(p);
  const ext = mdExt(name);
  const base = ext ? name.slice(0, name.length - ext.length) : name;
  const fm = frontMatter(text);
  const body = withoutCode(text);
  const tags = noteTags(fm, body);
  const heading = fm.title === null ? firstHeading(text) : null;
  const title = fm.title ?? heading ?? base;
  const rel = within(p, root) ? path.relative(root, p) : p;
  return {
    path: p, base, name, title, dir: path.dirname(p), rel, tags, size: st.size,
    mtime: st.mtimeMs > 0 ? st.mtimeMs : 0,
    body, titleWords: new Set(title.toLowerCase().match(WORD_RE) || []), bodyWords: wordCounts(body),
  };
}

// For the home folder the brain reads only what the user confirmed as memory
// locations; any other root is read as a whole. A location that is not read
// now (swapped for a link out of home) goes to `refused`, when given.
function foldersFor(ctx, root, refused = null) {
  if (path.resolve(ctx.home) !== root) return [root];
  const scope = readScope(ctx);
  const folders = scope.confirmed ? [...scope.folders] : [];
  if (folders.length > 0) folders.push(readStore(ctx).dir);
  const read = [];
  for (const f of folders) {
    if (admittedFolder(ctx, f)) read.push(f);
    else if (refused !== null) refused.push(f);
  }
  return read;
}

// The notes under a root, in path order: the one walk that both the index and
// memory building read. Notes and folders whose names are not UTF-8 go to
// `misnamed`, when given. The cap is the index's, which shares its limits with
// the native one; memory building reads every note (`max` Infinity).
async function notePaths(ctx, root, misnamed = null, max = MAX_NOTES, refused = null) {
  const rules = loadIgnore(ctx);
  const paths = [];
  for (const f of foldersFor(ctx, root, refused)) await collect(f, 0, paths, rules, misnamed, max);
  return [...new Set(paths)].sort((a, b) => {
    const pa = a.split(path.sep); const pb = b.split(path.sep);
    for (let i = 0; i < Math.min(pa.length, pb.length); i += 1) {
      if (pa[i] !== pb[i]) return Buffer.compare(Buffer.from(pa[i]), Buffer.from(pb[i]));
    }
    return pa.length - pb.length;
  });
}

async function build(ctx, root) {
  const unique = await notePaths(ctx, root);
  const notes = [];
  for (const p of unique) {
    const note = await readNote(root, p);
    if (note) notes.push(note);
  }
  return { root, notes, capped: notes.length >= MAX_NOTES, builtAt: Date.now() };
}

function createIndex(ctx) {
  const cache = new Map();
  const building = new Map();

  // Concurrent requests for one root share a single walk.
  async function ensure(root, force) {
    const hit = cache.get(root);
    if (!force && hit && Date.now() - hit.builtAt < FRESH_MS) return hit;
    if (!building.has(root)) {
      building.set(root, build(ctx, root).then((idx) => {
        cache.set(root, idx);
        return idx;
      }).finally(() => building.delete(root)));
    }
    return building.get(root);
  }

  async function buildIndex(body) {
    const started = Date.now();
    const root = checkRoot(ctx, body.root);
    const idx = await ensure(root, body.force === true);
    const tags = new Map();
    for (const n of idx.notes) for (const t of n.tags) tags.set(t, (tags.get(t) || 0) + 1);
    return {
      root,
      count: idx.notes.length,
      capped: idx.capped,
      tags: [...tags].map(([tag, count]) => ({ tag, count })).sort((a, b) => b.count - a.count || (a.tag < b.tag ? -1 : 1)),
      builtAt: idx.builtAt,
      tookMs: Date.now() - started,
    };
  }

  async function searchNotes(body) {
    const started = Date.now();
    if (typeof body.q !== 'string') throw new UserError('Query required.');
    const limit = body.limit === undefined || body.limit === null ? 20 : body.limit;
    if (!Number.isInteger(limit) || limit < 0) throw new UserError('Limit must be a whole number of at least 0.');
    const root = checkRoot(ctx, body.root);
    const q = searchText(body.q).toLowerCase();
    if (q.length < 2) return { results: [], count: 0, tookMs: 0 };
    // Each word once: every word must match, so a word said again adds
    // nothing to what is found, and a text of megabytes costs its distinct words.
    const words = [...new Set(q.split(/\s+/).map((w) => w.replaceAll('"', '')).filter(Boolean))];
    const idx = await ensure(root, false);
    const scored = [];
    for (const note of idx.notes) {
      const s = scoreNote(note, words);
      if (s !== null) scored.push({ note, score: s });
    }
    scored.sort((a, b) => b.score - a.score);
    const results = scored.slice(0, limit).map(({ note, score }) => ({
      path: note.path, title: note.title, rel: note.rel, snippet: snippet(note.body, words),
      score: Math.round(score * 1000) / 1000, mtime: note.mtime, tags: note.tags,
    }));
    return { results, count: results.length, tookMs: Date.now() - started };
  }

  // The notes of a root as the index holds them (read afresh when stale).
  async function notesOf(rootValue) {
    return (await ensure(checkRoot(ctx, rootValue), false)).notes;
  }

  return { buildIndex, searchNotes, notesOf };
}

// Every query word must hit the title or the text; the last word may be the
// start of a word, since the user is usually still typing it.
// What a search reads of the text it is given: its first MAX_QUERY_CHARS
// characters, trimmed. A search box holds far less; a text of megabytes would
// hold every other call while it was cut into words.
const MAX_QUERY_CHARS = 4096;

function searchText(q) {
  return q.slice(0, MAX_QUERY_CHARS).trim();
}

function scoreNote(note, words) {
  if (words.length === 0) return null;
  let sum = 0;
  for (let i = 0; i < words.length; i += 1) {
    const w = words[i];
    const prefix = i === words.length - 1;
    const titleHit = prefix ? [...note.titleWords].some((t) => t.startsWith(w)) : note.titleWords.has(w);
    let n = 0;
    if (prefix) {
      for (const [t, c] of note.bodyWords) if (t.startsWith(w)) n += c;
    } else {
      n = note.bodyWords.get(w) || 0;
    }
    if (!titleHit && n === 0) return null;
    if (titleHit) sum += 3;
    if (n > 0) sum += 1 + 0.25 * Math.min(n, 8);
  }
  // Long notes mention everything; damp them so short, focused notes win.
  return sum * (0.6 + 0.4 / (1 + Buffer.byteLength(note.body) / 4000));
}

function snippet(body, words) {
  if (body === '') return '';
  const lower = body.toLowerCase();
  let pos = 0;
  for (const w of words) {
    const at = lower.indexOf(w);
    if (at >= 0) { pos = Math.min(at, body.length); break; }
  }
  const chars = Array.from(body.slice(0, pos));
  const before = Math.max(0, chars.length - 60);
  const startIdx = chars.slice(0, before).join('').length;
  const after = Array.from(body.slice(pos)).slice(0, 140).join('');
  const endIdx = pos + after.length;
  let text = body.slice(startIdx, endIdx).trim().replace(/\n/g, ' ');
  while (text.includes('  ')) text = text.replace(/ {2,}/g, ' ');
  return (startIdx > 0 ? '…' : '') + text + (endIdx < body.length ? '…' : '');
}

module.exports = {
  createIndex, wildcard, frontMatter, firstHeading, notePaths, mdExt, MAX_NOTES, MAX_READ_BYTES, SKIP_DIR_NAMES,
};

// The walk and the note rules, for the MCP server, which walks its own roots.
Object.assign(module.exports, {
  collect, noteFolders, foldersFor, loadIgnore, ignored, withoutCode, noteTags, snippet, scoreNote, searchText, MAX_QUERY_CHARS, MAX_DEPTH, FRESH_MS,
});
