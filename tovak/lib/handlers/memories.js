'use strict';
// Memory operations on the files of the data folder: statistics, the graph of
// the names that memories share, the memory-aid counts, duplicates and their
// merge, forgetting or rewording a topic (and, when asked, the sentence in the
// notes it came from), and the converted notes that older versions left beside
// their PDFs, which are moved, never overwritten.

const { systemWords } = require('../system-words');
const crypto = require('node:crypto');
const fs = require('node:fs');
const fsp = require('node:fs/promises');
const path = require('node:path');
const { UserError } = require('../errors');
const mem = require('../memory').store;
const locations = require('../locations');
const { readAidEvents } = require('../memory-aid');
const corrections = require('../corrections');
const entities = require('../entities');
const { inferType } = require('../entity-types');
const { FILE_MODE, ensureDir, replaceFile, createFile } = require('../store');
const { similarPairs, clustersOf } = require('../similar-sets');

const WORD_RE = /[\p{L}\p{N}]+/gu;
const DEFAULT_THRESHOLD = 0.9;
// Room for the rounding of t × |set| in the similarity bounds: 0.9 × 10 is
// 9.000000000000002 in binary floating point.
const DAY_MS = 86400000;
const MD_RE = /\.(?:md|markdown|mdx)$/i;
const PDF_RE = /\.pdf$/i;
const MAX_DEPTH = 15;
const MAX_FILES = 50000;
const MAX_READ_BYTES = 1572864;
// Folders that hold tools' files, not notes; the notes index skips them too.
const SKIP_DIRS = new Set([
  'node_modules', 'Library', 'Pods', 'vendor', 'dist', 'build', 'out', 'venv', 'env', '__pycache__',
  'DerivedData', 'coverage', 'Applications', 'Movies', 'Music', 'Pictures', 'AppData', '$Recycle.Bin',
]);

function wholeNumber(value, what) {
  if (!Number.isInteger(value)) throw new UserError(`${what} must be a whole number.`);
  return value;
}

function newestFirst(a, b) {
  return mem.timeOf(b) - mem.timeOf(a) || (a.id ?? 0) - (b.id ?? 0);
}

// --- memory_graph ---------------------------------------------------------

function entityNames(m) {
  if (!Array.isArray(m.entities)) return [];
  const names = new Set();
  for (const e of m.entities) if (typeof e === 'string' && e.trim() !== '') names.add(e.trim());
  return [...names].sort();
}

// What each name is: the type the entity list gives it (the user's word
// included) once entities were built, else what the memories naming it say,
// else "other".
function nodeTypes(ctx, active, weights) {
  const listed = new Map();
  try {
    for (const e of entities.list(ctx, { limit: 2000 }).entities) listed.set(e.displayName.toLowerCase(), e.type);
  } catch {
    // An entity store that cannot be read types nothing; the memories still do.
  }
  const texts = new Map();
  for (const m of active) {
    for (const name of entityNames(m)) {
      const list = texts.get(name) || [];
      if (list.length < 20) list.push(mem.textOf(m));
      texts.set(name, list);
    }
  }
  return (name) => listed.get(name.toLowerCase()) ?? (weights.has(name) ? inferType(name, texts.get(name) || []) : null) ?? 'other';
}

// Names are the nodes; two names that stand in one memory are joined, and
// the more memories they share the heavier the edge.
function memoryGraph(ctx) {
  const active = mem.activeMemories(ctx);
  const weights = new Map();
  const pairs = new Map();
  for (const m of active) {
    const names = entityNames(m);
    for (let i = 0; i < names.length; i += 1) {
      weights.set(names[i], (weights.get(names[i]) || 0) + 1);
      for (let j = i + 1; j < names.length; j += 1) {
        const key = `${names[i]}\u0000${names[j]}`;
        pairs.set(key, (pairs.get(key) || 0) + 1);
      }
    }
  }
  const byte = (a, b) => (a < b ? -1 : a > b ? 1 : 0);
  const typeOf = nodeTypes(ctx, active, weights);
  const nodes = [...weights]
    .map(([name, weight]) => ({ id: name, label: name, type: typeOf(name), aliases: [], confidencePhrase: null, weight }))
    .sort((a, b) => b.weight - a.weight || byte(a.id, b.id));
  const edges = [...pairs]
    .map(([key, weight]) => {
      const [source, target] = key.split('\u0000');
      return { source, target, relation: 'related_to', weight };
    })
    .sort((a, b) => b.weight - a.weight || byte(a.source, b.source) || byte(a.target, b.target));
  return { nodes, edges, totalMemories: active.length };
}

