'use strict';
// The entities store: entities.json in the data folder, every entity with the
// fields it always carries, read whole (a file that is not an entities store
// is reported, never replaced) and written whole; an entity found by id or
// key, new keys made from names, names matched as whole words, and the order
// and rows every list of entities shows.

const path = require('node:path');
const { readJson, writeJsonAtomic } = require('./store');
const { UserError } = require('./errors');

const FILE = 'entities.json';
const PAGES_DIR = 'brain';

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
const MAX_NAME = 200;

const NOT_FOUND = 'Entity not found.';
const NAME_EMPTY = 'The name is empty.';
const NAME_INVALID = 'That name is not valid.';
const TYPE_INVALID = 'That type is not valid.';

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

// --- rows and their order ---------------------------------------------------------------------

function confidenceOf(e) {
  if (e.userConfirmed) return 1;
  if (e.autoResolved) return 0.9;
  return Math.round(Math.min(0.8, 0.3 + 0.1 * e.notes.length + 0.05 * e.memoryIds.length) * 100) / 100;
}

function plural(n, one, many) {
  return `${n} ${n === 1 ? one : many}`;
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

function intArg(value, fallback, what) {
  if (value === undefined || value === null) return fallback;
  if (!Number.isInteger(value)) throw new UserError(`${what} must be a whole number.`);
  return value;
}

module.exports = {
  TYPE_LABELS, DEFAULT_TYPE, RELATIONS, HIERARCHY, STATES, CONTROL_RE, MAX_NAME, NOT_FOUND,
  isObject, squashed, words, wordHits, wordTextOf, checkName, checkType, typeName,
  pagesDir, isMemoryId, readStore, saveStore, freeKey, keysOf, newEntity, namesOf, userTouched, findEntity, mustFind, visible,
  confidenceOf, plural, row, reviewed, byWeight, typesOf, suggestionsOf, intArg,
};
