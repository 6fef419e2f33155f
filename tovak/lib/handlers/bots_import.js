'use strict';
// Bringing a bot over by one paste. The user hands another AI app a request
// written here; it answers with one fenced JSON block in the format the
// request documents, which is the only part of the reply that is read.
// Anything else is kept as plain instructions. Imported routines are kept
// switched off until the user turns them on. The AI-assisted import, which has
// Claude Code write the same reply, is ../ai-import.js; what needs another
// app's servers (Grok Bot's scan) is said plainly. Every text that comes in
// is stripped of its secrets first, so no key reaches a store.

const { UserError } = require('../errors');
const { readBots, changeBots, unchanged, botsOf, makeBot, newId } = require('../bots/store');
const { addRoutines } = require('../bots/routine-store');
const { SecretTally } = require('../secret-strip');
const { MAX_NAME, MAX_ROLE } = require('../bots/app-import');

const MAX_TEXT = 200 * 1024;
const MAX_INSTRUCTIONS = 20000;
const MAX_LIST = 200;
const MAX_LINE = 500;
const KINDS = ['claude_code', 'codex', 'claude_app', 'chatgpt'];
const NOT_HERE = 'Not available on this computer.';

const WHERE = { claude_code: 'Claude Code', codex: 'Codex', claude_app: 'Claude', chatgpt: 'ChatGPT' };

const FORMAT = [
  'Answer with exactly one fenced code block marked json, and nothing else inside it, in this form:',
  '```json',
  '{',
  '  "norva_import": 1,',
  '  "instructions": "the full instructions, word for word",',
  '  "skills": [{ "name": "short name", "what": "what it does, one line" }],',
  '  "memory": ["one thing you remember about me, one line each"],',
  '  "routines": [{ "name": "short name", "when": "its schedule, e.g. every Monday 9:00", "said_as": "how I asked for it" }]',
  '}',
  '```',
  'Leave a list empty when there is nothing for it. Do not change anything in your own setup.',
].join('\n');

const AGENTS_FORMAT = [
  'Answer with exactly one fenced code block marked json, and nothing else inside it, in this form:',
  '```json',
  '{',
  '  "norva_import": 2,',
  '  "agents": [{ "name": "its name", "role": "what it does, one line", "instructions": "its full instructions, word for word" }]',
  '}',
  '```',
  'List every agent I have. Do not change anything.',
].join('\n');

function isObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

function line(v, max = MAX_LINE) {
  return typeof v === 'string' ? v.replace(/\s+/g, ' ').trim().slice(0, max) : '';
}

function textArg(body, key, what) {
  if (typeof body[key] !== 'string') throw new UserError(`${what} is required.`);
  if (body[key].length > MAX_TEXT) throw new UserError(`${what} is too long.`);
  return body[key];
}

function nameArg(body) {
  const name = line(body.name, MAX_NAME + 1);
  if (!name) throw new UserError('A name is required.');
  if (name.length > MAX_NAME) throw new UserError(`A name has at most ${MAX_NAME} characters.`);
  return name;
}

// The one ```json block of a reply, when it holds an import of that format; null otherwise.
function fencedImport(text, format = 1) {
  const blocks = [...text.matchAll(/```json[ \t]*\r?\n([\s\S]*?)\r?\n```/g)];
  if (blocks.length !== 1) return null;
  try {
    const value = JSON.parse(blocks[0][1]);
    return isObject(value) && value.norva_import === format ? value : null;
  } catch {
    return null;
  }
}

// The agents of a bring-all reply, each with an id from its place in the list.
function agentsOf(text) {
  const block = fencedImport(text, 2);
  if (!block || !Array.isArray(block.agents)) return null;
  return block.agents.slice(0, MAX_LIST).filter((a) => isObject(a) && line(a.name)).map((a, i) => {
    const tally = new SecretTally();
    const instructions = typeof a.instructions === 'string' ? tally.strip(a.instructions.trim()).slice(0, MAX_INSTRUCTIONS) : '';
    const role = line(tally.strip(typeof a.role === 'string' ? a.role : ''), MAX_ROLE);
    return { id: `agent-${i + 1}`, name: line(a.name, MAX_NAME), role, instructions, secrets: tally.count };
  });
}

