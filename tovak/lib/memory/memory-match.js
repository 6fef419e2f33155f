'use strict';
// Which memories a query finds, and in what order: the one rule behind every
// search of memories (the Memories screen and the memory page through
// `memories_list`, a bot's memory panel, and the MCP server's
// `recall_memories`), so that a sentence finds the same memories wherever it
// is typed.
//
// Words: people search in sentences ("Which seats does Ann prefer on
// flights?"), so the little words of a query are dropped and every word is cut
// to its English stem (stem.js: "prefers", "preferred" -> "prefer"; "seats" ->
// "seat"; "cares" -> "care", never "car"), on both sides. The last word of a
// query that does not end in a space or a mark is the word being typed: it
// also meets every word it begins ("pric" -> "pricing"), and only it does, so
// that "cat" in a finished sentence does not pull in "category". A memory
// holding any of the query's words is found; one holding more of them comes
// first, each word weighed by how rare it is among the memories
// (word-weight.js): "Who cares for the cat?" puts the one cat memory above
// the many about what someone cares for.
//
// Meaning: when an embedding model answers in time, a memory near the query
// in meaning is found too, even without a word of it; but a memory holding
// the query's words never ranks below one found by meaning alone, so a
// unique word the user remembers always brings its memory to the top. Among
// memories holding words, meaning breaks near ties.

const { timeOf, searchWords } = require('./memory-fields');
const { stem } = require('./stem');
const {
  IndexBuilder, WordTable, placeKey, placeTable,
} = require('./word-index');
const { nextTurn, runAtOnce } = require('../steps');
const { markOf, changedBetween, noteSlotsSteps } = require('./memory-lineage');
const { STOP_WORDS, rarity } = require('../word-weight');

const WORD_RE = /[\p{L}\p{N}]+/gu;
// A query whose last character is part of a word is still being typed.
const TYPING_RE = /[\p{L}\p{N}]$/u;
// The fewest letters of a word being typed that meet the longer words it begins.
const MIN_PREFIX = 3;


// How near in meaning counts, on the model's own scale (the vector store
// learns it: how far a similarity stands above what the model gives texts
// that are not alike, in the spread of those): the nearest looked at, each
// lifted at least MIN_LIFT and at least RELATIVE of the nearest's lift. A
// memory found by meaning alone must stand out further, NEAR_LIFT, and further
// than the best of that many unrelated memories would by chance: a faint
// likeness is not a match to show. Until a scale is learnt (a handful of
// vectors), the absolute similarities that suit the common embedding models.
const NEAREST = 200;
const RELATIVE = 0.75;
const MIN_LIFT = 0.9;
const NEAR_LIFT = 1.5;
// How far past the best that chance gives: the largest of many draws
// scatters around its expected value by about a third of a spread.
const CHANCE_MARGIN = 0.5;
const MIN_SIMILARITY = 0.3;
const MEANING_ONLY_MIN = 0.5;
// What meaning adds to the share of the query's weight a memory holds.
const MEANING_WEIGHT = 0.25;

// The words a query asks for, each once, as terms {stem, prefix}: `prefix`
// is the word being typed (the query's last, when nothing follows it and it
// has MIN_PREFIX letters or more), else null. A query of little words only
// ("who is she?") is taken as it stands rather than as no query at all.
function queryTerms(query) {
  const text = typeof query === 'string' ? query.toLowerCase() : '';
  const words = text.match(WORD_RE) || [];
  const kept = words.filter((w) => !STOP_WORDS.has(w));
  const chosen = kept.length > 0 ? kept : words;
  const typing = words.length > 0 && TYPING_RE.test(text) ? words[words.length - 1] : null;
  const terms = new Map();
  chosen.forEach((w, i) => {
    const t = stem(w);
    const prefix = i === chosen.length - 1 && w === typing && w.length >= MIN_PREFIX ? w : null;
    const had = terms.get(t);
    if (had === undefined || (had.prefix === null && prefix !== null)) terms.set(t, { stem: t, prefix });
  });
  return [...terms.values()];
}

