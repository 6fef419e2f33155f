'use strict';
// A bot's memory is the rules of its memory.md (lines that start with "- "
// or "* "); editing and forgetting change those lines. Beside them the panel
// shows the brain's memories a search finds, by the one rule every memory
// search follows (../memory-match.js); editing or forgetting one of those
// changes the brain's memory as the memory screens do, through the
// `forgetApply` the route hands down.

const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { UserError } = require('../errors');
const { checkEngineText } = require('./engine');
const { folderOfBot } = require('./store');
const { replaceFile } = require('../store');
const mem = require('../memory').store;
const recall = require('../memory').recall;
const { queryTerms, matchCount } = require('../memory').match;
const { botOrFail, readText } = require('./bot-files');

const MAX_MEMORY_MD = 256 * 1024;

const RULE_RE = /^\s*[-*]\s+(.*\S)\s*$/;
const ruleId = (text, n) => `${crypto.createHash('sha1').update(text).digest('hex').slice(0, 12)}-${n}`;

// The rules of memory.md, each with an id made of its text and which copy
// of that text it is: an id never names a line by number, so two forgets
// sent together never hit the wrong line.
function rulesOf(text) {
  const seen = new Map();
  const rules = [];
  text.split('\n').forEach((line, index) => {
    const m = RULE_RE.exec(line);
    if (!m) return;
    const n = (seen.get(m[1]) || 0) + 1;
    seen.set(m[1], n);
    rules.push({ index, text: m[1], rule_id: ruleId(m[1], n) });
  });
  return rules;
}

function memoryMd(ctx, bot) {
  const file = path.join(folderOfBot(ctx, bot), 'memory.md');
  return { file, text: readText(file) ?? '' };
}

const RELATED = 20;

async function memory(ctx, body) {
  const bot = botOrFail(ctx, body.id);
  const { file, text } = memoryMd(ctx, bot);
  const q = typeof body.q === 'string' ? body.q.trim() : '';
  let modified = null;
  try {
    modified = fs.statSync(file).mtimeMs;
  } catch {
    modified = null;
  }
  const terms = queryTerms(q);
  const mine = rulesOf(text)
    .filter((r) => terms.length === 0 || matchCount({ text: r.text }, terms).matched > 0)
    .map((r) => ({ id: 'memory.md', rule_id: r.rule_id, fact: r.text, entities: [], source: 'memory.md', source_path: file, updated_at: modified }));
  // What the brain holds that the search finds; nothing to relate without one.
  let related = [];
  let available = true;
  try {
    if (terms.length > 0) related = (await recall.memoriesList(ctx, { q, status: 'active', limit: RELATED })).memories.map(brainMemory);
    else mem.activeCount(ctx);
  } catch {
    available = false;
  }
  return { mine, related, memory_md: text, memory_path: file, available };
}

// A memory of the brain as the panel lists it.
function brainMemory(m) {
  return {
    id: String(m.id),
    rule_id: null,
    fact: mem.textOf(m),
    entities: Array.isArray(m.entities) ? m.entities.filter((e) => typeof e === 'string') : [],
    source: typeof m.sourceTitle === 'string' ? m.sourceTitle : null,
    source_path: typeof m.sourcePath === 'string' ? m.sourcePath : null,
    updated_at: Number.isFinite(m.updatedAt) ? m.updatedAt : Number.isFinite(m.createdAt) ? m.createdAt : null,
  };
}

// The brain's memory a panel row names (its id as text), as forget_apply takes it.
function brainMemoryId(body) {
  const id = typeof body.memory_id === 'string' && /^\d{1,16}$/.test(body.memory_id) ? Number(body.memory_id) : null;
  if (id === null || !Number.isSafeInteger(id)) throw new UserError('That memory is gone.');
  return id;
}

function changeRule(ctx, body, change) {
  const bot = botOrFail(ctx, body.id);
  const { file, text } = memoryMd(ctx, bot);
  // Copies of one rule are the same text, so when an earlier copy went first
  // any copy left stands for the one asked for.
  const [hash, n] = typeof body.rule_id === 'string' ? body.rule_id.split('-') : [];
  const same = rulesOf(text).filter((r) => r.rule_id.split('-')[0] === hash);
  const rule = same[Number(n) - 1] || same[same.length - 1];
  if (!hash || !rule) throw new UserError('That memory is gone.');
  const lines = text.split('\n');
  change(lines, rule);
  replaceFile(file, lines.join('\n'), { create: true, mode: 0o600 });
  return { ok: true };
}

function memoryEdit(ctx, body, forgetApply) {
  const t = typeof body.text === 'string' ? body.text.replace(/\s+/g, ' ').trim() : '';
  if (!t) throw new UserError('A memory needs some text.');
  checkEngineText(t, 'the memory');
  if (body.rule_id === null || body.rule_id === undefined) {
    const done = forgetApply(ctx, { topic: 'edit', mode: 'update', memories: [{ id: brainMemoryId(body), action: 'update', newText: t }], files: [] });
    if (done.updated === 0) throw new UserError('That memory is gone.');
    return { ok: true };
  }
  return changeRule(ctx, body, (lines, rule) => {
    lines[rule.index] = `- ${t}`;
  });
}

function memoryDelete(ctx, body, forgetApply) {
  if (body.rule_id === null || body.rule_id === undefined) {
    const done = forgetApply(ctx, { topic: 'forget', mode: 'forget', memories: [{ id: brainMemoryId(body), action: 'delete' }], files: [] });
    if (done.deleted === 0) throw new UserError('That memory is gone.');
    return { ok: true };
  }
  return changeRule(ctx, body, (lines, rule) => {
    lines.splice(rule.index, 1);
  });
}

function memoryMdSave(ctx, body) {
  if (typeof body.text !== 'string' || Buffer.byteLength(body.text, 'utf8') > MAX_MEMORY_MD) throw new UserError("The bot's memory must be a text.");
  checkEngineText(body.text, "the bot's memory");
  const bot = botOrFail(ctx, body.id);
  const { file } = memoryMd(ctx, bot);
  replaceFile(file, body.text, { create: true, mode: 0o600 });
  return { ok: true };
}

module.exports = {
  rulesOf, memory, memoryEdit, memoryDelete, memoryMdSave,
};
