'use strict';
// The index of a list of memories' words, made memory by memory in the
// list's order (memory-match.js reads it), and the tables it and the places
// of the memories' ids are handed over as from a thread (word-index-thread.js):
// a few strings and typed arrays, taken at once.

const { searchParts, WORD_CHAR_RE } = require('./memory-fields');
const { stem } = require('./stem');

// Positions laid out between two steps of laidOut.
const LAYOUT_STEP = 64000;
// The entries of an index (a memory's stem and how often it holds it) are
// kept in chunks of this many once past the first: a million memories make
// tens of millions of entries, which one array grown by doubling held up to
// twice over, and held twice again at each doubling while it was copied.
const CHUNK_BITS = 20;
const CHUNK = 1 << CHUNK_BITS;
const CHUNK_MASK = CHUNK - 1;

// The index made memory by memory, in the list's order: by the server over
// a list it holds, or by threads of their own over the store's files as
// they read them (word-index-thread.js), which keep none of the memories.
//
// Each word stands for its stem's id: a store says the same few thousand
// words hundreds of thousands of times, so a word is looked up as it lies in
// the memory's text (WordHash), never cut out as a string of its own, and
// stemmed once. Each memory's stems and how often it holds each
// go, memory after memory, into `ids` and `times`, and are then laid out by
// stem: for stem `id`, the positions holding it are positions[offsets[id]]
// up to positions[offsets[id + 1]], each with its count in `counts`. A store
// of a million memories says a million words once each (numbers, names): a
// list or an array of its own for each stem was the largest thing the store
// held.
class IndexBuilder {
  constructor() {
    this.words = new WordHash();
    // The memory being added, for add().
    this.own = new UnitBatch();
    // Entry i: ids[i >>> CHUNK_BITS][i & CHUNK_MASK], and the same of times.
    // The first chunk grows to CHUNK by doubling; the others are made whole.
    this.ids = [new Int32Array(1 << 16)];
    this.times = [new Uint8Array(1 << 16)];
    this.room = 1 << 16;
    this.used = 0;
    this.starts = new Int32Array(1 << 12);
    this.size = 0;
    this.perStem = new Int32Array(1 << 12);
    this.touched = [];
  }

  // The next memory of the list.
  add(m) {
    this.own.clear();
    const end = this.own.push(m);
    this.addUnits(this.own.units(), 0, end);
  }

  // The next memory of the list, by its searched texts as a UnitBatch
  // holds them: hay[from, to).
  addUnits(hay, from, to) {
    if (this.size + 2 > this.starts.length) this.starts = grown(this.starts, this.size + 2);
    this.starts[this.size] = this.used;
    this.size += 1;
    this.scan(hay, from, to);
    const { touched, perStem } = this;
    let { used } = this;
    if (used + touched.length > this.room) this.makeRoom(used + touched.length);
    const { ids, times } = this;
    for (const id of touched) {
      const c = used >>> CHUNK_BITS;
      const at = used & CHUNK_MASK;
      ids[c][at] = id;
      // Only up to four count (matchCount).
      times[c][at] = Math.min(perStem[id], 255);
      used += 1;
      perStem[id] = 0;
    }
    this.used = used;
    touched.length = 0;
  }

  // Room for at least `need` entries.
  makeRoom(need) {
    const { ids, times } = this;
    if (ids.length === 1 && ids[0].length < CHUNK) {
      ids[0] = grown(ids[0], Math.min(CHUNK, need));
      times[0] = grown(times[0], Math.min(CHUNK, need));
    }
    while (ids.length * CHUNK < need && ids[0].length === CHUNK) {
      ids.push(new Int32Array(CHUNK));
      times.push(new Uint8Array(CHUNK));
    }
    this.room = ids.length === 1 ? ids[0].length : ids.length * CHUNK;
  }