// Whether the query's term `q` meets the memory's word `w` of stem `t`.
function meets(q, w, t) {
  return t === q.stem || (q.prefix !== null && w.startsWith(q.prefix));
}

// How many of the query's terms one memory holds (`matched`), and how often
// (`hits`, at most four a term), which breaks ties: a memory about Ann that
// names her among its people too comes before one that only mentions her.
function matchCount(m, terms) {
  const own = searchWords(m).map((w) => [w, stem(w)]);
  let matched = 0;
  let hits = 0;
  for (const q of terms) {
    let n = 0;
    for (const [w, t] of own) if (meets(q, w, t)) n += 1;
    if (n > 0) {
      matched += 1;
      hits += Math.min(n, 4);
    }
  }
  return { matched, hits };
}

// The stems of a list of memories (a parsed store's, shared and frozen while
// its file is unchanged), each with the positions holding it, and the words
// met there, sorted, each with its stem (word-index.js): a search then
// touches only the memories it finds.
//
// An edit changes a few notes of a list of hundreds of thousands: the list
// made after it is the one before without those notes' memories and with
// their memories now at its end (memory-lineage.js). Its index is the one
// before with those memories marked gone and a small index of the new ones
// beside it, made at the cost of the change: a view {parts, dead,
// deadCount, slots}, each part {idx, list, offset} the index of its own
// memories, numbered from `offset` on, its memories' places (slots) in the
// list's order once the gone (`dead`) are left out.
const indexes = new WeakMap();
// Reads of a list's index in slices, while one runs.
const building = new WeakMap();
// How many memories an index reads between two turns of the event loop.
const INDEX_SLICE = 1000;
// The most parts a view has: past it, the parts after the first are made
// into one again, at the cost of their memories.
const MAX_PARTS = 8;
// The last lists indexed, the next list's index is made from.
const recent = [];

function indexOf(list) {
  const view = indexes.get(list);
  if (view) return view;
  return runAtOnce(indexSteps(list));
}

// The index of `list`, read a slice of memories a turn when it is not read
// yet: a store changed by another process is read again on the next
// question, and a large one's words take most of a second to read, which
// the server's other calls must not wait for.
function indexReady(list) {
  if (indexes.has(list)) return null;
  let run = building.get(list);
  if (run === undefined) {
    run = (async () => {
      const steps = indexSteps(list);
      let step = steps.next();
      while (!step.done) {
        await nextTurn();
        // Read meanwhile by a caller that could not wait.
        if (indexes.has(list)) return;
        step = steps.next();
      }
    })().finally(() => building.delete(list));
    building.set(list, run);
  }
  return run;
}

// `list`: an array, or what stands for one until the index needs every
// memory of it ({length, slice(from), whole()}, memories.js's
// activeToSearch).
function* indexSteps(list) {
  const derived = yield* derivedSteps(list);
  if (derived !== null) return keepIndex(list, derived);
  const memories = Array.isArray(list) ? list : list.whole();
  const builder = new IndexBuilder();
  for (let pos = 0; pos < memories.length; pos += 1) {
    builder.add(memories[pos]);
    if ((pos + 1) % INDEX_SLICE === 0) yield pos + 1;
  }
  const idx = yield* builder.laidOut();
  return keepIndex(list, wholeView(memories, idx));
}

function wholeView(list, idx) {
  return {
    parts: [{ idx, list, offset: 0 }], dead: null, deadCount: 0, slots: list.length,
  };
}

function keepIndex(list, view) {
  indexes.set(list, view);
  if (markOf(list) === null) return view;
  const at = recent.indexOf(list);
  if (at >= 0) recent.splice(at, 1);
  recent.push(list);
  if (recent.length > 2) recent.shift();
  return view;
}

// The index of `list` made from the index of a list it follows, or null
// when none it follows is indexed, or so much changed that it is made whole.
function* derivedSteps(list) {
  const to = markOf(list);
  if (to === null) return null;
  for (let i = recent.length - 1; i >= 0; i -= 1) {
    const view = indexes.get(recent[i]);
    const notes = view === undefined ? null : changedBetween(markOf(recent[i]), to);
    if (notes !== null) return yield* followSteps(view, notes, list);
  }
  return null;
}

