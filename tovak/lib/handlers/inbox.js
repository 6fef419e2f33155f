'use strict';
// The inbox: what the brain asks the user to approve or answer. Three kinds of
// items, gathered afresh on every call:
// - the items of inbox.json ({approvals, questions}, as a brain with a model
//   fills it; settled ones leave the file), among them an AI app's suggestions
//   to change or forget a memory, which the MCP server leaves there and which
//   are shown with what they would change now;
// - an approval for each merge the entity store suggests (../entity-merges.js),
//   unless the user said no to it (inbox.json's `dismissed`);
// - about-me items: an approval for each value the three detectors find in the
//   active memories for a fact about_me.json does not hold yet, and one question
//   at a time for the first fact with nothing to offer. These are settled by
//   the native core in about_me.json and never come back here.

const path = require('node:path');
const { readJson, writeJsonAtomic } = require('../store');
const { withStoreLockAsync, withStoreLocksAsync } = require('../store-lock');
const { UserError } = require('../errors');
const { memoriesList, textOf, addMemories, activeMemories, FILE: MEMORIES_FILE } = require('../memory').store;
const { appendEntry, localUser, logFile } = require('../security-log');
const { askerOf } = require('../agent-keys');
const { forgetApply } = require('./memories');
const { DEFINITIONS, factDef, detectCandidates, readAboutMeStore } = require('../about-me');
const { mergeSuggestions, mergeEntities } = require('../entity-merges');

const FILE = 'inbox.json';
const MAX_SCANNED_CHARS = 10000;
const SCANNED_MEMORIES = 1000;
const MISSING = '__missing__';
const NOT_FOUND = 'That item was not found.';
const CANNOT_APPLY = 'This suggestion can\'t be applied: its memory is stored under an id that Norva\'s memory edits '
  + 'don\'t take. Nothing was changed; dismiss the suggestion, or change the memory in the Memories screen.';
const NO_NEW_TEXT = 'This suggestion can\'t be applied: it gives no new text for the memory. Nothing was changed; dismiss it instead.';

function isObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

function readInbox(ctx) {
  const raw = readJson(path.join(ctx.dataDir, FILE), {});
  if (!isObject(raw)) throw new UserError(`${FILE} could not be read: it is not an object.`);
  const listOf = (key) => {
    if (!Object.hasOwn(raw, key) || raw[key] === null) return [];
    if (!Array.isArray(raw[key])) throw new UserError(`${FILE} could not be read: ${key} is not a list.`);
    return raw[key];
  };
  return {
    raw,
    approvals: listOf('approvals').filter(isObject),
    questions: listOf('questions').filter(isObject),
    dismissed: listOf('dismissed').filter((id) => typeof id === 'string'),
  };
}

// The first `max` characters (code points, so that no pair is cut in two).
function cutChars(text, max) {
  if (text.length <= max) return text;
  let end = 0;
  for (let n = 0; n < max && end < text.length; n += 1) end += text.codePointAt(end) > 0xffff ? 2 : 1;
  return text.slice(0, end);
}

function hexOf(text) {
  return Buffer.from(text, 'utf8').toString('hex');
}

// The memories the native core scans for its about-me view, in the same
// order: the newest thousand active ones. A broken memory store hides the
// about-me items, not the whole inbox.
function activeMemoriesForScanning(ctx) {
  try {
    return memoriesList(ctx, { status: 'active', limit: SCANNED_MEMORIES }).memories
      .map((m) => ({ ...m, text: cutChars(textOf(m), MAX_SCANNED_CHARS) }));
  } catch {
    return [];
  }
}

function aboutMeItems(ctx) {
  const store = readAboutMeStore(ctx);
  const held = new Set(store.facts.filter((f) => typeof f.key === 'string').map((f) => f.key));
  const candidates = detectCandidates(activeMemoriesForScanning(ctx), store).filter((c) => !held.has(c.key));
  const approvals = candidates.map((c) => {
    const def = factDef(c.key);
    return {
      id: `aboutme:suggest:${c.key}:${hexOf(c.value)}`,
      title: 'Profile detail suggestion',
      detail: `${def.label}: ${c.value}`,
      source: 'about_me',
      sourceTitle: c.source,
      payload: { kind: 'about_me', key: c.key, label: def.label, value: c.value, section: def.section },
    };
  });
  const offered = new Set(candidates.map((c) => c.key));
  const skipped = new Set(store.dismissed.filter((d) => d.value === MISSING).map((d) => d.key));
  const missing = DEFINITIONS.find((d) => !held.has(d.key) && !offered.has(d.key) && !skipped.has(d.key));
  const questions = missing ? [{
    id: `aboutme:missing:${missing.key}`,
    title: missing.label,
    question: missing.prompt,
    source: 'about_me',
    payload: { kind: 'about_me', key: missing.key, label: missing.label, section: missing.section },
  }] : [];
  return { approvals, questions };
}

