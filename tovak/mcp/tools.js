'use strict';
// The twelve tools that AI apps call: their catalog (in the order and with the
// labels that the AI-access settings show), their arguments, and what each
// one does. Every note and memory goes through the policy before it is
// answered; a tool either answers an object or fails with a plain sentence.

const crypto = require('node:crypto');
const path = require('node:path');
const mem = require('../lib/memories');
const { appendApproval } = require('../lib/approvals');
const { loopbackServer } = require('./ollama');
const { LocalAI } = require('../lib/local-ai');
const { Semantic } = require('../lib/semantic');
const { answerFromPassages } = require('../lib/ask');
const { closeEnough, WORD_BONUS } = require('../lib/recall');
const { createNote } = require('./create-note');
const { ToolError } = require('./tool-error');

const NOTE_UNAVAILABLE = 'That note is not available to AI apps.';
const MEMORY_UNAVAILABLE = 'That memory is not available to AI apps.';
const MAX_PASSAGES = 5;
const MEMORY_WORD_RE = /[\p{L}\p{N}]+/gu;

// --- arguments -------------------------------------------------------------

const text = (description, extra = {}) => ({ kind: 'text', description, ...extra });
const whole = (description, min, max, dflt) => ({ kind: 'integer', description, min, max, default: dflt });
const memoryId = { kind: 'id', description: 'The memory\'s id, as recall_memories gives it.', required: true };

const CATALOG = [
  {
    name: 'search_notes',
    title: 'Search your notes',
    description: 'Search the user\'s Markdown notes. Every word of the query must appear in a note\'s title or text '
      + '(case does not matter). Answers the best matches first, each with its path, title, a snippet and a score.',
    args: {
      query: text('Words to look for.', { required: true, nonEmpty: true, max: 1000 }),
      limit: whole('How many results at most.', 1, 50, 10),
    },
  },
  {
    name: 'read_note',
    title: 'Read full notes',
    description: 'Read one note in full. The path is absolute, or relative to one of the note folders.',
    args: { path: text('The note\'s path.', { required: true, nonEmpty: true, max: 4096 }) },
  },
  {
    name: 'related_notes',
    title: 'See related notes',
    description: 'Notes related to one note: notes it links to, notes that link to it (wiki links and relative '
      + 'Markdown links) and notes that share its tags, with the reasons.',
    args: {
      path: text('The note\'s path.', { required: true, nonEmpty: true, max: 4096 }),
      limit: whole('How many results at most.', 1, 50, 10),
    },
  },
  {
    name: 'recent_notes',
    title: 'List recent notes',
    description: 'The most recently changed notes, newest first, optionally only those changed in the last days.',
    args: {
      limit: whole('How many results at most.', 1, 50, 10),
      days: { kind: 'number', description: 'Only notes changed in this many days.', min: 0, max: 36500, exclusiveMin: true },
    },
  },
  {
    name: 'list_tags',
    title: 'See your tags',
    description: 'The tags used in the notes (inline #tags outside code, and front-matter tags), most used first.',
    args: { limit: whole('How many tags at most.', 1, 500, 100) },
  },
  {
    name: 'ask_notes',
    title: 'Ask questions answered from your notes',
    description: 'Answer a question from the notes: the passages that best answer it, and, when a local model is '
      + 'running on this machine, its answer written from those passages (otherwise answer and model are null).',
    args: { question: text('The question.', { required: true, nonEmpty: true, max: 4000 }) },
  },
  {
    name: 'recall_memories',
    title: 'Recall memories',
    description: 'Memories that Norva has kept about the user, newest first, or the best matches of a query; '
      + 'optionally of one kind (fact, preference, decision, event, relationship, insight).',
    args: {
      query: text('Words the memory should hold.', { max: 1000 }),
      kind: text('Only memories of this kind.', { max: 100 }),
      limit: whole('How many memories at most.', 1, 100, 20),
    },
  },
  {
    name: 'get_memory_source',
    title: 'Open a memory\'s source note',
    description: 'One memory with the note it was learned from (null when that note cannot be shown).',
    args: { id: memoryId },
  },
  {
    name: 'memory_stats',
    title: 'See memory statistics',
    description: 'How many memories there are, by kind, and how many notes.',
    args: {},
  },
  {
    name: 'update_memory',
    title: 'Suggest memory updates (you approve them)',
    description: 'Suggest a new text for a memory. Nothing changes until the user approves the suggestion in Norva.',
    args: {
      id: memoryId,
      text: text('The memory\'s new text.', { required: true, nonEmpty: true, max: 10000 }),
      reason: text('Why, in a sentence, for the user.', { max: 2000 }),
    },
  },
  {
    name: 'forget_memory',
    title: 'Suggest forgetting memories (you approve them)',
    description: 'Suggest that Norva forget a memory. Nothing changes until the user approves the suggestion in Norva.',
    args: { id: memoryId, reason: text('Why, in a sentence, for the user.', { max: 2000 }) },
  },
  {
    name: 'create_note',
    title: 'Create new notes',
    description: 'Create a new Markdown note in Norva\'s notes folder (or a folder below it). An existing note is '
      + 'never replaced: a taken name gets " 2", " 3", ... added.',
    args: {
      title: text('The note\'s title, which becomes its file name.', { required: true, nonEmpty: true, max: 500 }),
      content: text('The note\'s Markdown text.', { required: true, max: 1572864 }),
      folder: text('A folder below the notes folder, as a relative path.', { max: 1024 }),
    },
  },
];