// `view` with the memories of `notes` marked gone and the memories `list`
// ends with, which are theirs now, in a part of their own.
function* followSteps(view, notes, list) {
  const changed = new Set(notes);
  const [base] = view.parts;
  if (base.noteSlots === undefined) base.noteSlots = yield* noteSlotsSteps(base.list);
  const dead = new Uint8Array(view.slots);
  if (view.dead !== null) dead.set(view.dead);
  let { deadCount } = view;
  for (const note of changed) {
    for (const part of view.parts) {
      const slots = part.noteSlots.get(note);
      if (slots === undefined) continue;
      for (const s of slots) {
        if (dead[part.offset + s] === 0) {
          dead[part.offset + s] = 1;
          deadCount += 1;
        }
      }
    }
  }
  const kept = view.slots - deadCount;
  if (kept > list.length || deadCount + list.length - kept > base.list.length) return null;
  const tail = list.slice(kept);
  for (const m of tail) if (typeof m.sourcePath !== 'string' || !changed.has(m.sourcePath)) return null;
  let parts = view.parts;
  let from = view.slots;
  let own = tail;
  if (parts.length >= MAX_PARTS) {
    own = [];
    for (const part of parts.slice(1)) {
      for (let s = 0; s < part.list.length; s += 1) {
        if (dead[part.offset + s] === 0) own.push(part.list[s]);
        else deadCount -= 1;
      }
    }
    for (const m of tail) own.push(m);
    parts = [base];
    from = base.list.length;
  }
  const part = yield* partSteps(own, from);
  const slots = from + own.length;
  const after = new Uint8Array(slots);
  after.set(dead.subarray(0, from));
  return {
    parts: [...parts, part], dead: after, deadCount, slots,
  };
}

// The index of `own`, memories numbered from `offset` on.
function* partSteps(own, offset) {
  const builder = new IndexBuilder();
  for (let s = 0; s < own.length; s += 1) {
    builder.add(own[s]);
    if ((s + 1) % INDEX_SLICE === 0) yield;
  }
  const idx = yield* builder.laidOut();
  return {
    idx, list: own, offset, places: placeOfId(own), noteSlots: yield* noteSlotsSteps(own),
  };
}

// The memory at `slot` of a view.
function memOf(view, slot) {
  const { parts } = view;
  for (let i = parts.length - 1; i > 0; i -= 1) if (slot >= parts[i].offset) return parts[i].list[slot - parts[i].offset];
  return parts[0].list[slot];
}

// What the index of `list` is made of, when made: {parts, gone}.
function indexShape(list) {
  const view = indexes.get(list);
  return view === undefined ? null : { parts: view.parts.length, gone: view.deadCount };
}

// Takes `idx`, an index made elsewhere for the memories of `list` (its
// words as wordTables), as the list's own.
function adoptIndex(list, idx) {
  if (indexes.has(list) || idx.size !== list.length) return false;
  keepIndex(list, wholeView(list, { ...idx, words: new WordTable(idx.words) }));
  return true;
}

// The ids of the stems of the indexed words that begin with `prefix`, with
// how many of each stem's words do.
function stemsBeginning(idx, prefix) {
  const { words } = idx;
  let lo = 0;
  let hi = words.wordCount;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (words.wordAt(mid) < prefix) lo = mid + 1;
    else hi = mid;
  }
  const out = new Map();
  for (let i = lo; i < words.wordCount && words.wordAt(i).startsWith(prefix); i += 1) {
    const id = words.sortedStemAt(i);
    out.set(id, (out.get(id) || 0) + 1);
  }
  return out;
}

