'use strict';
// The brain's six background agents: the built-in catalog, agents.json of
// what the user changed, and the view that merges the two. The native core
// keeps the same store in the same data folder and edits it itself while this
// server is down, so the store format, the edits and the view here follow the
// native ones to the letter: whichever side answers, the user sees one state.

const path = require('node:path');
const { readJson, writeJsonAtomic } = require('./store');
const { UserError } = require('./errors');

const FILE = 'agents.json';
const ACTIVITY_KEPT = 20;
const ACTIVITY_SHOWN = 10;
const ACTIVITY_TEXT_CHARS = 140;
const EDGE_SPACE_RE = /^\p{White_Space}+|\p{White_Space}+$/gu;

function catalog() {
  const row = (id, name, desc, defaultEnabled, supportsRules, rulePlaceholder, editsFiles, builtinRules) => ({
    id, name, desc, defaultEnabled, supportsRules, rulePlaceholder, editsFiles, builtinRules,
  });
  return [
    row('indexer', 'Search indexer', 'Keeps search fresh when files change.', true, false, null, false, []),
    row('keeper', 'Memory keeper', 'Extracts memories from new and edited notes.', true, true,
      'e.g. Only remember things about my work projects. Never remember anything about health or religion.', false, [
        { id: 'about-author', text: 'Only remember facts about the note author: their life, work, decisions, preferences, people and plans.' },
        { id: 'skip-reference', text: 'Ignore copied articles, documentation, recipes and other reference material that says nothing about the author.' },
      ]),
    row('pdf', 'PDF converter', 'New PDFs become notes automatically.', true, true, 'skip anything containing "invoice"', false,
      [{ id: 'ask-large', text: 'Ask first for PDFs over 20 MB.' }]),
    row('tidier', 'Note tidier',
      'Adds topic tags to brand-new untagged notes. The only agent that edits your files, so it is off unless you turn it on.',
      false, true, 'never tag meeting notes', true, []),
    row('claudemode', 'Claude Code scout',
      'Keeps an eye on your Claude Code and Claude Desktop setup: skills, agents, rules and memory files. '
        + 'Points out duplicates, contradictions and broken pieces. Never changes anything by itself.',
      true, false, null, false, []),
    row('scout', 'Interests scout', 'Learns your niches and suggests opinions to react to.', true, true,
      'more about pricing, less about hiring', false, []),
  ];
}

function isObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

function member(obj, key) {
  return isObject(obj) && Object.hasOwn(obj, key) ? obj[key] : undefined;
}

// Defined, not assigned, so that an id such as "__proto__" is an entry like
// any other and not the object's prototype.
function setOwn(obj, key, value) {
  Object.defineProperty(obj, key, { value, enumerable: true, writable: true, configurable: true });
}

function catalogAgent(id) {
  return catalog().find((a) => a.id === id) || null;
}

function ruleId(now, index) {
  return `c${now}${index}`;
}

function freshEntry(enabled) {
  return { enabled, customRules: [], disabledBuiltinRules: [], activity: [] };
}

// The older form of the store, a list of {id, custom, on}, converted in memory
// and saved in the object form by the first edit.
function fromLegacy(list, now) {
  const agents = {};
  for (const el of list) {
    const id = member(el, 'id');
    if (typeof id !== 'string') continue;
    const on = member(el, 'on');
    const entry = freshEntry(typeof on === 'boolean' ? on : true);
    const custom = member(el, 'custom');
    if (Array.isArray(custom)) {
      custom.filter((t) => typeof t === 'string').forEach((text, i) => {
        entry.customRules.push({ id: ruleId(now, i), text, enabled: true });
      });
    }
    setOwn(agents, id, entry);
  }
  return { agents };
}

// The store as an object with an `agents` object. A file that is not JSON is
// reported; `strict` also refuses a store of another kind, which an edit would
// otherwise throw away (the native side keeps such a file aside before it
// replaces it, so refusing hands the edit to it).
function readStore(ctx, { strict }) {
  const raw = readJson(path.join(ctx.dataDir, FILE), null);
  if (raw === null) return { agents: {} };
  if (isObject(member(raw, 'agents'))) return raw;
  if (Array.isArray(raw)) return fromLegacy(raw, Date.now());
  if (strict) throw new UserError(`${FILE} could not be changed: it holds no agents list.`);
  return { agents: {} };
}

function ensureEntry(store, id) {
  if (!isObject(store.agents)) store.agents = {};
  if (!Object.hasOwn(store.agents, id) || !isObject(store.agents[id])) {
    const agent = catalogAgent(id);
    setOwn(store.agents, id, freshEntry(agent ? agent.defaultEnabled === true : false));
  }
  return store.agents[id];
}

function ageText(age) {
  if (age < 45000) return 'just now';
  if (age < 3600000) return `${Math.floor(age / 60000)}m ago`;
  if (age < 86400000) return `${Math.floor(age / 3600000)}h ago`;
  if (age < 172800000) return 'yesterday';
  return `${Math.floor(age / 86400000)}d ago`;
}

function lastActivityLine(entry, now) {
  const activity = member(entry, 'activity');
  if (!Array.isArray(activity) || activity.length === 0) return '-';
  const text = member(activity[0], 'text');
  const ts = member(activity[0], 'ts');
  const at = Number.isInteger(ts) && ts >= 0 ? ts : 0;
  return `${typeof text === 'string' ? text : ''} \u00B7 ${ageText(now > at ? now - at : 0)}`;
}

