'use strict';
// The user's Claude Code and Claude Desktop setup as files on this computer:
// agents, skills, slash commands, memory files and MCP servers, in the user's
// own folder (~/.claude) and in the projects that ~/.claude.json lists inside
// the home folder. Only read here; the changes are claude-transfer.js's and
// the handlers'.
//
// Folders reached through a link are not entered (Claude Code does not follow
// them either) and are counted; files are read without following a link, at
// most MAX_ARTIFACT_BYTES each. A file that cannot be used is still listed,
// with what is wrong in `broken`.

const fs = require('node:fs');
const path = require('node:path');
const { readConfig, ConfigEditError } = require('./config-edit');
const { readScope, readStore, resolveReal, within } = require('./locations');
const { READ_FLAGS } = require('./store');
const { openBeneath, OutsideError, readFdWhole } = require('./fs-beneath');
const { UserError } = require('./errors');

const MAX_ARTIFACT_BYTES = 1024 * 1024;
const MAX_ARTIFACTS = 5000;
const MAX_COMMAND_DEPTH = 8;

function isObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

// XDG_CONFIG_HOME counts only when absolute, as the base directory rules say;
// the same place the AI apps look for Claude Desktop.
function desktopConfigPath(home, env = process.env) {
  const given = env.XDG_CONFIG_HOME;
  const base = typeof given === 'string' && path.isAbsolute(given) ? given : path.join(home, '.config');
  return path.join(base, 'Claude', 'claude_desktop_config.json');
}

function places(ctx) {
  const home = ctx.home;
  return {
    home,
    claudeDir: path.join(home, '.claude'),
    claudeJson: path.join(home, '.claude.json'),
    settings: path.join(home, '.claude', 'settings.json'),
    desktopConfig: desktopConfigPath(home),
    codexDir: path.join(home, '.codex'),
  };
}

function tokensOf(byteCount) {
  return Math.ceil(byteCount / 4);
}

// { bytes, mtime } of a regular file, or { error } saying why it cannot be
// read. The file is opened by the descriptor walk: a folder on its path
// swapped for a link out of the home folder is refused, never read through;
// a link in the file's own place is followed (inside the home folder) only
// with `followLast`.
function readArtifact(file, maxBytes = MAX_ARTIFACT_BYTES, { followLast = false } = {}) {
  let fd;
  try {
    fd = openBeneath(file, READ_FLAGS, 0, { followLast });
  } catch (err) {
    if (err instanceof OutsideError) return { error: 'leads outside your home folder' };
    return { error: err.code === 'ELOOP' ? 'is a link' : 'unreadable' };
  }
  try {
    const st = fs.fstatSync(fd);
    if (!st.isFile()) return { error: 'not a regular file' };
    if (st.size > maxBytes) return { error: 'too large to read', size: st.size, mtime: st.mtimeMs };
    const bytes = readFdWhole(fd, st.size);
    return { bytes, mtime: st.mtimeMs, size: bytes.length };
  } catch {
    return { error: 'unreadable' };
  } finally {
    fs.closeSync(fd);
  }
}

