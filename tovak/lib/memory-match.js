'use strict';
// Which memories a query finds, and in what order: the one rule behind every
// search of memories (the Memories screen and the memory page through
// `memories_list`, a bot's memory panel, and the MCP server's
// `recall_memories`), so that a sentence finds the same memories wherever it
// is typed.
//
// Words: people search in sentences ("Which seats does Ann prefer on
// flights?"), so the little words of a query are dropped and every word is cut
// to a rough stem ("prefers", "preferred" -> "prefer"; "seats" -> "seat"), on
// both sides; a stem of three letters or more also meets the longer stems it
// starts, so a word typed half-way finds its memory. A memory holding any of
// the query's words is found; one holding more of them comes first.
//
// Meaning: when an embedding model answers in time, a memory near the query
// in meaning is found too, even without a word of it; but a memory holding
// the query's words never ranks below one found by meaning alone, so a
// unique word the user remembers always brings its memory to the top. Among
// memories holding words, meaning breaks near ties.

const { timeOf, searchWords } = require('./memory-fields');

const ASCII_WORD_RE = /^[a-z]+$/;
const WORD_RE = /[\p{L}\p{N}]+/gu;

const STOP_WORDS = new Set(`
a about above after again against all also am an and any anything are as at be because been before being below
between both but by can could did do does doing done down during each either else ever every few for from
further get got had has have having he her here hers herself him himself his how i if in into is it its itself
just know let me mine more most much my myself no nor not now of off on once one only or other our ours
ourselves out over own please recall remember same say she should so some something such tell than that the
their theirs them themselves then there these they thing things this those through to too under until up upon
us very was we were what whatever when where whether which while who whom whose why will with would you your
yours yourself yourselves
`.trim().split(/\s+/));

const DOUBLE_END_RE = /([b-df-hj-km-np-rtv-y])\1$/;

// How near in meaning counts: the nearest looked at, each at least
// MIN_SIMILARITY and within RELATIVE of the nearest. A memory found by meaning
// alone must be nearer still: a faint likeness is not a match to show.
const NEAREST = 200;
const MIN_SIMILARITY = 0.3;
const RELATIVE = 0.75;
const MEANING_ONLY_MIN = 0.5;
// What meaning adds to the share of the query's words a memory holds.
const MEANING_WEIGHT = 0.25;

// A rough English stem: plural, past and -ing forms, -ly, and a final e, so
// that "decide", "decided" and "deciding" meet. Other scripts are left whole.
function stem(word) {
  if (!ASCII_WORD_RE.test(word) || word.length <= 3) return word;
  let w = word;
  if (w.endsWith('ies') && w.length > 4) w = `${w.slice(0, -3)}y`;
  else if (w.endsWith('sses')) w = w.slice(0, -2);
  else if (w.endsWith('s') && !/(ss|us|is)$/.test(w)) w = w.slice(0, -1);
  if (w.endsWith('ied') && w.length > 4) w = `${w.slice(0, -3)}y`;
  else if (w.endsWith('ing') && w.length > 5) w = w.slice(0, -3);
  else if (w.endsWith('ed') && w.length > 4) w = w.slice(0, -2);
  else if (w.endsWith('ly') && w.length > 5) w = w.slice(0, -2);
  if (DOUBLE_END_RE.test(w)) w = w.slice(0, -1);
  if (w.endsWith('e') && w.length > 3) w = w.slice(0, -1);
  return w;
}

// The stems a query asks for, each once. A query of little words only ("who
// is she?") is taken as it stands rather than as no query at all.
function queryTerms(query) {
  const words = (typeof query === 'string' ? query.toLowerCase().match(WORD_RE) : null) || [];
  const kept = words.filter((w) => !STOP_WORDS.has(w));
  return [...new Set((kept.length > 0 ? kept : words).map(stem))];
}

// The stems of a memory's text, source title and entities with how often
// each stands there.
function memoryTerms(m) {
  const terms = new Map();
  for (const w of searchWords(m)) {
    const t = stem(w);
    terms.set(t, (terms.get(t) || 0) + 1);
  }
  return terms;
}

// Whether the query's stem `q` meets the memory's stem `t`.
function meets(q, t) {
  return t === q || (q.length >= 3 && t.startsWith(q));
}

// How many of the query's stems one memory holds (`matched`), and how often
// (`hits`, at most four a stem), which breaks ties: a memory about Ann that
// names her among its people too comes before one that only mentions her.
function matchCount(m, terms) {
  const own = memoryTerms(m);
  let matched = 0;
  let hits = 0;
  for (const q of terms) {
    let n = 0;
    for (const [t, count] of own) if (meets(q, t)) n += count;
    if (n > 0) {
      matched += 1;
      hits += Math.min(n, 4);
    }
  }
  return { matched, hits };
}

// The stems of a list of memories (a parsed store's, shared and frozen while
// its file is unchanged), sorted, each with the positions holding it: a
// search then touches only the memories it finds.
const indexes = new WeakMap();