  // The words of the memory being added, hay[start, n).
  scan(hay, start, n) {
    let from = -1;
    let h = 0;
    for (let i = start; i < n; i += 1) {
      const c = hay[i];
      let inWord;
      if (c < 0xd800 || c > 0xdfff) {
        inWord = isWordUnit(c);
      } else {
        const d = c <= 0xdbff && i + 1 < n ? hay[i + 1] : 0;
        if (d >= 0xdc00 && d <= 0xdfff) {
          // A character beyond the first 65,536: two units, one character.
          if (isWordPoint(((c - 0xd800) << 10) + (d - 0xdc00) + 0x10000)) {
            if (from < 0) {
              from = i;
              h = HASH_START;
            }
            h = Math.imul(Math.imul(h ^ c, HASH_PRIME) ^ d, HASH_PRIME);
            i += 1;
            continue;
          }
          if (from >= 0) this.count(hay, from, i, h);
          from = -1;
          i += 1;
          continue;
        }
        inWord = false;
      }
      if (inWord) {
        if (from < 0) {
          from = i;
          h = HASH_START;
        }
        h = Math.imul(h ^ c, HASH_PRIME);
      } else if (from >= 0) {
        this.count(hay, from, i, h);
        from = -1;
      }
    }
    if (from >= 0) this.count(hay, from, n, h);
  }

  // One word of the memory being added: hay[from, to), of hash `h`.
  count(hay, from, to, h) {
    const { words } = this;
    let id = words.find(hay, from, to, h);
    if (id === undefined) id = words.add(textOfUnits(hay, from, to), h);
    let { perStem } = this;
    if (id >= perStem.length) {
      perStem = grown(perStem, id + 1);
      this.perStem = perStem;
    }
    if (perStem[id] === 0) this.touched.push(id);
    perStem[id] += 1;
  }

  // The memories added, laid out by stem: the index.
  * laidOut() {
    const laid = yield* layOut(this.entries());
    return { ...laid, forms: this.forms(), words: this.words };
  }

  // What the memories added hold, as typed arrays that may be handed over:
  // {ids, times, used, starts, size, stemCount}. The builder takes no more.
  entries() {
    const {
      ids, times, used, starts, size, words,
    } = this;
    starts[size] = used;
    return {
      ids, times, used, starts, size, stemCount: words.stemCount,
    };
  }

  // How many different words each stem stands for.
  forms() {
    const { words } = this;
    const forms = new Int32Array(words.stemCount);
    for (let k = 0; k < words.texts.length; k += 1) forms[words.stems[k]] += 1;
    return forms;
  }
}

// An index's entries (IndexBuilder's `entries()`) laid out by stem: the
// positions holding stem `id` are positions[offsets[id]] up to
// positions[offsets[id + 1]], each with its count in `counts`.
function* layOut({
  ids, times, used, starts, size, stemCount,
}) {
  const offsets = new Int32Array(stemCount + 1);
  for (let c = 0; c < ids.length; c += 1) {
    const chunk = ids[c];
    const n = Math.min(chunk.length, used - c * CHUNK);
    for (let i = 0; i < n; i += 1) offsets[chunk[i] + 1] += 1;
  }
  for (let id = 0; id < stemCount; id += 1) offsets[id + 1] += offsets[id];
  const next = offsets.slice(0, stemCount);
  const positions = new Int32Array(used);
  const counts = new Uint8Array(used);
  for (let pos = 0; pos < size; pos += 1) {
    for (let i = starts[pos]; i < starts[pos + 1]; i += 1) {
      const id = ids[i >>> CHUNK_BITS][i & CHUNK_MASK];
      const at = next[id];
      next[id] = at + 1;
      positions[at] = pos;
      counts[at] = times[i >>> CHUNK_BITS][i & CHUNK_MASK];
    }
    if ((pos + 1) % LAYOUT_STEP === 0) yield pos + 1;
  }
  return {
    offsets, positions, counts, size,
  };
}

// The buffers of an index's entries, handed over rather than copied.
function entryBuffers(entries) {
  return [...entries.ids, ...entries.times, entries.starts].map((a) => a.buffer);
}

// Memories' searched texts (searchParts, PART_BREAK between them) put end
// to end as UTF-16 units, as the index reads them: a thread hands a batch of
// them on as one buffer, where a string made of thousands of texts cost
// more to join than the index to read.
class UnitBatch {
  constructor(bytes = 1 << 16) {
    // Of its own, never a slice of a pool: it may be handed over.
    this.buffer = Buffer.allocUnsafeSlow(bytes);
    this.at = 0;
  }

