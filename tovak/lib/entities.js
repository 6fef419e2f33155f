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
//
// This file holds the operations: the views, extraction and building, the
// user's edits and a memory's links. The store is ./entity-store.js, what the
// notes and memories say ./entity-scan.js, the brain pages ./entity-pages.js.

const { UserError } = require('./errors');
const { within } = require('./locations');
const { MAX_NOTES } = require('./notes');
const { readMemoryStore, writeMemoryStore } = require('./memory').store;
const {
  DEFAULT_TYPE, HIERARCHY, STATES, CONTROL_RE, NOT_FOUND, isObject, squashed, words, wordHits, wordTextOf, checkName, checkType,
  pagesDir, isMemoryId, readStore, freeKey, newEntity, namesOf, findEntity, mustFind, visible, confidenceOf, plural, row, reviewed,
  byWeight, typesOf, suggestionsOf, intArg,
} = require('./entity-store');
const { scanNotes, existingRoot, activeMemories, memoryText, memoriesById, memoriesAbout, addNote, applyScan } = require('./entity-scan');
const { commit } = require('./entity-pages');

const MAX_RELATION = 40;
const LIST_LIMIT = 50;
const MAX_LIST_LIMIT = 2000;
const RESOLVE_LIMIT = 10;
const MAX_RESOLVE_LIMIT = 50;
const NEIGHBORS = 12;

const REL_NOT_FOUND = 'Relationship not found.';
const RELATION_INVALID = 'That relation is not valid.';
const STATE_INVALID = 'A relationship is either confirmed or denied.';
const SELF_MERGE = 'An entity cannot be merged into itself.';
const SELF_RELATION = 'An entity cannot be related to itself.';
const MEMORY_NOT_LINKED = 'That memory is not linked to this entity.';
const MEMORY_NOT_FOUND = 'Memory not found.';

// --- views ------------------------------------------------------------------------------------

function confidencePhrase(e) {
  if (e.userConfirmed) return 'certain: you confirmed it';
  if (e.autoResolved) return 'confident: a note of yours says what it is';
  const seenIn = `it comes up in ${plural(e.notes.length, 'note', 'notes')}`;
  return confidenceOf(e) >= 0.6 ? `fairly sure: ${seenIn}` : `not sure yet: ${seenIn}`;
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
  // The notes it shows up in: where it was found, and where its memories come from.
  const notes = new Set([...e.notes.map((n) => n.sourcePath), ...memories.map((m) => m.sourcePath).filter((p) => p !== null)]);
  return {
    entity: {
      ...row(e),
      noteCount: notes.size,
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

function mergeSuggestions(ctx) {
  return { suggestions: suggestionsOf(visible(readStore(ctx))) };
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
  list, resolve, detail, bundle, recall, entityTypes, mergeSuggestions,
  extract, build,
  confirm, rename, retype, remove, merge, detach, addRelationship, setRelationship, manualAdd,
  entityProgress, memoryLinks, linkMemory,
};