// How often each memory holds a word that `q` meets: into `counts` by
// slot, each slot counted first pushed on `seen`.
function termCounts(view, q, counts, seen) {
  const { dead } = view;
  for (const { idx, list, offset } of view.parts) {
    const add = (pos, n) => {
      const slot = offset + pos;
      if (dead !== null && dead[slot] === 1) return;
      if (counts[slot] === 0) seen.push(slot);
      counts[slot] += n;
    };
    partCounts(list, idx, q, add);
  }
}

function partCounts(list, idx, q, add) {
  const { offsets, positions } = idx;
  const own = idx.words.stemId(q.stem);
  if (own !== undefined) {
    for (let k = offsets[own]; k < offsets[own + 1]; k += 1) add(positions[k], idx.counts[k]);
  }
  if (q.prefix === null) return;
  for (const [id, begun] of stemsBeginning(idx, q.prefix)) {
    if (id === own) continue;
    if (begun === idx.forms[id]) {
      // Every word of this stem begins with the prefix.
      for (let k = offsets[id]; k < offsets[id + 1]; k += 1) add(positions[k], idx.counts[k]);
      continue;
    }
    // Only some do ("plan", "plane" and "planned" under "pla" all do, but
    // under "plann" only "planned"): those memories are counted word by word.
    for (let k = offsets[id]; k < offsets[id + 1]; k += 1) {
      const pos = positions[k];
      let n = 0;
      for (const w of searchWords(list[pos])) if (w.startsWith(q.prefix) && idx.words.stemOfWord(w) === id) n += 1;
      if (n > 0) add(pos, n);
    }
  }
}

// What a search counts by position, put back to zeros after each search
// (which runs at once, never across turns): allocating and clearing arrays
// the length of a large store at every question cost more than the
// question. One for every list, grown past the largest asked for: each edit
// makes a list a few memories longer, and arrays of its own for each cost
// the edit as much as the rest of it.
let scratch = null;

function scratchOf(view) {
  if (scratch === null || scratch.matched.length < view.slots) {
    const size = Math.ceil(view.slots * 1.25) + 64;
    scratch = {
      matched: new Uint16Array(size), hits: new Uint16Array(size), counts: new Uint32Array(size), weight: new Float64Array(size),
    };
  }
  return scratch;
}

// The memories of `list` holding any of `terms`, as rows {pos, m, matched,
// hits, share}, found through the index: the same as matchCount over every
// memory. `share` is the part of the query's weight the memory holds, each
// term weighed by how few of the list's memories hold it. `pos` orders them
// as the list does.
function wordRows(list, terms) {
  if (terms.length === 0) return [];
  const view = indexOf(list);
  const { matched, hits, counts, weight } = scratchOf(view);
  const live = view.slots - view.deadCount;
  const touched = [];
  const seen = [];
  let total = 0;
  for (const q of terms) {
    termCounts(view, q, counts, seen);
    const w = rarity(live, seen.length);
    total += w;
    for (const pos of seen) {
      if (matched[pos] === 0) touched.push(pos);
      matched[pos] += 1;
      hits[pos] += Math.min(counts[pos], 4);
      weight[pos] += w;
      counts[pos] = 0;
    }
    seen.length = 0;
  }
  const rows = touched.map((pos) => ({
    pos, m: memOf(view, pos), matched: matched[pos], hits: hits[pos], share: weight[pos] / total, similarity: null, score: 0, time: 0,
  }));
  for (const pos of touched) {
    matched[pos] = 0;
    hits[pos] = 0;
    weight[pos] = 0;
  }
  return rows;
}

// The nearest that count, each marked `near` when it is near enough to be
// shown by meaning alone.
function closeEnough(hits) {
  if (hits.length === 0) return hits;
  const best = hits[0];
  if (typeof best.lift !== 'number') {
    const floor = Math.max(MIN_SIMILARITY, best.score * RELATIVE);
    return hits.filter((h) => h.score >= floor).map((h) => ({ ...h, near: h.score >= MEANING_ONLY_MIN }));
  }
  const floor = Math.max(MIN_LIFT, best.lift * RELATIVE);
  const near = Math.max(NEAR_LIFT, (best.chance ?? 0) + CHANCE_MARGIN);
  return hits.filter((h) => h.lift >= floor).map((h) => ({ ...h, near: h.lift >= near }));
}

