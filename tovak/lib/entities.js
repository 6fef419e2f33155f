'use strict';
// The brain's entities, built without a language model: every wiki link of a
// note ([[Target]], [[Target|Label]], [[Target#Part]]) names a thing, a note
// named after the thing may say what kind of thing it is in its front matter
// (`type: person`), and memories name the things they are about in their
// `entities`. The store is entities.json in the data folder; the brain pages,
// Markdown written from it after every build and edit, are in brain/ beside it.
//
// Extraction reads the notes and records what they say; building promotes what
// was extracted into the list the user sees. Both start from what the notes say
// now but keep what the user did: confirmations, names, types, merges, detached
// memories, things added by hand, rejected guesses and relationships.
//
// Every change is one synchronous read-change-write of the store, so requests
// never interleave inside one; an extraction reads the notes first and applies
// what it found in one such step at the end. Extractions and builds run one at a
// time.

const fs = require('node:fs');
const fsp = require('node:fs/promises');
const path = require('node:path');
const crypto = require('node:crypto');
const { readJson, writeJsonAtomic, replaceFile, createFile, ensureDir, FILE_MODE } = require('./store');
const { UserError } = require('./errors');
const { checkRoot, resolveReal, within } = require('./locations');
const { notePaths, mdExt, frontMatter, firstHeading, MAX_NOTES, MAX_READ_BYTES } = require('./notes');
const { memoriesList, readMemoryStore, writeMemoryStore } = require('./memories');
const { inferType } = require('./entity-types');

const FILE = 'entities.json';
const PAGES_DIR = 'brain';
const INDEX_PAGE = 'INDEX.md';
const IDENTITY_PAGE = 'IDENTITY.md';

// Each type with the label that heads its list and the name of one of its kind.
const TYPES = [
  ['person', 'People', 'Person'], ['company', 'Companies', 'Company'], ['product', 'Products', 'Product'],
  ['feature', 'Features', 'Feature'], ['project', 'Projects', 'Project'], ['service', 'Services', 'Service'],
  ['place', 'Places', 'Place'], ['topic', 'Topics', 'Topic'], ['event', 'Events', 'Event'],
  ['tool', 'Tools', 'Tool'], ['model', 'Models', 'Model'], ['publication', 'Publications', 'Publication'],
  ['other', 'Other', 'Other'],
];
const TYPE_LABELS = new Map(TYPES.map(([type, label]) => [type, label]));
const TYPE_NAMES = new Map(TYPES.map(([type, , name]) => [type, name]));
const DEFAULT_TYPE = 'topic';
const RELATIONS = new Map([
  ['part_of', 'is part of'], ['member_of', 'is a member of'], ['works_at', 'works at'],
  ['works_on', 'works on'], ['founder_of', 'is a founder of'], ['client_of', 'is a client of'],
  ['created_by', 'was created by'], ['uses', 'uses'], ['built_with', 'is built with'],
  ['integrates_with', 'integrates with'], ['competitor_of', 'is a competitor of'],
  ['employs', 'employs'], ['located_in', 'is located in'], ['invested_in', 'invested in'],
  ['related_to', 'is related to'],
]);
const HIERARCHY = new Set(['part_of', 'member_of']);
const STATES = new Set(['confirmed', 'denied']);