  // Puts in the searched texts of `m`: answers where they end, in units.
  push(m) {
    const parts = searchParts(m);
    for (let i = 0; i < parts.length; i += 1) {
      const text = i === 0 ? parts[i] : PART_BREAK + parts[i];
      if (this.at + text.length * 2 > this.buffer.length) {
        const bigger = Buffer.allocUnsafeSlow(Math.max(this.at + text.length * 2, this.buffer.length * 2));
        this.buffer.copy(bigger, 0, 0, this.at);
        this.buffer = bigger;
      }
      this.at += this.buffer.write(text, this.at, 'utf16le');
    }
    return this.at / 2;
  }

  units() {
    return new Uint16Array(this.buffer.buffer, this.buffer.byteOffset, this.at / 2);
  }

  clear() {
    this.at = 0;
  }
}

// The string of units[from, to).
function textOfUnits(units, from, to) {
  const CHUNK = 4096;
  if (to - from <= CHUNK) return String.fromCharCode.apply(null, units.subarray(from, to));
  let text = '';
  for (let at = from; at < to; at += CHUNK) text += String.fromCharCode.apply(null, units.subarray(at, Math.min(to, at + CHUNK)));
  return text;
}

// Between two searched texts of a memory: no part of a word.
const PART_BREAK = '\n';

// Whether each unit of the first 65,536 characters is part of a word, as
// WORD_CHAR_RE reads it: 0 not asked yet, 1 yes, 2 no. A lone half of a
// two-unit character is none.
const unitKinds = new Uint8Array(0x10000);
const pointKinds = new Map();

function isWordUnit(c) {
  let kind = unitKinds[c];
  if (kind === 0) {
    kind = c < 0xd800 || c > 0xdfff ? (WORD_CHAR_RE.test(String.fromCharCode(c)) ? 1 : 2) : 2;
    unitKinds[c] = kind;
  }
  return kind === 1;
}

function isWordPoint(point) {
  let yes = pointKinds.get(point);
  if (yes === undefined) {
    yes = WORD_CHAR_RE.test(String.fromCodePoint(point));
    pointKinds.set(point, yes);
  }
  return yes;
}

const HASH_START = 0x811c9dc5 | 0;
const HASH_PRIME = 16777619;
// The places of the table of words most recently met.
const NEAR_MASK = (1 << 12) - 1;

function hashOf(text) {
  let h = HASH_START;
  for (let i = 0; i < text.length; i += 1) h = Math.imul(h ^ text.charCodeAt(i), HASH_PRIME);
  return h;
}

// Texts, each numbered in the order first put in: an open table of their
// hashes, looked up by a text as it lies in a longer one, never cut out as
// a string of its own (a map needs the string, and hashes it anew at each
// lookup).
class TextTable {
  constructor() {
    this.slots = new Int32Array(1 << 12);
    this.texts = [];
    this.hashes = new Int32Array(1 << 10);
    this.nearHashes = new Int32Array(NEAR_MASK + 1);
    this.nearTexts = new Int32Array(NEAR_MASK + 1);
  }

  get size() {
    return this.texts.length;
  }

  // The number of the units hay[from, to), of hash `h`, or -1. A store's common words
  // are met again and again: the last text of each hash's place in a small
  // table is tried first, which the processor keeps near where the large
  // table's far places each cost a trip to memory.
  find(hay, from, to, h) {
    const near = h & NEAR_MASK;
    if (this.nearHashes[near] === h) {
      const k = this.nearTexts[near];
      if (this.same(k, hay, from, to)) return k;
    }
    const { slots, hashes } = this;
    const mask = slots.length - 1;
    for (let slot = h & mask; slots[slot] !== 0; slot = (slot + 1) & mask) {
      const k = slots[slot] - 1;
      if (hashes[k] === h && this.same(k, hay, from, to)) {
        this.nearHashes[near] = h;
        this.nearTexts[near] = k;
        return k;
      }
    }
    return -1;
  }

  // The number of `text`, or -1.
  lookup(text) {
    if (typeof text !== 'string') return -1;
    const h = hashOf(text);
    const { slots, hashes, texts } = this;
    const mask = slots.length - 1;
    for (let slot = h & mask; slots[slot] !== 0; slot = (slot + 1) & mask) {
      const k = slots[slot] - 1;
      if (hashes[k] === h && texts[k] === text) return k;
    }
    return -1;
  }