const BY_NAME = new Map(CATALOG.map((t) => [t.name, t]));

function schemaOf(spec) {
  switch (spec.kind) {
    case 'text': {
      const s = { type: 'string', description: spec.description };
      if (spec.nonEmpty) s.minLength = 1;
      return s;
    }
    case 'integer':
      return { type: 'integer', description: spec.description, minimum: spec.min, maximum: spec.max, default: spec.default };
    case 'number':
      return spec.exclusiveMin
        ? { type: 'number', description: spec.description, exclusiveMinimum: spec.min, maximum: spec.max }
        : { type: 'number', description: spec.description, minimum: spec.min, maximum: spec.max };
    case 'id':
      return { type: ['integer', 'string'], description: spec.description };
    default:
      throw new TypeError(`unknown argument kind ${spec.kind}`);
  }
}

// What tools/list answers for one tool.
function listing(tool) {
  const properties = {};
  const required = [];
  for (const [key, spec] of Object.entries(tool.args)) {
    properties[key] = schemaOf(spec);
    if (spec.required) required.push(key);
  }
  const inputSchema = { type: 'object', properties };
  if (required.length > 0) inputSchema.required = required;
  return { name: tool.name, title: tool.title, description: tool.description, inputSchema };
}

function invalid(key, rule) {
  return new ToolError(`Invalid arguments: ${key} ${rule}.`);
}

// The arguments read by the tool's table: a missing or null optional one takes
// its default (or null); keys the tool does not take are passed over.
function readArgs(tool, given) {
  if (given === undefined || given === null) given = {};
  if (typeof given !== 'object' || Array.isArray(given)) throw new ToolError('Invalid arguments: arguments must be an object.');
  const out = {};
  for (const [key, spec] of Object.entries(tool.args)) {
    const v = Object.hasOwn(given, key) ? given[key] : undefined;
    if (v === undefined || v === null) {
      if (spec.required) throw invalid(key, 'is required');
      out[key] = spec.default ?? null;
      continue;
    }
    switch (spec.kind) {
      case 'text':
        if (typeof v !== 'string') throw invalid(key, 'must be a text');
        if (spec.nonEmpty && v.trim() === '') throw invalid(key, 'must not be empty');
        if (v.length > spec.max) throw invalid(key, `must be at most ${spec.max} characters`);
        out[key] = v;
        break;
      case 'integer':
        if (!Number.isInteger(v) || v < spec.min || v > spec.max) {
          throw invalid(key, `must be a whole number from ${spec.min} to ${spec.max}`);
        }
        out[key] = v;
        break;
      case 'number':
        if (typeof v !== 'number' || !Number.isFinite(v) || v > spec.max || (spec.exclusiveMin ? v <= spec.min : v < spec.min)) {
          throw invalid(key, `must be a number above ${spec.min} and at most ${spec.max}`);
        }
        out[key] = v;
        break;
      case 'id':
        if (!(Number.isSafeInteger(v) || (typeof v === 'string' && v !== '' && v.length <= 200))) {
          throw invalid(key, 'must be a memory id (a whole number or a text)');
        }
        out[key] = v;
        break;
      default:
        throw new TypeError(`unknown argument kind ${spec.kind}`);
    }
  }
  return out;
}

