'use strict';
// What the user told Norva about its memories, kept apart from the memories so
// that every reading of a note, a rebuild included, applies it again: a memory
// reworded by the user keeps the user's words, and a forgotten memory or topic
// is not learned again. Another reading of the same note (the chat model's
// or the simple extractor's) words its memories differently, so a correction
// holds for any memory of that note that says the same thing: one holding the
// corrected words, held by them, or sharing nearly all their words.
// memory-corrections.json:
//   reworded  [{sourcePath, text (as the note gives it), newText, at}]
//   forgotten [{sourcePath, text, at}]
//   topics    [{topic, at}]   (forgotten topics: any memory mentioning one)

const fs = require('node:fs');
const path = require('node:path');
const { readJson, prepareJson } = require('./store');
const { UserError } = require('./errors');

const FILE = 'memory-corrections.json';

function isObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

function fileOf(ctx) {
  return path.join(ctx.dataDir, FILE);
}

function stampOf(file) {
  try {
    const st = fs.statSync(file, { bigint: true });
    return `${st.dev}:${st.ino}:${st.size}:${st.mtimeNs}`;
  } catch (err) {
    if (err.code === 'ENOENT' || err.code === 'ENOTDIR') return 'missing';
    throw err;
  }
}

function entries(raw, key, ok) {
  return Array.isArray(raw[key]) ? raw[key].filter((e) => isObject(e) && ok(e)) : [];
}

// The store as written, every other key kept. A file that is not an object is
// reported and never replaced.
function readStore(ctx) {
  const raw = readJson(fileOf(ctx), {});
  if (!isObject(raw)) throw new UserError(`${FILE} could not be read: it is not an object.`);
  return raw;
}

// A literal, case-insensitive match: the user's words never become pattern syntax.
function topicPattern(topic) {
  return new RegExp(topic.replace(/[\\^$.*+?()[\]{}|/]/g, '\\$&'), 'iu');
}

function keyOf(sourcePath, text) {
  return `${sourcePath}\u0000${text}`;
}

// Words too common to tell two memories apart.
const COMMON = new Set(('a an and are as at be been but by do does did for from had has have he her his i in is it its me '
  + 'my no not of on or our she so that the their them then there they this to was we were what when which who will with you your').split(' '));
// The share of the shorter memory's words the longer one must hold.
const ALIKE_SHARE = 0.8;

function wordsOf(text) {
  return text.normalize('NFKC').toLowerCase().match(/[\p{L}\p{N}]+/gu) || [];
}

// A text as it is compared: its words in order, and the telling ones.
function shapeOf(text) {
  const words = wordsOf(text);
  return { line: ` ${words.join(' ')} `, count: words.length, telling: new Set(words.filter((w) => !COMMON.has(w))) };
}

// Whether two memories of one note say the same thing: the words of one
// run whole inside the other, or nearly all the telling words of the
// shorter are in the longer.
function alike(a, b) {
  if (a.count === 0 || b.count === 0) return false;
  const [short, long] = a.count <= b.count ? [a, b] : [b, a];
  if (long.line.includes(short.line)) return true;
  if (short.telling.size < 2) return false;
  let shared = 0;
  for (const w of short.telling) if (long.telling.has(w)) shared += 1;
  return shared / short.telling.size >= ALIKE_SHARE;
}

function addTo(map, key, value) {
  const list = map.get(key);
  if (list) list.push(value);
  else map.set(key, [value]);
}

// The parsed store, read again only when the file changed: a build asks for
// it at every note.
let cached = null;

function load(ctx) {
  const file = fileOf(ctx);
  const stamp = stampOf(file);
  if (cached && cached.file === file && cached.stamp === stamp) return cached;
  const raw = readStore(ctx);
  const reworded = new Map();
  const rewordedByNote = new Map();
  for (const e of entries(raw, 'reworded', (e) => typeof e.sourcePath === 'string' && typeof e.text === 'string' && typeof e.newText === 'string')) {
    reworded.set(keyOf(e.sourcePath, e.text), e.newText);
    addTo(rewordedByNote, e.sourcePath, { text: e.text, newText: e.newText, shape: shapeOf(e.text) });
  }
  const forgotten = new Set();
  const forgottenByNote = new Map();
  for (const e of entries(raw, 'forgotten', (e) => typeof e.sourcePath === 'string' && typeof e.text === 'string')) {
    forgotten.add(keyOf(e.sourcePath, e.text));
    addTo(forgottenByNote, e.sourcePath, shapeOf(e.text));
  }
  const topics = entries(raw, 'topics', (e) => typeof e.topic === 'string' && e.topic.trim() !== '').map((e) => topicPattern(e.topic.trim()));
  cached = { file, stamp, reworded, rewordedByNote, forgotten, forgottenByNote, topics };
  return cached;
}

