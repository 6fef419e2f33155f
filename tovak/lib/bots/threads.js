'use strict';
// Which thread each message of a bot's log belongs to, and each thread's
// title: decided here once for the thread list, the archive and the searches.
// The chat derives its threads from the messages itself, by the same rule,
// held to this one by the shared table of cases (test/fixtures/thread-cases.json).
//
// A message's own key: a user message's `for_run`, else `folded_into`, else
// `run_id`, else `ask_run_id`; a session note's `run`; any other message's
// run. A run that went on with another thread (a message sent for it, a
// resumed answer) stands for that thread. Threads titled alike (trimmed, any
// case, not "New task") are one, kept under the first of them.

const FILLERS = [
  'i want you to', "i'd like you to", 'can you', 'could you', 'would you', 'tell me', 'let me know',
  'hey', 'hi', 'hello', 'urm', 'um', 'uh', 'okay', 'ok', 'so', 'well', 'btw', 'also', 'please', 'just',
];

const DANGLING = new Set([
  'a', 'an', 'the', 'to', 'for', 'of', 'in', 'on', 'at', 'by', 'with', 'from', 'into', 'about', 'and', 'or', 'but',
  'my', 'our', 'your', 'his', 'her', 'their', 'its', 'this', 'that', 'these', 'those',
]);

// The first six words; a cut that leaves a little word at the end ("What should I pack for the")
// takes those back too, so that a title never stops mid-phrase.
function firstWords(text) {
  const all = text.split(/\s+/).filter(Boolean);
  const kept = all.slice(0, 6);
  if (all.length > kept.length) {
    while (kept.length > 1 && DANGLING.has(kept[kept.length - 1].toLowerCase().replace(/[,;:]+$/, ''))) kept.pop();
  }
  return kept.join(' ');
}

function isObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

const dataOf = (m) => (isObject(m.data) ? m.data : {});
const textOr = (v) => (typeof v === 'string' && v !== '' ? v : null);

/** The run a message belongs to, before aliases and title merges; null for none. */
function rawKey(m) {
  const d = dataOf(m);
  if (m.role === 'user') return textOr(d.for_run) ?? textOr(d.folded_into) ?? textOr(d.run_id) ?? textOr(d.ask_run_id);
  if (m.role === 'system' && d.marker !== undefined) return textOr(d.run);
  return textOr(m.run_id);
}

/** Run -> the run it stands for (one level: a target that is itself an alias points on). */
function runAliases(messages) {
  const direct = new Map();
  for (const m of messages) {
    const d = dataOf(m);
    if (m.role === 'user') {
      const target = textOr(d.for_run) ?? textOr(d.folded_into);
      const own = textOr(d.run_id);
      if (target && own && target !== own && !direct.has(own)) direct.set(own, target);
    } else if (m.role === 'bot') {
      const resumed = textOr(d.resumes_run);
      const own = textOr(m.run_id);
      if (resumed && own && resumed !== own && !direct.has(own)) direct.set(own, resumed);
    }
  }
  const out = new Map();
  for (const [from, to] of direct) out.set(from, direct.get(to) ?? to);
  return out;
}

