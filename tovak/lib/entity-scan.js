'use strict';
// What the notes and memories say about the entities: the notes a root stands
// for, read as the notes index walks them, with their wiki links (outside
// code), the lines that link each name, their front-matter types and the
// plain-word mentions of things added by hand; the active memories and those
// about each entity; and the scan laid over the store, keeping what the user
// did.

const fs = require('node:fs');
const fsp = require('node:fs/promises');
const path = require('node:path');
const { UserError } = require('./errors');
const { checkRoot } = require('./locations');
const { notePaths, mdExt, frontMatter, firstHeading, MAX_READ_BYTES } = require('./notes');
const { memoriesList } = require('./memory').store;
const { inferType } = require('./entity-types');
const {
  TYPE_LABELS, DEFAULT_TYPE, CONTROL_RE, MAX_NAME, isMemoryId, wordHits, wordTextOf, keysOf, newEntity, namesOf, userTouched,
} = require('./entity-store');

const WIKI_LINK_RE = /\[\[([^[\]\n]+)\]\]/g;
const FENCE_RE = /^ {0,3}(`{3,}|~{3,})/;
const MEMORY_READ_LIMIT = 2000;
const READ_BATCH = 16;
const LINES_PER_NOTE = 5;
const MAX_CONTEXTS = 40;

// --- notes ------------------------------------------------------------------------------------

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

// --- memories ---------------------------------------------------------------------------------

// The active memories, newest first, as the memory list gives them.
function activeMemories(ctx) {
  return memoriesList(ctx, { status: 'active', limit: MEMORY_READ_LIMIT }).memories
    .filter((m) => isMemoryId(m.id));
}

function memoryText(m) {
  if (typeof m.text === 'string') return m.text;
  return typeof m.fact === 'string' ? m.fact : '';
}

function memoriesById(ctx) {
  return new Map(activeMemories(ctx).map((m) => [m.id, m]));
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

// --- the scan laid over the store -------------------------------------------------------------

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

module.exports = { scanNotes, existingRoot, activeMemories, memoryText, memoriesById, memoriesAbout, addNote, applyScan };
