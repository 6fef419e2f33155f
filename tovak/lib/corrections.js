'use strict';
// What the user told Norva about its memories, kept apart from the memories so
// that every reading of a note, a rebuild included, applies it again: a memory
// reworded by the user keeps the user's words, and a forgotten memory or topic
// is not learned again. memory-corrections.json:
//   reworded  [{sourcePath, text (as the note gives it), newText, at}]
//   forgotten [{sourcePath, text, at}]
//   topics    [{topic, at}]   (forgotten topics: any memory mentioning one)

const fs = require('node:fs');
const path = require('node:path');
const { readJson, writeJsonAtomic } = require('./store');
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

// The parsed store, read again only when the file changed: a build asks for
// it at every note.
let cached = null;

function load(ctx) {
  const file = fileOf(ctx);
  const stamp = stampOf(file);
  if (cached && cached.file === file && cached.stamp === stamp) return cached;
  const raw = readStore(ctx);
  const reworded = new Map();
  for (const e of entries(raw, 'reworded', (e) => typeof e.sourcePath === 'string' && typeof e.text === 'string' && typeof e.newText === 'string')) {
    reworded.set(keyOf(e.sourcePath, e.text), e.newText);
  }
  const forgotten = new Set();
  for (const e of entries(raw, 'forgotten', (e) => typeof e.sourcePath === 'string' && typeof e.text === 'string')) {
    forgotten.add(keyOf(e.sourcePath, e.text));
  }
  const topics = entries(raw, 'topics', (e) => typeof e.topic === 'string' && e.topic.trim() !== '').map((e) => topicPattern(e.topic.trim()));
  cached = { file, stamp, reworded, forgotten, topics };
  return cached;
}

// How a memory read from a note stands after the user's corrections:
// `text` the words to keep, `originalText` the note's own words when they were
// reworded, `forgotten` true when it must not come back.
function correctWith(c, sourcePath, text) {
  const key = keyOf(sourcePath, text);
  const newText = c.reworded.get(key);
  const finalText = newText === undefined ? text : newText;
  const forgotten = c.forgotten.has(key) || c.topics.some((re) => re.test(text) || re.test(finalText));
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
function record(ctx, { reworded = [], forgotten = [], topics = [] }) {
  if (reworded.length + forgotten.length + topics.length === 0) return;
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
  writeJsonAtomic(fileOf(ctx), { ...raw, reworded: [...rw.values()], forgotten: [...fg.values()], topics: tp });
}

module.exports = { correct, corrector, record, topicPattern, FILE };