const TYPE_RE = /^[a-z0-9_-]{1,40}$/;
const CONTROL_RE = /[\u0000-\u001f\u007f-\u009f]/u;
const WORD_RE = /[\p{L}\p{N}]+/gu;
const WIKI_LINK_RE = /\[\[([^[\]\n]+)\]\]/g;
const FENCE_RE = /^ {0,3}(`{3,}|~{3,})/;
const MAX_NAME = 200;
const MAX_RELATION = 40;
const MAX_PAGE_BYTES = 16 * 1024 * 1024;
const LIST_LIMIT = 50;
const MAX_LIST_LIMIT = 2000;
const RESOLVE_LIMIT = 10;
const MAX_RESOLVE_LIMIT = 50;
const MEMORY_READ_LIMIT = 2000;
const NEIGHBORS = 12;
const READ_BATCH = 16;
const LINES_PER_NOTE = 5;
const MAX_CONTEXTS = 40;

const NOT_FOUND = 'Entity not found.';
const REL_NOT_FOUND = 'Relationship not found.';
const NAME_EMPTY = 'The name is empty.';
const NAME_INVALID = 'That name is not valid.';
const TYPE_INVALID = 'That type is not valid.';
const PAGE_NOT_FOUND = 'Page not found.';
const RELATION_INVALID = 'That relation is not valid.';
const STATE_INVALID = 'A relationship is either confirmed or denied.';
const SELF_MERGE = 'An entity cannot be merged into itself.';
const SELF_RELATION = 'An entity cannot be related to itself.';
const MEMORY_NOT_LINKED = 'That memory is not linked to this entity.';
const MEMORY_NOT_FOUND = 'Memory not found.';

function isObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

// --- names ------------------------------------------------------------------------------------

// "Jane Doe" gives "jane-doe"; the interface finds a page by this slug of a
// wiki link's target.
function slug(name) {
  return name.toLowerCase().replace(/[^a-z0-9]+/g, '-').replace(/^-+|-+$/g, '');
}

// Names written two ways ("Jane Doe", "jane-doe") share this form.
function squashed(name) {
  return name.toLowerCase().replace(/[^\p{L}\p{N}]+/gu, '');
}

function words(text) {
  return text.toLowerCase().match(WORD_RE) || [];
}

// Whole-word, case-insensitive: how often the words of `name` follow each
// other in `wordText` (the text's words joined by single blanks and framed by
// blanks).
function wordHits(wordText, name) {
  const needle = words(name).join(' ');
  if (needle === '') return 0;
  let hits = 0;
  for (let at = wordText.indexOf(` ${needle} `); at >= 0; at = wordText.indexOf(` ${needle} `, at + needle.length + 1)) hits += 1;
  return hits;
}

function wordTextOf(text) {
  return ` ${words(text).join(' ')} `;
}

function checkName(value) {
  if (typeof value !== 'string') throw new UserError(NAME_EMPTY);
  const name = value.trim();
  if (name === '') throw new UserError(NAME_EMPTY);
  if (name.length > MAX_NAME || CONTROL_RE.test(name)) throw new UserError(NAME_INVALID);
  return name;
}

function checkType(value) {
  if (typeof value !== 'string' || !TYPE_RE.test(value)) throw new UserError(TYPE_INVALID);
  return value;
}

function capitalised(type) {
  return type.charAt(0).toUpperCase() + type.slice(1);
}

// "People" heads a list; "Person" names one.
function typeLabel(type) {
  return TYPE_LABELS.get(type) || capitalised(type);
}

function typeName(type) {
  return TYPE_NAMES.get(type) || capitalised(type);
}

// --- the store --------------------------------------------------------------------------------

const MISSING = Symbol('missing');

function storeFile(ctx) {
  return path.join(ctx.dataDir, FILE);
}

function pagesDir(ctx) {
  return path.join(ctx.dataDir, PAGES_DIR);
}

function emptyStore() {
  return {
    nextId: 1, nextRelId: 1, extractedAt: null, extractRoot: null, builtAt: null, sourceNoteCount: 0,
    pagesAt: null, pages: {}, rejected: [], entities: [], relationships: [],
  };
}

function count(v) {
  return Number.isInteger(v) && v >= 0 ? v : 0;
}

const FLAGS = ['promoted', 'userConfirmed', 'autoResolved', 'typeFromNote', 'typeByUser', 'renamedByUser', 'merged'];

function isMemoryId(id) {
  return Number.isInteger(id) || typeof id === 'string';
}

function isNoteRef(n) {
  return isObject(n) && typeof n.sourcePath === 'string';
}

// Only the elements that `ok` accepts; the list itself when all are (the usual case, and a large
// store is read on every request).
function listOf(v, ok) {
  if (!Array.isArray(v)) return [];
  return v.every(ok) ? v : v.filter(ok);
}

// The fields every entity carries, whatever an older or hand-edited store
// left out; keys this module does not know are kept. `raw` is a parsed
// record of the store's own, set right in place.
function entityOf(raw) {
  const e = raw;
  if (typeof e.type !== 'string' || !TYPE_RE.test(e.type)) e.type = DEFAULT_TYPE;
  e.aliases = listOf(e.aliases, (a) => typeof a === 'string');
  if (e.origin !== 'user') e.origin = 'extract';
  for (const flag of FLAGS) if (e[flag] !== true) e[flag] = false;
  e.mentionCount = count(e.mentionCount);
  e.notes = listOf(e.notes, isNoteRef);
  e.memoryIds = listOf(e.memoryIds, isMemoryId);
  e.detachedMemoryIds = listOf(e.detachedMemoryIds, isMemoryId);
  if (typeof e.firstSeenPath !== 'string') e.firstSeenPath = null;
  if (typeof e.firstSeenTitle !== 'string') e.firstSeenTitle = null;
  return e;
}

// A store that is not one is reported and left alone: answering an empty one
// would let the next edit replace the user's entities.
function readStore(ctx) {
  const raw = readJson(storeFile(ctx), MISSING);
  if (raw === MISSING) return emptyStore();
  const broken = (why) => new UserError(`${FILE} could not be read: ${why}.`);
  if (!isObject(raw) || !Array.isArray(raw.entities)) throw broken('it holds no entities list');
  if (raw.relationships !== undefined && !Array.isArray(raw.relationships)) throw broken('its relationships are not a list');
  for (const e of raw.entities) {
    if (!isObject(e) || !Number.isInteger(e.id) || typeof e.displayName !== 'string' || typeof e.canonicalKey !== 'string') {
      throw broken('an entity has no id, key or name');
    }
  }
  for (const r of raw.relationships || []) {
    if (!isObject(r) || !Number.isInteger(r.id) || !Number.isInteger(r.fromId) || !Number.isInteger(r.toId) || typeof r.relation !== 'string') {
      throw broken('a relationship has no id, ends or relation');
    }
  }
  const store = { ...emptyStore(), ...raw };
  store.entities = raw.entities.map(entityOf);
  // A relationship whose end is gone (a hand-edited store) joins nothing and is left out.
  const ids = new Set(store.entities.map((e) => e.id));
  store.relationships = (raw.relationships || []).filter((r) => ids.has(r.fromId) && ids.has(r.toId))
    .map((r) => ({ ...r, userState: STATES.has(r.userState) ? r.userState : null }));
  store.rejected = listOf(raw.rejected, (n) => typeof n === 'string');
  store.pages = isObject(raw.pages) ? raw.pages : {};
  const maxId = store.entities.reduce((m, e) => Math.max(m, e.id), 0);
  const maxRel = store.relationships.reduce((m, r) => Math.max(m, r.id), 0);
  store.nextId = Math.max(count(raw.nextId), maxId + 1);
  store.nextRelId = Math.max(count(raw.nextRelId), maxRel + 1);
  return store;
}

function saveStore(ctx, store) {
  writeJsonAtomic(storeFile(ctx), store);
}

// The next free key for `name`: its slug, then "-2", "-3"... `self` may keep
// its own.
function keysOf(store, self = null) {
  return new Set(store.entities.filter((e) => e !== self).map((e) => e.canonicalKey));
}

// `taken` may be passed in by a caller that makes many entities at once.
function freeKey(store, name, self = null, taken = keysOf(store, self)) {
  const base = slug(name) || 'entity';
  if (!taken.has(base)) return base;
  for (let n = 2; ; n += 1) if (!taken.has(`${base}-${n}`)) return `${base}-${n}`;
}

function newEntity(store, name, fields, taken = keysOf(store)) {
  const now = Date.now();
  const e = entityOf({ id: store.nextId, canonicalKey: freeKey(store, name, null, taken), displayName: name, createdAt: now, updatedAt: now, ...fields });
  taken.add(e.canonicalKey);
  store.nextId += 1;
  store.entities.push(e);
  return e;
}

function namesOf(e) {
  return [e.displayName, ...e.aliases];
}

// Whether the user did something to this entity that a new extraction must not undo.
function userTouched(store, e) {
  return e.origin === 'user' || e.userConfirmed || e.renamedByUser || e.typeByUser || e.merged
    || e.detachedMemoryIds.length > 0 || store.relationships.some((r) => r.fromId === e.id || r.toId === e.id);
}

function checkRef(key, id) {
  if (id !== undefined && id !== null && !Number.isInteger(id)) throw new UserError('An entity id is a whole number.');
  if (key !== undefined && key !== null && typeof key !== 'string') throw new UserError('An entity key is a text.');
}

// By id when the id names one, else by canonical key; null when neither does.
function findEntity(store, key, id) {
  checkRef(key, id);
  if (Number.isInteger(id)) {
    const byId = store.entities.find((e) => e.id === id);
    if (byId) return byId;
  }
  if (typeof key === 'string') return store.entities.find((e) => e.canonicalKey === key) || null;
  return null;
}

function mustFind(store, key, id) {
  const e = findEntity(store, key, id);
  if (!e) throw new UserError(NOT_FOUND);
  return e;
}

function visible(store) {
  return store.entities.filter((e) => e.promoted);
}

// --- reading notes and memories ---------------------------------------------------------------

function noteTypeOf(text) {
  const first = /^---[ \t]*\r?\n/.exec(text);
  if (!first) return null;
  const rest = text.slice(first[0].length);
  const close = /^---[ \t]*$/m.exec(rest);
  if (!close) return null;
  for (const line of rest.slice(0, close.index).split(/\r?\n/)) {
    const m = /^type[ \t]*:[ \t]*(.*)$/i.exec(line);
    if (m) {
      const value = m[1].trim().replace(/^['"]+|['"]+$/g, '').trim().toLowerCase();
      return TYPE_LABELS.has(value) ? value : null;
    }
  }
  return null;
}

// Fenced code is not prose: a link inside it names nothing. One pass over the
// lines keeps this linear whatever the note holds.
function withoutFences(text) {
  const out = [];
  let fence = null;
  for (const line of text.split('\n')) {
    const m = FENCE_RE.exec(line);
    if (fence === null) {
      if (m) fence = m[1];
      else out.push(line);
    } else if (m && m[1][0] === fence[0] && m[1].length >= fence.length) {
      fence = null;
    }
  }
  return out.join('\n').replace(/`[^`\n]*`/g, ' ');
}

