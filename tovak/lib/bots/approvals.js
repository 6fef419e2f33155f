'use strict';
// What bots ask of the user and the user's answers: permission requests,
// questions, e-mail drafts and content sets to review.
//
// A run raises one and waits: a real run when the engine asks permission for
// a tool (./runner.js), a scripted run (./scripted-runs.js, under
// NORVA_TOVAK_TEST) with an "ask" event. The answer lets it go on, or not.
// What waits is kept in bots-asks.json in the data folder, so the lists and
// the decisions are real; the runs that wait live in memory, and a request
// whose run is gone is listed as stale. Nothing here sends mail or publishes.

const path = require('node:path');
const { UserError } = require('../errors');
const { readBots, botsOf, newId } = require('./store');
const { readJson, writeJsonAtomic } = require('../store');
const { addMessage, patchMessage, newMessageId, messageIdArg, lastUserMessageAt } = require('./messages');
const { runIsActive } = require('./run-registry');

const DECISIONS = new Set(['once', 'always', 'app', 'deny', 'edit', 'dismiss', 'other']);
const POST_ACTIONS = new Set(['approve', 'hold', 'undo', 'save_copy']);
const MAX_ANSWER = 10_000;
const SETS_SHOWN_MS = 7 * 24 * 3600_000;
const DAY_MS = 24 * 3600_000;

// approval or set id -> callbacks of the runs waiting on it: (goOn, decided) => void,
// `decided` being what was recorded (status, decision, edit_note, answer)
const waiting = new Map();

function isObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

function storeFile(ctx) {
  return path.join(ctx.dataDir, 'bots-asks.json');
}

function readStore(ctx) {
  const raw = readJson(storeFile(ctx), {});
  const list = (k) => (Array.isArray(raw[k]) ? raw[k].filter(isObject) : []);
  return { requests: list('requests'), sets: list('sets'), emails: list('emails') };
}

// One synchronous read-change-write: nothing awaits in between.
function changeStore(ctx, change) {
  const store = readStore(ctx);
  const answer = change(store);
  writeJsonAtomic(storeFile(ctx), store);
  return answer;
}

function wake(id, goOn, decided = null) {
  const list = waiting.get(id) || [];
  waiting.delete(id);
  for (const resume of list) resume(goOn, decided);
}

function wait(id, resume) {
  if (!waiting.has(id)) waiting.set(id, []);
  waiting.get(id).push(resume);
}

// ---- raised by a scripted run ------------------------------------------------------

const sameCard = (a, b) => JSON.stringify(a) === JSON.stringify(b);

// The chat names the bot a request is for when another bot asked for the work.
const askedBy = (item) => (isObject(item.from_bot) && typeof item.from_bot.name === 'string' ? { asked_by: { name: item.from_bot.name } } : {});

// A permission request or a question. The same request asked again while the
// first waits is counted on the first rather than listed twice.
function raiseRequest(ctx, run, ask, resume) {
  const kind = ask.kind === 'choice' ? 'choice' : 'request';
  const card = isObject(ask.card) ? ask.card : {};
  const now = Date.now();
  const { id, fresh } = changeStore(ctx, (store) => {
    const same = store.requests.find((r) => r.status === 'pending' && r.bot_id === run.botId && r.kind === kind && sameCard(r.card, card));
    if (same) {
      same.count = (same.count || 1) + 1;
      same.asked_at = now;
      if (!same.origins.some((o) => o.run_id === run.id)) same.origins.push({ bot_id: run.botId, run_id: run.id });
      same.run_ids = [...new Set([...(same.run_ids || []), run.id])];
      return { id: same.id, fresh: false };
    }
    const item = {
      id: newId('ap'), kind, bot_id: run.botId, run_ids: [run.id], card, from_bot: isObject(ask.from_bot) ? ask.from_bot : null,
      created_at: now, count: 1, status: 'pending', origins: [{ bot_id: run.botId, run_id: run.id }], message_id: newMessageId(),
    };
    store.requests.push(item);
    return { id: item.id, fresh: true };
  });
  if (fresh) {
    const item = readStore(ctx).requests.find((r) => r.id === id);
    const message = kind === 'choice'
      ? { id: item.message_id, role: 'bot', text: String(card.question || ''), data: { choice: { ...card, approval_id: id, status: 'pending' } } }
      : { id: item.message_id, role: 'bot', kind: 'approval', text: '', data: { ...card, approval_id: id, status: 'pending', ...askedBy(item) } };
    addMessage(ctx, run, message);
  }
  wait(id, resume);
  return id;
}