// --- memory_aid_stats -----------------------------------------------------

// The memory aid is the MCP entry: each time an AI app calls one of its tools,
// it appends {ts, tool, agent} to the record (lib/memory-aid.js). No record,
// no events: every count is zero.
function memoryAidStats(ctx, body) {
  const since = body.since === undefined || body.since === null ? null : body.since;
  if (since !== null && !Number.isFinite(since)) throw new UserError('Since must be a time in milliseconds.');
  const events = readAidEvents(ctx);
  const now = Date.now();
  const midnight = new Date(now).setHours(0, 0, 0, 0);
  const out = { total: 0, last7d: 0, today: 0, byTool: {}, byAgent: {}, lastTs: null };
  for (const e of events) {
    if (!e || typeof e !== 'object' || !Number.isFinite(e.ts)) continue;
    if (since !== null && e.ts < since) continue;
    out.total += 1;
    if (e.ts >= now - 7 * DAY_MS) out.last7d += 1;
    if (e.ts >= midnight) out.today += 1;
    const tool = typeof e.tool === 'string' && e.tool !== '' ? e.tool : 'unknown';
    const agent = typeof e.agent === 'string' && e.agent !== '' ? e.agent : 'unknown';
    out.byTool[tool] = (out.byTool[tool] || 0) + 1;
    out.byAgent[agent] = (out.byAgent[agent] || 0) + 1;
    if (out.lastTs === null || e.ts > out.lastTs) out.lastTs = e.ts;
  }
  return out;
}

// --- memories_merge -------------------------------------------------------

// All or nothing: every id is checked before the store is touched.
function merge(ctx, body) {
  const keepId = wholeNumber(body.keepId, 'The memory to keep');
  if (!Array.isArray(body.discardIds) || !body.discardIds.every(Number.isInteger)) {
    throw new UserError('The memories to merge must be a list of whole numbers.');
  }
  const discard = [...new Set(body.discardIds)].filter((id) => id !== keepId);
  mem.updateMemories(ctx, [keepId, ...discard], (byId) => {
    const keep = byId.get(keepId);
    if (!keep) throw new UserError(`Memory ${keepId} was not found.`);
    if (mem.statusOf(keep) !== 'active') throw new UserError(`Memory ${keepId} is not active, so it cannot be kept.`);
    const missing = discard.find((id) => !byId.has(id));
    if (missing !== undefined) throw new UserError(`Memory ${missing} was not found.`);
    const now = Date.now();
    return new Map(discard.map((id) => [id, { ...byId.get(id), status: 'replaced', replacedBy: keepId, updatedAt: now }]));
  });
  return { keepId, replaced: discard };
}

// --- memories_find_duplicates ---------------------------------------------

function wordSet(m) {
  return [...new Set(mem.textOf(m).toLowerCase().match(WORD_RE) || [])];
}

// The duplicates dialog shows each member's `fact`; a memory stored with
// `text` only gets a copy of it there.
function asMember(m) {
  return typeof m.fact === 'string' ? m : { ...m, fact: mem.textOf(m) };
}