// --- memories --------------------------------------------------------------

// The policy's answer for each memory, kept until the blocked words or the
// private folders change (memories are shared, frozen objects of the store).
const answerMemo = new WeakMap();

function memoryStrings(m) {
  return [mem.textOf(m), m.kind, m.sourceTitle, m.sourcePath,
    ...(Array.isArray(m.entities) ? m.entities : [])].filter((s) => typeof s === 'string');
}

// A memory is shared when it is active, of a kind the user shares, learned
// from no private folder and mentions no blocked word.
function memoryShared(m, policy, home) {
  if (!policy.kindAllowed(m.kind)) return false;
  let memo = answerMemo.get(m);
  if (!memo || memo.blockedKey !== policy.blockedKey || memo.privateKey !== policy.privateKey) {
    const source = typeof m.sourcePath === 'string' && m.sourcePath !== '' && !m.sourcePath.includes('\0')
      ? path.resolve(home, m.sourcePath) : null;
    memo = {
      blockedKey: policy.blockedKey,
      privateKey: policy.privateKey,
      hidden: (source !== null && policy.isPrivate(source)) || memoryStrings(m).some((s) => policy.mentionsBlocked(s)),
    };
    answerMemo.set(m, memo);
  }
  return !memo.hidden;
}

// The active memories; a store that cannot be read is no memories, and is
// never written here.
function activeMemories(ctx) {
  try {
    return mem.activeMemories(ctx);
  } catch {
    return [];
  }
}

function memoryRow(m) {
  const opt = (v) => (v === undefined ? null : v);
  return {
    id: opt(m.id),
    text: mem.textOf(m),
    kind: opt(m.kind),
    sourceTitle: opt(m.sourceTitle),
    sourcePath: opt(m.sourcePath),
    createdAt: opt(m.createdAt),
  };
}

function sameId(a, b) {
  return a !== undefined && a !== null && (a === b || String(a) === String(b));
}

function findShared(ctx, policy, id) {
  const m = activeMemories(ctx).find((x) => sameId(x.id, id));
  if (!m || !memoryShared(m, policy, ctx.home)) throw new ToolError(MEMORY_UNAVAILABLE);
  return m;
}

// --- the tools -------------------------------------------------------------

// The model server the brain uses (the address the user set, else the
// default); an OLLAMA_HOST of the AI app's own environment only when it is on
// this machine, since what is sent to it is the user's notes. A question waits
// less on a server that is not there than the brain does.
function modelsFor(ctx, ollamaHost) {
  const env = { PATH: process.env.PATH || '', OLLAMA_HOST: loopbackServer(ollamaHost) ? ollamaHost : '' };
  const ai = new LocalAI(ctx, env, { probeMs: 300, askMs: 60000, queryMs: 1000 });
  return { ai, meaning: new Semantic(ctx, env, ai) };
}

// Memories or notes near a query in meaning, as a map from key to similarity;
// an empty map when meaning cannot be used now.
async function nearest(meaning, kind, query, k) {
  let hits;
  try {
    hits = await meaning.nearest(kind, query, k);
  } catch {
    hits = null;
  }
  return hits === null ? null : new Map(closeEnough(hits).map((h) => [h.key, h.score]));
}