  // Whether text `k` is the units hay[from, to).
  same(k, hay, from, to) {
    const w = this.texts[k];
    const length = to - from;
    if (w.length !== length) return false;
    let i = 0;
    while (i < length && w.charCodeAt(i) === hay[from + i]) i += 1;
    return i === length;
  }

  // Puts in `text` of hash `h`, not in yet: answers its number.
  add(text, h) {
    const k = this.texts.length;
    if (k >= this.hashes.length) this.hashes = grown(this.hashes, k + 1);
    this.texts.push(text);
    this.hashes[k] = h;
    if ((k + 1) * 2 > this.slots.length) {
      this.slots = new Int32Array(this.slots.length * 2);
      for (let j = 0; j <= k; j += 1) this.place(j);
    } else {
      this.place(k);
    }
    return k;
  }

  // The table as a few strings and typed arrays, for handing over: its
  // texts end to end, where each ends, its places and hashes.
  frozen() {
    const ends = new Int32Array(this.texts.length);
    let at = 0;
    for (let k = 0; k < this.texts.length; k += 1) {
      at += this.texts[k].length;
      ends[k] = at;
    }
    return {
      text: this.texts.join(''), ends, slots: this.slots, hashes: this.hashes.slice(0, this.texts.length),
    };
  }

  place(k) {
    const { slots } = this;
    const mask = slots.length - 1;
    let slot = this.hashes[k] & mask;
    while (slots[slot] !== 0) slot = (slot + 1) & mask;
    slots[slot] = k + 1;
  }
}

// A TextTable handed over (frozen): looked up, never added to.
class FrozenTable {
  constructor({
    text, ends, slots, hashes,
  }) {
    Object.assign(this, {
      text, ends, slots, hashes,
    });
  }

  // The number of `key`, or -1.
  lookup(key) {
    if (typeof key !== 'string') return -1;
    const h = hashOf(key);
    const { slots, hashes, ends } = this;
    const mask = slots.length - 1;
    for (let slot = h & mask; slots[slot] !== 0; slot = (slot + 1) & mask) {
      const k = slots[slot] - 1;
      if (hashes[k] !== h) continue;
      const from = k === 0 ? 0 : ends[k - 1];
      if (ends[k] - from === key.length && this.text.startsWith(key, from)) return k;
    }
    return -1;
  }
}

// The buffers of a frozen table.
function frozenBuffers(table) {
  return [table.ends.buffer, table.slots.buffer, table.hashes.buffer];
}

// The words an index has met, each with its stem's id (its number among
// the stems met).
class WordHash {
  constructor() {
    this.words = new TextTable();
    this.stemTexts = new TextTable();
    this.stems = new Int32Array(1 << 10);
    this.sorted = null;
  }

  get stemCount() {
    return this.stemTexts.size;
  }

  get texts() {
    return this.words.texts;
  }

  // The stem id of the word hay[from, to) of hash `h`, or undefined.
  find(hay, from, to, h) {
    const k = this.words.find(hay, from, to, h);
    return k < 0 ? undefined : this.stems[k];
  }

  // Puts in the word `w` of hash `h`, stemmed: answers its stem's id.
  add(w, h) {
    const t = stem(w);
    let id = this.stemTexts.lookup(t);
    if (id < 0) id = this.stemTexts.add(t, t === w ? h : hashOf(t));
    const k = this.words.add(w, h);
    if (k >= this.stems.length) this.stems = grown(this.stems, k + 1);
    this.stems[k] = id;
    return id;
  }

  stemId(t) {
    const id = this.stemTexts.lookup(t);
    return id < 0 ? undefined : id;
  }

  stemOfWord(w) {
    const k = this.words.lookup(w);
    return k < 0 ? undefined : this.stems[k];
  }

  // The words sorted, at the first word being typed, which most questions
  // by meaning alone never need.
  sortedWords() {
    if (this.sorted === null) this.sorted = this.texts.slice().sort();
    return this.sorted;
  }

  get wordCount() {
    return this.texts.length;
  }

  wordAt(i) {
    return this.sortedWords()[i];
  }

  sortedStemAt(i) {
    return this.stemOfWord(this.sortedWords()[i]);
  }
}