function findDuplicates(ctx, body) {
  let t = DEFAULT_THRESHOLD;
  if (body.threshold !== undefined && body.threshold !== null) {
    if (typeof body.threshold !== 'number' || !(body.threshold > 0 && body.threshold <= 1)) {
      throw new UserError('Threshold must be a number above 0 and at most 1.');
    }
    t = body.threshold;
  }
  const active = mem.activeMemories(ctx);
  const sets = active.map(wordSet);
  const clusters = clustersOf(active.length, similarPairs(sets, t))
    .map((group) => group.map((i) => active[i]).sort(newestFirst))
    .sort((a, b) => newestFirst(a[0], b[0]))
    .map((group) => group.map(asMember));
  return { clusters, scanned: sets.filter((s) => s.length > 0).length, withoutEmbeddings: 0 };
}

// --- folders and notes ----------------------------------------------------

// Every Markdown note and PDF below `dir`, by folder: links are not followed,
// hidden and tool folders are skipped, and the walk stops at MAX_FILES.
async function walk(dir, visit, state, depth = 0) {
  if (state.files >= MAX_FILES) return;
  let entries;
  try {
    entries = await fsp.readdir(dir, { withFileTypes: true });
  } catch {
    return;
  }
  const files = [];
  for (const e of entries) {
    const p = path.join(dir, e.name);
    if (e.isDirectory()) {
      if (depth >= MAX_DEPTH || e.name.startsWith('.') || SKIP_DIRS.has(e.name) || state.skip.has(p)) continue;
      await walk(p, visit, state, depth + 1);
    } else if (e.isFile() && (MD_RE.test(e.name) || PDF_RE.test(e.name))) {
      if (state.files >= MAX_FILES) break;
      state.files += 1;
      files.push(e.name);
    }
  }
  if (files.length > 0) visit(dir, files);
}

// The folders the brain reads: the confirmed memory locations, else the whole
// home folder; the memory store is never one of them.
function readFolders(ctx) {
  const scope = locations.readScope(ctx);
  return scope.confirmed && scope.folders.length > 0 ? scope.folders : [path.resolve(ctx.home)];
}

async function walkFolders(ctx, folders, visit) {
  const state = { files: 0, skip: new Set([locations.readStore(ctx).dir, path.resolve(ctx.dataDir)]) };
  const done = new Set();
  for (const f of folders) {
    if (done.has(f)) continue;
    done.add(f);
    await walk(f, visit, state);
  }
  return state.files >= MAX_FILES;
}

// --- forget_plan and forget_apply -----------------------------------------

function topicOf(body) {
  if (typeof body.topic !== 'string' || body.topic.trim() === '') throw new UserError('Topic required.');
  return body.topic.trim();
}

function modeOf(body) {
  if (body.mode !== 'forget' && body.mode !== 'update') throw new UserError('Mode must be "forget" or "update".');
  return body.mode;
}

// The topic as a literal, case-insensitive pattern: user text never becomes
// pattern syntax.
function topicPattern(topic) {
  return new RegExp(topic.replace(/[\\^$.*+?()[\]{}|/]/g, '\\$&'), 'giu');
}

function mentions(re, text) {
  re.lastIndex = 0;
  const hit = re.test(text);
  re.lastIndex = 0;
  return hit;
}

async function notesMentioning(ctx, re, folders) {
  const found = [];
  const capped = await walkFolders(ctx, folders, (dir, names) => {
    for (const name of names) if (MD_RE.test(name)) found.push(path.join(dir, name));
  });
  const files = [];
  for (const p of found.sort()) {
    let text;
    let bytes;
    try {
      const st = await fsp.stat(p);
      if (st.size > MAX_READ_BYTES) continue;
      bytes = await fsp.readFile(p);
      text = new TextDecoder('utf-8', { fatal: true }).decode(bytes);
    } catch {
      continue;
    }
    re.lastIndex = 0;
    const count = (text.match(re) || []).length;
    if (count > 0) files.push({ path: p, name: path.basename(p), matches: count, stamp: stampOf(bytes) });
  }
  return { files, capped };
}