function raiseEmail(ctx, run, ask, resume) {
  const e = isObject(ask.email) ? ask.email : {};
  const messageId = newMessageId();
  const draft = { ...e, status: 'pending' };
  changeStore(ctx, (store) => {
    store.emails.push({ message_id: messageId, bot_id: run.botId, status: 'pending', created_at: Date.now() });
  });
  addMessage(ctx, run, { id: messageId, role: 'bot', text: String(ask.text || ''), data: { email: draft } });
  wait(messageId, resume);
  return messageId;
}

function raiseContent(ctx, run, ask, resume) {
  const s = isObject(ask.set) ? ask.set : {};
  const posts = (Array.isArray(s.posts) ? s.posts : []).filter(isObject).map((p, i) => ({
    ...p, id: typeof p.id === 'string' ? p.id : `p${i + 1}`, number: Number.isInteger(p.number) ? p.number : i + 1,
    status: 'pending', edited: false, copy: Array.isArray(p.copy) ? p.copy.filter((c) => typeof c === 'string') : [],
  }));
  const checks = (Array.isArray(s.checks) ? s.checks : []).filter(isObject).map((c, i) => ({
    ...c, id: typeof c.id === 'string' ? c.id : `c${i + 1}`, letter: typeof c.letter === 'string' ? c.letter : String.fromCharCode(65 + i),
    status: 'pending', answer: null,
  }));
  const set = {
    id: newId('set'), name: String(s.name || 'Posts'), bot_id: run.botId, posts, checks,
    batches: Array.isArray(s.batches) ? s.batches.filter(isObject) : [], created_at: Date.now(),
  };
  changeStore(ctx, (store) => store.sets.push(set));
  const first = posts.map((p) => p.scheduled_at).filter((x) => typeof x === 'string').sort()[0] || null;
  addMessage(ctx, run, {
    id: newMessageId(), role: 'bot', kind: 'content', text: String(ask.text || ''),
    data: { set_id: set.id, set_name: set.name, first_at: first, posts: posts.length },
  });
  wait(set.id, resume);
  return set.id;
}

/** Raises what a scripted run asks; `resume(goOn)` is called once it is answered. */
function raise(ctx, run, ask, resume) {
  if (ask.kind === 'email') return raiseEmail(ctx, run, ask, resume);
  if (ask.kind === 'content') return raiseContent(ctx, run, ask, resume);
  return raiseRequest(ctx, run, ask, resume);
}

// ---- the end of a run --------------------------------------------------------------

// A request that no run waits on any more: its run was stopped, failed or was
// killed, or this server started again since. Answering it would grant what
// nothing will use, so it is closed for good and its card says so.
const ENDED = 'expired';

function closeRequests(ctx, pick) {
  if (!readStore(ctx).requests.some((r) => r.status === 'pending' && pick(r))) return 0;
  const closed = changeStore(ctx, (store) => {
    const out = [];
    for (const r of store.requests) {
      if (r.status !== 'pending' || !pick(r)) continue;
      Object.assign(r, { status: ENDED, decided_at: Date.now() });
      out.push(r);
    }
    return out;
  });
  for (const r of closed) {
    waiting.delete(r.id);
    patchMessage(ctx, r.bot_id, r.message_id, r.kind === 'choice' ? { choice: { status: ENDED } } : { status: ENDED });
  }
  return closed.length;
}

const stillWaited = (r) => waiting.has(r.id) && (r.run_ids || []).some((id) => runIsActive(id));

/** Closes what `runId` asked that no other live run still waits on. */
function runEnded(ctx, runId) {
  return closeRequests(ctx, (r) => (r.run_ids || []).includes(runId) && !stillWaited(r));
}

/** Closes every request whose runs are all gone (a server that started again). */
function closeOrphans(ctx) {
  return closeRequests(ctx, (r) => !stillWaited(r));
}

// ---- routes ------------------------------------------------------------------------

function groupOf(at, now) {
  const start = new Date(now);
  start.setHours(0, 0, 0, 0);
  if (at >= start.getTime()) return 'today';
  return now - at < 7 * DAY_MS ? 'week' : 'older';
}

// A request still waited on is stale once the user wrote to the bot after it
// was last asked (one whose run ended is closed, not listed).
function isStale(ctx, r) {
  return lastUserMessageAt(ctx, r.bot_id) > (r.asked_at || r.created_at);
}

function setView(set, names) {
  const waitingPosts = set.posts.filter((p) => p.status === 'pending').length;
  return {
    id: set.id, name: set.name, bot: { id: set.bot_id, name: names.get(set.bot_id) || '' },
    posts: set.posts, checks: set.checks, batches: set.batches, waiting: waitingPosts, created_at: set.created_at,
  };
}

