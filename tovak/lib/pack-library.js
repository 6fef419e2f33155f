'use strict';
// The Library of packs: curated playbooks kept in pack-library.json as
// {packs: [record]}, seeded from the catalog in ../packs/ the first time it is
// needed. A record holds its own state under the keys the native core reads:
// a fork's `chosen` option, a memory's `locked` (it belongs to an option not
// chosen) and `added` (copied into the memory store), a file's `installedPath`.
//
// After each change the Library is copied to the core's packs.json, in the
// shape the core answers from while this server is down: the pack view of
// each record, its fork with the stance texts `memA` and `memB`. A fork answer
// the core recorded there meanwhile is taken over at start.

const fs = require('node:fs');
const path = require('node:path');
const { readJson, writeJsonAtomic } = require('./store');
const { UserError } = require('./errors');
const { loadMemories, statusOf, textOf, addMemories } = require('./memory').store;
const { keepAsideUnless } = require('./new-files');

const FILE = 'pack-library.json';
const OFFLINE_FILE = 'packs.json';
const CATALOG_DIR = path.join(__dirname, '..', 'packs');

function isObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

function copy(object, key) {
  return isObject(object) && Object.hasOwn(object, key) ? object[key] : null;
}

function listOf(object, key) {
  return isObject(object) && Array.isArray(object[key]) ? object[key] : [];
}

// --- the pack view, as the native core makes it of a record ------------------

function forkView(record) {
  const forks = listOf(record, 'forks');
  if (forks.length === 0) return { q: '', a: '', b: '', unlocks: 0, answered: null };
  const f = forks[0];
  const options = listOf(f, 'options');
  const [first, second] = [options.length > 0 ? { o: options[0] } : null, options.length > 1 ? { o: options[1] } : null];
  const chosen = copy(f, 'chosen');
  let answered = null;
  if (typeof chosen === 'string') {
    if (first && copy(first.o, 'id') === chosen) answered = 'a';
    else if (second && copy(second.o, 'id') === chosen) answered = 'b';
  }
  return {
    q: copy(f, 'question'),
    a: first ? copy(first.o, 'label') : 'Option A',
    b: second ? copy(second.o, 'label') : 'Option B',
    aid: first ? copy(first.o, 'id') : null,
    bid: second ? copy(second.o, 'id') : null,
    fid: copy(f, 'id'),
    unlocks: listOf(record, 'memories').filter((m) => typeof copy(m, 'fork') === 'string').length,
    answered,
  };
}

function packView(record) {
  const memories = listOf(record, 'memories')
    .filter((m) => copy(m, 'locked') !== true)
    .map((m) => ({
      id: copy(m, 'id'),
      kind: copy(m, 'kind'),
      // A memory's text is its `text`; the catalog's records keep it as `fact`.
      text: isObject(m) && Object.hasOwn(m, 'text') ? m.text : copy(m, 'fact'),
      entities: copy(m, 'entities'),
      added: isObject(m) && Object.hasOwn(m, 'added') ? m.added : false,
      fork: copy(m, 'fork'),
    }));
  const files = listOf(record, 'files');
  const g = files[0];
  return {
    id: copy(record, 'id'),
    name: copy(record, 'name'),
    by: copy(record, 'attribution'),
    desc: copy(record, 'description'),
    niches: copy(record, 'niches'),
    total: memories.length,
    added: memories.filter((m) => m.added === true).length,
    fork: forkView(record),
    memories,
    files: files.length,
    file: files.length === 0 ? { name: '', installed: false }
      : { id: copy(g, 'id'), name: copy(g, 'title'), installed: typeof copy(g, 'installedPath') === 'string', where: copy(g, 'installedPath') },
  };
}

// One entry of packs.json: the view, and the stance text each answer keeps.
function offlineEntry(record) {
  const view = packView(record);
  const options = listOf(listOf(record, 'forks')[0], 'options');
  const stance = (o) => (typeof copy(o, 'memory') === 'string' ? o.memory : '');
  return { ...view, fork: { ...view.fork, memA: stance(options[0]), memB: stance(options[1]) } };
}

// --- the Library -------------------------------------------------------------

// Memories of an option not chosen are locked; choosing it unlocks them.
function relock(record) {
  const chosen = new Set(listOf(record, 'forks').map((f) => copy(f, 'chosen')).filter((c) => typeof c === 'string'));
  for (const m of listOf(record, 'memories')) {
    if (isObject(m) && typeof m.fork === 'string') m.locked = !chosen.has(m.fork);
  }
  return record;
}

function readCatalog() {
  const catalog = JSON.parse(fs.readFileSync(path.join(CATALOG_DIR, 'catalog.json'), 'utf8'));
  return catalog.packs.map(relock);
}

function saveLibrary(ctx, library) {
  writeJsonAtomic(path.join(ctx.dataDir, FILE), library.raw);
  const offline = path.join(ctx.dataDir, OFFLINE_FILE);
  keepAsideUnless(offline, (f) => readJson(f, []), Array.isArray);
  writeJsonAtomic(offline, library.packs.filter((p) => typeof copy(p, 'id') === 'string').map(offlineEntry));
}

