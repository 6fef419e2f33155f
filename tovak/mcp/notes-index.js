'use strict';
// The notes that the MCP server can serve: Markdown files under the note
// roots, walked with the brain's own walk rules (lib/notes.js: skipped
// folders, ignore.json, depth, note count, note size; links never followed),
// kept in memory and rebuilt when older than the brain's own index would be.
// The index holds every note it finds; whether one may be shown is asked of
// the policy at each call, since the policy can change between two calls.

const fs = require('node:fs');
const path = require('node:path');
const notes = require('../lib/notes');
const { fold } = require('../lib/policy');
const { readScope, readStore, resolveReal, within } = require('../lib/locations');
const { ensureDir, readFileBytes, replaceFile, isFolder } = require('../lib/store');
const { readFdWhole } = require('../lib/fs-beneath');

const WORD_RE = /[\p{L}\p{N}\p{M}]+/gu;
const WIKI_RE = /\[\[([^\]\n]{1,400})\]\]/g;
const MD_LINK_RE = /\]\(\s*(?:<([^<>\n]{1,1000})>|([^()\s<>]{1,1000}))(?:\s+"[^"\n]*")?\s*\)/g;
const DAY_MS = 86400000;
const PASSAGE_CHARS = 1500;

const NOT_ASCII_RE = /[^\x00-\x7f]/;

// Each AI app runs its own server with its own index. A note that one of them
// creates changes this stamp in the data folder, and every index looks at it
// before answering: another app's new note is found at once, not when the
// index would next be rebuilt.
const STAMP_FILE = 'mcp-notes.stamp';

function notesStamp(ctx) {
  try {
    const bytes = readFileBytes(path.join(ctx.dataDir, STAMP_FILE), 256);
    return bytes === null ? '' : bytes.toString('utf8');
  } catch {
    return '';
  }
}

function markNotesChanged(ctx) {
  ensureDir(ctx.dataDir);
  replaceFile(path.join(ctx.dataDir, STAMP_FILE), `${process.pid} ${Date.now()} ${Math.random().toString(36).slice(2)}\n`);
}

function wordsOf(text) {
  return fold(text).match(WORD_RE) || [];
}

// The words of a text with their counts. ASCII text is cut by character
// codes, many times quicker than the Unicode word pattern, into the same words.
function wordCounts(text) {
  const counts = new Map();
  if (NOT_ASCII_RE.test(text)) {
    const folded = fold(text);
    WORD_RE.lastIndex = 0;
    for (let m = WORD_RE.exec(folded); m !== null; m = WORD_RE.exec(folded)) {
      counts.set(m[0], (counts.get(m[0]) || 0) + 1);
    }
    return counts;
  }
  const lower = text.toLowerCase();
  let start = -1;
  for (let i = 0; i <= lower.length; i += 1) {
    const c = i < lower.length ? lower.charCodeAt(i) : 32;
    if ((c >= 97 && c <= 122) || (c >= 48 && c <= 57)) {
      if (start < 0) start = i;
    } else if (start >= 0) {
      const w = lower.slice(start, i);
      counts.set(w, (counts.get(w) || 0) + 1);
      start = -1;
    }
  }
  return counts;
}

// The confirmed scope folders that exist, then the memory store folder; with
// no confirmed folder, the store folder alone. A scope or store file that
// cannot be read counts as none.
function noteRoots(ctx) {
  let folders = [];
  try {
    const scope = readScope(ctx);
    if (scope.confirmed) folders = scope.folders.filter(isFolder);
  } catch {
    folders = [];
  }
  let store;
  try {
    store = readStore(ctx).dir;
  } catch {
    store = path.join(ctx.dataDir, 'memory-files');
  }
  const roots = [];
  for (const p of [...folders, store]) {
    if (!roots.some((r) => r.path === p)) roots.push({ path: p, real: resolveReal(p) });
  }
  return roots;
}

// What tells that a file changed: a new inode, size or modification time.
function stampOf(st) {
  return `${st.dev}:${st.ino}:${st.size}:${st.mtimeMs}`;
}

// A note's file, opened without following a link and read up to the note
// size limit: a larger note is served cut short, never read whole. Null when
// it is gone or not a regular file.
function readNoteFile(p) {
  let fd;
  try {
    fd = fs.openSync(p, fs.constants.O_RDONLY | fs.constants.O_NOFOLLOW | fs.constants.O_NONBLOCK);
  } catch {
    return null;
  }
  try {
    const st = fs.fstatSync(fd);
    if (!st.isFile()) return null;
    const length = Math.min(st.size, notes.MAX_READ_BYTES);
    const buf = readFdWhole(fd, length);
    let text = buf.toString('utf8');
    const truncated = st.size > buf.length;
    // A cut in the middle of a character leaves a replacement character.
    if (truncated) text = text.replace(/\uFFFD$/, '');
    return { text, truncated, mtime: st.mtimeMs > 0 ? st.mtimeMs : 0, stamp: stampOf(st) };
  } catch {
    return null;
  } finally {
    fs.closeSync(fd);
  }
}

// The text without its front matter, for snippets and passages.
function withoutFrontMatter(text) {
  if (!text.startsWith('---')) return text;
  const end = text.indexOf('\n---', 3);
  if (end < 0) return text;
  const next = text.indexOf('\n', end + 4);
  return next < 0 ? '' : text.slice(next + 1);
}

function titleOf(text, base) {
  return notes.frontMatter(text).title || notes.firstHeading(text) || base;
}

// Link targets as written: wiki links by name (before any `|` or `#`) and
// relative Markdown links by path. Web addresses and absolute paths are not
// links between notes.
function linksOf(body) {
  const wiki = [];
  const files = [];
  for (const m of body.matchAll(WIKI_RE)) {
    const name = m[1].split('|')[0].split('#')[0].trim();
    if (name !== '') wiki.push(name);
  }
  for (const m of body.matchAll(MD_LINK_RE)) {
    let target = (m[1] ?? m[2]).split('#')[0];
    if (target === '' || /^[a-z][a-z0-9+.-]*:/i.test(target) || target.startsWith('/')) continue;
    try {
      target = decodeURIComponent(target);
    } catch {
      // Kept as written when it is not valid percent-encoding.
    }
    if (!target.includes('\0')) files.push(target);
  }
  return { wiki, files };
}

function noteRecord(root, p, file) {
  const name = path.basename(p);
  const ext = notes.mdExt(name);
  const base = ext ? name.slice(0, name.length - ext.length) : name;
  const title = titleOf(file.text, base);
  const body = notes.withoutCode(file.text);
  const rel = path.relative(root.path, p);
  return {
    path: p,
    real: path.join(root.real, rel),
    rel,
    base,
    title,
    text: file.text,
    content: withoutFrontMatter(file.text),
    truncated: file.truncated,
    mtime: file.mtime,
    stamp: file.stamp,
    rootPath: root.path,
    tags: notes.noteTags(notes.frontMatter(file.text), body),
    links: linksOf(body),
    titleWords: new Set(wordsOf(title)),
    words: wordCounts(file.text),
  };
}

// Links resolved once per build, both ways: a wiki link by note name (or by
// its path below the root when it names folders), a Markdown link by path
// from the linking note's folder.
function resolveLinks(index) {
  const byName = new Map();
  for (const n of index.notes) {
    for (const key of [fold(n.base), fold(n.rel.slice(0, n.rel.length - (path.basename(n.rel).length - n.base.length)))]) {
      if (!byName.has(key)) byName.set(key, n);
    }
  }
  for (const n of index.notes) {
    n.linksTo = new Set();
    for (const w of n.links.wiki) {
      const key = fold(w.replace(/\.(md|markdown|mdx)$/i, ''));
      const hit = byName.get(key);
      if (hit && hit !== n) n.linksTo.add(hit.path);
    }
    for (const f of n.links.files) {
      const target = path.resolve(path.dirname(n.path), f);
      const hit = index.byPath.get(target) || index.byPath.get(`${target}.md`);
      if (hit && hit !== n) n.linksTo.add(hit.path);
    }
  }
  index.linkedFrom = new Map();
  for (const n of index.notes) {
    for (const target of n.linksTo) {
      if (!index.linkedFrom.has(target)) index.linkedFrom.set(target, new Set());
      index.linkedFrom.get(target).add(n.path);
    }
  }
}

// The notes of an unchanged file are taken from the last index as they were:
// a rebuild costs the walk and a stat per note, not reading every note again.
function unchanged(previous, root, p) {
  const old = previous && previous.byPath.get(p);
  if (!old || old.rootPath !== root.path) return null;
  try {
    return stampOf(fs.lstatSync(p)) === old.stamp ? old : null;
  } catch {
    return null;
  }
}

// Every word leads to the notes that hold it (by their place in the index):
// in the text with its count, and in the title. A query then adds up its
// words' lists instead of looking into every note.
function postingsOf(index) {
  const body = new Map();
  const title = new Map();
  index.notes.forEach((n, i) => {
    for (const [w, count] of n.words) {
      const list = body.get(w);
      if (list) {
        list.ids.push(i);
        list.counts.push(count);
      } else {
        body.set(w, { ids: [i], counts: [count] });
      }
    }
    for (const w of n.titleWords) {
      const list = title.get(w);
      if (list) list.push(i);
      else title.set(w, [i]);
    }
  });
  return { body, title };
}

async function buildIndex(ctx, previous) {
  const roots = noteRoots(ctx);
  const rules = notes.loadIgnore(ctx);
  const found = [];
  for (const root of roots) {
    const paths = [];
    await notes.collect(root.path, 0, paths, rules);
    for (const p of paths) found.push({ root, p });
    if (found.length >= notes.MAX_NOTES) break;
  }
  const index = { roots, notes: [], byPath: new Map(), byReal: new Map(), builtAt: Date.now() };
  for (const { root, p } of found.slice(0, notes.MAX_NOTES)) {
    if (index.byPath.has(p)) continue;
    let note = unchanged(previous, root, p);
    if (!note) {
      const file = readNoteFile(p);
      if (!file) continue;
      note = noteRecord(root, p, file);
    }
    index.notes.push(note);
    index.byPath.set(note.path, note);
    if (!index.byReal.has(note.real)) index.byReal.set(note.real, note);
  }
  resolveLinks(index);
  index.postings = postingsOf(index);
  return index;
}

// The policy's answer for one note, kept until the blocked words change: a
// note that mentions one is absent everywhere, as is one in a private folder.
function served(note, policy) {
  if (policy.isPrivate(note.path, note.real)) return false;
  if (note.blockedKey !== policy.blockedKey) {
    note.blockedKey = policy.blockedKey;
    note.blocked = policy.mentionsBlocked(note.title) || policy.mentionsBlocked(note.text)
      || policy.mentionsBlocked(note.path);
  }
  return !note.blocked;
}

// Every query word in the title or the text; the title weighs more, and long
// notes are damped so that short, focused ones come first.
function scoreNotes(idx, words) {
  const n = idx.notes.length;
  const score = new Float64Array(n);
  const found = new Uint16Array(n);
  const mark = new Uint16Array(n);
  for (let k = 0; k < words.length; k += 1) {
    const body = idx.postings.body.get(words[k]);
    const title = idx.postings.title.get(words[k]);
    if (!body && !title) return [];
    const seen = k + 1;
    if (body) {
      for (let j = 0; j < body.ids.length; j += 1) {
        const i = body.ids[j];
        score[i] += 1 + 0.25 * Math.min(body.counts[j], 8);
        if (mark[i] !== seen) { mark[i] = seen; found[i] += 1; }
      }
    }
    for (const i of title || []) {
      score[i] += 3;
      if (mark[i] !== seen) { mark[i] = seen; found[i] += 1; }
    }
  }
  const hits = [];
  for (let i = 0; i < n; i += 1) {
    if (found[i] !== words.length) continue;
    const note = idx.notes[i];
    hits.push({ note, score: score[i] * (0.6 + 0.4 / (1 + note.text.length / 4000)) });
  }
  return hits;
}

function round(x) {
  return Math.round(x * 1000) / 1000;
}

function createNotesIndex(ctx, { freshMs = notes.FRESH_MS } = {}) {
  let current = null;
  let building = null;
  let stale = false;

  // Concurrent calls share one walk.
  async function get() {
    const stamp = notesStamp(ctx);
    if (current && !stale && current.changeStamp === stamp && Date.now() - current.builtAt < freshMs) return current;
    if (!building) {
      stale = false;
      building = buildIndex(ctx, current).then((idx) => {
        idx.changeStamp = stamp;
        current = idx;
        return idx;
      }).finally(() => {
        building = null;
      });
    }
    return building;
  }

  function invalidate() {
    stale = true;
  }

  async function search(query, limit, policy) {
    const idx = await get();
    const words = [...new Set(wordsOf(query))].slice(0, 60000);
    if (words.length === 0) return [];
    const hits = scoreNotes(idx, words);
    hits.sort((a, b) => b.score - a.score || (a.note.path < b.note.path ? -1 : 1));
    const out = [];
    for (const { note, score } of hits) {
      if (out.length >= limit) break;
      if (!served(note, policy)) continue;
      out.push({ path: note.path, title: note.title, snippet: notes.snippet(note.content, words), score: round(score) });
    }
    return out;
  }

  // The note at `given`, absolute or relative to a root, when it is a served
  // note of the index; links in the given path are resolved, so a link that
  // leads to a served note reaches it and one that leads anywhere else does not.
  async function find(given, policy) {
    if (typeof given !== 'string' || given === '' || given.includes('\0')) return null;
    const idx = await get();
    const candidates = path.isAbsolute(given)
      ? [path.resolve(given)]
      : idx.roots.map((r) => path.resolve(r.path, given)).filter((c, i) => within(c, idx.roots[i].path));
    for (const c of candidates) {
      const note = idx.byPath.get(c) || idx.byReal.get(resolveReal(c));
      if (note && served(note, policy)) return note;
    }
    return null;
  }

  // The note read again from its file, as `read_note` answers it; null when
  // it is gone or, read afresh, is no longer one to serve.
  async function read(given, policy) {
    const note = await find(given, policy);
    if (!note) return null;
    const file = readNoteFile(note.path);
    if (!file) return null;
    const title = titleOf(file.text, note.base);
    if (policy.mentionsBlocked(title) || policy.mentionsBlocked(file.text)) return null;
    return { path: note.path, title, text: file.text, truncated: file.truncated };
  }

  async function related(given, limit, policy) {
    const note = await find(given, policy);
    if (!note) return null;
    const idx = await get();
    const found = new Map();
    const add = (p, points, reason) => {
      if (p === note.path) return;
      const entry = found.get(p) || { score: 0, reasons: [] };
      entry.score += points;
      entry.reasons.push(reason);
      found.set(p, entry);
    };
    for (const p of note.linksTo) add(p, 3, 'linked from this note');
    for (const p of idx.linkedFrom.get(note.path) || []) add(p, 3, 'links to this note');
    if (note.tags.length > 0) {
      const mine = new Set(note.tags.map(fold));
      for (const other of idx.notes) {
        if (other === note) continue;
        for (const t of other.tags) if (mine.has(fold(t))) add(other.path, 1, `shares tag #${t}`);
      }
    }
    const rows = [];
    for (const [p, entry] of found) {
      const other = idx.byPath.get(p);
      if (other && served(other, policy)) rows.push({ path: p, title: other.title, score: entry.score, reasons: entry.reasons });
    }
    rows.sort((a, b) => b.score - a.score || (a.path < b.path ? -1 : 1));
    return rows.slice(0, limit);
  }

  async function recent(limit, days, policy) {
    const idx = await get();
    const since = days === null ? -Infinity : Date.now() - days * DAY_MS;
    const rows = idx.notes.filter((n) => n.mtime >= since).sort((a, b) => b.mtime - a.mtime || (a.path < b.path ? -1 : 1));
    const out = [];
    for (const n of rows) {
      if (out.length >= limit) break;
      if (served(n, policy)) out.push({ path: n.path, title: n.title, modifiedAt: new Date(n.mtime).toISOString() });
    }
    return out;
  }

  async function tags(limit, policy) {
    const idx = await get();
    const counts = new Map();
    for (const n of idx.notes) {
      if (!served(n, policy)) continue;
      for (const t of n.tags) counts.set(t, (counts.get(t) || 0) + 1);
    }
    return [...counts].map(([tag, count]) => ({ tag, count }))
      .sort((a, b) => b.count - a.count || (a.tag < b.tag ? -1 : a.tag > b.tag ? 1 : 0))
      .slice(0, limit);
  }

  async function count(policy) {
    const idx = await get();
    return idx.notes.filter((n) => served(n, policy)).length;
  }

  // The passages that best answer a question: the notes nearest it in
  // meaning (`near`, paths best first) and those that hold its rarer words,
  // then their paragraphs ranked by those words; a near note none of whose
  // paragraphs holds a word gives its first paragraph.
  async function passages(question, max, policy, near = []) {
    const idx = await get();
    const words = [...new Set(wordsOf(question))];
    if ((words.length === 0 && near.length === 0) || idx.notes.length === 0) return [];
    // A word's weight: the rarer among the notes, the more it tells.
    const weight = new Map();
    const sum = new Float64Array(idx.notes.length);
    for (const w of words) {
      const body = idx.postings.body.get(w);
      const title = idx.postings.title.get(w) || [];
      const holders = new Set([...(body ? body.ids : []), ...title]);
      if (holders.size === 0) continue;
      const wt = Math.log(1 + idx.notes.length / holders.size);
      weight.set(w, wt);
      for (const i of body ? body.ids : []) sum[i] += wt;
      for (const i of title) sum[i] += wt;
    }
    const ranked = [];
    sum.forEach((s, i) => {
      if (s > 0) ranked.push({ n: idx.notes[i], s });
    });
    ranked.sort((a, b) => b.s - a.s || (a.n.path < b.n.path ? -1 : 1));
    const byPath = new Map(idx.notes.map((n) => [n.path, n]));
    const nearNotes = near.map((p) => byPath.get(p)).filter(Boolean);
    const chosen = [];
    for (const n of [...nearNotes, ...ranked.map((r) => r.n)]) {
      if (chosen.length >= max * 2) break;
      if (!chosen.includes(n) && served(n, policy)) chosen.push(n);
    }
    const pieces = [];
    for (const n of chosen) {
      const paras = n.content.split(/\n\s*\n/).map((p) => p.trim()).filter(Boolean);
      let found = false;
      for (const para of paras) {
        const paraWords = new Set(wordsOf(para));
        let s = 0;
        for (const [w, wt] of weight) if (paraWords.has(w)) s += wt;
        if (s > 0) {
          pieces.push({ n, s, text: para });
          found = true;
        }
      }
      if (!found && nearNotes.includes(n) && paras.length > 0) pieces.push({ n, s: 0.5, text: paras[0] });
    }
    pieces.sort((a, b) => b.s - a.s);
    return pieces.slice(0, max).map((p) => ({
      path: p.n.path,
      title: p.n.title,
      text: p.text.length > PASSAGE_CHARS ? `${p.text.slice(0, PASSAGE_CHARS).replace(/[\uD800-\uDBFF]$/, '')}…` : p.text,
    }));
  }

  async function roots() {
    return (await get()).roots;
  }

  return { get, invalidate, search, find, read, related, recent, tags, count, passages, roots };
}

module.exports = { createNotesIndex, noteRoots, readNoteFile, linksOf, markNotesChanged };