function agentsPreview(ctx, body) {
  const text = textArg(body, 'text', 'The pasted reply');
  const agents = agentsOf(text);
  if (!agents) return { ok: false, error: 'That reply does not hold the list of agents. Send the message again and paste the whole reply.' };
  const store = readBots(ctx);
  return {
    ok: true,
    agents: agents.map((a) => ({
      id: a.id, name: a.name, role: a.role, exists: taken(store, a.name), kind: 'agent',
      preview: a.instructions.slice(0, 300), chars: a.instructions.length, thin: a.instructions.length < 200, secrets: a.secrets,
    })),
    missing: [],
    warnings: agents.some((a) => !a.instructions) ? ['Some agents came without instructions; they come in with their name and role only.'] : [],
  };
}

function agentsApply(ctx, body) {
  const agents = agentsOf(textArg(body, 'text', 'The pasted reply'));
  if (!agents) throw new UserError('That reply does not hold the list of agents.');
  if (!Array.isArray(body.ids) || !body.ids.every((id) => typeof id === 'string')) throw new UserError('ids must be a list of texts.');
  const byId = new Map(agents.map((a) => [a.id, a]));
  return changeBots(ctx, (store) => {
    const created = [];
    const skipped = [];
    for (const id of new Set(body.ids)) {
      const a = byId.get(id);
      if (!a) skipped.push({ id, name: id, reason: 'not_found' });
      else if (taken(store, a.name)) skipped.push({ id, name: a.name, reason: 'already_in_norva' });
      else {
        const bot = makeBot({ name: a.name, role: a.role, instructions: a.instructions, imported_from: { source: 'grok_bot' } });
        store.bots.push(bot);
        created.push({ id: bot.id, name: bot.name });
      }
    }
    const result = { created, skipped, routines: [] };
    return created.length > 0 ? result : unchanged(result);
  });
}

// What a reply holds. Fields are checked one by one: a wrong entry is dropped
// with a warning, never guessed at.
function planOf(text) {
  const tally = new SecretTally();
  const block = fencedImport(text);
  if (!block) {
    const instructions = tally.strip(text.trim()).slice(0, MAX_INSTRUCTIONS);
    return { structured: false, plan: { instructions, skills: [], memory: [], routines: [] }, warnings: [tally.note()].filter(Boolean) };
  }
  const warnings = [];
  // Every text of the plan, stripped; a line is flattened after, so a marker stays whole.
  const clean = (v, max) => line(typeof v === 'string' ? tally.strip(v) : v, max);
  const list = (key) => {
    const v = block[key];
    if (v === undefined) return [];
    if (!Array.isArray(v)) {
      warnings.push(`"${key}" was not a list, so it was left out.`);
      return [];
    }
    if (v.length > MAX_LIST) warnings.push(`Only the first ${MAX_LIST} entries of "${key}" were read.`);
    return v.slice(0, MAX_LIST);
  };
  const skills = list('skills').filter((s) => isObject(s) && line(s.name)).map((s) => ({ name: clean(s.name, 80), what: clean(s.what) }));
  const memory = list('memory').map((m) => clean(m)).filter(Boolean);
  const routines = list('routines').filter((r) => isObject(r) && line(r.name)).map((r) => {
    const when = clean(r.when, 120);
    return { name: clean(r.name, 80), when, understood: when !== '', said_as: clean(r.said_as) || when };
  });
  const instructions = typeof block.instructions === 'string' ? tally.strip(block.instructions.trim()).slice(0, MAX_INSTRUCTIONS) : '';
  if (!instructions) warnings.push('The reply held no instructions.');
  if (tally.count > 0) warnings.push(tally.note());
  return { structured: true, plan: { instructions, skills, memory, routines }, warnings };
}

function preview(body) {
  const text = textArg(body, 'text', 'The pasted reply');
  if (text.trim().length < 10) return { ok: false, error: 'That is too short to be a reply.' };
  return { ok: true, ...planOf(text) };
}