/** A short title made from the first thing the user asked ("New task" when nothing is left). */
function titleFromText(raw) {
  // Every leading quote goes, also several separated by blank lines, as the composer writes them.
  const lines = String(raw).split('\n');
  let first = 0;
  while (first < lines.length && (lines[first].trimStart().startsWith('>') || lines[first].trim() === '')) first++;
  let t = lines.slice(first).join('\n').replace(/[ \t]+/g, ' ').trim();
  t = t.replace(/^(@\S+\s*)+/, '');
  for (let n = 0; n < 4; n++) {
    const lower = t.toLowerCase();
    const f = FILLERS.find((w) => lower.startsWith(w) && !/[a-z0-9']/i.test(lower.charAt(w.length)));
    if (!f) break;
    t = t.slice(f.length).replace(/^[,\s]+/, '');
  }
  t = t.split(/[?.!\n]/, 1)[0] ?? '';
  t = firstWords(t);
  t = t.replace(/[,;:\s]+$/, '').replace(/["“”‘]/g, '').replace(/(^|\s)['’]|['’](\s|$)/g, '$1$2').trim();
  if (/[A-Z]{3}/.test(t) && t === t.toUpperCase()) t = t.toLowerCase();
  t = t.charAt(0).toUpperCase() + t.slice(1);
  return t || 'New task';
}

/** The first line without markup, at most 40 characters. */
function cleanTitle(t) {
  const line = (String(t).split('\n')[0] ?? '').replace(/[*_#>`]/g, '').trim();
  return line.length > 40 ? `${line.slice(0, 39)}…` : line;
}

const stripFrom = (text) => text.replace(/^From [^:\n]{1,60}: /, '');

/**
 * The title a question gives the thread it starts, until the bot names it:
 * the same for the thread list, the chat and the run's own record.
 */
function askTitle(ask) {
  const text = typeof ask.text === 'string' ? ask.text : '';
  const asked = isObject(dataOf(ask).from_bot) ? stripFrom(text) : text;
  return cleanTitle(asked.trim() ? titleFromText(asked) : 'Attachment') || 'New task';
}

/** A thread's own title: the bot's title for it, else one made from its first question. */
function autoTitle(asks, replies) {
  const first = asks[0];
  if (!first) return 'New task';
  // An approval's title is the request's, not the thread's; another bot's ask is titled by its words.
  const own = isObject(dataOf(first).from_bot) ? undefined : replies.filter((r) => r.kind !== 'approval').map((r) => textOr(dataOf(r).title)).find(Boolean);
  return own === undefined ? askTitle(first) : cleanTitle(own) || 'New task';
}

const mergeKey = (title) => {
  const k = title.trim().toLowerCase();
  return k && k !== 'new task' ? k : null;
};

function groupsOf(messages, keyOf) {
  const groups = new Map();
  for (const m of messages) {
    const k = keyOf(m);
    if (k === null) continue;
    let g = groups.get(k);
    if (!g) groups.set(k, (g = { asks: [], replies: [] }));
    (m.role === 'user' ? g.asks : g.replies).push(m);
  }
  return groups;
}

/**
 * The threads of a log: `keyOf(message)` (its thread's key or null),
 * `titleOf(key)` (the thread's own title, before a rename) and `aliasOf(run)`
 * (the thread key a run stands for, through aliases and merges).
 */
function threadsOfLog(messages) {
  const aliases = runAliases(messages);
  const aliased = (k) => (k === null ? null : aliases.get(k) ?? k);
  const groups = groupsOf(messages, (m) => aliased(rawKey(m)));
  const firstByTitle = new Map();
  const mergeInto = new Map();
  for (const [k, g] of groups) {
    if (g.asks.length === 0) continue;
    const t = mergeKey(autoTitle(g.asks, g.replies));
    if (t === null) continue;
    const first = firstByTitle.get(t);
    if (first === undefined) firstByTitle.set(t, k);
    else mergeInto.set(k, first);
  }
  const merged = (k) => (k === null ? null : mergeInto.get(k) ?? k);
  const titles = new Map();
  for (const [k, g] of groupsOf(messages, (m) => merged(aliased(rawKey(m))))) {
    if (g.asks.length > 0) titles.set(k, autoTitle(g.asks, g.replies));
  }
  return {
    keyOf: (m) => merged(aliased(rawKey(m))),
    titleOf: (k) => titles.get(k) ?? null,
    aliasOf: (run) => merged(aliased(run)),
  };
}

const OPEN = (status) => status === undefined || status === null || status === '' || status === 'pending';

/** A message that still waits on the user: a pending approval, a pending choice, or an open e-mail draft. */
function needsAnswer(m) {
  const d = dataOf(m);
  if (m.kind === 'approval') return OPEN(d.status);
  // A choice with neither a question nor options asks nothing.
  const c = d.choice;
  const asks = isObject(c) && ((typeof c.question === 'string' && c.question !== '') || (Array.isArray(c.options) && c.options.some((o) => typeof o === 'string')));
  if (asks && OPEN(c.status)) return true;
  return isObject(d.email) && OPEN(d.email.status);
}

/**
 * How a finished thread ended, from the newest answer after its newest
 * question: stopped by the user, failed, or paused at the plan limit; null
 * when it simply finished.
 */
function endOf(m) {
  if (!m) return null;
  const d = dataOf(m);
  if (d.status === 'stopped') return 'stopped';
  if (d.status === 'waiting_limit') return 'limit';
  if (m.kind === 'error' || d.status === 'error' || isObject(d.error)) return 'failed';
  return null;
}

const runIds = (list) => (Array.isArray(list) ? list.filter(isObject).map((r) => textOr(r.run_id)).filter(Boolean) : []);

/**
 * The threads of a log with the run state (bots_runstate's shape: `live`,
 * `running`, `queued`, `asks`, and the `names` map), in order of their first
 * message. Only keys with a question make a thread. The interface derives the
 * same threads from the same fields; a shared table of cases holds both to it.
 */
function buildThreads(messages, runstate = {}) {
  const rs = isObject(runstate) ? runstate : {};
  const live = isObject(rs.live) ? textOr(rs.live.run_id) : null;
  const running = runIds(rs.running);
  const queued = Array.isArray(rs.queued) ? rs.queued.filter((q) => isObject(q) && textOr(q.run_id)) : [];
  const asks = Array.isArray(rs.asks) ? rs.asks.filter((a) => isObject(a) && textOr(a.run_id)) : [];
  const names = isObject(rs.names) ? rs.names : {};
  const log = threadsOfLog(messages);
  const groups = groupsOf(messages, log.keyOf);
  const out = [];
  for (const [key, g] of groups) {
    if (g.asks.length === 0) continue;
    const runs = [key];
    const add = (r) => {
      if (typeof r === 'string' && r !== '' && !runs.includes(r)) runs.push(r);
    };
    let at = 0;
    const own = [];
    for (const m of messages) {
      if (log.keyOf(m) !== key) continue;
      own.push(m);
      add(rawKey(m));
      add(m.role === 'user' ? dataOf(m).run_id : m.role === 'bot' ? m.run_id : null);
      at = Math.max(at, Number.isFinite(m.created_at) ? m.created_at : 0);
    }
    const has = (r) => runs.includes(r);
    const newestAsk = own.indexOf(g.asks[g.asks.length - 1]);
    const after = own.slice(newestAsk + 1).filter((m) => m.role !== 'user');
    let state = 'done';
    if ((live && has(live)) || running.some(has) || asks.some((a) => has(a.run_id) && a.status === 'running')) state = 'live';
    else if (after.some(needsAnswer)) state = 'wait';
    // Asks that neither run nor wait in line count as queued, at position 0.
    else if (queued.some((q) => has(q.run_id)) || asks.some((a) => has(a.run_id))) state = 'queued';
    const inLine = queued.find((q) => has(q.run_id));
    const botTitle = log.titleOf(key) || 'New task';
    let title = botTitle;
    let newest = -Infinity;
    for (const r of runs) {
      const v = names[r];
      if (!Array.isArray(v) || typeof v[0] !== 'string') continue;
      const when = Number.isFinite(v[1]) ? v[1] : 0;
      if (when > newest) {
        newest = when;
        title = v[0].trim() ? v[0] : botTitle;
      }
    }
    const first = dataOf(g.asks[0]);
    const fromBot = isObject(first.from_bot) ? first.from_bot : null;
    const lastReply = after.filter((m) => m.role === 'bot').pop();
    out.push({
      run: key, runs, asks: g.asks, replies: g.replies, at, title, botTitle, state,
      position: inLine && Number.isFinite(inLine.position) ? inLine.position : 0,
      end: state === 'done' ? endOf(lastReply) : null,
      from: fromBot ? { id: textOr(fromBot.id) ?? '', name: textOr(fromBot.name) ?? 'Another bot', run: textOr(first.from_run) } : null,
    });
  }
  return out;
}

module.exports = { rawKey, runAliases, titleFromText, cleanTitle, askTitle, autoTitle, threadsOfLog, buildThreads, needsAnswer };
