'use strict';
// Bringing agents and skills over from the AI apps on this computer: Claude
// Code and Codex (their skills and agents), Hermes Agent and OpenClaw (their
// agents with their memory notes and scheduled jobs). Only their files are
// read, never through a link, each within a size bound; nothing in the other
// app is changed. Every text is stripped of its secrets before it is shown or
// kept, and scheduled jobs come in as routines that stay off.
//
// Where each app keeps what:
// - Claude Code: ~/.claude/agents/*.md, ~/.claude/skills/<name>/SKILL.md, the
//   same in each project folder the user adds; Codex: ~/.codex/skills.
// - Hermes Agent: ~/.hermes/SOUL.md is its agent, with the notes of
//   memories/MEMORY.md and memories/USER.md and the jobs of cron/jobs.json;
//   each profile under profiles/<name>/ is laid out the same way. Skills sit
//   in skills/[<category>/]<name>/SKILL.md, other agents in agents/*.md.
// - OpenClaw: each agent has a workspace (~/.openclaw/workspace, or
//   workspace-<id>, or the one openclaw.json names) holding AGENTS.md and
//   SOUL.md (its instructions), IDENTITY.md, MEMORY.md and memory/*.md (its
//   notes); ~/.openclaw/cron/jobs.json holds the jobs of every agent by
//   `agentId`. Skills sit in skills/<name>/SKILL.md.

const fs = require('node:fs');
const path = require('node:path');
const { UserError } = require('../errors');
const { readFdWhole } = require('../fs-beneath');
const { SecretTally } = require('../secret-strip');
const { readBots, changeBots, unchanged, botsOf, makeBot, newId } = require('./store');
const { addRoutines } = require('./routine-store');

const SOURCES = ['claude', 'codex', 'hermes', 'openclaw'];
const FOLDERS = { claude: '.claude', codex: '.codex', hermes: '.hermes', openclaw: '.openclaw' };
const MAX_FILES = 500;
const MAX_FILE_BYTES = 256 * 1024;
// A bot's name and role as every import path clamps them.
const MAX_NAME = 40;
const MAX_ROLE = 200;
const MAX_NOTES = 500;
const MAX_NOTE = 1000;
const MAX_JOBS = 200;
const PREVIEW_CHARS = 300;

function isObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

// ---- reading the other apps' files -----------------------------------------------

// A file's text when it is a regular file (not a link) of a sensible size,
// else null. Opened without waiting, so a FIFO in the folder cannot hold the server.
function readSmallText(file) {
  let fd;
  try {
    fd = fs.openSync(file, fs.constants.O_RDONLY | fs.constants.O_NONBLOCK | fs.constants.O_NOFOLLOW);
  } catch {
    return null;
  }
  try {
    const st = fs.fstatSync(fd);
    if (!st.isFile() || st.size > MAX_FILE_BYTES) return null;
    return readFdWhole(fd, st.size).toString('utf8');
  } catch {
    return null;
  } finally {
    fs.closeSync(fd);
  }
}

function readSmallJson(file) {
  const text = readSmallText(file);
  if (text === null) return null;
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}

function unquote(value) {
  const v = value.trim();
  if (v.length >= 2 && ((v[0] === '"' && v.endsWith('"')) || (v[0] === "'" && v.endsWith("'")))) return v.slice(1, -1).trim();
  return v;
}

// The `key: value` lines of a leading front-matter block, and the text after it.
function splitFrontMatter(text) {
  const m = /^---[ \t]*\r?\n([\s\S]*?)\r?\n---[ \t]*(?:\r?\n|$)/.exec(text.replace(/^\uFEFF/, ''));
  if (!m) return { fields: {}, body: text };
  const fields = {};
  for (const line of m[1].split(/\r?\n/)) {
    const kv = /^([A-Za-z_][\w-]*)\s*:\s*(.*)$/.exec(line);
    if (kv) fields[kv[1].toLowerCase()] = unquote(kv[2]);
  }
  return { fields, body: text.slice(m[0].length) };
}