async function forgetPlan(ctx, body) {
  const topic = topicOf(body);
  const mode = modeOf(body);
  if (mode === 'update' && typeof body.replacement !== 'string') throw new UserError('Replacement required.');
  const folders = body.root === undefined || body.root === null ? readFolders(ctx) : [locations.checkRoot(ctx, body.root)];
  const re = topicPattern(topic);
  const memories = mem.activeMemories(ctx)
    .filter((m) => mentions(re, mem.textOf(m)))
    .map((m) => {
      const item = { id: m.id ?? null, text: mem.textOf(m) };
      if (mode === 'update') item.newText = mem.textOf(m).replace(re, () => body.replacement);
      return item;
    });
  const { files, capped } = body.includeFiles === false ? { files: [], capped: false } : await notesMentioning(ctx, re, folders);
  return { topic, mode, memories, files, capped };
}

function newTextOf(entry) {
  if (typeof entry.newText === 'string') return entry.newText;
  return typeof entry.newFact === 'string' ? entry.newFact : null;
}

// What a note held when the plan was made: a note changed since then (the user
// edits it) is left as it is.
function stampOf(bytes) {
  return `sha256:${crypto.createHash('sha256').update(bytes).digest('hex')}`;
}

// The note's own words of a memory, also once the user reworded it.
function noteWordsOf(m) {
  return typeof m.originalText === 'string' ? m.originalText : mem.textOf(m);
}

function countIn(buf, needle) {
  let n = 0;
  for (let at = buf.indexOf(needle); at >= 0; at = buf.indexOf(needle, at + needle.length)) n += 1;
  return n;
}

// Rewrites one note: each changed memory whose words stand exactly once in it
// gets the new words (or, when forgotten, loses them); every other byte stays.
// Answers null when the note was rewritten, else why it was left.
function rewriteNote(ctx, entry, changes) {
  const file = typeof entry === 'string' ? entry : entry && typeof entry.path === 'string' ? entry.path : null;
  if (file === null) return null;
  const left = (reason) => ({ path: file, reason });
  if (!path.isAbsolute(file) || !MD_RE.test(file)) return left('It is not a Markdown note.');
  try {
    locations.checkRoot(ctx, file);
  } catch {
    return left('It is outside the folders Norva reads.');
  }
  if (typeof entry !== 'object' || typeof entry.stamp !== 'string') return left('It was not in the plan, so it was not checked.');
  let st;
  let bytes;
  try {
    st = fs.lstatSync(file);
    if (!st.isFile()) return left('It is not a regular file.');
    if (st.size > MAX_READ_BYTES) return left('It is larger than 1.5 MiB.');
    bytes = fs.readFileSync(file, { flag: fs.constants.O_RDONLY | fs.constants.O_NOFOLLOW });
  } catch (err) {
    return left(err.code === 'ENOENT' ? 'It is no longer there.' : `It could not be read: ${systemWords(err)}.`);
  }
  if (stampOf(bytes) !== entry.stamp) return left('It changed since the plan was made, so it was left as it is.');
  let out = bytes;
  let done = 0;
  let twice = 0;
  for (const { from, to } of changes) {
    const needle = Buffer.from(from, 'utf8');
    if (needle.length === 0) continue;
    const n = countIn(out, needle);
    if (n === 0) continue;
    if (n > 1) {
      twice += 1;
      continue;
    }
    const at = out.indexOf(needle);
    let end = at + needle.length;
    // A forgotten sentence takes one following blank with it.
    if (to === '' && out[end] === 0x20) end += 1;
    out = Buffer.concat([out.subarray(0, at), Buffer.from(to, 'utf8'), out.subarray(end)]);
    done += 1;
  }
  if (done === 0) {
    return left(twice > 0 ? 'The sentence stands more than once in it, so it was left as it is.' : 'The sentence was not found in it as written.');
  }
  // A copy of the note as it was, first: the user can always go back.
  const snapshots = path.join(ctx.dataDir, 'snapshots');
  ensureDir(snapshots);
  const copy = path.join(snapshots, `${Date.now()}-${crypto.randomBytes(4).toString('hex')}-${path.basename(file)}`);
  if (!createFile(copy, bytes, { mode: FILE_MODE })) return left('The copy of the note could not be kept, so it was left as it is.');
  replaceFile(file, out, { mode: st.mode & 0o7777 });
  return null;
}