function agentsView(store, now) {
  const stored = isObject(member(store, 'agents')) ? store.agents : {};
  const agents = catalog().map((agent) => {
    const found = member(stored, agent.id);
    const entry = isObject(found) ? found : {};
    const disabledList = member(entry, 'disabledBuiltinRules');
    const disabled = Array.isArray(disabledList) ? disabledList.filter((x) => typeof x === 'string') : [];
    const e = member(entry, 'enabled');
    const enabled = typeof e === 'boolean' ? e : agent.defaultEnabled;
    const rules = agent.builtinRules.map((b) => ({ id: b.id, text: b.text, enabled: !disabled.includes(b.id), builtin: true }));
    const custom = member(entry, 'customRules');
    if (Array.isArray(custom)) {
      for (const item of custom) {
        const on = member(item, 'enabled');
        rules.push({
          id: member(item, 'id') ?? null,
          text: member(item, 'text') ?? null,
          enabled: typeof on === 'boolean' ? on : true,
          builtin: false,
        });
      }
    }
    const log = member(entry, 'activity');
    return {
      id: agent.id,
      name: agent.name,
      desc: agent.desc,
      enabled,
      on: enabled,
      last: lastActivityLine(entry, now),
      editsFiles: agent.editsFiles,
      supportsRules: agent.supportsRules,
      rules: agent.supportsRules ? rules : null,
      rulePlaceholder: agent.rulePlaceholder,
      placeholder: agent.rulePlaceholder,
      builtins: rules.filter((r) => r.builtin && r.enabled).map((r) => r.text),
      custom: rules.filter((r) => !r.builtin).map((r) => r.text),
      activity: Array.isArray(log) ? log.slice(0, ACTIVITY_SHOWN) : [],
    };
  });
  return { agents };
}

function textArg(body, key) {
  const v = body[key];
  if (typeof v !== 'string') throw new UserError(`${key} must be a text.`);
  return v;
}

function boolArg(body, key) {
  const v = body[key];
  if (typeof v !== 'boolean') throw new UserError(`${key} must be true or false.`);
  return v;
}

function editSet(entry, on, now) {
  entry.enabled = on;
  if (!Array.isArray(entry.activity)) entry.activity = [];
  const text = Array.from(on ? 'Turned on' : 'Turned off').slice(0, ACTIVITY_TEXT_CHARS).join('');
  entry.activity.unshift({ ts: now, text });
  entry.activity.splice(ACTIVITY_KEPT);
}

// Rules still wanted keep their id and state; new texts get new ids.
function editSetRules(entry, custom, now) {
  const old = Array.isArray(entry.customRules) ? entry.customRules : [];
  const wanted = custom.map((t) => t.replace(EDGE_SPACE_RE, '')).filter((t) => t !== '');
  const rules = [];
  const kept = [];
  for (const rule of old) {
    const text = member(rule, 'text');
    if (typeof text === 'string' && wanted.includes(text)) {
      kept.push(text);
      rules.push(rule);
    }
  }
  for (const text of wanted) {
    if (kept.includes(text)) continue;
    rules.push({ id: ruleId(now, rules.length), text, enabled: true });
  }
  entry.customRules = rules;
}

function editToggleRule(entry, agentId, rule, enabled) {
  const agent = catalogAgent(agentId);
  if (agent && agent.builtinRules.some((b) => b.id === rule)) {
    const list = Array.isArray(entry.disabledBuiltinRules) ? entry.disabledBuiltinRules : [];
    entry.disabledBuiltinRules = list.filter((x) => x !== rule);
    if (!enabled) entry.disabledBuiltinRules.push(rule);
    return;
  }
  if (!Array.isArray(entry.customRules)) return;
  for (const item of entry.customRules) {
    if (member(item, 'id') === rule) item.enabled = enabled;
  }
}

function editDeleteRule(entry, rule) {
  if (!Array.isArray(entry.customRules)) return;
  entry.customRules = entry.customRules.filter((item) => member(item, 'id') !== rule);
}

// Every edit reads, changes and writes the whole store in one synchronous run,
// so two requests cannot interleave on it.
function edit(ctx, id, change) {
  const store = readStore(ctx, { strict: true });
  const now = Date.now();
  change(ensureEntry(store, id), now);
  writeJsonAtomic(path.join(ctx.dataDir, FILE), store);
  return agentsView(store, now);
}

function agentsList(ctx) {
  return agentsView(readStore(ctx, { strict: false }), Date.now());
}

function agentSet(ctx, body) {
  const id = textArg(body, 'id');
  const on = boolArg(body, 'enabled');
  return edit(ctx, id, (entry, now) => editSet(entry, on, now));
}

function agentSetRules(ctx, body) {
  const id = textArg(body, 'id');
  if (!Array.isArray(body.custom) || !body.custom.every((t) => typeof t === 'string')) {
    throw new UserError('custom must be a list of texts.');
  }
  return edit(ctx, id, (entry, now) => editSetRules(entry, body.custom, now));
}

function agentToggleRule(ctx, body) {
  const id = textArg(body, 'id');
  const rule = textArg(body, 'ruleId');
  const enabled = boolArg(body, 'enabled');
  return edit(ctx, id, (entry) => editToggleRule(entry, id, rule, enabled));
}

function agentDeleteRule(ctx, body) {
  const id = textArg(body, 'id');
  const rule = textArg(body, 'ruleId');
  return edit(ctx, id, (entry) => editDeleteRule(entry, rule));
}

module.exports = { catalog, agentsList, agentSet, agentSetRules, agentToggleRule, agentDeleteRule, lastActivityLine };
