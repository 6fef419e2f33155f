'use strict';
// The twelve tools that AI apps call: their catalog (in the order and with the
// labels that the AI-access settings show), their arguments, and what each
// one does. Every note and memory goes through the policy before it is
// answered; a tool either answers an object or fails with a plain sentence.

const crypto = require('node:crypto');
const path = require('node:path');
const mem = require('../lib/memory').store;
const { appendApproval } = require('../lib/approvals');
const { loopbackServer } = require('./ollama');
const { LocalAI, testLimits } = require('../lib/local-ai');
const { Semantic } = require('../lib/memory').semantic;
const { answerFromPassages } = require('../lib/ask');
const { closeEnough } = require('../lib/memory').recall;
const { rankMemories } = require('../lib/memory').match;
const { UserError } = require('../lib/errors');
const { createNote } = require('./create-note');
const { markNotesChanged } = require('./notes-index');
const { ToolError } = require('./tool-error');

const NOTE_UNAVAILABLE = 'That note is not available to AI apps.';
const MEMORY_UNAVAILABLE = 'That memory is not available to AI apps.';
const MAX_PASSAGES = 5;
// A new note's length in characters, as its schema counts it: at four bytes a
// character at most it is read back whole (notes are read up to 1.5 MiB), and
// a call of the longest texts fits one message line (4 MiB) even with every
// character written as a JSON escape.
const MAX_NOTE_CHARS = 327680;

// --- arguments -------------------------------------------------------------

const text = (description, extra = {}) => ({ kind: 'text', description, ...extra });
const whole = (description, min, max, dflt) => ({ kind: 'integer', description, min, max, default: dflt });
const memoryId = { kind: 'id', description: 'The memory\'s id, as recall_memories gives it.', required: true, max: 200 };

// --- what each tool answers (its structured result) ------------------------

// Each schema names one type, a choice of types going through anyOf: strict
// validators refuse a list of types.
const str = { type: 'string' };
const nullable = (schema) => ({ anyOf: [schema, { type: 'null' }] });
const strOrNull = nullable(str);
const list = (items) => ({ type: 'array', items });
const obj = (properties) => ({ type: 'object', properties, required: Object.keys(properties) });
const noteHit = obj({ path: str, title: str, snippet: str, score: { type: 'number' } });
const noteText = obj({ path: str, title: str, text: str, truncated: { type: 'boolean' } });
const memoryOut = obj({
  id: { anyOf: [{ type: 'integer' }, str, { type: 'null' }] },
  text: str,
  kind: strOrNull,
  sourceTitle: strOrNull,
  sourcePath: strOrNull,
  createdAt: nullable({ type: 'number' }),
});
const suggestionOut = obj({ suggested: { type: 'boolean', const: true }, approvalId: str });

// The hints an AI app shows or acts on: every tool but three only reads, and
// none replaces or removes anything (a suggestion waits for the user; a new
// note never takes an existing name). Everything stays on this computer.
const READS = { readOnlyHint: true, destructiveHint: false, idempotentHint: true, openWorldHint: false };
const SUGGESTS = { readOnlyHint: false, destructiveHint: false, idempotentHint: false, openWorldHint: false };

