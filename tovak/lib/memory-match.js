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
// first.
//
// Meaning: when an embedding model answers in time, a memory near the query
// in meaning is found too, even without a word of it; but a memory holding
// the query's words never ranks below one found by meaning alone, so a
// unique word the user remembers always brings its memory to the top. Among
// memories holding words, meaning breaks near ties.

const { timeOf, searchWords } = require('./memory-fields');
const { stem } = require('./stem');

const WORD_RE = /[\p{L}\p{N}]+/gu;
// A query whose last character is part of a word is still being typed.
const TYPING_RE = /[\p{L}\p{N}]$/u;
// The fewest letters of a word being typed that meet the longer words it begins.
const MIN_PREFIX = 3;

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

// How near in meaning counts: the nearest looked at, each at least
// MIN_SIMILARITY and within RELATIVE of the nearest. A memory found by meaning
// alone must be nearer still: a faint likeness is not a match to show.
const NEAREST = 200;
const MIN_SIMILARITY = 0.3;
const RELATIVE = 0.75;
const MEANING_ONLY_MIN = 0.5;
// What meaning adds to the share of the query's words a memory holds.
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
// met there, sorted, each with its stem: a search then touches only the
// memories it finds.
const indexes = new WeakMap();

function indexOf(list) {
  let idx = indexes.get(list);
  if (idx) return idx;
  // One map lookup a word: a store says the same few thousand words hundreds
  // of thousands of times, so each word stands for its stem's id, whose
  // positions grow in `lists`; one memory's counts gather in `counts`.
  const idOfWord = new Map();
  const idOfStem = new Map();
  const stems = [];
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
          id = stems.length;
          idOfStem.set(t, id);
          stems.push(t);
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
  // How many different words each stem stands for.
  const forms = new Array(stems.length).fill(0);
  for (const id of idOfWord.values()) forms[id] += 1;
  idx = { idOfWord, idOfStem, lists, forms, words: [...idOfWord.keys()].sort() };
  indexes.set(list, idx);
  return idx;
}

// The ids of the stems of the indexed words that begin with `prefix`, with
// how many of each stem's words do.
function stemsBeginning(idx, prefix) {
  const { words } = idx;
  let lo = 0;
  let hi = words.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (words[mid] < prefix) lo = mid + 1;
    else hi = mid;
  }
  const out = new Map();
  for (let i = lo; i < words.length && words[i].startsWith(prefix); i += 1) {
    const id = idx.idOfWord.get(words[i]);
    out.set(id, (out.get(id) || 0) + 1);
  }
  return out;
}

// How often each memory holds a word that `q` meets: {pos -> count}.
function termCounts(list, idx, q) {
  const perPos = new Map();
  const add = (pos, n) => perPos.set(pos, (perPos.get(pos) || 0) + n);
  const own = idx.idOfStem.get(q.stem);
  if (own !== undefined) {
    const p = idx.lists[own];
    for (let k = 0; k < p.length; k += 2) add(p[k], p[k + 1]);
  }
  if (q.prefix === null) return perPos;
  for (const [id, begun] of stemsBeginning(idx, q.prefix)) {
    if (id === own) continue;
    const p = idx.lists[id];
    if (begun === idx.forms[id]) {
      // Every word of this stem begins with the prefix.
      for (let k = 0; k < p.length; k += 2) add(p[k], p[k + 1]);
      continue;
    }
    // Only some do ("plan", "plane" and "planned" under "pla" all do, but
    // under "plann" only "planned"): those memories are counted word by word.
    for (let k = 0; k < p.length; k += 2) {
      let n = 0;
      for (const w of searchWords(list[p[k]])) if (w.startsWith(q.prefix) && idx.idOfWord.get(w) === id) n += 1;
      if (n > 0) add(p[k], n);
    }
  }
  return perPos;
}

// The memories of `list` holding any of `terms`, as rows {pos, m, matched,
// hits}, found through the index: the same as matchCount over every memory.
function wordRows(list, terms) {
  if (terms.length === 0) return [];
  const idx = indexOf(list);
  const rows = new Map();
  for (const q of terms) {
    for (const [pos, n] of termCounts(list, idx, q)) {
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
  const byId = new Map();
  for (const m of list) if (m.id !== undefined && m.id !== null && !byId.has(String(m.id))) byId.set(String(m.id), m);
  for (const h of closeEnough(hits)) {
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