function decodeUtf8(bytes) {
  try {
    return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch {
    return null;
  }
}

// The `key: value` lines between the opening and closing "---" lines, or null
// without front matter. Quoted values lose their quotes; nothing else is read.
function frontMatter(text) {
  const m = /^---\r?\n([\s\S]*?)\r?\n---[ \t]*(?:\r?\n|$)/.exec(text);
  if (!m) return null;
  const fields = {};
  for (const line of m[1].split(/\r?\n/)) {
    const kv = /^([A-Za-z][\w-]*)[ \t]*:[ \t]*(.*)$/.exec(line);
    if (!kv) continue;
    let value = kv[2].trim();
    if (value.length >= 2 && (value[0] === '"' || value[0] === "'") && value.endsWith(value[0])) value = value.slice(1, -1);
    fields[kv[1]] = value;
  }
  return fields;
}

function entries(dir) {
  try {
    return fs.readdirSync(dir, { withFileTypes: true }).sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
  } catch {
    return [];
  }
}

// One artifact of a file. Agents and skills need front matter with a name
// and a description to load; commands and memory files are plain text.
function artifactOf(type, scope, file, fallbackName) {
  const read = readArtifact(file);
  const broken = [];
  let text = null;
  let fields = null;
  if (read.error) {
    broken.push(read.error);
  } else {
    text = decodeUtf8(read.bytes);
    if (text === null) broken.push('not UTF-8 text');
  }
  if (text !== null && (type === 'agent' || type === 'skill')) {
    fields = frontMatter(text);
    if (!fields) broken.push('no front matter');
    else {
      if (!fields.name) broken.push('no name');
      if (!fields.description) broken.push('no description');
    }
  }
  const description = fields && fields.description ? fields.description : '';
  const name = type === 'agent' && fields && fields.name ? fields.name : fallbackName;
  const size = read.size || 0;
  return {
    id: `${scope}:${type}:${file}`,
    type,
    name,
    description,
    scope,
    path: file,
    mtime: read.mtime ? Math.round(read.mtime) : null,
    broken,
    descTokensEst: tokensOf(Buffer.byteLength(description, 'utf8')),
    tokensEst: tokensOf(size),
    alwaysLoaded: type === 'claude-md',
  };
}

// The artifacts of one Claude folder (~/.claude or a project's .claude).
function scanClaudeFolder(dir, scope, out, limits) {
  const lstatOrNull = (p) => {
    try {
      return fs.lstatSync(p);
    } catch {
      return null;
    }
  };
  const add = (a) => {
    if (out.length >= MAX_ARTIFACTS) limits.artifactsTruncated = true;
    else out.push(a);
  };
  const folder = (p) => {
    const st = lstatOrNull(p);
    if (st && st.isSymbolicLink()) {
      limits.symlinksSkipped += 1;
      return false;
    }
    return Boolean(st && st.isDirectory());
  };
  if (!folder(dir)) return;
  const agents = path.join(dir, 'agents');
  if (folder(agents)) {
    for (const e of entries(agents)) {
      if (e.name.endsWith('.md') && !e.isDirectory()) add(artifactOf('agent', scope, path.join(agents, e.name), e.name.slice(0, -3)));
    }
  }
  const skills = path.join(dir, 'skills');
  if (folder(skills)) {
    for (const e of entries(skills)) {
      const skillDir = path.join(skills, e.name);
      if (e.isSymbolicLink()) limits.symlinksSkipped += 1;
      if (!e.isDirectory()) continue;
      const file = path.join(skillDir, 'SKILL.md');
      if (lstatOrNull(file)) add(artifactOf('skill', scope, file, e.name));
    }
  }
  const commands = path.join(dir, 'commands');
  const walk = (d, prefix, depth) => {
    for (const e of entries(d)) {
      const p = path.join(d, e.name);
      if (e.isSymbolicLink()) {
        let st = null;
        try {
          st = fs.statSync(p);
        } catch {
          // A link to nothing is listed below as a broken command, or ignored.
        }
        if (st && st.isDirectory()) {
          limits.symlinksSkipped += 1;
          continue;
        }
      }
      if (e.isDirectory()) {
        if (depth < MAX_COMMAND_DEPTH) walk(p, [...prefix, e.name], depth + 1);
      } else if (e.name.endsWith('.md')) {
        add(artifactOf('command', scope, p, [...prefix, e.name.slice(0, -3)].join(':')));
      }
    }
  };
  if (folder(commands)) walk(commands, [], 0);
}

function projectName(dir) {
  return path.basename(dir) || dir;
}

// The projects that ~/.claude.json lists and that lie inside the home folder.
function projectsOf(claudeJsonValue, home) {
  const list = isObject(claudeJsonValue) && isObject(claudeJsonValue.projects) ? Object.keys(claudeJsonValue.projects) : [];
  const realHome = resolveReal(home);
  const seen = new Set();
  const out = [];
  for (const dir of list) {
    if (typeof dir !== 'string' || !path.isAbsolute(dir) || dir.includes('\0')) continue;
    const real = resolveReal(path.resolve(dir));
    if (real === realHome || !within(real, realHome) || seen.has(real)) continue;
    seen.add(real);
    out.push({ dir: real, name: projectName(real) });
  }
  return out;
}

// A JSON configuration read for the inventory: its value, or an error text.
function readJsonConfig(file, home) {
  try {
    const c = readConfig(file, { home });
    return { exists: c.exists, value: c.value, error: null };
  } catch (err) {
    if (!(err instanceof ConfigEditError)) throw err;
    return { exists: true, value: {}, error: err.message };
  }
}

function mcpServersOf(config) {
  return isObject(config.value.mcpServers) ? config.value.mcpServers : {};
}

// Every MCP server of both apps: {key, name, target, command | url, entry, path}.
function mcpServers(ctx) {
  const p = places(ctx);
  const out = [];
  for (const [target, file] of [['claude-code', p.claudeJson], ['desktop', p.desktopConfig]]) {
    const config = readJsonConfig(file, ctx.home);
    for (const [name, entry] of Object.entries(mcpServersOf(config))) {
      const server = { key: `${target}:${name}`, name, target };
      if (isObject(entry) && typeof entry.url === 'string') server.url = entry.url;
      else server.command = isObject(entry) && typeof entry.command === 'string' ? entry.command : null;
      out.push({ ...server, entry, path: file });
    }
  }
  return out;
}

function pluginsOf(settings) {
  const enabled = isObject(settings.value.enabledPlugins) ? settings.value.enabledPlugins : {};
  return Object.entries(enabled).filter(([key]) => key !== '' && key !== '__proto__').map(([key, on]) => {
    const at = key.lastIndexOf('@');
    return {
      key,
      name: at > 0 ? key.slice(0, at) : key,
      marketplace: at > 0 ? key.slice(at + 1) : null,
      enabled: on === true,
      canToggle: true,
      isNew: false,
      detectable: false,
      lastUsed: null,
      unused: false,
      descTokensEst: 0,
      counts: { agent: 0, skill: 0, command: 0, mcp: 0 },
      hasLsp: false,
      hasHooks: false,
    };
  });
}

// The whole setup as found now.
function scanSetup(ctx) {
  const p = places(ctx);
  const limits = { artifactsTruncated: false, driftTruncated: false, findingsTruncated: false, symlinksSkipped: 0 };
  const artifacts = [];
  const problems = [];
  scanClaudeFolder(p.claudeDir, 'global', artifacts, limits);
  const globalMd = path.join(p.claudeDir, 'CLAUDE.md');
  if (fs.existsSync(globalMd)) artifacts.push(artifactOf('claude-md', 'global', globalMd, 'CLAUDE.md'));
  for (const e of entries(path.join(p.claudeDir, 'projects'))) {
    if (!e.isDirectory()) continue;
    const memory = path.join(p.claudeDir, 'projects', e.name, 'memory', 'MEMORY.md');
    if (fs.existsSync(memory)) artifacts.push(artifactOf('memory', `project:${e.name}`, memory, 'MEMORY.md'));
  }
  const claudeJson = readJsonConfig(p.claudeJson, ctx.home);
  if (claudeJson.error) problems.push(claudeJson.error);
  const projects = projectsOf(claudeJson.value, ctx.home);
  for (const project of projects) {
    const scope = `project:${project.name}`;
    scanClaudeFolder(path.join(project.dir, '.claude'), scope, artifacts, limits);
    const md = path.join(project.dir, 'CLAUDE.md');
    if (fs.existsSync(md)) artifacts.push(artifactOf('claude-md', scope, md, 'CLAUDE.md'));
  }
  for (const server of mcpServers(ctx)) {
    artifacts.push({
      id: `${server.target}:mcp-config:${server.name}`,
      type: 'mcp-config',
      name: server.name,
      description: server.url || server.command || '',
      scope: server.target,
      path: server.path,
      mtime: null,
      broken: [],
      descTokensEst: 0,
      tokensEst: 0,
      alwaysLoaded: false,
    });
  }
  const settings = readJsonConfig(p.settings, ctx.home);
  if (settings.error) problems.push(settings.error);
  return { artifacts, plugins: pluginsOf(settings), projects, limits, problems, places: p };
}

// --- where a path may be read or written -----------------------------------------------

// The folders a zip path may lie in: the home folder and the memory locations.
function zipRoots(ctx) {
  const scope = readScope(ctx);
  return [ctx.home, ...(scope.confirmed ? scope.folders : []), readStore(ctx).dir].map((r) => resolveReal(r));
}

// A zip path the user picked: absolute, no NUL, links resolved, inside the
// home folder or a memory location.
function confinedZipPath(ctx, value, what, { mustEndInZip = false } = {}) {
  if (typeof value !== 'string' || value === '') throw new UserError(`${what} is required.`);
  if (value.includes('\0') || !path.isAbsolute(value)) throw new UserError(`${what} must be an absolute path.`);
  if (mustEndInZip && !value.toLowerCase().endsWith('.zip')) throw new UserError(`${what} must end in .zip.`);
  const real = resolveReal(path.resolve(value));
  if (!zipRoots(ctx).some((r) => within(real, r))) throw new UserError(`${what} is outside your home folder and your memory locations.`);
  return real;
}

module.exports = {
  MAX_ARTIFACT_BYTES, places, desktopConfigPath, tokensOf, readArtifact, decodeUtf8, frontMatter, entries, scanSetup,
  mcpServers, readJsonConfig, confinedZipPath, isObject,
};