// Changes the memories and, for the notes named in `files`, rewrites the
// sentences of those memories in them. What the user said stays said: a
// reworded or forgotten memory reads the same after its note is read again or
// rebuilt, and a forgotten topic is not learned again.
function forgetApply(ctx, body) {
  if (typeof body.topic !== 'string') throw new UserError('Topic required.');
  const mode = modeOf(body);
  if (!Array.isArray(body.memories) || !Array.isArray(body.files)) throw new UserError('Memories and files must be lists.');
  const out = { applied: true, deleted: 0, updated: 0, missing: [], filesChanged: 0, filesLeft: [] };
  const changes = [];
  // Read, changed and written as one step under the store's lock: a build or
  // an AI app's process writing memories meanwhile loses nothing, nor does this.
  const ids = body.memories.filter((e) => e && typeof e === 'object' && Number.isInteger(e.id)).map((e) => e.id);
  // The corrections are written aside first and put in place once the
  // memories are: a disk that fills up half-way changes neither.
  let prepared = null;
  const change = (byId) => {
    const replaced = new Map();
    const now = Date.now();
    const said = { reworded: [], forgotten: [], topics: [] };
    const forgottenTexts = [];
    let ownRow = false;
    for (const entry of body.memories) {
      if (!entry || typeof entry !== 'object' || !Number.isInteger(entry.id)) continue;
      const was = byId.get(entry.id);
      if (!was) {
        out.missing.push(entry.id);
        continue;
      }
      // Memories read are shared with every reader: changed in a copy.
      const m = replaced.get(entry.id) ?? { ...was };
      const newText = newTextOf(entry);
      const words = noteWordsOf(m);
      const fromNote = typeof m.sourcePath === 'string' && m.sourcePath !== '';
      if (mode === 'forget' || entry.action === 'delete' || entry.action === 'forget') {
        changes.push({ from: mem.textOf(m), to: '' });
        if (words !== mem.textOf(m)) changes.push({ from: words, to: '' });
        Object.assign(m, { status: 'forgotten', updatedAt: now });
        if (fromNote) said.forgotten.push({ sourcePath: m.sourcePath, text: words });
        forgottenTexts.push(mem.textOf(m));
        if (entry.action === 'delete') ownRow = true;
        replaced.set(entry.id, m);
        out.deleted += 1;
      } else if (newText !== null && newText.trim() !== '') {
        changes.push({ from: mem.textOf(m), to: newText });
        if (words !== mem.textOf(m)) changes.push({ from: words, to: newText });
        m.text = newText;
        if (Object.hasOwn(m, 'fact')) m.fact = newText;
        if (fromNote) {
          if (words !== newText) m.originalText = words;
          else delete m.originalText;
          said.reworded.push({ sourcePath: m.sourcePath, text: words, newText });
        }
        m.updatedAt = now;
        replaced.set(entry.id, m);
        out.updated += 1;
      }
    }
    // The topic itself is kept forgotten when it names what went: every memory
    // forgotten mentions it. A row's own forget (its action "delete") names
    // no topic, whatever words its label holds.
    const topic = body.topic.trim();
    if (mode === 'forget' && !ownRow && topic !== '' && forgottenTexts.length > 0) {
      const re = topicPattern(topic);
      if (forgottenTexts.every((t) => mentions(re, t))) said.topics.push(topic);
    }
    if (replaced.size > 0) prepared = corrections.prepareRecord(ctx, said);
    return replaced;
  };
  try {
    mem.updateMemories(ctx, ids, change);
  } catch (err) {
    if (prepared !== null) prepared.abandon();
    throw err;
  }
  if (prepared !== null) prepared.commit();
  const seen = new Set();
  for (const f of body.files) {
    const file = typeof f === 'string' ? f : f && typeof f === 'object' && typeof f.path === 'string' ? f.path : null;
    if (file === null || seen.has(file)) continue;
    seen.add(file);
    let why;
    try {
      why = changes.length === 0 ? { path: file, reason: 'No memory of it was changed.' } : rewriteNote(ctx, f, changes);
    } catch (err) {
      why = { path: file, reason: `It could not be rewritten: ${systemWords(err)}.` };
    }
    if (why === null) out.filesChanged += 1;
    else out.filesLeft.push(why);
  }
  return out;
}