function createTools({ ctx, index, ollamaHost, clientName, signal }) {
  const { ai, meaning } = modelsFor(ctx, ollamaHost);

  function suggest(policy, type, m, textValue, reason) {
    const item = {
      id: `mcp:${crypto.randomBytes(8).toString('hex')}`,
      type,
      memoryId: m.id,
      text: textValue,
      reason,
      client: clientName(),
      createdAt: Date.now(),
    };
    try {
      appendApproval(ctx, item);
    } catch (err) {
      throw new ToolError(err.message);
    }
    return { suggested: true, approvalId: item.id };
  }

  const run = {
    async search_notes(a, policy) {
      return { results: await index.search(a.query, a.limit, policy) };
    },
    async read_note(a, policy) {
      const note = await index.read(a.path, policy);
      if (!note) throw new ToolError(NOTE_UNAVAILABLE);
      return note;
    },
    async related_notes(a, policy) {
      const results = await index.related(a.path, a.limit, policy);
      if (!results) throw new ToolError(NOTE_UNAVAILABLE);
      return { results };
    },
    async recent_notes(a, policy) {
      return { results: await index.recent(a.limit, a.days, policy) };
    },
    async list_tags(a, policy) {
      return { tags: await index.tags(a.limit, policy) };
    },
    async ask_notes(a, policy) {
      const near = await nearest(meaning, 'note', a.question, 20);
      const passages = await index.passages(a.question, MAX_PASSAGES, policy, near ? [...near.keys()] : []);
      let answer = null;
      let model = null;
      if (passages.length > 0) {
        const target = await ai.chatTarget().catch(() => null);
        if (target) {
          try {
            answer = (await answerFromPassages(target, a.question, passages, ai.limits.askMs, signal)).answer || null;
            model = answer === null ? null : target.model;
          } catch {
            answer = null;
          }
        }
      }
      return { answer, model, passages };
    },
    // By meaning when an embedding model answers, blended with the words;
    // else by the words alone.
    async recall_memories(a, policy) {
      if (a.kind !== null && !policy.kindAllowed(a.kind)) return { memories: [] };
      const words = a.query === null ? [] : [...new Set(a.query.toLowerCase().match(MEMORY_WORD_RE) || [])];
      const near = words.length === 0 ? null : await nearest(meaning, 'memory', a.query, 200);
      const rows = [];
      for (const m of activeMemories(ctx)) {
        if (a.kind !== null && m.kind !== a.kind) continue;
        const score = words.length === 0 ? 0 : mem.queryScore(m, words);
        const similarity = near ? near.get(String(m.id)) : undefined;
        if (score === null && similarity === undefined) continue;
        if (!memoryShared(m, policy, ctx.home)) continue;
        rows.push({ m, words: score, similarity, time: mem.timeOf(m) });
      }
      if (near) {
        const unscored = rows.filter((r) => r.similarity === undefined);
        const vector = unscored.length > 0 ? await meaning.queryVector(a.query).catch(() => null) : null;
        const scores = vector ? meaning.vectors().scoreKeys('memory', vector, unscored.map((r) => r.m.id)) : new Map();
        for (const r of rows) {
          const similarity = r.similarity ?? scores.get(String(r.m.id)) ?? 0;
          r.score = similarity + (r.words !== null ? WORD_BONUS : 0);
        }
      } else {
        for (const r of rows) r.score = r.words;
      }
      rows.sort((x, y) => y.score - x.score || y.time - x.time);
      return { memories: rows.slice(0, a.limit).map((r) => memoryRow(r.m)) };
    },
    async get_memory_source(a, policy) {
      const m = findShared(ctx, policy, a.id);
      const note = typeof m.sourcePath === 'string' && m.sourcePath !== '' ? await index.read(m.sourcePath, policy) : null;
      return { memory: memoryRow(m), note };
    },
    async memory_stats(a, policy) {
      const byKind = {};
      let total = 0;
      for (const m of activeMemories(ctx)) {
        if (!memoryShared(m, policy, ctx.home)) continue;
        total += 1;
        const kind = typeof m.kind === 'string' && m.kind !== '' ? m.kind : 'unknown';
        byKind[kind] = (byKind[kind] || 0) + 1;
      }
      return { total, byKind, notes: await index.count(policy) };
    },
    async update_memory(a, policy) {
      const m = findShared(ctx, policy, a.id);
      return suggest(policy, 'memory-update', m, a.text, a.reason);
    },
    async forget_memory(a, policy) {
      const m = findShared(ctx, policy, a.id);
      return suggest(policy, 'memory-forget', m, mem.textOf(m), a.reason);
    },
    async create_note(a, policy) {
      const made = createNote(ctx, policy, a);
      index.invalidate();
      return made;
    },
  };

  // The tool's result object; a ToolError's text is the refusal to answer.
  async function call(name, given, policy) {
    const tool = BY_NAME.get(name);
    return run[name](readArgs(tool, given), policy);
  }

  return { call };
}

module.exports = {
  CATALOG, BY_NAME, ToolError, NOTE_UNAVAILABLE, MEMORY_UNAVAILABLE, listing, readArgs, createTools, memoryShared,
};