function clampText(text, max) {
  const flat = String(text).replace(/\s+/g, ' ').trim();
  return flat.length > max ? flat.slice(0, max).trimEnd() : flat;
}

// The entries of a folder that are what they claim, never through a link:
// a link could lead the scan out of the folder the user was told about.
function plainEntries(dir) {
  try {
    return fs.readdirSync(dir, { withFileTypes: true }).filter((e) => e.isFile() || e.isDirectory()).sort((a, b) => (a.name < b.name ? -1 : 1));
  } catch {
    return [];
  }
}

const folders = (dir) => plainEntries(dir).filter((e) => e.isDirectory()).slice(0, MAX_FILES);
const files = (dir, re) => plainEntries(dir).filter((e) => e.isFile() && re.test(e.name)).slice(0, MAX_FILES);

// Memory notes of a Markdown file: Hermes parts them by lines of "§", lists
// give one note a line, and anything else is a note a paragraph. Headings
// and front matter are not notes.
function notesOf(text) {
  if (text === null) return [];
  const { body } = splitFrontMatter(text);
  const parts = /^\s*§\s*$/m.test(body) ? body.split(/^\s*§\s*$/m) : body.split(/\r?\n\s*\r?\n|\r?\n(?=\s*[-*+]\s)/);
  return parts
    .map((p) => p.split(/\r?\n/).filter((l) => !/^\s*#/.test(l)).join(' ').replace(/^\s*[-*+]\s+/, ''))
    .map((p) => clampText(p, MAX_NOTE))
    .filter(Boolean);
}

// ---- scheduled jobs as routines ------------------------------------------------

const DAY_NAMES = ['Sunday', 'Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday'];

// A cron line the routine scheduler reads in words when it is a plain daily
// or weekly time; anything else keeps the app's own words.
function cronWords(expr) {
  const m = /^(\d{1,2}) (\d{1,2}) \* \* (\*|[0-6](?:,[0-6])*)$/.exec(expr.trim().replace(/\s+/g, ' '));
  if (!m || Number(m[1]) > 59 || Number(m[2]) > 23) return expr.trim();
  const at = `${m[2].padStart(2, '0')}:${m[1].padStart(2, '0')}`;
  if (m[3] === '*') return `every day at ${at}`;
  const days = m[3].split(',').map((d) => DAY_NAMES[Number(d)]);
  return `every ${days.length > 1 ? `${days.slice(0, -1).join(', ')} and ${days.at(-1)}` : days[0]} at ${at}`;
}

function everyWords(ms) {
  const minutes = Math.round(ms / 60000);
  if (minutes >= 60 && minutes % 60 === 0) return minutes === 60 ? 'every hour' : `every ${minutes / 60} hours`;
  return minutes === 1 ? 'every minute' : `every ${minutes} minutes`;
}

// The schedule of one job in words, from the shapes both apps write.
function jobWhen(job) {
  const s = job.schedule;
  if (typeof s === 'string' && s.trim()) return cronWords(s);
  if (isObject(s)) {
    const expr = [s.expr, s.cron, s.expression].find((x) => typeof x === 'string' && x.trim());
    if (expr) return cronWords(expr);
    const every = Number(s.everyMs ?? s.every_ms ?? (Number(s.minutes) * 60000));
    if (Number.isFinite(every) && every >= 60000) return everyWords(every);
    if (typeof s.at === 'string' && s.at.trim()) return `once at ${s.at.trim()}`;
    if (typeof s.display === 'string' && s.display.trim()) return cronWords(s.display);
  }
  for (const key of ['schedule_display', 'cron', 'when']) if (typeof job[key] === 'string' && job[key].trim()) return cronWords(job[key]);
  return '';
}

function jobWhat(job) {
  const p = isObject(job.payload) ? job.payload : {};
  return [job.prompt, job.message, job.task, p.message, p.text, p.prompt].find((x) => typeof x === 'string' && x.trim()) || '';
}

// The jobs of a jobs file ({jobs: [...]} or a bare list) that `mine` keeps.
function jobsOf(file, mine = () => true) {
  const raw = readSmallJson(file);
  const list = Array.isArray(raw) ? raw : isObject(raw) && Array.isArray(raw.jobs) ? raw.jobs : [];
  return list.slice(0, MAX_JOBS).filter((j) => isObject(j) && mine(j)).map((j) => {
    const what = clampText(jobWhat(j), 2000);
    const name = clampText(typeof j.name === 'string' && j.name.trim() ? j.name : what || 'Scheduled job', 80);
    return { name, what, when: clampText(jobWhen(j), 200) };
  }).filter((j) => j.when);
}

// ---- candidates -------------------------------------------------------------------

// A candidate's texts stripped of secrets, with the count by kind; memory
// notes and jobs count toward the same candidate.
function candidate({ id, name, kind, origin, role = '', instructions, memory = [], jobs = [], extraFiles = [] }) {
  const tally = new SecretTally();
  const text = tally.strip(instructions.trim());
  return {
    id, name: clampText(name, MAX_NAME), kind, origin, role: clampText(tally.strip(role), MAX_ROLE),
    instructions: text,
    memory: memory.slice(0, MAX_NOTES).map((n) => tally.strip(n)),
    jobs: jobs.map((j) => ({ ...j, name: tally.strip(j.name), what: tally.strip(j.what) })),
    preview: text.slice(0, PREVIEW_CHARS), chars: text.length, extra_files: extraFiles,
    secrets: tally.count, secret_kinds: tally.kinds,
  };
}

// One agent or skill file: its name from the front matter, else the file's
// (or the skill folder's) name.
function fileCandidate(file, id, fallbackName, kind, origin, extraFiles = []) {
  const text = readSmallText(file);
  if (text === null) return null;
  const { fields, body } = splitFrontMatter(text);
  const name = clampText(fields.name || fallbackName, MAX_NAME) || clampText(fallbackName, MAX_NAME);
  return candidate({ id, name, kind, origin, role: fields.description || '', instructions: body, extraFiles });
}

function skillCandidate(dir, id, name, origin) {
  const extra = plainEntries(dir).filter((x) => x.name !== 'SKILL.md').map((x) => x.name);
  return fileCandidate(path.join(dir, 'SKILL.md'), id, name, 'skill', origin, extra);
}

// `agents/*.md` and `skills/<name>/SKILL.md` of one root (with `nested`, also
// `skills/<category>/<name>/SKILL.md`). Ids of a root other than the home's
// folder carry the root's prefix, so two projects' agents of the same name stay apart.
function rootCandidates(root, prefix, origin, { nested = false } = {}) {
  const out = [];
  const agents = path.join(root, 'agents');
  for (const e of files(agents, /\.md$/i)) {
    const base = e.name.replace(/\.md$/i, '');
    out.push(fileCandidate(path.join(agents, e.name), `${prefix}${base}`, base, 'agent', origin));
  }
  const skills = path.join(root, 'skills');
  for (const e of folders(skills)) {
    const dir = path.join(skills, e.name);
    if (isPlainFile(path.join(dir, 'SKILL.md')) || !nested) {
      out.push(skillCandidate(dir, `${prefix}skill:${e.name}`, e.name, origin));
    } else {
      for (const inner of folders(dir)) out.push(skillCandidate(path.join(dir, inner.name), `${prefix}skill:${e.name}/${inner.name}`, inner.name, origin));
    }
  }
  return out.filter(Boolean);
}

function isPlainFile(file) {
  try {
    return fs.lstatSync(file).isFile();
  } catch {
    return false;
  }
}

const readIn = (dir, name) => readSmallText(path.join(dir, name));

// A Hermes agent: the SOUL.md of the home folder or of one profile.
function hermesAgent(dir, id, name, origin) {
  const soul = readIn(dir, 'SOUL.md');
  if (soul === null) return null;
  const { fields, body } = splitFrontMatter(soul);
  const memory = [...notesOf(readIn(path.join(dir, 'memories'), 'MEMORY.md')), ...notesOf(readIn(path.join(dir, 'memories'), 'USER.md'))];
  return candidate({
    id, name: fields.name || name, kind: 'agent', origin, role: fields.description || '', instructions: body,
    memory, jobs: jobsOf(path.join(dir, 'cron', 'jobs.json')),
  });
}

function hermesCandidates(root) {
  return [
    hermesAgent(root, 'hermes', 'Hermes', null),
    ...folders(path.join(root, 'profiles')).map((e) => hermesAgent(path.join(root, 'profiles', e.name), `profile:${e.name}`, e.name, `Profile ${e.name}`)),
    ...rootCandidates(root, '', null, { nested: true }),
  ].filter(Boolean);
}

// OpenClaw's agents by id, with their workspace: the ones openclaw.json lists,
// else the default one and every workspace-<id> folder.
function openclawAgents(root) {
  const config = readSmallJson(path.join(root, 'openclaw.json'));
  const listed = isObject(config) && isObject(config.agents) && Array.isArray(config.agents.list) ? config.agents.list : [];
  const agents = new Map();
  for (const a of listed.slice(0, MAX_FILES)) {
    if (!isObject(a) || typeof a.id !== 'string' || !/^[\w.-]{1,80}$/.test(a.id)) continue;
    const own = typeof a.workspace === 'string' && path.isAbsolute(a.workspace) ? a.workspace : null;
    agents.set(a.id, { name: typeof a.name === 'string' ? a.name : a.id, dir: own || path.join(root, a.id === 'main' ? 'workspace' : `workspace-${a.id}`) });
  }
  if (!agents.has('main')) agents.set('main', { name: 'OpenClaw', dir: path.join(root, 'workspace') });
  for (const e of folders(root)) {
    const m = /^workspace-([\w.-]{1,80})$/.exec(e.name);
    if (m && !agents.has(m[1])) agents.set(m[1], { name: m[1], dir: path.join(root, e.name) });
  }
  return agents;
}

function identityName(text) {
  const m = text === null ? null : /^\s*[-*]?\s*\**name\**\s*:\s*\**\s*(.+?)\s*$/im.exec(text);
  return m ? m[1].replace(/\*+/g, '').trim() : '';
}

function openclawCandidates(root) {
  const jobsFile = path.join(root, 'cron', 'jobs.json');
  const out = [];
  for (const [id, { name, dir }] of openclawAgents(root)) {
    const parts = ['AGENTS.md', 'SOUL.md'].map((f) => readIn(dir, f)).filter((t) => t !== null);
    if (parts.length === 0) continue;
    const memory = [
      ...notesOf(readIn(dir, 'MEMORY.md')),
      ...files(path.join(dir, 'memory'), /\.md$/i).flatMap((e) => notesOf(readIn(path.join(dir, 'memory'), e.name))),
    ];
    out.push(candidate({
      id: `agent:${id}`, name: identityName(readIn(dir, 'IDENTITY.md')) || name, kind: 'agent', origin: id === 'main' ? null : `Agent ${id}`,
      instructions: parts.map((t) => splitFrontMatter(t).body.trim()).join('\n\n'), memory,
      jobs: jobsOf(jobsFile, (j) => (typeof j.agentId === 'string' ? j.agentId : 'main') === id),
    }));
    out.push(...rootCandidates(dir, `${id}#`, id === 'main' ? null : `Agent ${id}`).filter((c) => c.kind === 'skill'));
  }
  return [...out, ...rootCandidates(root, '', null)];
}

function candidates(home, source, projects = []) {
  const root = path.join(home, FOLDERS[source]);
  switch (source) {
    case 'claude':
      return [
        ...rootCandidates(root, '', null),
        ...projects.flatMap((dir) => rootCandidates(path.join(dir, '.claude'), `${dir}#`, `Project ${path.basename(dir)}`)),
      ];
    case 'codex':
      return rootCandidates(root, '', null).filter((c) => c.kind === 'skill');
    case 'hermes':
      return hermesCandidates(root);
    default:
      return openclawCandidates(root);
  }
}

/** The Claude Code agents of the home folder. */
function claudeAgents(home) {
  return rootCandidates(path.join(home, '.claude'), '', null).filter((c) => c.kind === 'agent');
}

// ---- the routes' bodies --------------------------------------------------------------

// The added project folders: absolute paths, without repeats.
function projectsOf(body) {
  if (body.projects === undefined || body.projects === null) return [];
  if (!Array.isArray(body.projects) || !body.projects.every((p) => typeof p === 'string')) throw new UserError('projects must be a list of folder paths.');
  const out = [];
  for (const p of body.projects) {
    if (!path.isAbsolute(p)) throw new UserError(`${p} is not a full folder path.`);
    const dir = path.resolve(p);
    if (!out.includes(dir)) out.push(dir);
  }
  return out;
}

function sourceOf(body) {
  if (!SOURCES.includes(body.source)) throw new UserError('Unknown import source.');
  return body.source;
}

const sameName = (a, b) => a.trim().toLowerCase() === b.trim().toLowerCase();

// An agent is already here when a bot was imported from it, or a bot has its name.
function alreadyHere(store, source, agent) {
  return botsOf(store).some((b) =>
    (isObject(b.imported_from) && b.imported_from.source === source && b.imported_from.id === agent.id)
      || (typeof b.name === 'string' && sameName(b.name, agent.name)));
}

function scan(ctx, body) {
  const source = sourceOf(body);
  const store = readBots(ctx);
  const items = candidates(ctx.home, source, projectsOf(body)).map((a) => ({
    id: a.id, name: a.name, role: a.role, kind: a.kind, exists: alreadyHere(store, source, a), fresh: false,
    secrets: a.secrets, secret_kinds: a.secret_kinds, origin: a.origin, memory: a.memory.length, routines: a.jobs.length,
    preview: a.preview, chars: a.chars, extra_files: a.extra_files,
  }));
  return { source, items, secrets: items.reduce((n, i) => n + i.secrets, 0) };
}

function run(ctx, body) {
  const source = sourceOf(body);
  if (!Array.isArray(body.ids) || !body.ids.every((id) => typeof id === 'string')) throw new UserError('ids must be a list of texts.');
  const found = new Map(candidates(ctx.home, source, projectsOf(body)).map((a) => [a.id, a]));
  const made = [];
  const result = changeBots(ctx, (store) => {
    const created = [];
    const skipped = [];
    for (const id of new Set(body.ids)) {
      const agent = found.get(id);
      if (!agent) {
        skipped.push({ id, name: id, reason: 'not_found' });
      } else if (alreadyHere(store, source, agent)) {
        skipped.push({ id, name: agent.name, reason: 'already_in_norva' });
      } else {
        const fields = { name: agent.name, role: agent.role, instructions: agent.instructions, imported_from: { source, id } };
        if (agent.memory.length > 0) fields.memory_lines = agent.memory;
        const bot = makeBot(fields);
        store.bots.push(bot);
        made.push({ bot, agent });
        created.push({ id: bot.id, name: bot.name });
      }
    }
    const out = { created, skipped, routines: [] };
    return created.length > 0 ? out : unchanged(out);
  });
  // The jobs come in switched off, in the app's own words; the user turns each on.
  for (const { bot, agent } of made) {
    const jobs = agent.jobs.map((j) => ({
      id: newId('r'), name: j.name, what: j.what, when: j.when, enabled: false, imported_from: { source, id: agent.id }, created_at: Date.now(),
    }));
    addRoutines(ctx, bot, jobs);
    result.routines.push(...jobs.map(({ id, name, when, enabled }) => ({ id, name, when, enabled })));
  }
  return result;
}

module.exports = { scan, run, claudeAgents, FOLDERS, MAX_NAME, MAX_ROLE };
