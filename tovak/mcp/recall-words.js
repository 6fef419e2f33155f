'use strict';
// The words by which `recall_memories` matches a question to memories. AI apps
// ask in sentences ("Which seats does Ann prefer on flights?"), so the little
// words of a question are dropped and every word is cut to a rough stem
// ("prefers", "preferred" -> "prefer"; "seats" -> "seat"), on both sides: a
// memory then ranks by how many of the question's words it holds, in any form.

const mem = require('../lib/memories');

const WORD_RE = /[\p{L}\p{N}]+/gu;
const ASCII_WORD_RE = /^[a-z]+$/;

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

function wordsOf(text) {
  return text.toLowerCase().match(WORD_RE) || [];
}

// The stems a query asks for, each once. A query of little words only ("who
// is she?") is taken as it stands rather than as no query at all.
function queryTerms(query) {
  const words = wordsOf(query);
  const kept = words.filter((w) => !STOP_WORDS.has(w));
  return [...new Set((kept.length > 0 ? kept : words).map(stem))];
}

// The stems of a memory's text, source title and entities, kept beside the
// (frozen, shared) memory object for as long as it lives.
const termsOf = new WeakMap();

function memoryTerms(m) {
  let terms = termsOf.get(m);
  if (terms === undefined) {
    terms = new Map();
    for (const w of mem.searchWords(m)) {
      const t = stem(w);
      terms.set(t, (terms.get(t) || 0) + 1);
    }
    termsOf.set(m, terms);
  }
  return terms;
}

// How many of the query's stems the memory holds (`matched`), and how often
// it holds them (`hits`, at most four a stem), which breaks ties: a memory
// about Ann that names her among its people too comes before one that only
// mentions her. A stem matches the same stem or, from three letters on, one
// that starts with it, so a cut-off word still finds its memory.
function matchCount(m, queryStems) {
  const own = memoryTerms(m);
  let matched = 0;
  let hits = 0;
  for (const q of queryStems) {
    let n = own.get(q) || 0;
    if (q.length >= 3) for (const [t, count] of own) if (t !== q && t.startsWith(q)) n += count;
    if (n > 0) {
      matched += 1;
      hits += Math.min(n, 4);
    }
  }
  return { matched, hits };
}

module.exports = { stem, queryTerms, matchCount, STOP_WORDS };