// The targets of a text's wiki links, each with how often it is linked.
function wikiTargets(text) {
  const out = new Map();
  for (const m of withoutFences(text).matchAll(WIKI_LINK_RE)) {
    const target = m[1].split('|')[0].split('#')[0].trim();
    if (target === '' || target.length > MAX_NAME || CONTROL_RE.test(target)) continue;
    out.set(target, (out.get(target) || 0) + 1);
  }
  return out;
}

// The lines that link each target, with their links read as plain names: the
// sentences a name stands in say what kind of thing it is.
function linkLines(text) {
  const out = new Map();
  for (const line of withoutFences(text).split('\n')) {
    if (!line.includes('[[')) continue;
    const targets = [];
    const plain = line.replace(WIKI_LINK_RE, (_, inner) => {
      const [target, label] = inner.split('|');
      targets.push(target.split('#')[0].trim());
      return (label ?? target.split('#')[0]).trim();
    });
    for (const t of targets) {
      const lines = out.get(t) || [];
      if (lines.length < LINES_PER_NOTE) lines.push(plain);
      out.set(t, lines);
    }
  }
  return out;
}

async function readText(p) {
  try {
    const st = await fsp.stat(p);
    if (!st.isFile() || st.size > MAX_READ_BYTES) return '';
    return new TextDecoder('utf-8', { fatal: true }).decode(await fsp.readFile(p));
  } catch {
    return '';
  }
}

function baseOf(p) {
  const name = path.basename(p);
  const ext = mdExt(name);
  return ext ? name.slice(0, name.length - ext.length) : name;
}

function titleOf(p, text) {
  return frontMatter(text).title ?? firstHeading(text) ?? baseOf(p);
}

// The notes a root stands for (the memory locations for none), at most `max`,
// read as the notes index walks them. `plainNames` are names to find as plain
// words too (things added by hand need not be linked to be mentioned).
async function scanNotes(ctx, root, max, plainNames, onNote) {
  const paths = (await notePaths(ctx, root ?? path.resolve(ctx.home))).slice(0, max);
  const notes = [];
  // A few reads in flight at a time: one by one, the walk waits on the disk for every note.
  for (let i = 0; i < paths.length; i += READ_BATCH) {
    const batch = paths.slice(i, i + READ_BATCH);
    const contents = await Promise.all(batch.map(readText));
    batch.forEach((p, k) => {
      const text = contents[k];
      const wordText = plainNames.length > 0 ? wordTextOf(withoutFences(text)) : '';
      const plain = new Map();
      for (const name of plainNames) {
        const hits = wordHits(wordText, name);
        if (hits > 0) plain.set(name, hits);
      }
      notes.push({ path: p, base: baseOf(p).toLowerCase(), title: titleOf(p, text), type: noteTypeOf(text), links: wikiTargets(text), lines: linkLines(text), plain });
    });
    onNote(notes.length, paths.length);
  }
  return notes;
}

// The active memories, newest first, as the memory list gives them.
function activeMemories(ctx) {
  return memoriesList(ctx, { status: 'active', limit: MEMORY_READ_LIMIT }).memories
    .filter((m) => isMemoryId(m.id));
}

function memoryText(m) {
  if (typeof m.text === 'string') return m.text;
  return typeof m.fact === 'string' ? m.fact : '';
}

// The memories about an entity: those whose `entities` hold one of its names
// (any case) and, for a thing added by hand, those whose text names it.
function memoriesAbout(e, memories) {
  const names = new Set(namesOf(e).map((n) => n.trim().toLowerCase()));
  const ids = [];
  for (const m of memories) {
    if (e.detachedMemoryIds.includes(m.id)) continue;
    const listed = Array.isArray(m.entities) && m.entities.some((n) => typeof n === 'string' && names.has(n.trim().toLowerCase()));
    const told = e.origin === 'user' && namesOf(e).some((n) => wordHits(wordTextOf(memoryText(m)), n) > 0);
    if (listed || told) ids.push(m.id);
  }
  return ids;
}

function addNote(e, note, hits) {
  const had = e.notes.find((n) => n.sourcePath === note.path);
  if (had) had.mentionCount += hits;
  else e.notes.push({ sourcePath: note.path, title: note.title, mentionCount: hits });
  e.mentionCount += hits;
  if (e.firstSeenPath === null) {
    e.firstSeenPath = note.path;
    e.firstSeenTitle = note.title;
  }
}

// What the notes say now, laid over the store: the counts, notes, memories and
// note types of every entity are found again; new names become entities
// (shown at once when the store was built before); extracted entities that no
// note names any more, and that the user never touched, are dropped.
function applyScan(store, notes, memories, named = memories) {
  const byName = new Map();
  for (const e of store.entities) for (const n of namesOf(e)) if (!byName.has(n)) byName.set(n, e);
  const rejected = new Set(store.rejected);
  const typeByBase = new Map();
  for (const n of notes) if (n.type !== null && !typeByBase.has(n.base)) typeByBase.set(n.base, n.type);

  for (const e of store.entities) {
    Object.assign(e, { mentionCount: 0, notes: [], memoryIds: [], typeFromNote: false, autoResolved: false, firstSeenPath: null, firstSeenTitle: null });
  }
  const seen = new Set();
  const taken = keysOf(store);
  for (const note of notes) {
    const linked = new Set();
    for (const [target, hits] of note.links) {
      let e = byName.get(target);
      if (!e) {
        if (rejected.has(target)) continue;
        e = newEntity(store, target, { promoted: store.builtAt !== null }, taken);
        byName.set(target, e);
      }
      seen.add(e);
      linked.add(e);
      addNote(e, note, hits);
    }
    // A link is already a mention; plain words count where the note has none.
    for (const [name, hits] of note.plain) {
      const e = byName.get(name);
      if (e && e.origin === 'user' && !linked.has(e)) {
        linked.add(e);
        seen.add(e);
        addNote(e, note, hits);
      }
    }
  }
  // The names memories are about are things too, whether or not a note links them.
  const lineOf = new Map();
  for (const note of notes) {
    for (const [target, lines] of note.lines || []) {
      const e = byName.get(target);
      if (!e) continue;
      const had = lineOf.get(e) || [];
      if (had.length < MAX_CONTEXTS) lineOf.set(e, [...had, ...lines]);
    }
  }
  for (const m of named) {
    if (!Array.isArray(m.entities)) continue;
    for (const raw of m.entities) {
      if (typeof raw !== 'string') continue;
      const name = raw.trim();
      if (name === '' || name.length > MAX_NAME || CONTROL_RE.test(name) || rejected.has(name)) continue;
      let e = byName.get(name) ?? [...byName.entries()].find(([n]) => n.toLowerCase() === name.toLowerCase())?.[1];
      if (!e) {
        e = newEntity(store, name, { promoted: store.builtAt !== null }, taken);
        byName.set(name, e);
      }
      if (!seen.has(e) && typeof m.sourcePath === 'string' && path.isAbsolute(m.sourcePath)) {
        addNote(e, { path: m.sourcePath, title: typeof m.sourceTitle === 'string' ? m.sourceTitle : baseOf(m.sourcePath) }, 1);
      }
      seen.add(e);
    }
  }
  store.entities = store.entities.filter((e) => seen.has(e) || userTouched(store, e));
  const byId = new Map(memories.map((m) => [m.id, m]));
  for (const e of store.entities) {
    e.memoryIds = memoriesAbout(e, memories);
    // The note named after the thing says what it is; a type the user chose stays.
    const noteType = typeByBase.get(e.displayName.toLowerCase()) ?? null;
    if (noteType !== null) {
      e.typeFromNote = true;
      e.autoResolved = true;
      if (!e.typeByUser) e.type = noteType;
    } else if (!e.typeByUser && e.origin !== 'user') {
      // Else what the notes say around the name.
      const sentences = [...(lineOf.get(e) || []), ...e.memoryIds.slice(0, MAX_CONTEXTS).map((id) => memoryText(byId.get(id)))];
      e.type = inferType(e.displayName, sentences) ?? DEFAULT_TYPE;
    }
  }
  const ids = new Set(store.entities.map((e) => e.id));
  store.relationships = store.relationships.filter((r) => ids.has(r.fromId) && ids.has(r.toId));
  store.sourceNoteCount = notes.length;
}