// `a` copied into a typed array of the same kind at least `need` long.
function grown(a, need) {
  const b = new a.constructor(Math.max(need, a.length * 2));
  b.set(a);
  return b;
}

// The same handed over (wordTables): the words as a sorted table (one
// string of them sorted and put end to end, where each ends, and each one's
// stem id), the stems as a frozen TextTable (a stem's number is its id). A
// thread hands them over as a few strings and typed arrays, taken at once,
// where a table of a million words is copied and made again entry by entry
// on the server's own thread.
class WordTable {
  constructor({
    words, wordEnds, wordStems, stems,
  }) {
    Object.assign(this, {
      words, wordEnds, wordStems, stems: new FrozenTable(stems),
    });
  }

  stemId(t) {
    const id = this.stems.lookup(t);
    return id < 0 ? undefined : id;
  }

  stemOfWord(w) {
    const i = find(this.words, this.wordEnds, w);
    return i < 0 ? undefined : this.wordStems[i];
  }

  get wordCount() {
    return this.wordEnds.length;
  }

  wordAt(i) {
    return this.words.slice(i === 0 ? 0 : this.wordEnds[i - 1], this.wordEnds[i]);
  }

  sortedStemAt(i) {
    return this.wordStems[i];
  }
}

// Where `key` is in a sorted table, or -1.
function find(text, ends, key) {
  if (typeof key !== 'string') return -1;
  const n = ends.length;
  let lo = 0;
  let hi = n;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (text.slice(mid === 0 ? 0 : ends[mid - 1], ends[mid]) < key) lo = mid + 1;
    else hi = mid;
  }
  return lo < n && text.slice(lo === 0 ? 0 : ends[lo - 1], ends[lo]) === key ? lo : -1;
}

// `keys` sorted, with the id `idOf` gives each, as a sorted table: {text,
// ends, ids}.
function sortedTable(keys, idOf) {
  keys.sort();
  const ends = new Int32Array(keys.length);
  const ids = new Int32Array(keys.length);
  let at = 0;
  for (let i = 0; i < keys.length; i += 1) {
    at += keys[i].length;
    ends[i] = at;
    ids[i] = idOf(keys[i]);
  }
  return { text: keys.join(''), ends, ids };
}

// An index's words as WordTable takes them, for handing over.
function wordTables(idx) {
  const { words } = idx;
  const sortedWords = sortedTable(words.texts.slice(), (w) => words.stemOfWord(w));
  return {
    words: sortedWords.text, wordEnds: sortedWords.ends, wordStems: sortedWords.ids, stems: words.stemTexts.frozen(),
  };
}

// The place of each memory's id in a list (the first, where ids repeat),
// made memory by memory and handed over as a frozen TextTable of the ids and
// the place of each: {keys, places}.
class PlaceBuilder {
  constructor() {
    this.keys = new TextTable();
    this.places = new Int32Array(1 << 10);
    this.size = 0;
    this.repeated = false;
  }

  // The id of the next memory, as placeKey gives it.
  add(key) {
    const pos = this.size;
    this.size += 1;
    if (key === null) return;
    if (this.keys.lookup(key) >= 0) {
      this.repeated = true;
      return;
    }
    const k = this.keys.add(key, hashOf(key));
    if (k >= this.places.length) this.places = grown(this.places, k + 1);
    this.places[k] = pos;
  }

  table() {
    return { keys: this.keys.frozen(), places: this.places.slice(0, this.keys.size), repeated: this.repeated };
  }
}

// The key a memory is found by among the nearest, or null.
function placeKey(m) {
  return m.id === undefined || m.id === null ? null : String(m.id);
}

// A table of PlaceBuilder's as the places of the ids: {get(key),
// repeated}, `repeated` whether any id is met twice.
function placeTable(table) {
  const keys = new FrozenTable(table.keys);
  return {
    repeated: table.repeated,
    get(key) {
      const k = keys.lookup(key);
      return k < 0 ? undefined : table.places[k];
    },
  };
}

module.exports = {
  hashOf, IndexBuilder, UnitBatch, WordTable, wordTables, frozenBuffers, PlaceBuilder, placeKey, placeTable, layOut, entryBuffers,
};