function picked(pick, key, length) {
  const v = isObject(pick) ? pick[key] : undefined;
  if (v === undefined) return [...Array(length).keys()];
  if (!Array.isArray(v) || !v.every((i) => Number.isInteger(i))) throw new UserError(`pick.${key} must be a list of indexes.`);
  return [...new Set(v)].filter((i) => i >= 0 && i < length).sort((a, b) => a - b);
}

const taken = (store, name) => botsOf(store).some((b) => typeof b.name === 'string' && b.name.trim().toLowerCase() === name.toLowerCase());

// One bot from a plan: its instructions, the chosen skills, memory lines and
// routines (switched off). A name already taken creates nothing.
function createFromPlan(ctx, { name, role, text, source, pick }) {
  const { plan } = planOf(text);
  const skills = picked(pick, 'skills', plan.skills.length).map((i) => plan.skills[i]);
  const memory = picked(pick, 'memory', plan.memory.length).map((i) => plan.memory[i]);
  const understood = plan.routines.filter((r) => r.understood);
  const routines = picked(pick, 'routines', understood.length).map((i) => understood[i]);
  let bot = null;
  const out = changeBots(ctx, (store) => {
    if (taken(store, name)) return unchanged({ created: [], rules: 0, routines: [] });
    bot = makeBot({ name, role, instructions: plan.instructions, skills, memory_lines: memory, imported_from: { source } });
    store.bots.push(bot);
    return { created: [{ id: bot.id, name: bot.name }], rules: memory.length };
  });
  if (!bot) return out;
  // The schedule stays in the other app's words: reading it takes a model.
  const jobs = routines.map((r) => ({
    id: newId('r'), name: r.name, what: r.said_as, when: r.when, enabled: false,
    imported_from: { source }, created_at: Date.now(),
  }));
  addRoutines(ctx, bot, jobs);
  return { ...out, routines: jobs.map(({ id, name: n, when, enabled }) => ({ id, name: n, when, enabled })) };
}

function kindArg(body) {
  return KINDS.includes(body.kind) ? body.kind : 'claude_app';
}

function request(body) {
  const where = WHERE[kindArg(body)];
  return {
    text: `I am moving this assistant into another app. Read your own setup (instructions, skills, what you remember about me, scheduled routines) and write it out. ${FORMAT}`,
    where,
  };
}

function apply(ctx, body) {
  const text = textArg(body, 'text', 'The pasted reply');
  return createFromPlan(ctx, { name: nameArg(body), role: '', text, source: kindArg(body), pick: body.pick });
}

function fullApply(ctx, body) {
  const text = textArg(body, 'text', 'The pasted reply');
  const role = line(body.role, MAX_ROLE);
  return createFromPlan(ctx, { name: nameArg(body), role, text, source: 'grok_bot', pick: undefined });
}

function paste(ctx, body) {
  const name = nameArg(body);
  const instructions = new SecretTally().strip(textArg(body, 'instructions', 'The instructions').trim()).slice(0, MAX_INSTRUCTIONS);
  if (instructions.length < 10) throw new UserError('The instructions are too short.');
  return changeBots(ctx, (store) => {
    if (taken(store, name)) return unchanged({ created: [] });
    const bot = makeBot({ name, instructions, imported_from: { source: 'paste' } });
    store.bots.push(bot);
    return { created: [{ id: bot.id, name: bot.name }] };
  });
}

function handlers(ctx) {
  return {
    bots_importfrom_request: (body) => request(body),
    bots_importfrom_preview: (body) => preview(body),
    bots_importfrom_apply: (body) => apply(ctx, body),
    bots_import_full_request: () => ({ text: `Write out your complete setup so I can copy it into another app. ${FORMAT}` }),
    bots_import_full_preview: (body) => preview(body),
    bots_import_full_apply: (body) => fullApply(ctx, body),
    bots_import_paste: (body) => paste(ctx, body),
    bots_importfrom_agents_request: () => ({ text: `I am moving my agents into another app. ${AGENTS_FORMAT}` }),
    bots_importfrom_agents_preview: (body) => agentsPreview(ctx, body),
    bots_importfrom_agents_apply: (body) => agentsApply(ctx, body),
    // Grok Bot keeps its agents on its own servers.
    bots_import_scan: () => {
      throw new UserError(NOT_HERE);
    },
  };
}

module.exports = { handlers, planOf, request };