// --- views ------------------------------------------------------------------------------------

function confidenceOf(e) {
  if (e.userConfirmed) return 1;
  if (e.autoResolved) return 0.9;
  return Math.round(Math.min(0.8, 0.3 + 0.1 * e.notes.length + 0.05 * e.memoryIds.length) * 100) / 100;
}

function plural(n, one, many) {
  return `${n} ${n === 1 ? one : many}`;
}

function confidencePhrase(e) {
  if (e.userConfirmed) return 'certain: you confirmed it';
  if (e.autoResolved) return 'confident: a note of yours says what it is';
  const seenIn = `it comes up in ${plural(e.notes.length, 'note', 'notes')}`;
  return confidenceOf(e) >= 0.6 ? `fairly sure: ${seenIn}` : `not sure yet: ${seenIn}`;
}

function row(e) {
  return {
    id: e.id, canonicalKey: e.canonicalKey, displayName: e.displayName, type: e.type,
    memoryCount: e.memoryIds.length, noteCount: e.notes.length, mentionCount: e.mentionCount,
    confidence: confidenceOf(e), userConfirmed: e.userConfirmed, autoResolved: e.autoResolved,
  };
}

function reviewed(e) {
  return e.userConfirmed || e.autoResolved;
}

function byWeight(a, b) {
  return b.memoryIds.length - a.memoryIds.length || b.mentionCount - a.mentionCount
    || (a.displayName < b.displayName ? -1 : a.displayName > b.displayName ? 1 : a.id - b.id);
}

function typesOf(entities) {
  const counts = new Map();
  for (const e of entities) counts.set(e.type, (counts.get(e.type) || 0) + 1);
  const custom = [...counts.keys()].filter((t) => !TYPE_LABELS.has(t)).sort();
  return [...TYPES.map(([t]) => t), ...custom].map((type) => ({ type, label: typeLabel(type), count: counts.get(type) || 0 }));
}

function intArg(value, fallback, what) {
  if (value === undefined || value === null) return fallback;
  if (!Number.isInteger(value)) throw new UserError(`${what} must be a whole number.`);
  return value;
}

function textArg(value) {
  return typeof value === 'string' ? value : '';
}

function list(ctx, body) {
  const store = readStore(ctx);
  const q = textArg(body.q).trim().toLowerCase();
  const type = textArg(body.type);
  const status = textArg(body.status);
  const limit = Math.min(Math.max(intArg(body.limit, LIST_LIMIT, 'Limit'), 0), MAX_LIST_LIMIT);
  const offset = Math.max(intArg(body.offset, 0, 'Offset'), 0);
  const shown = visible(store);
  const rows = shown
    .filter((e) => q === '' || namesOf(e).some((n) => n.toLowerCase().includes(q)))
    .filter((e) => type === '' || e.type === type)
    .filter((e) => status !== 'review' || !reviewed(e))
    .filter((e) => body.onlyLinked !== true || e.memoryIds.length > 0)
    .sort(byWeight);
  return {
    entities: rows.slice(offset, offset + limit).map(row),
    total: rows.length,
    ready: store.builtAt !== null,
    types: typesOf(shown).filter((t) => t.count > 0),
    reviewCount: shown.filter((e) => !reviewed(e)).length,
    sourceNoteCount: store.sourceNoteCount,
  };
}

// Entities named in a text as whole words (any case), by name or by alias. One
// named by its own name outweighs one named by an alias; the best is named only
// when it clearly leads.
function resolve(ctx, body) {
  if (typeof body.text !== 'string') throw new UserError('Text required.');
  const limit = Math.min(Math.max(intArg(body.limit, RESOLVE_LIMIT, 'Limit'), 0), MAX_RESOLVE_LIMIT);
  const wordText = wordTextOf(body.text);
  const candidates = [];
  for (const e of visible(readStore(ctx))) {
    const byName = wordHits(wordText, e.displayName) > 0;
    const byAlias = !byName && e.aliases.some((a) => wordHits(wordText, a) > 0);
    if (!byName && !byAlias) continue;
    const weight = Math.min(1, (e.mentionCount + e.memoryIds.length) / 20);
    const score = Math.round(((byName ? 0.7 : 0.5) + 0.2 * weight + (reviewed(e) ? 0.1 : 0)) * 1000) / 1000;
    candidates.push({ e, score });
  }
  candidates.sort((a, b) => b.score - a.score || byWeight(a.e, b.e));
  const out = candidates.slice(0, limit).map(({ e, score }) => ({ id: e.id, canonicalKey: e.canonicalKey, displayName: e.displayName, type: e.type, score }));
  const clear = out.length === 1 || (out.length > 1 && out[0].score - out[1].score >= 0.15);
  const best = out.length > 0 && clear ? out[0] : null;
  return { candidates: out, best, ambiguous: out.length > 1 && best === null };
}

function memoryView(m) {
  return {
    id: m.id, fact: memoryText(m), kind: typeof m.kind === 'string' ? m.kind : 'fact',
    sourcePath: typeof m.sourcePath === 'string' ? m.sourcePath : null,
    sourceTitle: typeof m.sourceTitle === 'string' ? m.sourceTitle : null,
  };
}

function memoriesById(ctx) {
  return new Map(activeMemories(ctx).map((m) => [m.id, m]));
}