function mergeId(s) {
  return `merge:${s.survivorKey}:${s.loserKey}`;
}

function mergeItem(s) {
  return {
    id: mergeId(s),
    detail: typeof s.reason === 'string' ? s.reason : '',
    source: 'entities',
    payload: { kind: 'merge_entities', a: s.a ?? null, b: s.b ?? null, survivorKey: s.survivorKey, loserKey: s.loserKey, reason: s.reason ?? null },
  };
}

async function openMerges(ctx, dismissed) {
  let suggestions;
  try {
    suggestions = await mergeSuggestions(ctx);
  } catch {
    return [];
  }
  const skip = new Set(dismissed);
  return suggestions.filter((s) => !skip.has(mergeId(s)));
}

// --- an AI app's suggestions ----------------------------------------------------

const SUGGESTIONS = {
  'memory-update': { kind: 'update_memory', title: 'Change a memory' },
  'memory-forget': { kind: 'forget_memory', title: 'Forget a memory' },
};

function isSuggestion(item) {
  return Object.hasOwn(SUGGESTIONS, item.type);
}

function sameId(a, b) {
  return a !== undefined && a !== null && (a === b || String(a) === String(b));
}

// The active memory a suggestion is about, or null when it is gone.
function memoryOf(ctx, item) {
  let active;
  try {
    active = activeMemories(ctx);
  } catch {
    return null;
  }
  return active.find((m) => sameId(m.id, item.memoryId)) ?? null;
}

const textOrNull = (v) => (typeof v === 'string' ? v : null);

// What an app said it was, as a line of its own under the name Norva gives it.
function saidLine(said) {
  return said === null ? null : `Calls itself "${said}"`;
}

// A suggestion as the inbox shows it: what the memory says now, what it would
// say, and the app that asked, named by its agent key (what it calls itself
// only as a second line, in its own words).
function suggestionItem(ctx, item) {
  const { kind, title } = SUGGESTIONS[item.type];
  const m = memoryOf(ctx, item);
  const oldText = m ? textOf(m) : textOrNull(item.oldText);
  const newText = kind === 'update_memory' ? textOrNull(item.text) : null;
  const asker = askerOf(item);
  const change = kind === 'update_memory' ? `"${oldText ?? ''}" \u2192 "${newText ?? ''}"` : `"${oldText ?? ''}"`;
  const said = saidLine(asker.said);
  return {
    ...item,
    title,
    detail: said === null ? change : `${change}\n${said}`,
    source: asker.name,
    payload: {
      kind, memoryId: item.memoryId ?? null, oldText, newText, app: asker.name, appSays: asker.said, verified: asker.keyId !== null,
      reason: textOrNull(item.reason), gone: m === null,
    },
  };
}

// Approving applies the change as the memory screens do (a forgotten memory
// is not learned again, a reworded one keeps the new words when its note is
// read again) and records it in the Security log under the app that asked.
// A memory gone meanwhile leaves nothing to do, as the inbox said before the
// approval; a change that cannot be made is refused, and the suggestion stays
// for the user to dismiss.
function applySuggestion(ctx, item) {
  const { kind } = SUGGESTIONS[item.type];
  const m = memoryOf(ctx, item);
  if (m === null) return;
  if (!Number.isSafeInteger(m.id)) throw new UserError(CANNOT_APPLY);
  const newText = textOrNull(item.text);
  if (kind === 'update_memory' && (newText === null || newText.trim() === '')) throw new UserError(NO_NEW_TEXT);
  const entry = kind === 'update_memory' ? { id: m.id, action: 'update', newText } : { id: m.id, action: 'delete' };
  const done = forgetApply(ctx, { topic: kind === 'update_memory' ? 'edit' : 'forget', mode: kind === 'update_memory' ? 'update' : 'forget', memories: [entry], files: [] });
  if (done.deleted + done.updated === 0) throw new UserError(CANNOT_APPLY);
  const asker = askerOf(item);
  try {
    appendEntry(ctx.dataDir, {
      action: kind === 'update_memory' ? 'memory.updated' : 'memory.forget',
      actorType: 'agent',
      actorName: asker.name,
      targetType: 'memory',
      targetLabel: `Memory ${m.id}`,
      detail: {
        memoryId: m.id, suggestion: item.id, approvedBy: localUser(), via: 'inbox', keyId: asker.keyId, saidByApp: asker.said,
      },
    });
  } catch (err) {
    process.stderr.write(`tovak: the Security log did not record an approved suggestion: ${err.message}\n`);
  }
}