function list(ctx) {
  const now = Date.now();
  closeOrphans(ctx);
  const store = readStore(ctx);
  const names = new Map(botsOf(readBots(ctx)).map((b) => [b.id, b.name]));
  const items = store.requests
    .filter((r) => r.status === 'pending' && names.has(r.bot_id))
    .sort((a, b) => b.created_at - a.created_at)
    .map((r) => ({
      id: r.id, kind: r.kind === 'choice' ? 'choice' : 'approval', bot: { id: r.bot_id, name: names.get(r.bot_id) },
      from_bot: r.from_bot, card: r.card, created_at: r.created_at, group: groupOf(r.created_at, now), count: r.count || 1,
      stale: isStale(ctx, r), origins: r.origins || [],
    }));
  const sets = store.sets
    .filter((s) => names.has(s.bot_id) && (s.posts.some((p) => p.status === 'pending') || now - s.created_at < SETS_SHOWN_MS))
    .map((s) => setView(s, names));
  return { items, content: { sets } };
}

/** Waiting requests per bot, for bots_list. */
function pendingCounts(ctx) {
  closeOrphans(ctx);
  const out = {};
  for (const r of readStore(ctx).requests) if (r.status === 'pending') out[r.bot_id] = (out[r.bot_id] || 0) + 1;
  return out;
}

function answerText(v) {
  if (typeof v !== 'string') throw new UserError('answer must be a text.');
  const t = v.trim();
  if (!t) throw new UserError('answer must not be empty.');
  if (t.length > MAX_ANSWER) throw new UserError(`answer is longer than ${MAX_ANSWER} characters.`);
  return t;
}

function decide(ctx, body) {
  if (typeof body.id !== 'string') throw new UserError('id must be a text.');
  const decision = body.decision === undefined || body.decision === null ? null : body.decision;
  if (decision !== null && !DECISIONS.has(decision)) throw new UserError('Unknown decision.');
  const record = { decided_at: Date.now() };
  let messagePatch;
  let item = readStore(ctx).requests.find((r) => r.id === body.id);
  // One whose run has ended takes no answer, so nothing is granted for it.
  if (item && item.status === 'pending' && !stillWaited(item)) {
    closeRequests(ctx, (r) => r.id === item.id);
    item = { ...item, status: ENDED };
  }
  // An ended request was never answered: its card says why, not that someone did.
  if (item && item.status === ENDED) throw new UserError('approval_expired');
  if (!item || item.status !== 'pending') throw new UserError('approval_not_pending');
  if (decision === null) {
    if (item.kind !== 'choice') throw new UserError('decision is missing.');
    const answer = Array.isArray(body.answer) ? body.answer.filter((a) => typeof a === 'string' && a.trim()) : [];
    if (answer.length === 0) throw new UserError('Pick at least one answer.');
    Object.assign(record, { status: 'answered', answer });
    messagePatch = { choice: { status: 'answered', answer, other: false } };
  } else if (decision === 'other') {
    const answer = answerText(body.answer);
    Object.assign(record, { status: 'answered', answer: [answer], other: true });
    messagePatch = item.kind === 'choice' ? { choice: { status: 'answered', answer: [answer], other: true } } : { status: 'replied' };
  } else if (decision === 'edit') {
    const note = answerText(body.answer);
    Object.assign(record, { status: 'edit_requested', edit_note: note });
    messagePatch = { status: 'edit_requested', edit_note: note };
  } else if (decision === 'deny') {
    Object.assign(record, { status: 'denied' });
    messagePatch = item.kind === 'choice' ? { choice: { status: 'superseded' } } : { status: 'denied' };
  } else if (decision === 'dismiss') {
    Object.assign(record, { status: 'dismissed' });
    messagePatch = item.kind === 'choice' ? { choice: { status: 'superseded' } } : { status: 'superseded' };
  } else {
    Object.assign(record, { status: 'approved', decision });
    messagePatch = { status: 'approved', decision };
  }
  // Decided in one read-change-write, so a second answer finds it closed.
  const won = changeStore(ctx, (store) => {
    const r = store.requests.find((x) => x.id === body.id);
    if (!r || r.status !== 'pending') return false;
    Object.assign(r, record);
    return true;
  });
  if (!won) throw new UserError('approval_not_pending');
  patchMessage(ctx, item.bot_id, item.message_id, messagePatch);
  const goOn = record.status !== 'denied' && record.status !== 'dismissed';
  const runIds = (item.run_ids || []).filter((id) => runIsActive(id));
  wake(item.id, goOn, record);
  return { ok: true, run: goOn && runIds.length > 0 ? { id: runIds[runIds.length - 1] } : null };
}