function indexOf(list) {
  let idx = indexes.get(list);
  if (idx) return idx;
  // One map lookup a word: a store says the same few thousand words hundreds
  // of thousands of times, so each word stands for its stem's id, whose
  // positions grow in `lists`; one memory's counts gather in `counts`.
  const idOfWord = new Map();
  const idOfStem = new Map();
  const terms = [];
  const lists = [];
  const counts = [];
  const touched = [];
  for (let pos = 0; pos < list.length; pos += 1) {
    for (const w of searchWords(list[pos])) {
      let id = idOfWord.get(w);
      if (id === undefined) {
        const t = stem(w);
        id = idOfStem.get(t);
        if (id === undefined) {
          id = terms.length;
          idOfStem.set(t, id);
          terms.push(t);
          lists.push([]);
          counts.push(0);
        }
        idOfWord.set(w, id);
      }
      if (counts[id] === 0) touched.push(id);
      counts[id] += 1;
    }
    for (const id of touched) {
      lists[id].push(pos, counts[id]);
      counts[id] = 0;
    }
    touched.length = 0;
  }
  const postings = new Map();
  terms.forEach((t, id) => postings.set(t, lists[id]));
  idx = { postings, vocab: terms.sort() };
  indexes.set(list, idx);
  return idx;
}

// The memories of `list` holding any of `terms`, as rows {pos, m, matched,
// hits}, found through the index: the same as matchCount over every memory.
function wordRows(list, terms) {
  if (terms.length === 0) return [];
  const idx = indexOf(list);
  const rows = new Map();
  for (const q of terms) {
    const perPos = new Map();
    let lo = 0;
    let hi = idx.vocab.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (idx.vocab[mid] < q) lo = mid + 1;
      else hi = mid;
    }
    for (let i = lo; i < idx.vocab.length; i += 1) {
      const t = idx.vocab[i];
      if (!t.startsWith(q)) break;
      if (!meets(q, t)) continue;
      const p = idx.postings.get(t);
      for (let k = 0; k < p.length; k += 2) perPos.set(p[k], (perPos.get(p[k]) || 0) + p[k + 1]);
    }
    for (const [pos, n] of perPos) {
      let row = rows.get(pos);
      if (!row) rows.set(pos, (row = { pos, m: list[pos], matched: 0, hits: 0 }));
      row.matched += 1;
      row.hits += Math.min(n, 4);
    }
  }
  return [...rows.values()];
}

// The nearest that count: near enough in themselves and to the best.
function closeEnough(hits) {
  if (hits.length === 0) return hits;
  const floor = Math.max(MIN_SIMILARITY, hits[0].score * RELATIVE);
  return hits.filter((h) => h.score >= floor);
}

function byRank(a, b) {
  return (b.matched > 0) - (a.matched > 0) || b.score - a.score || b.hits - a.hits || b.time - a.time;
}

// The memories of `list` that `keep` takes and the query's stems find, by
// words alone, best first: rows {m, matched, hits, similarity: null}.
function rankByWords(list, terms, keep = () => true) {
  const rows = [];
  for (const r of wordRows(list, terms)) {
    if (keep(r.m)) rows.push({ m: r.m, matched: r.matched, hits: r.hits, similarity: null, score: r.matched / terms.length, time: timeOf(r.m) });
  }
  return rows.sort(byRank);
}

// The first memory of `list` with each of `keys` (ids as text), found in one
// pass that makes nothing for each memory: an id is looked up as it is kept
// (a number, or text), never turned into text.
function memoriesOfKeys(list, keys) {
  const wanted = new Map();
  for (const key of keys) {
    wanted.set(key, key);
    const n = Number(key);
    if (key !== '' && String(n) === key) wanted.set(n, key);
  }
  const found = new Map();
  for (const m of list) {
    const key = wanted.get(m.id);
    if (key !== undefined && !found.has(key)) found.set(key, m);
  }
  return found;
}

// The memories of `list` that `keep` takes and `query` finds, best first:
// {rows: [{m, matched, hits, similarity}], semantic}. `meaning` (a Semantic,
// or null) is asked for what is near the query; `semantic` says whether it
// answered. Without query words, no rows.
async function rankMemories(list, query, { meaning = null, keep = () => true } = {}) {
  const terms = queryTerms(query);
  if (terms.length === 0) return { rows: [], semantic: false };
  const byWords = rankByWords(list, terms, keep);
  let hits = null;
  if (meaning !== null) {
    try {
      hits = await meaning.nearest('memory', query.trim(), NEAREST);
    } catch {
      hits = null;
    }
  }
  if (hits === null) return { rows: byWords, semantic: false };
  const rows = new Map(byWords.map((r) => [r.m, r]));
  const near = closeEnough(hits);
  const byId = memoriesOfKeys(list, near.map((h) => h.key));
  for (const h of near) {
    const m = byId.get(h.key);
    if (m === undefined || !keep(m)) continue;
    const row = rows.get(m);
    if (row) row.similarity = h.score;
    else if (h.score >= MEANING_ONLY_MIN) rows.set(m, { m, matched: 0, hits: 0, similarity: h.score });
  }
  // Word matches the nearest did not reach still get their likeness.
  const unscored = [...rows.values()].filter((r) => r.similarity === null && r.m.id !== undefined && r.m.id !== null);
  if (unscored.length > 0) {
    let vector = null;
    try {
      vector = await meaning.queryVector(query.trim());
    } catch {
      vector = null;
    }
    const scores = vector ? meaning.vectors().scoreKeys('memory', vector, unscored.map((r) => r.m.id)) : new Map();
    for (const r of unscored) r.similarity = scores.get(String(r.m.id)) ?? 0;
  }
  const ranked = [...rows.values()].map((r) => {
    const similarity = Math.max(0, r.similarity ?? 0);
    const score = r.matched > 0 ? r.matched / terms.length + MEANING_WEIGHT * similarity : similarity;
    return { ...r, score, time: timeOf(r.m) };
  });
  return { rows: ranked.sort(byRank), semantic: true };
}

module.exports = {
  stem, queryTerms, matchCount, wordRows, rankByWords, rankMemories, closeEnough, STOP_WORDS, MEANING_ONLY_MIN, NEAREST,
};