// The Library, seeded from the catalog when there is none yet. A file that
// cannot be read as one is reported, never replaced.
function readLibrary(ctx) {
  const file = path.join(ctx.dataDir, FILE);
  const raw = readJson(file, null);
  if (raw === null && !fs.existsSync(file)) {
    const library = { raw: { packs: readCatalog() } };
    library.packs = library.raw.packs;
    saveLibrary(ctx, library);
    return library;
  }
  if (!isObject(raw)) throw new UserError(`${FILE} could not be read: it is not an object.`);
  if (Object.hasOwn(raw, 'packs') && raw.packs !== null && !Array.isArray(raw.packs)) {
    throw new UserError(`${FILE} could not be read: packs is not a list.`);
  }
  if (!Array.isArray(raw.packs)) raw.packs = [];
  return { raw, packs: raw.packs };
}

function findPack(library, id) {
  const pack = library.packs.find((p) => isObject(p) && p.id === id);
  if (!pack) throw new UserError('Unknown pack.');
  return pack;
}

function stanceSource(pack) {
  return `packs:${pack.id}`;
}

// Records `option` as the fork's answer; with `remember`, keeps the stance as a
// preference memory unless the same stance of this pack is already one.
function choose(ctx, pack, fork, option, remember) {
  fork.chosen = option.id;
  relock(pack);
  const text = copy(option, 'memory');
  if (!remember || typeof text !== 'string' || text === '') return;
  const source = stanceSource(pack);
  const known = loadMemories(ctx).some((m) => statusOf(m) === 'active' && m.sourcePath === source && textOf(m) === text);
  if (!known) {
    addMemories(ctx, [{ text, kind: 'preference', entities: [], confidence: 0.9, sourcePath: source, sourceTitle: 'Library stance' }]);
  }
}

function answerFork(ctx, body) {
  const library = readLibrary(ctx);
  const pack = findPack(library, body.id);
  const fork = listOf(pack, 'forks').find((f) => isObject(f) && f.id === body.forkId);
  const option = fork ? listOf(fork, 'options').find((o) => isObject(o) && o.id === body.optionId) : undefined;
  if (!option) throw new UserError('That choice was not found.');
  choose(ctx, pack, fork, option, body.remember === true);
  saveLibrary(ctx, library);
  return { pack };
}

// The listed memories not locked and not added yet, copied into the memory
// store once, in the pack's order.
function addPackMemories(ctx, body) {
  if (!Array.isArray(body.memoryIds) || !body.memoryIds.every((id) => typeof id === 'string')) {
    throw new UserError('Memory ids required.');
  }
  const library = readLibrary(ctx);
  const pack = findPack(library, body.id);
  const wanted = new Set(body.memoryIds);
  const picked = listOf(pack, 'memories').filter((m) => isObject(m) && typeof m.id === 'string' && wanted.has(m.id)
    && m.locked !== true && m.added !== true && typeof m.fact === 'string' && m.fact !== '');
  addMemories(ctx, picked.map((m) => ({
    text: m.fact, kind: typeof m.kind === 'string' ? m.kind : 'fact', entities: m.entities,
    sourcePath: stanceSource(pack), sourceTitle: typeof pack.name === 'string' ? pack.name : null,
  })));
  for (const m of picked) m.added = true;
  if (picked.length > 0) saveLibrary(ctx, library);
  return { added: picked.length, pack };
}

// The Library as the server lists it: each record with its counts.
function listPacks(ctx) {
  const library = readLibrary(ctx);
  const packs = library.packs.filter(isObject).map((p) => {
    const view = packView(p);
    return { ...p, counts: { memories: listOf(p, 'memories').length, totalAvailable: view.total, files: view.files }, state: { added: view.added } };
  });
  return { packs, recommended: packs.map((p) => p.id).filter((id) => typeof id === 'string') };
}

// A fork answer recorded in packs.json while this server was down (one that
// differs from the Library's) is taken over as if given here.
function takeOverForkAnswers(ctx) {
  let stored;
  try {
    stored = readJson(path.join(ctx.dataDir, OFFLINE_FILE), []);
  } catch {
    return;
  }
  if (!Array.isArray(stored)) return;
  const answers = stored.filter((r) => typeof copy(r, 'id') === 'string' && typeof copy(copy(r, 'fork'), 'answered') === 'string');
  if (answers.length === 0) return;
  const library = readLibrary(ctx);
  let changed = false;
  for (const r of answers) {
    const pack = library.packs.find((p) => isObject(p) && p.id === r.id);
    const fork = listOf(pack, 'forks')[0];
    if (!isObject(fork)) continue;
    const which = r.fork.answered;
    if (forkView(pack).answered === which) continue;
    const option = listOf(fork, 'options')[which === 'a' ? 0 : 1];
    if (!isObject(option) || typeof option.id !== 'string') continue;
    choose(ctx, pack, fork, option, true);
    changed = true;
  }
  if (changed) saveLibrary(ctx, library);
}

function playbookText(file) {
  const source = copy(file, 'source');
  if (typeof source !== 'string' || source === '' || path.basename(source) !== source) {
    throw new UserError('This playbook has no text to install.');
  }
  return fs.readFileSync(path.join(CATALOG_DIR, source), 'utf8');
}

module.exports = {
  FILE, OFFLINE_FILE, packView, offlineEntry, readLibrary, saveLibrary, findPack, answerFork, addPackMemories,
  listPacks, takeOverForkAnswers, playbookText,
};