// Others that show up in the same notes, most shared first, and the ends of
// its relationships.
function neighborsOf(store, e) {
  const mine = new Set(e.notes.map((n) => n.sourcePath));
  const shared = new Map();
  for (const other of visible(store)) {
    if (other === e) continue;
    const n = other.notes.filter((x) => mine.has(x.sourcePath)).length;
    if (n > 0) shared.set(other, n);
  }
  for (const r of store.relationships) {
    if (r.userState === 'denied') continue;
    const otherId = r.fromId === e.id ? r.toId : r.toId === e.id ? r.fromId : null;
    const other = store.entities.find((x) => x.id === otherId);
    if (other && !shared.has(other)) shared.set(other, 0);
  }
  return [...shared].sort((a, b) => b[1] - a[1] || byWeight(a[0], b[0])).slice(0, NEIGHBORS)
    .map(([o]) => ({ id: o.id, displayName: o.displayName, canonicalKey: o.canonicalKey, type: o.type }));
}

function detail(ctx, body) {
  const store = readStore(ctx);
  const ready = store.builtAt !== null;
  const e = findEntity(store, body.key, body.id);
  if (!e) return { entity: null, ready };
  const byId = memoriesById(ctx);
  const memories = e.memoryIds.filter((id) => byId.has(id)).map((id) => memoryView(byId.get(id)));
  return {
    entity: {
      ...row(e),
      memoryCount: memories.length,
      memoryTotal: memories.length,
      inferred: e.origin !== 'user',
      confidencePhrase: confidencePhrase(e),
      firstSeenPath: e.firstSeenPath,
      firstSeenTitle: e.firstSeenTitle,
      aliases: e.aliases.map((alias) => ({ alias, normAlias: squashed(alias) })),
      neighbors: neighborsOf(store, e),
      memories,
      notes: e.notes.map((n) => ({ sourcePath: n.sourcePath, title: n.title, mentionCount: n.mentionCount })),
    },
    ready,
  };
}

function endOf(store, id) {
  const e = store.entities.find((x) => x.id === id);
  return { id, canonicalKey: e.canonicalKey, displayName: e.displayName, type: e.type };
}

function relationshipView(store, r) {
  return { id: r.id, from: endOf(store, r.fromId), to: endOf(store, r.toId), relation: r.relation, userState: r.userState, origin: r.origin || 'user' };
}

// Along `part_of` and `member_of`: what the entity belongs to, transitively
// ("up"), and what belongs to it ("down"). A relationship the user denied is
// no path.
function scopeOf(store, e) {
  const links = store.relationships.filter((r) => HIERARCHY.has(r.relation) && r.userState !== 'denied');
  const out = [];
  const walk = (direction, next) => {
    const seen = new Set([e.id]);
    let frontier = [e.id];
    for (let depth = 1; frontier.length > 0; depth += 1) {
      const found = [];
      for (const id of frontier) {
        for (const other of next(id)) {
          if (seen.has(other)) continue;
          seen.add(other);
          found.push(other);
          out.push({ ...endOf(store, other), direction, depth });
        }
      }
      frontier = found;
    }
  };
  walk('up', (id) => links.filter((r) => r.fromId === id).map((r) => r.toId));
  walk('down', (id) => links.filter((r) => r.toId === id).map((r) => r.fromId));
  return out;
}

function bundle(ctx, body) {
  const store = readStore(ctx);
  const ready = store.builtAt !== null;
  const e = findEntity(store, body.key, body.id);
  if (!e) return { bundle: null, ready };
  return {
    bundle: {
      entity: row(e),
      relationships: store.relationships.filter((r) => r.fromId === e.id || r.toId === e.id).map((r) => relationshipView(store, r)),
      scope: body.includeHierarchy === true ? scopeOf(store, e) : [],
      neighbors: neighborsOf(store, e),
    },
    ready,
  };
}

// What the memories say about an entity (and, with the hierarchy, about what
// it belongs to and what belongs to it): every query word must start a word
// of the memory.
function recall(ctx, body) {
  const store = readStore(ctx);
  const e = findEntity(store, body.key, body.id);
  if (!e) return { entity: null, scope: [], memories: [], notes: [] };
  const scope = body.includeHierarchy === true ? scopeOf(store, e) : [];
  const members = [e, ...scope.map((s) => store.entities.find((x) => x.id === s.id))];
  const query = words(textArg(body.query));
  const byId = memoriesById(ctx);
  const ids = [...new Set(members.flatMap((m) => m.memoryIds))].filter((id) => byId.has(id));
  const memories = ids.map((id) => byId.get(id)).filter((m) => {
    const mine = words([memoryText(m), typeof m.sourceTitle === 'string' ? m.sourceTitle : ''].join(' '));
    return query.every((q) => mine.some((w) => w.startsWith(q)));
  });
  const notes = new Map();
  for (const m of members) for (const n of m.notes) if (!notes.has(n.sourcePath)) notes.set(n.sourcePath, { sourcePath: n.sourcePath, title: n.title, mentionCount: n.mentionCount });
  return { entity: row(e), scope, memories: memories.map(memoryView), notes: [...notes.values()] };
}

function entityTypes(ctx) {
  return { types: typesOf(visible(readStore(ctx))) };
}

// Pairs whose names are the same once case and everything but letters and
// digits are set aside. The one with more behind it survives.
function suggestionsOf(entities) {
  const groups = new Map();
  for (const e of entities) {
    const k = squashed(e.displayName);
    if (k === '') continue;
    if (!groups.has(k)) groups.set(k, []);
    groups.get(k).push(e);
  }
  const out = [];
  for (const group of groups.values()) {
    if (group.length < 2) continue;
    const [survivor, ...losers] = [...group].sort((a, b) => Number(b.userConfirmed) - Number(a.userConfirmed) || byWeight(a, b));
    for (const loser of losers) {
      out.push({
        a: survivor.displayName, b: loser.displayName, reason: 'the same name written two ways',
        survivorKey: survivor.canonicalKey, loserKey: loser.canonicalKey, survivorId: survivor.id, loserId: loser.id,
      });
    }
  }
  return out;
}

function mergeSuggestions(ctx) {
  return { suggestions: suggestionsOf(visible(readStore(ctx))) };
}

// --- brain pages ------------------------------------------------------------------------------