function email(ctx, body) {
  const messageId = messageIdArg(body.message_id);
  if (messageId === null) throw new UserError('message_id must be a message id.');
  if (!['send', 'discard', 'skip'].includes(body.action)) throw new UserError('Unknown action.');
  const entry = readStore(ctx).emails.find((e) => e.message_id === messageId);
  if (!entry || entry.status !== 'pending') throw new UserError('email_not_pending');
  // No mail goes out from here: sending is the one thing this server cannot do.
  if (body.action === 'send') throw new UserError('Sending e-mail from a bot is not available on this computer.');
  const status = body.action === 'discard' ? 'discarded' : 'skipped';
  const won = changeStore(ctx, (store) => {
    const e = store.emails.find((x) => x.message_id === messageId);
    if (!e || e.status !== 'pending') return false;
    Object.assign(e, { status, decided_at: Date.now() });
    return true;
  });
  if (!won) throw new UserError('email_not_pending');
  patchMessage(ctx, entry.bot_id, messageId, { email: { status } });
  // A skipped draft lets the run go on to the next one of its queue; a discarded one ends it.
  wake(messageId, status === 'skipped');
  return { ok: true, run: null };
}

function contentDecide(ctx, body) {
  const result = changeStore(ctx, (store) => {
    if (body.set_id !== undefined) {
      const set = store.sets.find((s) => s.id === body.set_id);
      if (!set) return { error: 'not_found' };
      if (body.action !== 'approve' && body.action !== 'hold') return { error: 'Unknown action.' };
      const batch = body.batch === undefined || body.batch === null ? null : String(body.batch);
      const open = set.posts.filter((p) => p.status === 'pending' && (batch === null || String(p.batch) === batch));
      if (open.length === 0) return { error: 'not_found' };
      for (const p of open) p.status = body.action === 'approve' ? 'approved' : 'held';
      if (body.action === 'approve') settleChecks(set, open);
      return { set, changed: open.length };
    }
    if (typeof body.id !== 'string') return { error: 'id must be a text.' };
    for (const set of store.sets) {
      const post = set.posts.find((p) => p.id === body.id);
      if (post) return decidePost(set, post, body);
      const check = set.checks.find((c) => c.id === body.id);
      if (check) return decideCheck(set, check, body);
    }
    return { error: 'not_found' };
  });
  if (result.error) throw new UserError(result.error);
  if (!result.set.posts.some((p) => p.status === 'pending')) wake(result.set.id, true);
  return { ok: true, changed: result.changed || 0 };
}

// Approving a post settles the pending checks that only wait on posts now approved.
function settleChecks(set, approved) {
  const ok = new Set(set.posts.filter((p) => p.status === 'approved').map((p) => p.number));
  for (const c of set.checks) {
    const on = Array.isArray(c.posts) ? c.posts : [];
    if (c.status !== 'pending' || on.length === 0 || !on.every((n) => ok.has(n))) continue;
    const via = approved.find((p) => on.includes(p.number));
    c.status = 'true';
    c.answer = { verdict: 'true', via_post: via ? via.number : null, text: null };
  }
}

function decidePost(set, post, body) {
  if (!POST_ACTIONS.has(body.action)) return { error: 'Unknown action.' };
  if (body.action === 'undo') {
    post.status = 'pending';
    return { set, changed: 1 };
  }
  if (post.status !== 'pending' && body.action !== 'save_copy') return { error: 'not_found' };
  if (body.action === 'save_copy') {
    const copy = Array.isArray(body.copy) ? body.copy.filter((c) => typeof c === 'string') : null;
    if (!copy || copy.length === 0) return { error: 'copy must be a list of texts.' };
    post.edited = post.edited || JSON.stringify(copy) !== JSON.stringify(post.copy);
    post.copy = copy;
    if (body.approve === true) {
      post.status = 'approved';
      settleChecks(set, [post]);
    }
    return { set, changed: 1 };
  }
  post.status = body.action === 'approve' ? 'approved' : 'held';
  if (body.action === 'approve') settleChecks(set, [post]);
  return { set, changed: 1 };
}

function decideCheck(set, check, body) {
  if (body.action === 'undo') {
    check.status = 'pending';
    check.answer = null;
    return { set, changed: 1 };
  }
  if (body.action !== 'answer' || !['true', 'cut', 'answer'].includes(body.verdict)) return { error: 'Unknown action.' };
  if (check.status !== 'pending') return { error: 'not_found' };
  let text = null;
  if (body.verdict === 'answer') {
    if (typeof body.text !== 'string' || !body.text.trim()) return { error: 'An answer needs some text.' };
    text = body.text.trim().slice(0, MAX_ANSWER);
  }
  check.status = body.verdict;
  check.answer = { verdict: body.verdict, via_post: null, text };
  return { set, changed: 1 };
}

/** Requests still waiting on the user, as stored. */
function pendingFor(ctx) {
  return readStore(ctx).requests.filter((r) => r.status === 'pending');
}

module.exports = { list, decide, email, contentDecide, raise, pendingCounts, pendingFor, runEnded, closeOrphans };