// The user's words for a memory of the note that says what a reworded one
// said: the reworded words replaced where the memory holds them as they
// stand, else the memory becomes the user's words.
function rewordedText(c, sourcePath, text, shape) {
  const exact = c.reworded.get(keyOf(sourcePath, text));
  if (exact !== undefined) return exact;
  for (const e of c.rewordedByNote.get(sourcePath) || []) {
    if (!alike(shape, e.shape)) continue;
    // Cut where it stands only when lower case keeps every length, so the place found is the place in the text.
    const lower = text.toLowerCase();
    const old = e.text.toLowerCase();
    const at = lower.length === text.length && old.length === e.text.length ? lower.indexOf(old) : -1;
    if (at !== -1 && text.length > e.text.length) return text.slice(0, at) + e.newText + text.slice(at + e.text.length);
    return e.newText;
  }
  return undefined;
}

// How a memory read from a note stands after the user's corrections:
// `text` the words to keep, `originalText` the note's own words when they were
// reworded, `forgotten` true when it must not come back.
function correctWith(c, sourcePath, text) {
  const key = keyOf(sourcePath, text);
  const byNote = c.rewordedByNote.has(sourcePath) || c.forgottenByNote.has(sourcePath);
  const shape = byNote ? shapeOf(text) : null;
  const newText = byNote ? rewordedText(c, sourcePath, text, shape) : undefined;
  const finalText = newText === undefined ? text : newText;
  const forgotten = c.forgotten.has(key)
    || (c.forgottenByNote.get(sourcePath) || []).some((f) => alike(shape, f))
    || c.topics.some((re) => re.test(text) || re.test(finalText));
  return { text: finalText, originalText: newText === undefined ? null : text, forgotten };
}

function correct(ctx, sourcePath, text) {
  return correctWith(load(ctx), sourcePath, text);
}

// The corrections as they stand now, for the memories of one note: the file
// is looked at once, not once a memory.
function corrector(ctx) {
  const c = load(ctx);
  return (sourcePath, text) => correctWith(c, sourcePath, text);
}

// Records corrections: `reworded` [{sourcePath, text, newText}], `forgotten`
// [{sourcePath, text}], `topics` [text]. A later word on the same memory
// replaces the earlier one.
function record(ctx, said) {
  const prepared = prepareRecord(ctx, said);
  if (prepared !== null) prepared.commit();
}

// The same, written beside the store and put in place by `commit()` (see
// store.js prepareJson): for a change of the memories that must land with
// its corrections or not at all. Null when there is nothing to record.
function prepareRecord(ctx, { reworded = [], forgotten = [], topics = [] }) {
  if (reworded.length + forgotten.length + topics.length === 0) return null;
  const raw = readStore(ctx);
  const now = Date.now();
  const rw = new Map(entries(raw, 'reworded', () => true).map((e) => [keyOf(e.sourcePath, e.text), e]));
  for (const e of reworded) rw.set(keyOf(e.sourcePath, e.text), { sourcePath: e.sourcePath, text: e.text, newText: e.newText, at: now });
  const fg = new Map(entries(raw, 'forgotten', () => true).map((e) => [keyOf(e.sourcePath, e.text), e]));
  for (const e of forgotten) {
    fg.set(keyOf(e.sourcePath, e.text), { sourcePath: e.sourcePath, text: e.text, at: now });
    rw.delete(keyOf(e.sourcePath, e.text));
  }
  const tp = entries(raw, 'topics', () => true);
  for (const topic of topics) {
    if (!tp.some((e) => typeof e.topic === 'string' && e.topic.trim().toLowerCase() === topic.trim().toLowerCase())) tp.push({ topic: topic.trim(), at: now });
  }
  return prepareJson(fileOf(ctx), { ...raw, reworded: [...rw.values()], forgotten: [...fg.values()], topics: tp });
}

module.exports = { correct, corrector, record, prepareRecord, topicPattern, alike, shapeOf, FILE };