// --- converted_legacy_scan and converted_legacy_move ----------------------

// Notes that older versions wrote beside the PDF they were made from: a.md
// next to a.pdf (names compared in lower case, as the file browser does).
async function legacyPairs(ctx) {
  const pairs = [];
  const capped = await walkFolders(ctx, readFolders(ctx), (dir, names) => {
    const pdfs = new Map();
    for (const n of names) if (PDF_RE.test(n)) pdfs.set(n.slice(0, -4).toLowerCase(), n);
    for (const n of names) {
      const m = MD_RE.exec(n);
      if (!m) continue;
      const pdf = pdfs.get(n.slice(0, m.index).toLowerCase());
      if (pdf !== undefined && m.index > 0) pairs.push({ note: path.join(dir, n), pdf: path.join(dir, pdf) });
    }
  });
  return { pairs: pairs.sort((a, b) => (a.note < b.note ? -1 : a.note > b.note ? 1 : 0)), capped };
}

// Where the file browser looks for a PDF's converted note: under "Home" and
// the path below the home folder, else under "Other" and the whole path.
function mirrorOf(ctx, storeDir, pdf) {
  const home = path.resolve(ctx.home);
  const rel = locations.within(pdf, home) && pdf !== home
    ? path.join('Home', path.relative(home, pdf))
    : path.join('Other', path.relative(path.parse(pdf).root, pdf));
  return path.join(storeDir, rel.slice(0, -path.extname(rel).length) + '.md');
}

async function legacyScan(ctx) {
  const { pairs, capped } = await legacyPairs(ctx);
  return { count: pairs.length, notes: pairs.map((p) => p.note), capped };
}

async function legacyMove(ctx) {
  const storeDir = locations.readStore(ctx).dir;
  const { pairs } = await legacyPairs(ctx);
  const out = { moved: 0, skipped: 0, failed: 0, notes: [] };
  for (const { note, pdf } of pairs) {
    const target = mirrorOf(ctx, storeDir, pdf);
    let moved;
    try {
      moved = await locations.moveFile(note, target);
    } catch {
      out.failed += 1;
      continue;
    }
    if (moved) {
      out.moved += 1;
      out.notes.push({ from: note, to: target });
    } else {
      out.skipped += 1;
    }
  }
  return out;
}

// Every active memory counted by kind, here where they all are: a count over
// one page of the list would stop at the page's end.
function memoryStats(ctx) {
  const active = mem.activeMemories(ctx);
  const byKind = new Map();
  for (const m of active) {
    const kind = typeof m.kind === 'string' ? m.kind : 'fact';
    byKind.set(kind, (byKind.get(kind) || 0) + 1);
  }
  return { active: active.length, byKind: Object.fromEntries(byKind) };
}

function handlers(ctx) {
  return {
    memory_stats: () => memoryStats(ctx),
    memory_graph: () => memoryGraph(ctx),
    memory_aid_stats: (body) => memoryAidStats(ctx, body),
    memories_merge: (body) => merge(ctx, body),
    memories_find_duplicates: (body) => findDuplicates(ctx, body),
    forget_plan: (body) => forgetPlan(ctx, body),
    forget_apply: (body) => forgetApply(ctx, body),
    converted_legacy_scan: () => legacyScan(ctx),
    converted_legacy_move: () => legacyMove(ctx),
  };
}

module.exports = { handlers, mirrorOf, forgetApply };