async function inboxList(ctx) {
  const merges = await openMerges(ctx, readInbox(ctx).dismissed);
  const inbox = readInbox(ctx);
  const aboutMe = aboutMeItems(ctx);
  const stored = inbox.approvals.map((item) => (isSuggestion(item) ? suggestionItem(ctx, item) : item));
  const approvals = [...stored, ...merges.map(mergeItem), ...aboutMe.approvals];
  const questions = [...inbox.questions, ...aboutMe.questions];
  return {
    items: [...approvals, ...questions],
    approvals,
    questions,
    counts: { approvals: approvals.length, questions: questions.length, total: approvals.length + questions.length },
  };
}

// What approving or answering a stored item keeps: a memory candidate becomes
// a memory (the user's edited text when given), an answered question one too.
function memoryFrom(item, action, answer) {
  const candidate = isObject(item.memory) ? item.memory
    : isObject(item.payload) && item.payload.kind === 'add_memory' && isObject(item.payload.memory) ? item.payload.memory : null;
  const given = typeof answer === 'string' ? answer.trim() : '';
  if (action === 'approve' && candidate) {
    const text = given !== '' ? given : textOf(candidate);
    if (text === '') return null;
    return {
      text, kind: typeof candidate.kind === 'string' ? candidate.kind : 'fact', entities: candidate.entities,
      confidence: candidate.confidence, sourcePath: candidate.sourcePath ?? null, sourceTitle: candidate.sourceTitle ?? null,
    };
  }
  if (action === 'answer' && given !== '') {
    return {
      text: given, kind: 'fact', entities: [],
      sourcePath: typeof item.sourcePath === 'string' ? item.sourcePath : typeof item.source === 'string' ? item.source : null,
      sourceTitle: typeof item.sourceTitle === 'string' ? item.sourceTitle : null,
    };
  }
  return null;
}

function settleStored(ctx, inbox, list, item, action, answer) {
  if (isSuggestion(item)) {
    if (action === 'approve') applySuggestion(ctx, item);
  } else {
    const memory = memoryFrom(item, action, answer);
    if (memory) addMemories(ctx, [memory]);
  }
  const raw = { ...inbox.raw, [list]: inbox.raw[list].filter((x) => !(isObject(x) && x.id === item.id)) };
  writeJsonAtomic(path.join(ctx.dataDir, FILE), raw);
}

async function inboxResolve(ctx, body) {
  const { id, answer } = body;
  const action = typeof body.action === 'string' ? body.action : 'dismiss';
  if (typeof id !== 'string' || id === '') throw new UserError(NOT_FOUND);
  const file = path.join(ctx.dataDir, FILE);
  // Found and settled in one step under the inbox's lock, with the locks of
  // the memories and the Security log it may write into: a suggestion an AI
  // app adds meanwhile stays, and an item settled twice at once is kept once.
  // Waiting for them, behind an AI app's MCP server say, holds up nothing else
  // this server answers.
  const settled = await withStoreLocksAsync([file, path.join(ctx.dataDir, MEMORIES_FILE), logFile(ctx.dataDir)], () => {
    const inbox = readInbox(ctx);
    for (const list of ['approvals', 'questions']) {
      const item = inbox[list].find((x) => x.id === id);
      if (item) {
        settleStored(ctx, inbox, list, item, action, answer);
        return true;
      }
    }
    return false;
  });
  if (settled) return inboxList(ctx);
  const merge = (await openMerges(ctx, readInbox(ctx).dismissed)).find((s) => mergeId(s) === id);
  if (!merge) throw new UserError(NOT_FOUND);
  if (action === 'approve') {
    await mergeEntities(ctx, merge.survivorKey, merge.loserKey);
  } else {
    await withStoreLockAsync(file, () => {
      const now = readInbox(ctx);
      if (!now.dismissed.includes(id)) writeJsonAtomic(file, { ...now.raw, dismissed: [...now.dismissed, id] });
    });
  }
  return inboxList(ctx);
}

function handlers(ctx) {
  return {
    inbox_list: () => inboxList(ctx),
    inbox_resolve: (body) => inboxResolve(ctx, body),
  };
}

module.exports = { handlers, inboxList, cutChars };