// A name as a wiki link when it can be one, else as plain text.
function linkTo(name) {
  return /[[\]|#]/.test(name) ? name : `[[${name}]]`;
}

function codeSpan(text) {
  const fence = text.includes('`') ? '``' : '`';
  return `${fence}${text}${fence}`;
}

function oneLine(text) {
  return text.replace(/\s+/g, ' ').trim();
}

function hasPage(e) {
  return e.promoted && reviewed(e);
}

function indexPage(store) {
  const shown = visible(store);
  const lines = ['# Index', ''];
  if (shown.length === 0) lines.push('Nothing here yet. Build entities to fill this page.', '');
  for (const { type, label } of typesOf(shown)) {
    const of = shown.filter((e) => e.type === type).sort(byWeight);
    if (of.length === 0) continue;
    lines.push(`## ${label}`, '');
    for (const e of of) {
      const what = `${plural(e.memoryIds.length, 'memory', 'memories')}, ${plural(e.notes.length, 'note', 'notes')}`;
      lines.push(`- ${hasPage(e) ? linkTo(e.displayName) : `${e.displayName} (to review)`} · ${what}`);
    }
    lines.push('');
  }
  return lines.join('\n');
}

function entityPage(store, e, byId) {
  const lines = [`# ${e.displayName}`, '', `${typeName(e.type)} · ${e.userConfirmed ? 'confirmed' : 'auto-resolved'}`, ''];
  if (e.aliases.length > 0) lines.push(`Also written: ${e.aliases.join(', ')}`, '');
  const memories = e.memoryIds.filter((id) => byId.has(id)).map((id) => byId.get(id));
  lines.push('## What Norva knows', '');
  if (memories.length === 0) lines.push('Nothing yet.');
  for (const m of memories) {
    const from = typeof m.sourcePath === 'string' ? ` (from ${codeSpan(m.sourcePath)})` : '';
    lines.push(`- ${oneLine(memoryText(m))}${from}`);
  }
  lines.push('', '## Connections', '');
  const rels = store.relationships.filter((r) => (r.fromId === e.id || r.toId === e.id) && r.userState !== 'denied');
  if (rels.length === 0) lines.push('None yet.');
  for (const r of rels) {
    const from = store.entities.find((x) => x.id === r.fromId);
    const to = store.entities.find((x) => x.id === r.toId);
    const phrase = RELATIONS.get(r.relation) || r.relation;
    lines.push(`- ${from === e ? from.displayName : linkTo(from.displayName)} ${phrase} ${to === e ? to.displayName : linkTo(to.displayName)}`);
  }
  lines.push('', '## Notes', '');
  if (e.notes.length === 0) lines.push('None yet.');
  for (const n of e.notes) lines.push(`- ${oneLine(n.title)}: ${codeSpan(n.sourcePath)} (${plural(n.mentionCount, 'mention', 'mentions')})`);
  lines.push('');
  return lines.join('\n');
}

function writeTextAtomic(file, text) {
  replaceFile(file, text, { create: true });
}

function hashOf(text) {
  return crypto.createHash('sha256').update(text).digest('hex');
}

function isRegularFile(p) {
  try {
    return fs.lstatSync(p).isFile();
  } catch {
    return false;
  }
}

// Writes the pages the store calls for, skipping those already written with
// the same text, and removes the pages this module wrote that are no longer
// called for. Files it did not write are never touched; IDENTITY.md is only
// created, empty, when it is missing.
function writePages(ctx, store) {
  const dir = pagesDir(ctx);
  ensureDir(dir);
  createFile(path.join(dir, IDENTITY_PAGE), '', { mode: FILE_MODE });
  const byId = memoriesById(ctx);
  const wanted = new Map([[INDEX_PAGE, indexPage(store)]]);
  for (const e of store.entities) if (hasPage(e)) wanted.set(`${e.type}/${e.canonicalKey}.md`, entityPage(store, e, byId));
  const written = {};
  for (const [rel, text] of wanted) {
    const hash = hashOf(text);
    const file = path.join(dir, rel);
    if (store.pages[rel] !== hash || !isRegularFile(file)) writeTextAtomic(file, text);
    written[rel] = hash;
  }
  for (const rel of Object.keys(store.pages)) {
    if (wanted.has(rel)) continue;
    const file = path.join(dir, rel);
    if (isRegularFile(file)) fs.unlinkSync(file);
    if (path.dirname(rel) !== '.') {
      try {
        fs.rmdirSync(path.dirname(file));
      } catch {
        // Not empty, or already gone.
      }
    }
  }
  store.pages = written;
  store.pagesAt = Date.now();
  return Object.keys(written).length + 1;
}

// One step of every change: the store written with its pages.
function commit(ctx, store) {
  const pages = writePages(ctx, store);
  saveStore(ctx, store);
  return pages;
}

function pageFiles(dir) {
  const out = [];
  let top;
  try {
    top = fs.readdirSync(dir, { withFileTypes: true });
  } catch {
    return out;
  }
  for (const e of top) {
    if (e.isFile() && e.name.toLowerCase().endsWith('.md')) out.push({ relPath: e.name, type: null });
    else if (e.isDirectory() && !e.name.startsWith('.')) {
      let inner = [];
      try {
        inner = fs.readdirSync(path.join(dir, e.name), { withFileTypes: true });
      } catch {
        inner = [];
      }
      for (const f of inner) if (f.isFile() && f.name.toLowerCase().endsWith('.md')) out.push({ relPath: `${e.name}/${f.name}`, type: e.name });
    }
  }
  const rank = (p) => (p.relPath === INDEX_PAGE ? 0 : p.relPath === IDENTITY_PAGE ? 1 : 2);
  return out.sort((a, b) => rank(a) - rank(b) || (a.relPath < b.relPath ? -1 : a.relPath > b.relPath ? 1 : 0));
}

function pagesList(ctx) {
  const store = readStore(ctx);
  const dir = pagesDir(ctx);
  const pages = pageFiles(dir);
  return { pages, ready: store.pagesAt !== null && pages.length > 0, generatedAt: store.pagesAt, dir };
}

// Only a Markdown file inside the pages folder, symbolic links followed, is a
// page; anything else reads as missing.
function pageRead(ctx, body) {
  const rel = body.relPath;
  if (typeof rel !== 'string' || rel === '' || rel.includes('\0') || rel.includes('..') || path.isAbsolute(rel)
    || !rel.toLowerCase().endsWith('.md')) {
    throw new UserError(PAGE_NOT_FOUND);
  }
  const dir = resolveReal(pagesDir(ctx));
  const real = resolveReal(path.join(pagesDir(ctx), rel));
  if (real === dir || !within(real, dir)) throw new UserError(PAGE_NOT_FOUND);
  let fd;
  try {
    fd = fs.openSync(real, fs.constants.O_RDONLY | fs.constants.O_NOFOLLOW);
  } catch {
    throw new UserError(PAGE_NOT_FOUND);
  }
  try {
    const st = fs.fstatSync(fd);
    if (!st.isFile() || st.size > MAX_PAGE_BYTES) throw new UserError(PAGE_NOT_FOUND);
    return { ok: true, relPath: rel, content: fs.readFileSync(fd, 'utf8'), generatedAt: Math.round(st.mtimeMs) };
  } finally {
    fs.closeSync(fd);
  }
}

// --- extraction and building ------------------------------------------------------------------

const runs = new Map();
const queues = new Map();

// The entity run as the progress poll shows it.
function entityProgress(ctx) {
  const run = runs.get(ctx.dataDir);
  if (!run) return { phase: 'idle', op: null, label: null, done: 0, total: 0, paid: false };
  return { ...run };
}

// Extractions and builds of one data folder run one after the other.
function oneAtATime(ctx, job) {
  const before = queues.get(ctx.dataDir) || Promise.resolve();
  const mine = before.then(job, job);
  const settled = mine.then(() => undefined, () => undefined);
  queues.set(ctx.dataDir, settled);
  settled.then(() => {
    if (queues.get(ctx.dataDir) === settled) queues.delete(ctx.dataDir);
  });
  return mine;
}

async function tracked(ctx, op, label, work) {
  const run = { phase: 'running', op, label, done: 0, total: 0, paid: false };
  runs.set(ctx.dataDir, run);
  try {
    const out = await work(run);
    run.phase = 'done';
    return out;
  } catch (err) {
    run.phase = 'error';
    run.error = err instanceof UserError ? err.message : 'the run failed';
    throw err;
  }
}

async function extractInto(ctx, root, max, run) {
  const before = readStore(ctx);
  const plain = before.entities.filter((e) => e.origin === 'user').flatMap(namesOf);
  const notes = await scanNotes(ctx, root, max, plain, (done, total) => Object.assign(run, { done, total }));
  const memories = activeMemories(ctx);
  // Everything the walk found is laid over the store as it is now: edits made
  // while the notes were read are kept.
  const store = readStore(ctx);
  // A walk bound to a folder names only what that folder's memories are about.
  const named = root === null ? memories : memories.filter((m) => typeof m.sourcePath === 'string' && within(m.sourcePath, root));
  applyScan(store, notes, memories, named);
  store.extractedAt = Date.now();
  store.extractRoot = root;
  return store;
}

// Checked at once, so that runs queue in the order they were asked for.
function existingRoot(ctx, value) {
  if (value === undefined || value === null) return null;
  const root = checkRoot(ctx, value);
  let st = null;
  try {
    st = fs.statSync(root);
  } catch {
    st = null;
  }
  if (!st || !st.isDirectory()) throw new UserError('Folder not found.');
  return root;
}

async function extract(ctx, body) {
  const root = existingRoot(ctx, body.root);
  const max = intArg(body.maxNotes, MAX_NOTES, 'maxNotes');
  if (max < 0) throw new UserError('maxNotes must be a whole number of at least 0.');
  readStore(ctx);
  return oneAtATime(ctx, () => tracked(ctx, 'extract', 'Reading your notes', async (run) => {
    const store = await extractInto(ctx, root, Math.min(max, MAX_NOTES), run);
    const brainPages = commit(ctx, store);
    const shown = visible(store);
    return {
      ok: true,
      ready: store.builtAt !== null,
      summary: {
        entitiesTyped: store.entities.filter((e) => e.typeFromNote).length,
        relationships: store.relationships.filter((r) => r.userState !== 'denied').length,
        mergeSuggestions: suggestionsOf(shown).length,
        entities: store.entities.length,
        notes: store.sourceNoteCount,
      },
      brainDir: pagesDir(ctx),
      brainPages,
    };
  }));
}

// Promotes what was extracted, extracting from the memory locations first when
// nothing was. `force` reads the notes again from scratch; what the user did
// stays, as every extraction keeps it.
async function build(ctx, body) {
  if (body.force !== undefined && body.force !== null && typeof body.force !== 'boolean') throw new UserError('force must be true or false.');
  readStore(ctx);
  return oneAtATime(ctx, () => tracked(ctx, 'build', 'Linking your notes', async (run) => {
    let store = readStore(ctx);
    if (body.force === true || store.extractedAt === null) {
      store = await extractInto(ctx, body.force === true ? store.extractRoot : null, MAX_NOTES, run);
    }
    for (const e of store.entities) e.promoted = true;
    store.builtAt = Date.now();
    const brainPages = commit(ctx, store);
    const shown = [...store.entities].sort(byWeight);
    return {
      ok: true, promoted: shown.length, total: shown.length, entities: shown.map(row), ready: true,
      brainDir: pagesDir(ctx), brainPages, summary: { promoted: shown.length },
    };
  }));
}

// --- edits ------------------------------------------------------------------------------------

function touch(e) {
  e.updatedAt = Date.now();
}

function confirm(ctx, body) {
  const store = readStore(ctx);
  const e = mustFind(store, body.key, body.id);
  e.userConfirmed = true;
  touch(e);
  commit(ctx, store);
  return { ok: true, id: e.id, canonicalKey: e.canonicalKey, userConfirmed: true };
}

// The old name stays an alias, so that notes linking to it still find it.
function renameTo(store, e, name) {
  if (name === e.displayName) return;
  if (!e.aliases.includes(e.displayName)) e.aliases.push(e.displayName);
  e.aliases = e.aliases.filter((a) => a !== name);
  e.displayName = name;
  e.canonicalKey = freeKey(store, name, e);
}

function rename(ctx, body) {
  const store = readStore(ctx);
  const e = mustFind(store, body.key, body.id);
  const name = checkName(body.name);
  renameTo(store, e, name);
  e.renamedByUser = true;
  touch(e);
  commit(ctx, store);
  return { ok: true, id: e.id, canonicalKey: e.canonicalKey, displayName: e.displayName };
}

function retype(ctx, body) {
  const store = readStore(ctx);
  const e = mustFind(store, body.key, body.id);
  e.type = checkType(body.type);
  e.typeByUser = true;
  touch(e);
  commit(ctx, store);
  return { ok: true, id: e.id, canonicalKey: e.canonicalKey, type: e.type };
}

// A rejected guess stays gone: later extractions do not bring its names back.
function remove(ctx, body) {
  const store = readStore(ctx);
  const e = mustFind(store, body.key, body.id);
  store.entities = store.entities.filter((x) => x !== e);
  store.relationships = store.relationships.filter((r) => r.fromId !== e.id && r.toId !== e.id);
  for (const n of namesOf(e)) if (!store.rejected.includes(n)) store.rejected.push(n);
  commit(ctx, store);
  return { ok: true, id: e.id, canonicalKey: e.canonicalKey };
}

function merge(ctx, body) {
  const store = readStore(ctx);
  const survivor = mustFind(store, body.survivorKey, body.survivorId);
  const loser = mustFind(store, body.loserKey, body.loserId);
  if (survivor === loser) throw new UserError(SELF_MERGE);
  const keep = body.keepName === undefined || body.keepName === null ? survivor.displayName : checkName(body.keepName);

  for (const n of namesOf(loser)) if (!survivor.aliases.includes(n) && n !== survivor.displayName) survivor.aliases.push(n);
  for (const n of loser.notes) {
    const had = survivor.notes.find((x) => x.sourcePath === n.sourcePath);
    if (had) had.mentionCount += n.mentionCount;
    else survivor.notes.push({ ...n });
  }
  survivor.mentionCount += loser.mentionCount;
  survivor.detachedMemoryIds = [...new Set([...survivor.detachedMemoryIds, ...loser.detachedMemoryIds])];
  survivor.memoryIds = [...new Set([...survivor.memoryIds, ...loser.memoryIds])].filter((id) => !survivor.detachedMemoryIds.includes(id));
  survivor.userConfirmed = survivor.userConfirmed || loser.userConfirmed;
  survivor.promoted = survivor.promoted || loser.promoted;
  survivor.merged = true;
  store.entities = store.entities.filter((x) => x !== loser);
  renameTo(store, survivor, keep);

  // The loser's relationships move over; one that would join the survivor to
  // itself, or repeat one it has, goes.
  const kept = [];
  for (const r of store.relationships) {
    const moved = { ...r, fromId: r.fromId === loser.id ? survivor.id : r.fromId, toId: r.toId === loser.id ? survivor.id : r.toId };
    if (moved.fromId === moved.toId) continue;
    if (kept.some((k) => k.fromId === moved.fromId && k.toId === moved.toId && k.relation === moved.relation)) continue;
    kept.push(moved);
  }
  store.relationships = kept;
  touch(survivor);
  commit(ctx, store);
  return { ok: true, id: survivor.id, canonicalKey: survivor.canonicalKey, displayName: survivor.displayName, merged: loser.id };
}

// The memory is not linked to this entity again by a later extraction.
function detach(ctx, body) {
  const store = readStore(ctx);
  const e = mustFind(store, body.key, body.id);
  const memoryId = body.memoryId;
  if (!Number.isInteger(memoryId) && typeof memoryId !== 'string') throw new UserError(MEMORY_NOT_LINKED);
  if (!e.memoryIds.includes(memoryId)) throw new UserError(MEMORY_NOT_LINKED);
  e.memoryIds = e.memoryIds.filter((id) => id !== memoryId);
  if (!e.detachedMemoryIds.includes(memoryId)) e.detachedMemoryIds.push(memoryId);
  touch(e);
  commit(ctx, store);
  return { ok: true, id: e.id, canonicalKey: e.canonicalKey, memoryId, memoryCount: e.memoryIds.length };
}

function addRelationship(ctx, body) {
  const store = readStore(ctx);
  if (typeof body.fromKey !== 'string' || typeof body.toKey !== 'string') throw new UserError(NOT_FOUND);
  const from = mustFind(store, body.fromKey, null);
  const to = mustFind(store, body.toKey, null);
  if (from === to) throw new UserError(SELF_RELATION);
  const relation = typeof body.relation === 'string' ? body.relation.trim() : '';
  if (relation === '' || relation.length > MAX_RELATION || CONTROL_RE.test(relation)) throw new UserError(RELATION_INVALID);
  let r = store.relationships.find((x) => x.fromId === from.id && x.toId === to.id && x.relation === relation);
  if (r) {
    r.userState = 'confirmed';
    r.origin = 'user';
  } else {
    r = { id: store.nextRelId, fromId: from.id, toId: to.id, relation, userState: 'confirmed', origin: 'user', createdAt: Date.now() };
    store.nextRelId += 1;
    store.relationships.push(r);
  }
  commit(ctx, store);
  return { ok: true, id: r.id, relationship: relationshipView(store, r) };
}

function setRelationship(ctx, body) {
  const store = readStore(ctx);
  if (!Number.isInteger(body.relId)) throw new UserError(REL_NOT_FOUND);
  const r = store.relationships.find((x) => x.id === body.relId);
  if (!r) throw new UserError(REL_NOT_FOUND);
  if (!STATES.has(body.state)) throw new UserError(STATE_INVALID);
  r.userState = body.state;
  commit(ctx, store);
  return { ok: true, id: r.id, userState: r.userState };
}

// A thing the user names: linked to the notes under `root` (the memory
// locations when none) that mention it, as a link or in plain words, and to
// the memories about it. A name already known is that entity, confirmed.
async function manualAdd(ctx, body) {
  const name = checkName(body.name);
  const typed = body.type !== undefined && body.type !== null;
  const type = typed ? checkType(body.type) : DEFAULT_TYPE;
  const root = existingRoot(ctx, body.root);
  readStore(ctx);
  const notes = await scanNotes(ctx, root, MAX_NOTES, [name], () => {});
  const memories = activeMemories(ctx);
  const store = readStore(ctx);
  let e = store.entities.find((x) => namesOf(x).includes(name));
  const existed = Boolean(e);
  if (!e) e = newEntity(store, name, { type, origin: 'user' });
  Object.assign(e, { origin: 'user', userConfirmed: true, promoted: true, typeByUser: e.typeByUser || typed });
  if (!existed || typed) e.type = type;
  store.rejected = store.rejected.filter((n) => n !== name);
  for (const note of notes) {
    const hits = note.links.get(name) || note.plain.get(name) || 0;
    if (hits > 0 && !e.notes.some((n) => n.sourcePath === note.path)) addNote(e, note, hits);
  }
  const linked = memoriesAbout(e, memories);
  e.memoryIds = [...new Set([...e.memoryIds, ...linked])];
  touch(e);
  commit(ctx, store);
  return { ok: true, id: e.id, canonicalKey: e.canonicalKey, linked: e.memoryIds.length, notes: e.notes.length, existed };
}

// --- a memory's links, for the memory page -----------------------------------------------------

// The entities a memory is linked to, as the memory page lists them.
function memoryLinks(ctx, body) {
  const memoryId = body.memoryId;
  if (!isMemoryId(memoryId)) throw new UserError(MEMORY_NOT_FOUND);
  return {
    entities: visible(readStore(ctx)).filter((e) => e.memoryIds.includes(memoryId))
      .map((e) => ({ id: e.id, canonicalKey: e.canonicalKey, displayName: e.displayName, type: e.type })),
  };
}

// Links a memory to an entity the user picked. The entity's name joins the
// memory's own names, so a later build finds the link again; a detach the
// user made earlier is undone.
function linkMemory(ctx, body) {
  const memoryId = body.memoryId;
  if (!isMemoryId(memoryId)) throw new UserError(MEMORY_NOT_FOUND);
  if (typeof body.key !== 'string') throw new UserError(NOT_FOUND);
  const store = readStore(ctx);
  const e = mustFind(store, body.key, null);
  const memStore = readMemoryStore(ctx);
  const m = memStore.memories.find((x) => isObject(x) && x.id === memoryId && (typeof x.status !== 'string' || x.status === 'active'));
  if (!m) throw new UserError(MEMORY_NOT_FOUND);
  const names = new Set(namesOf(e).map((n) => n.trim().toLowerCase()));
  const listed = Array.isArray(m.entities) ? m.entities : [];
  if (!listed.some((n) => typeof n === 'string' && names.has(n.trim().toLowerCase()))) {
    m.entities = [...listed, e.displayName];
    m.updatedAt = Date.now();
    writeMemoryStore(ctx, memStore);
  }
  e.detachedMemoryIds = e.detachedMemoryIds.filter((id) => id !== memoryId);
  if (!e.memoryIds.includes(memoryId)) e.memoryIds.push(memoryId);
  touch(e);
  commit(ctx, store);
  return { ok: true, id: e.id, canonicalKey: e.canonicalKey, memoryId, memoryCount: e.memoryIds.length };
}

module.exports = {
  FILE, PAGES_DIR, TYPES, RELATIONS, slug, squashed,
  list, resolve, detail, bundle, recall, entityTypes, mergeSuggestions,
  pagesList, pageRead, extract, build,
  confirm, rename, retype, remove, merge, detach, addRelationship, setRelationship, manualAdd,
  entityProgress, memoryLinks, linkMemory,
};
