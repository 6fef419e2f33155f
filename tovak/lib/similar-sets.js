'use strict';
// Groups of alike word sets: the pairs of sets whose Jaccard similarity
// reaches a bound, and the clusters those pairs join. Duplicate memories and
// duplicate notes are both found this way.

const EPSILON = 1e-9;

// Pairs whose word sets have a Jaccard similarity of at least t. Each set is
// ordered rarest word first; two sets that reach t must share a word among the
// first |s| - ceil(t·|s|) + 1 words of each, so only those are indexed and
// only sets that share one are compared (the prefix filter of all-pairs
// similarity search). Sets are taken smallest first, so a set meets only
// sets no larger than itself, and skips those below t·|s|.
function similarPairs(sets, t) {
  const freq = new Map();
  for (const s of sets) for (const w of s) freq.set(w, (freq.get(w) || 0) + 1);
  const ordered = sets.map((s) => [...s].sort((a, b) => freq.get(a) - freq.get(b) || (a < b ? -1 : a > b ? 1 : 0)));
  const order = ordered.map((_, i) => i).sort((a, b) => ordered[a].length - ordered[b].length || a - b);
  const index = new Map();
  const pairs = [];
  for (const x of order) {
    const xs = ordered[x];
    if (xs.length === 0) continue;
    const prefix = xs.length - Math.ceil(t * xs.length - EPSILON) + 1;
    const xset = new Set(xs);
    const seen = new Set();
    for (let p = 0; p < prefix; p += 1) {
      for (const y of index.get(xs[p]) || []) {
        if (seen.has(y)) continue;
        seen.add(y);
        const ys = ordered[y];
        if (ys.length < t * xs.length - EPSILON) continue;
        let shared = 0;
        for (const w of ys) if (xset.has(w)) shared += 1;
        if (shared / (xs.length + ys.length - shared) >= t - EPSILON) pairs.push([y, x]);
      }
    }
    for (let p = 0; p < prefix; p += 1) {
      if (!index.has(xs[p])) index.set(xs[p], []);
      index.get(xs[p]).push(x);
    }
  }
  return pairs;
}

function clustersOf(count, pairs) {
  const parent = Array.from({ length: count }, (_, i) => i);
  const find = (i) => {
    let r = i;
    while (parent[r] !== r) r = parent[r];
    while (parent[i] !== r) [i, parent[i]] = [parent[i], r];
    return r;
  };
  for (const [a, b] of pairs) parent[find(a)] = find(b);
  const groups = new Map();
  for (let i = 0; i < count; i += 1) {
    const r = find(i);
    if (!groups.has(r)) groups.set(r, []);
    groups.get(r).push(i);
  }
  return [...groups.values()].filter((g) => g.length > 1);
}

module.exports = { similarPairs, clustersOf };
