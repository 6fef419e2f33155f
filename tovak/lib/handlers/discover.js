'use strict';
// Discover: the niches the user seems to be into and a statement about each
// that the user may agree or disagree with. `discover_refresh` counts the
// topics of a notes root (its notes' #tags) and of the active memories (their
// entities), each once per note or memory, and offers a suggestion for each
// of the five most frequent that the user has not answered yet. The result is
// discover.json, which the native core shows while this server is down and
// from which it removes a suggestion the user reacted to meanwhile: at start,
// a suggestion offered here and missing there counts as answered.
// discover-answers.json keeps what was offered and what was answered.

const path = require('node:path');
const { readJson, writeJsonAtomic } = require('../store');
const { UserError } = require('../errors');
const { activeMemories, activeChangedSince, addMemories } = require('../memory').store;
const { slicePacer } = require('../steps');
const { keepAsideUnless } = require('../new-files');

const FILE = 'discover.json';
const ANSWERS_FILE = 'discover-answers.json';
const MAX_NICHES = 5;
const STANCES = { agree: 'memAgree', disagree: 'memDisagree' };

function isObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

function readObject(ctx, file) {
  const raw = readJson(path.join(ctx.dataDir, file), {});
  if (!isObject(raw)) throw new UserError(`${file} could not be read: it is not an object.`);
  return raw;
}

function listOf(raw, key, file) {
  if (!Object.hasOwn(raw, key) || raw[key] === null) return [];
  if (!Array.isArray(raw[key])) throw new UserError(`${file} could not be read: ${key} is not a list.`);
  return raw[key];
}

function discoverGet(ctx) {
  const raw = readObject(ctx, FILE);
  return {
    niches: listOf(raw, 'niches', FILE).filter((n) => typeof n === 'string'),
    suggestions: listOf(raw, 'suggestions', FILE).filter(isObject),
    summary: typeof raw.summary === 'string' ? raw.summary : '',
  };
}

function readAnswers(ctx) {
  const raw = readObject(ctx, ANSWERS_FILE);
  const ids = (key) => (Array.isArray(raw[key]) ? raw[key].filter((id) => typeof id === 'string') : []);
  return { offered: ids('offered'), answered: ids('answered') };
}

function writeAnswers(ctx, answers) {
  writeJsonAtomic(path.join(ctx.dataDir, ANSWERS_FILE), { offered: answers.offered, answered: [...new Set(answers.answered)] });
}

// The suggestions the core removed while this server was down were answered.
function takeOverRemovals(ctx) {
  const answers = readAnswers(ctx);
  if (answers.offered.length === 0) return;
  const present = new Set(discoverGet(ctx).suggestions.map((s) => s.id));
  const gone = answers.offered.filter((id) => !present.has(id));
  if (gone.length === 0) return;
  writeAnswers(ctx, { offered: answers.offered.filter((id) => present.has(id)), answered: [...answers.answered, ...gone] });
}

function slug(text) {
  return text.toLowerCase().replace(/[^a-z0-9]+/g, '-').replace(/^-+|-+$/g, '');
}

function byteOrder(a, b) {
  return Buffer.compare(Buffer.from(a, 'utf8'), Buffer.from(b, 'utf8'));
}

// The five most frequent topics, ties by name.
function topNiches(tagCounts, memories) {
  const counts = tagNames(tagCounts);
  for (const m of memories) countNames(counts, m);
  return rankNiches(counts);
}

// A name no longer given is no longer counted.
function addName(counts, name, n) {
  if (name === '') return;
  const total = (counts.get(name) || 0) + n;
  if (total === 0) counts.delete(name);
  else counts.set(name, total);
}