// Ties in the list's order.
function byRank(a, b) {
  return (b.matched > 0) - (a.matched > 0) || b.score - a.score || b.hits - a.hits || b.time - a.time || a.pos - b.pos;
}

// The first `limit` of `rows` by `order`, in order: a question over a large
// store finds thousands of memories and shows fifty.
function firstOf(rows, limit, order) {
  if (rows.length <= limit * 4) return rows.sort(order).slice(0, limit);
  // A heap of the best `limit`, the worst on top.
  const heap = [];
  const worse = (i, j) => order(heap[i], heap[j]) > 0;
  const swap = (i, j) => {
    const t = heap[i];
    heap[i] = heap[j];
    heap[j] = t;
  };
  for (const r of rows) {
    if (heap.length < limit) {
      heap.push(r);
      for (let i = heap.length - 1; i > 0;) {
        const up = (i - 1) >> 1;
        if (!worse(i, up)) break;
        swap(i, up);
        i = up;
      }
    } else if (order(r, heap[0]) < 0) {
      heap[0] = r;
      for (let i = 0; ;) {
        const l = 2 * i + 1;
        let low = i;
        if (l < heap.length && worse(l, low)) low = l;
        if (l + 1 < heap.length && worse(l + 1, low)) low = l + 1;
        if (low === i) break;
        swap(i, low);
        i = low;
      }
    }
  }
  return heap.sort(order);
}

// The memories of `list` that `keep` takes and the query's stems find, by
// words alone, best first: rows {m, matched, hits, similarity: null}.
function rankByWords(list, terms, keep = () => true) {
  const rows = [];
  for (const r of wordRows(list, terms)) {
    if (keep(r.m)) rows.push({ m: r.m, matched: r.matched, hits: r.hits, similarity: null, score: r.share, time: timeOf(r.m), pos: r.pos });
  }
  return rows.sort(byRank);
}

// Each memory's place in a list by its id (the first, where ids repeat):
// {get(key), repeated}, a map, or made elsewhere (word-index.js's
// PlaceBuilder); `repeated` whether any id is met twice.
const places = new WeakMap();

function placeOfId(list) {
  let byId = places.get(list);
  if (byId === undefined) {
    byId = new Map();
    byId.repeated = false;
    list.forEach((m, pos) => {
      const key = placeKey(m);
      if (key === null) return;
      if (!byId.has(key)) byId.set(key, pos);
      else byId.repeated = true;
    });
    places.set(list, byId);
  }
  return byId;
}

// The slot of each id in a view (the first, where ids repeat): {get(key)}.
function placesOfView(view) {
  const { dead, parts } = view;
  if (dead === null) return placeOfId(parts[0].list);
  return {
    get(key) {
      for (const part of parts) {
        const byId = part.places ?? placeOfId(part.list);
        const s = byId.get(key);
        if (s === undefined) continue;
        if (dead[part.offset + s] === 0) return part.offset + s;
        // Gone; where ids repeat, one after it may be left.
        if (byId.repeated) {
          for (let at = s + 1; at < part.list.length; at += 1) {
            if (dead[part.offset + at] === 0 && placeKey(part.list[at]) === key) return part.offset + at;
          }
        }
      }
      return undefined;
    },
  };
}

// Takes `table` (PlaceBuilder's) as the places of `list`'s ids.
function adoptPlaces(list, table) {
  if (!places.has(list)) places.set(list, placeTable(table));
}

// The row of each memory's vector in `store` by its place in `list` (-1
// for none), made once for the list and the vectors as they are: a question
// whose words most memories hold scores them all, and looking each one's
// vector up by its id at every question cost more than scoring it.
const vectorRows = new WeakMap();