const CATALOG = [
  {
    name: 'search_notes',
    title: 'Search your notes',
    description: 'Search the user\'s Markdown notes. Every word of the query must appear in a note\'s title or text '
      + '(case does not matter). Answers the best matches first, each with its path, title, a snippet and a score.',
    hints: READS,
    output: obj({ results: list(noteHit) }),
    args: {
      query: text('Words to look for.', { required: true, nonEmpty: true, max: 1000 }),
      limit: whole('How many results at most.', 1, 50, 10),
    },
  },
  {
    name: 'read_note',
    title: 'Read full notes',
    description: 'Read one note in full. The path is absolute, or relative to one of the note folders.',
    hints: READS,
    output: noteText,
    args: { path: text('The note\'s path.', { required: true, nonEmpty: true, max: 4096 }) },
  },
  {
    name: 'related_notes',
    title: 'See related notes',
    description: 'Notes related to one note: notes it links to, notes that link to it (wiki links and relative '
      + 'Markdown links) and notes that share its tags, with the reasons.',
    hints: READS,
    output: obj({ results: list(obj({ path: str, title: str, score: { type: 'number' }, reasons: list(str) })) }),
    args: {
      path: text('The note\'s path.', { required: true, nonEmpty: true, max: 4096 }),
      limit: whole('How many results at most.', 1, 50, 10),
    },
  },
  {
    name: 'recent_notes',
    title: 'List recent notes',
    description: 'The most recently changed notes, newest first, optionally only those changed in the last days.',
    hints: READS,
    output: obj({ results: list(obj({ path: str, title: str, modifiedAt: str })) }),
    args: {
      limit: whole('How many results at most.', 1, 50, 10),
      days: { kind: 'number', description: 'Only notes changed in this many days.', min: 0, max: 36500, exclusiveMin: true },
    },
  },
  {
    name: 'list_tags',
    title: 'See your tags',
    description: 'The tags used in the notes (inline #tags outside code, and front-matter tags), most used first.',
    hints: READS,
    output: obj({ tags: list(obj({ tag: str, count: { type: 'integer' } })) }),
    args: { limit: whole('How many tags at most.', 1, 500, 100) },
  },
  {
    name: 'ask_notes',
    title: 'Ask questions answered from your notes',
    description: 'Answer a question from the notes: the passages that best answer it, and, when a local model is '
      + 'running on this machine, its answer written from those passages (otherwise answer and model are null).',
    hints: READS,
    output: obj({ answer: strOrNull, model: strOrNull, passages: list(obj({ path: str, title: str, text: str })) }),
    args: { question: text('The question.', { required: true, nonEmpty: true, max: 4000 }) },
  },
  {
    name: 'recall_memories',
    title: 'Recall memories',
    description: 'Memories that Norva has kept about the user: without a query the newest first; with one, the '
      + 'memories that hold the most of its words first (any form of a word counts: "flights" finds "flight"; '
      + 'little words such as "the", "what" or "does" are left out). Ask in plain words, a question or a few '
      + 'keywords, e.g. "Which seats does Ann prefer?" or "Ann seats"; a memory needs only one of the words to be '
      + 'found. When a local model runs on this machine, memories that mean the same without sharing a word are '
      + 'found too, after those holding the words. Optionally of one kind (fact, preference, decision, event, '
      + 'relationship, insight).',
    hints: READS,
    output: obj({ memories: list(memoryOut) }),
    args: {
      query: text('A question or keywords; memories holding more of its words come first.', { max: 1000 }),
      kind: text('Only memories of this kind.', { max: 100 }),
      limit: whole('How many memories at most.', 1, 100, 20),
    },
  },
  {
    name: 'get_memory_source',
    title: 'Open a memory\'s source note',
    description: 'One memory with the note it was learned from (null when that note cannot be shown).',
    hints: READS,
    output: obj({ memory: memoryOut, note: { anyOf: [noteText, { type: 'null' }] } }),
    args: { id: memoryId },
  },
  {
    name: 'memory_stats',
    title: 'See memory statistics',
    description: 'How many memories there are, by kind, and how many notes.',
    hints: READS,
    output: obj({ total: { type: 'integer' }, byKind: { type: 'object', additionalProperties: { type: 'integer' } }, notes: { type: 'integer' } }),
    args: {},
  },
  {
    name: 'update_memory',
    title: 'Suggest memory updates (you approve them)',
    description: 'Suggest a new text for a memory. Nothing changes until the user approves the suggestion in Norva.',
    hints: SUGGESTS,
    output: suggestionOut,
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
    hints: SUGGESTS,
    output: suggestionOut,
    args: { id: memoryId, reason: text('Why, in a sentence, for the user.', { max: 2000 }) },
  },
  {
    name: 'create_note',
    title: 'Create new notes',
    description: 'Create a new Markdown note in Norva\'s notes folder (or a folder below it). An existing note is '
      + 'never replaced: a taken name gets " 2", " 3", ... added.',
    hints: SUGGESTS,
    output: obj({ path: str, title: str }),
    args: {
      title: text('The note\'s title, which becomes its file name.', { required: true, nonEmpty: true, max: 500 }),
      content: text('The note\'s Markdown text.', { required: true, max: MAX_NOTE_CHARS }),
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
      s.maxLength = spec.max;
      return s;
    }
    case 'integer':
      return { type: 'integer', description: spec.description, minimum: spec.min, maximum: spec.max, default: spec.default };
    case 'number':
      return spec.exclusiveMin
        ? { type: 'number', description: spec.description, exclusiveMinimum: spec.min, maximum: spec.max }
        : { type: 'number', description: spec.description, minimum: spec.min, maximum: spec.max };
    case 'id':
      return { description: spec.description, anyOf: [{ type: 'integer' }, { type: 'string', minLength: 1, maxLength: spec.max }] };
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
  return {
    name: tool.name,
    title: tool.title,
    description: tool.description,
    inputSchema,
    outputSchema: tool.output,
    annotations: { title: tool.title, ...tool.hints },
  };
}

// A text's length as JSON Schema counts it: in characters (code points), so a
// character outside the first 65,536 counts once, not as its two halves.
function charCount(v) {
  let pairs = 0;
  for (let i = 0; i < v.length - 1; i += 1) {
    const c = v.charCodeAt(i);
    if (c >= 0xd800 && c <= 0xdbff) {
      const d = v.charCodeAt(i + 1);
      if (d >= 0xdc00 && d <= 0xdfff) {
        pairs += 1;
        i += 1;
      }
    }
  }
  return v.length - pairs;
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
        if (charCount(v) > spec.max) throw invalid(key, `must be at most ${spec.max} characters`);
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
        if (!(Number.isSafeInteger(v) || (typeof v === 'string' && v !== '' && charCount(v) <= spec.max))) {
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

// The active memories. A store that cannot be read is said to be so: answered
// as no memories, the AI app would tell the user there is nothing to recall.
function activeMemories(ctx) {
  try {
    return mem.activeMemories(ctx);
  } catch (err) {
    const why = err instanceof UserError ? err.message : `${mem.FILE} could not be opened.`;
    throw new ToolError(`Norva's memories can't be read right now (${why}) This is not the same as having no `
      + 'memories: tell the user, who can repair or rebuild them in Norva. Nothing was changed.');
  }
}

// A memory as the tools answer it, each field of the type its schema says:
// the store is written by other programs and may hold anything.
function memoryRow(m) {
  const textOrNull = (v) => (typeof v === 'string' ? v : null);
  return {
    id: Number.isSafeInteger(m.id) || typeof m.id === 'string' ? m.id : null,
    text: mem.textOf(m),
    kind: textOrNull(m.kind),
    sourceTitle: textOrNull(m.sourceTitle),
    sourcePath: textOrNull(m.sourcePath),
    createdAt: Number.isFinite(m.createdAt) ? m.createdAt : null,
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
  if (process.env.NORVA_TEST_MODEL_PORTS !== undefined) env.NORVA_TEST_MODEL_PORTS = process.env.NORVA_TEST_MODEL_PORTS;
  const ai = new LocalAI(ctx, env, { probeMs: 300, askMs: 60000, queryMs: 1000, ...testLimits(process.env) });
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

// A memory whose id is not a whole number cannot be changed by the memory
// store's edits, so a suggestion about it could only ever be approved to no
// effect: it is refused when it is made.
const NOT_CHANGEABLE = 'This memory can\'t be changed or forgotten through a suggestion: it is stored under an id '
  + 'that Norva\'s memory edits don\'t take. The user can change it in Norva\'s Memories screen.';

// `caller()`: {said, key} — what the app calls itself, and the agent key its
// calls go ahead under (null without one).
function createTools({ ctx, index, ollamaHost, caller, signal }) {
  const { ai, meaning } = modelsFor(ctx, ollamaHost);

  // A suggestion waits in the inbox for the user, with what it would change
  // as it stands now and the app that asked: its own word for itself, and
  // the key that vouches for it, when it has one.
  async function suggest(type, m, textValue, reason) {
    if (!Number.isSafeInteger(m.id)) throw new ToolError(NOT_CHANGEABLE);
    const { said, key } = caller();
    const item = {
      id: `mcp:${crypto.randomBytes(8).toString('hex')}`,
      type,
      memoryId: m.id,
      text: textValue,
      oldText: mem.textOf(m),
      reason,
      client: said,
      ...(key ? { agent: { keyId: key.id, name: key.name } } : {}),
      createdAt: Date.now(),
    };
    try {
      await appendApproval(ctx, item);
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
    async ask_notes(a, policy, signal) {
      const near = await nearest(meaning, 'note', a.question, 20);
      const passages = await index.passages(a.question, MAX_PASSAGES, policy, near ? [...near.keys()] : []);
      let answer = null;
      let model = null;
      signal?.throwIfAborted();
      if (passages.length > 0) {
        const target = await ai.chatTarget().catch(() => null);
        signal?.throwIfAborted();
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
    // By the one matching rule of every memory search: the query's words,
    // and its meaning when an embedding model answers.
    async recall_memories(a, policy, signal) {
      if (a.kind !== null && !policy.kindAllowed(a.kind)) return { memories: [] };
      const memories = activeMemories(ctx);
      const fits = (m) => (a.kind === null || m.kind === a.kind) && memoryShared(m, policy, ctx.home);
      let shown;
      if (a.query === null || a.query.trim() === '') {
        shown = memories.filter(fits).map((m) => ({ m, time: mem.timeOf(m) })).sort((x, y) => y.time - x.time).map((r) => r.m);
      } else {
        shown = (await rankMemories(memories, a.query, { meaning, keep: fits })).rows.map((r) => r.m);
      }
      signal?.throwIfAborted();
      return { memories: shown.slice(0, a.limit).map(memoryRow) };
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
      return suggest('memory-update', m, a.text, a.reason);
    },
    async forget_memory(a, policy) {
      const m = findShared(ctx, policy, a.id);
      return suggest('memory-forget', m, mem.textOf(m), a.reason);
    },
    async create_note(a, policy) {
      const made = createNote(ctx, policy, a);
      index.invalidate();
      try {
        markNotesChanged(ctx);
      } catch {
        // The note is made; other apps find it when their index next refreshes.
      }
      return made;
    },
  };

  // The tool's result object; a ToolError's text is the refusal to answer.
  // `callSignal` is this call's own cancel switch, beside the session's.
  async function call(name, given, policy, callSignal) {
    const tool = BY_NAME.get(name);
    const signals = [signal, callSignal].filter(Boolean);
    const both = signals.length > 1 ? AbortSignal.any(signals) : signals[0];
    return run[name](readArgs(tool, given), policy, both);
  }

  return { call };
}

module.exports = {
  CATALOG, BY_NAME, ToolError, NOTE_UNAVAILABLE, MEMORY_UNAVAILABLE, listing, readArgs, createTools, memoryShared,
};
