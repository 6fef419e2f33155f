'use strict';
// Questions answered from the user's notes by the chat model: the passages
// that bear on the question (the notes nearest in meaning, else those that
// hold its words) are handed to the model with the question, and the answer
// names the notes it used. The MCP server's `ask_notes` uses the same answer.

const path = require('node:path');
const { localAI } = require('./local-ai');
const { semantic } = require('./memory').semantic;
const { ModelError } = require('./model-client');
const { UserError } = require('./errors');
const { checkRoot } = require('./locations');
const { closeEnough } = require('./memory').recall;
const { STOP_WORDS, rarity } = require('./word-weight');

const MAX_NOTES = 5;
const PASSAGE_CHARS = 1500;
const MAX_QUESTION = 4000;
const WORD_RE = /[\p{L}\p{N}]+/gu;

const SYSTEM_PROMPT = 'You answer questions from the user\'s own notes. Use only the numbered passages given. '
  + 'When they do not hold the answer, say so plainly. After each statement, cite the passages it comes from '
  + 'by their numbers in brackets, like [2].';

// The model's answer and the passages it cited (numbers from 1), or a
// ModelError from the model server.
async function answerFromPassages(target, question, passages, timeoutMs, signal) {
  const context = passages.map((p, i) => `[${i + 1}] ${p.title}\n${p.text}`).join('\n\n');
  const text = await target.client.chat(target.base, {
    model: target.model,
    messages: [
      { role: 'system', content: SYSTEM_PROMPT },
      { role: 'user', content: `Passages from my notes:\n\n${context}\n\nQuestion: ${question}` },
    ],
  }, { timeoutMs, signal });
  const cited = [];
  for (const m of text.matchAll(/\[(\d{1,3})\]/g)) {
    const n = Number(m[1]);
    if (n >= 1 && n <= passages.length && !cited.includes(n)) cited.push(n);
  }
  return { answer: text.trim(), cited };
}

function words(text) {
  return [...new Set(text.toLowerCase().match(WORD_RE) || [])];
}

/**
 * How much each asked word tells about a note: a word most of the notes
 * hold says little, a rare one much (log of the notes over those holding
 * it); a stop-word nothing.
 */
function weightsOf(notes, asked) {
  const out = new Map();
  for (const w of asked) {
    if (STOP_WORDS.has(w)) continue;
    let holding = 0;
    for (const n of notes) if (n.bodyWords.has(w) || n.titleWords.has(w)) holding += 1;
    out.set(w, rarity(notes.length, holding));
  }
  return out;
}

// The asked words' weight in a note: its title counts twice; long notes mention everything, so they are damped.
function noteWeight(note, weights) {
  let sum = 0;
  for (const [w, weight] of weights) {
    if (note.titleWords.has(w)) sum += 2 * weight;
    if (note.bodyWords.has(w)) sum += weight;
  }
  return sum * (0.6 + 0.4 / (1 + Buffer.byteLength(note.body) / 4000));
}

// The paragraphs of a note whose question words weigh most (`weights`: word
// to weight), in their order, up to PASSAGE_CHARS; the note's start when none
// holds one.
function excerpt(body, weights) {
  const text = body.replace(/^---[ \t]*\r?\n[\s\S]*?\r?\n---[ \t]*(?:\r?\n|$)/, '');
  const paras = text.split(/\n\s*\n/).map((p) => p.trim()).filter(Boolean);
  const scored = paras.map((p, i) => ({ p, i, s: words(p).reduce((sum, w) => sum + (weights.get(w) || 0), 0) }));
  const best = scored.filter((x) => x.s > 0).sort((a, b) => b.s - a.s || a.i - b.i);
  const picked = [];
  let size = 0;
  for (const x of best.length > 0 ? best : scored) {
    if (size + x.p.length > PASSAGE_CHARS && picked.length > 0) break;
    picked.push(x);
    size += x.p.length;
  }
  const out = picked.sort((a, b) => a.i - b.i).map((x) => x.p).join('\n\n');
  return out.length > PASSAGE_CHARS ? `${out.slice(0, PASSAGE_CHARS).replace(/[\uD800-\uDBFF]$/, '')}…` : out;
}

// The notes of the root that bear on the question, as passages.
async function notePassages(ctx, index, question, root) {
  const notes = await index.notesOf(root);
  const byPath = new Map(notes.map((n) => [n.path, n]));
  const chosen = [];
  const hits = await semantic(ctx).nearest('note', question, 20, (key) => byPath.has(key));
  for (const h of closeEnough(hits || [])) if (chosen.length < MAX_NOTES) chosen.push(byPath.get(h.key));
  const weights = weightsOf(notes, words(question));
  const byWords = notes.map((n) => ({ n, s: noteWeight(n, weights) })).filter((x) => x.s > 0).sort((a, b) => b.s - a.s);
  for (const { n } of byWords) if (chosen.length < MAX_NOTES && !chosen.includes(n)) chosen.push(n);
  return chosen.map((n) => ({ path: n.path, title: n.title, rel: n.rel, text: excerpt(n.body, weights) }));
}

async function ask(ctx, index, body) {
  if (typeof body.question !== 'string' || body.question.trim() === '') throw new UserError('Question required.');
  const question = body.question.trim().slice(0, MAX_QUESTION);
  const root = body.root === undefined || body.root === null ? path.resolve(ctx.home) : checkRoot(ctx, body.root);
  const ai = localAI(ctx);
  const target = await ai.chatTarget();
  // The native core shows this inside its own sentence, hence no full stop.
  if (!target) throw new UserError('no chat model is running on this computer');
  const passages = await notePassages(ctx, index, question, root);
  if (passages.length === 0) {
    return { empty: true, answer: 'Nothing in your notes seems to bear on that question.', sources: [], model: target.model };
  }
  let out;
  try {
    out = await answerFromPassages(target, question, passages, ai.limits.askMs);
  } catch (err) {
    if (err instanceof ModelError) throw new UserError(err.message.replace(/\.$/, ''));
    throw err;
  }
  const used = out.cited.length > 0 ? out.cited.map((n) => passages[n - 1]) : passages;
  const sources = [];
  for (const p of used) if (!sources.some((s) => s.path === p.path)) sources.push({ path: p.path, title: p.title, rel: p.rel });
  return { empty: false, answer: out.answer, sources, model: target.model };
}

module.exports = { ask, answerFromPassages, excerpt, weightsOf, noteWeight, SYSTEM_PROMPT };