function vectorRowsOf(list, store) {
  const had = vectorRows.get(list);
  if (had !== undefined && had.store === store && had.version === store.version) return had.rows;
  const view = indexOf(list);
  const rows = new Int32Array(view.slots);
  for (const part of view.parts) {
    for (let s = 0; s < part.list.length; s += 1) {
      const { id } = part.list[s];
      rows[part.offset + s] = id === undefined || id === null || (view.dead !== null && view.dead[part.offset + s] === 1) ? -1 : store.rowOf('memory', id);
    }
  }
  vectorRows.set(list, { store, version: store.version, rows });
  return rows;
}

// The memories of `list` that `keep` takes and `query` finds, best first:
// {rows: [{m, matched, hits, similarity}], total, semantic}, `rows` the
// first `limit` of the `total` found. `meaning` (a Semantic, or null) is
// asked for what is near the query; `semantic` says whether it answered.
// Without query words, no rows.
async function rankMemories(list, query, { meaning = null, keep = () => true, limit = Infinity } = {}) {
  const terms = queryTerms(query);
  if (terms.length === 0) return { rows: [], total: 0, semantic: false };
  // The vectors, when not read yet, are read beside the words' index.
  const vectorsRead = meaning !== null && typeof meaning.vectorsReady === 'function' ? meaning.vectorsReady().catch(() => null) : null;
  await indexReady(list);
  await vectorsRead;
  let hits = null;
  if (meaning !== null) {
    try {
      hits = await meaning.nearest('memory', query.trim(), NEAREST);
    } catch {
      hits = null;
    }
  }
  if (hits === null) {
    const rows = rankByWords(list, terms, keep);
    return { rows: rows.slice(0, limit), total: rows.length, semantic: false };
  }
  // The nearest that count, by their place in the list: a few hundred at
  // most, looked up by each memory the words found, never a structure over
  // every memory found or every memory of the store.
  const view = indexOf(list);
  const byId = placesOfView(view);
  const nearAt = new Map();
  for (const h of closeEnough(hits)) {
    const pos = byId.get(h.key);
    if (pos !== undefined) nearAt.set(pos, h);
  }
  const rows = [];
  for (const r of wordRows(list, terms)) {
    if (!keep(r.m)) continue;
    const h = nearAt.get(r.pos);
    if (h === undefined) {
      r.similarity = null;
    } else {
      r.similarity = h.score;
      nearAt.delete(r.pos);
    }
    rows.push(r);
  }
  for (const [pos, h] of nearAt) {
    const m = memOf(view, pos);
    if (h.near && keep(m)) rows.push({ pos, m, matched: 0, hits: 0, similarity: h.score });
  }
  // Word matches the nearest did not reach still get their likeness.
  const unscored = rows.filter((r) => r.similarity === null);
  if (unscored.length > 0) {
    let vector = null;
    try {
      vector = await meaning.queryVector(query.trim());
    } catch {
      vector = null;
    }
    const store = meaning.vectors();
    if (vector !== null && unscored.length * 16 >= list.length) {
      // Most of the list: each memory's vector found by its place.
      const rowAt = vectorRowsOf(list, store);
      const similarity = store.rowScorer(vector, unscored.length);
      for (const r of unscored) r.similarity = rowAt[r.pos] < 0 ? 0 : similarity(rowAt[r.pos]) ?? 0;
    } else {
      const similarity = vector ? store.scorer('memory', vector, unscored.length) : () => undefined;
      for (const r of unscored) r.similarity = (r.m.id === undefined || r.m.id === null ? undefined : similarity(r.m.id)) ?? 0;
    }
  }
  const ranked = [];
  for (const r of rows) {
    const similarity = Math.max(0, r.similarity ?? 0);
    r.score = r.matched > 0 ? r.share + MEANING_WEIGHT * similarity : similarity;
    r.time = timeOf(r.m);
    ranked.push(r);
  }
  return { rows: firstOf(ranked, limit, byRank), total: ranked.length, semantic: true };
}

module.exports = {
  stem, queryTerms, matchCount, wordRows, rankByWords, rankMemories, closeEnough, indexReady, adoptIndex, adoptPlaces, indexShape, STOP_WORDS, NEAREST,
};