function tagNames(tagCounts) {
  const counts = new Map();
  for (const { tag, count } of tagCounts) addName(counts, tag.replace(/^#+/, ''), count);
  return counts;
}

// A memory counts once for each name it gives (`n` -1: a memory taken out).
function countNames(counts, m, n = 1) {
  const names = new Set(Array.isArray(m.entities) ? m.entities.filter((e) => typeof e === 'string' && e.trim() !== '') : []);
  for (const name of names) addName(counts, name, n);
}

// The active memories' names counted, kept with the list of them counted,
// by data folder ({list, counts}, or while one is made, the promise of
// it): a refresh after a build or a forget counts the memories they
// changed, not every memory again, and refreshes meanwhile wait for the
// one count being made.
const namesKept = new Map();
// Past this share of the list counted changed, every memory is counted again.
const RECOUNT_SHARE = 1 / 8;
const SLICE_MS = 5;

async function memoryNames(ctx) {
  const key = path.resolve(ctx.dataDir);
  let held = await Promise.resolve(namesKept.get(key)).catch(() => undefined);
  let since = held === undefined ? null : await activeChangedSince(ctx, held.list);
  if (since === null || since.gone.length + since.come.length > held.list.length * RECOUNT_SHARE) {
    const counting = countAll(ctx);
    namesKept.set(key, counting);
    try {
      held = await counting;
    } catch (err) {
      if (namesKept.get(key) === counting) namesKept.delete(key);
      throw err;
    }
    if (namesKept.get(key) === counting) namesKept.set(key, held);
    // What changed while it was counted.
    since = await activeChangedSince(ctx, held.list) ?? { gone: [], come: [] };
  }
  const counts = new Map(held.counts);
  for (const m of since.gone) countNames(counts, m, -1);
  for (const m of since.come) countNames(counts, m);
  return counts;
}

// Every active memory's names, a slice at a time (a large store's are
// counted while other calls are answered): {list, counts}.
async function countAll(ctx) {
  const list = activeMemories(ctx);
  const counts = new Map();
  const pause = slicePacer(SLICE_MS);
  for (let i = 0; i < list.length; i += 1) {
    countNames(counts, list[i]);
    if ((i & 1023) === 0) await pause();
  }
  return { list, counts };
}

function rankNiches(counts) {
  return [...counts]
    .sort((a, b) => b[1] - a[1] || byteOrder(a[0], b[0]))
    .slice(0, MAX_NICHES)
    .map(([name]) => name);
}

function suggestionsFor(niches, answered) {
  const taken = new Set();
  const out = [];
  for (const niche of niches) {
    const base = `niche:${slug(niche) || 'topic'}`;
    let id = base;
    for (let n = 2; taken.has(id); n += 1) id = `${base}-${n}`;
    taken.add(id);
    if (answered.has(id)) continue;
    out.push({
      id,
      statement: `You often write about ${niche}.`,
      topic: niche,
      memAgree: `I am interested in ${niche}.`,
      memDisagree: `I am not especially interested in ${niche}.`,
    });
  }
  return out;
}

async function discoverRefresh(ctx, index, body) {
  const built = await index.buildIndex({ root: body.root, force: true });
  const counts = tagNames(built.tags);
  try {
    for (const [name, n] of await memoryNames(ctx)) addName(counts, name, n);
  } catch {
    // An unreadable store names no topics; the notes' tags still do.
  }
  const niches = rankNiches(counts);
  const answers = readAnswers(ctx);
  const suggestions = suggestionsFor(niches, new Set(answers.answered));
  const summary = `Based on ${built.count} notes.`;
  const file = path.join(ctx.dataDir, FILE);
  keepAsideUnless(file, (f) => readJson(f, {}), (v) => v === null || isObject(v));
  writeJsonAtomic(file, { niches, suggestions, summary, updatedAt: Date.now() });
  writeAnswers(ctx, { offered: suggestions.map((s) => s.id), answered: answers.answered });
  return discoverGet(ctx);
}

// Agreeing or disagreeing keeps the matching sentence as a preference, with
// the user's words after it; any stance settles the suggestion.
function discoverReact(ctx, body) {
  const raw = readObject(ctx, FILE);
  const suggestions = listOf(raw, 'suggestions', FILE);
  const suggestion = suggestions.find((s) => isObject(s) && s.id === body.id);
  if (typeof body.id !== 'string' || !suggestion) throw new UserError('Suggestion not found.');
  let fact = null;
  const sentence = Object.hasOwn(STANCES, body.stance) ? suggestion[STANCES[body.stance]] : null;
  if (typeof sentence === 'string' && sentence !== '') {
    const words = typeof body.elaboration === 'string' ? body.elaboration.trim() : '';
    fact = words === '' ? sentence : `${sentence} ${words}`;
    addMemories(ctx, [{
      text: fact, kind: 'preference', entities: typeof suggestion.topic === 'string' ? [suggestion.topic] : [],
      sourcePath: `discover:${body.id}`, sourceTitle: 'Discover',
    }]);
  }
  writeJsonAtomic(path.join(ctx.dataDir, FILE), { ...raw, suggestions: suggestions.filter((s) => !(isObject(s) && s.id === body.id)) });
  const answers = readAnswers(ctx);
  writeAnswers(ctx, { offered: answers.offered.filter((id) => id !== body.id), answered: [...answers.answered, body.id] });
  return { memorySaved: fact !== null, fact };
}

function handlers(ctx, index) {
  try {
    takeOverRemovals(ctx);
  } catch (err) {
    process.stderr.write(`tovak: discover answers not taken over: ${err.message}\n`);
  }
  return {
    discover_get: () => discoverGet(ctx),
    discover_refresh: (body) => discoverRefresh(ctx, index, body),
    discover_react: (body) => discoverReact(ctx, body),
  };
}

module.exports = { handlers, topNiches, suggestionsFor };
