'use strict';
// Folders of notes found on this computer, offered to the user as places to
// pin in the notes sidebar, and the folders the user dismissed. The walk
// follows the rules every walker of the notes follows: fixed tool folders
// never entered, the AI assistants' configuration folders entered but pruned,
// hidden folders skipped, a depth limit, links never followed, and the user's
// ignore rules with the folder heuristics (tool and SDK installs, versioned
// releases, code projects, folders of boilerplate documents only).

const fsp = require('node:fs/promises');
const path = require('node:path');
const { readJson, writeJsonAtomic } = require('./store');
const { UserError } = require('./errors');
const { readScope, readStore, within } = require('./locations');
const { SKIP_DIR_NAMES, loadIgnore, ignored, mdExt } = require('./notes');

const DISMISSED_FILE = 'notes-scan.json';
// A folder is entered only while the one above it is at most this deep.
const MAX_DEPTH = 15;
// A home folder of millions of folders is cut short rather than walked for minutes.
const MAX_FOLDERS = 50000;
// A folder holding this many notes of its own is a folder of notes.
const MIN_NOTES = 3;
const MAX_FOUND = 20;
const MAX_DISMISSED = 2000;
const FRESH_MS = 10 * 60 * 1000;

const AGENT_CONFIG_DIRS = ['.claude', '.codex'];
const AGENT_CONFIG_SKIP = new Set([
  'cache', 'image-cache', 'paste-cache', 'shell-snapshots', 'shell_snapshots', 'sessions', 'session-env', 'projects',
  'backups', 'file-history', 'debug', 'ide', 'telemetry', 'vendor_imports', 'tmp', 'node_repl', 'log', 'logs',
  'process_manager', 'computer-use', 'ambient-suggestions', 'browser-logs', 'ai-tracking', 'extensions', 'history',
]);
const PROJECT_MANIFESTS = new Set([
  'pom.xml', 'build.gradle', 'build.gradle.kts', 'settings.gradle', 'package.json', 'cargo.toml', 'go.mod',
  'composer.json', 'gemfile', 'requirements.txt', 'setup.py', 'pyproject.toml', 'makefile', 'cmakelists.txt',
  'release-notes', 'running.txt', 'pom.properties', 'webpack.config.js', 'tsconfig.json', 'build.xml',
]);
const BOILERPLATE_DOCS = new Set([
  'contributing', 'readme', 'license', 'licence', 'changelog', 'change_log', 'code_of_conduct', 'authors', 'notice',
  'copying', 'security', 'history', 'release-notes', 'releasenotes', 'maintainers', 'governance', 'support',
]);
const TOOL_PREFIXES = ['apache-', 'tomcat', 'kafka_', 'elasticsearch-', 'gradle-', 'maven-', 'node-v', 'python-'];

function isObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

// A note as the notes index counts one.
const isMarkdown = (name) => mdExt(name) !== null;

function toolFolder(name) {
  return TOOL_PREFIXES.some((p) => name.startsWith(p)) || (name.startsWith('jdk') && /\d/.test(name));
}

function versioned(name) {
  const at = name.lastIndexOf('-');
  if (at < 0) return false;
  const tail = name.slice(at + 1);
  return /^[\d.]+$/.test(tail) && tail.includes('.');
}

function boilerplate(lowerName) {
  let stem = lowerName;
  for (const ext of ['.markdown', '.mdx', '.md']) while (stem.endsWith(ext)) stem = stem.slice(0, -ext.length);
  return BOILERPLATE_DOCS.has(stem);
}

// The folder heuristics, from the folder's own name and its listing.
function heuristicallyIgnored(name, entries) {
  const lower = name.toLowerCase();
  if (toolFolder(lower) || versioned(lower)) return true;
  let markdown = 0;
  let boiler = 0;
  let project = false;
  for (const e of entries) {
    if (!e.isFile()) continue;
    const file = e.name.toLowerCase();
    if (PROJECT_MANIFESTS.has(file) || file.endsWith('.csproj')) project = true;
    if (isMarkdown(file)) {
      markdown += 1;
      if (boilerplate(file)) boiler += 1;
    }
  }
  return markdown > 0 && (boiler === markdown || project);
}

// Whether a folder found in a walk is left out before its listing is read.
function skipDir(home, p, name) {
  if (SKIP_DIR_NAMES.has(name)) return true;
  if (AGENT_CONFIG_DIRS.some((d) => p === path.join(home, d))) return false;
  if (AGENT_CONFIG_DIRS.some((d) => within(p, path.join(home, d)))) {
    return AGENT_CONFIG_SKIP.has(name.toLowerCase()) || name.startsWith('.');
  }
  return name.startsWith('.');
}

async function listing(dir) {
  try {
    return await fsp.readdir(dir, { withFileTypes: true });
  } catch {
    return null;
  }
}

// Walks `start` and answers the topmost folders that hold notes: a folder
// with MIN_NOTES notes of its own, or an Obsidian vault with any. Each counts
// every note below it; the folders below one found are not offered apart.
// `leave(p)` names folders not to walk at all (what Norva already reads).
async function findNoteFolders(start, { home, rules, leave }) {
  let visited = 0;
  let capped = false;
  const found = [];
  // The notes below `dir` (walked at `depth`), found folders added on the way
  // unless `inside` (a found folder above holds them).
  async function walk(dir, depth, entries, inside) {
    let own = 0;
    const subfolders = [];
    for (const e of entries) {
      const p = path.join(dir, e.name);
      if (e.isFile()) {
        if (isMarkdown(e.name) && !ignored(rules, p)) own += 1;
      } else if (e.isDirectory() && depth <= MAX_DEPTH && !skipDir(home, p, e.name) && !ignored(rules, p) && !leave(p)) {
        subfolders.push({ p, name: e.name });
      }
    }
    const vault = entries.some((e) => e.isDirectory() && e.name === '.obsidian');
    const here = !inside && dir !== start && (own >= MIN_NOTES || vault);
    let below = 0;
    for (const s of subfolders) {
      if (visited >= MAX_FOLDERS) {
        capped = true;
        break;
      }
      visited += 1;
      const list = await listing(s.p);
      if (list === null || heuristicallyIgnored(s.name, list)) continue;
      below += await walk(s.p, depth + 1, list, inside || here);
    }
    const total = own + below;
    if (here && total > 0) found.push({ name: path.basename(dir), path: dir, mdCount: total });
    return total;
  }
  const top = await listing(start);
  if (top !== null) await walk(start, 0, top, false);
  return { found, capped };
}

// Folders Norva already reads or shows: the memory locations, the memory
// store, the data folder and the bookmarks.
function knownFolders(ctx) {
  const scope = readScope(ctx);
  const out = [ctx.dataDir, readStore(ctx).dir];
  if (scope.confirmed) out.push(...scope.folders);
  let marks;
  try {
    marks = readJson(path.join(ctx.dataDir, 'bookmarks.json'), []);
  } catch {
    marks = [];
  }
  if (Array.isArray(marks)) for (const b of marks) if (isObject(b) && typeof b.path === 'string') out.push(b.path);
  return out.filter((p) => typeof p === 'string' && path.isAbsolute(p)).map((p) => path.resolve(p));
}

function readDismissed(ctx) {
  const raw = readJson(path.join(ctx.dataDir, DISMISSED_FILE), {});
  const list = isObject(raw) && Array.isArray(raw.dismissed) ? raw.dismissed : [];
  return list.filter((p) => typeof p === 'string');
}

function createNoteFolders(ctx) {
  let cached = null;
  let scanning = null;

  async function scan() {
    const home = path.resolve(ctx.home);
    const known = knownFolders(ctx);
    const leave = (p) => known.some((k) => within(p, k));
    if (leave(home)) return { found: [], at: Date.now() };
    const { found } = await findNoteFolders(home, { home, rules: loadIgnore(ctx), leave });
    return { found, at: Date.now() };
  }

  async function scanFolders(body) {
    const force = body.force === true;
    let fromCache = false;
    if (!force && cached && Date.now() - cached.at < FRESH_MS) {
      fromCache = true;
    } else {
      scanning ??= scan().finally(() => {
        scanning = null;
      });
      cached = await scanning;
    }
    const dismissed = readDismissed(ctx);
    const hidden = new Set(dismissed);
    const found = cached.found
      .filter((f) => !hidden.has(f.path))
      .sort((a, b) => b.mdCount - a.mdCount || (a.path < b.path ? -1 : a.path > b.path ? 1 : 0))
      .slice(0, MAX_FOUND);
    return { found, dismissed, fromCache };
  }

  function dismiss(body) {
    if (typeof body.path !== 'string' || !path.isAbsolute(body.path) || body.path.includes('\0')) {
      throw new UserError('A folder path is required.');
    }
    const file = path.join(ctx.dataDir, DISMISSED_FILE);
    const raw = readJson(file, {});
    const store = isObject(raw) ? raw : {};
    const list = readDismissed(ctx).filter((p) => p !== body.path);
    list.push(body.path);
    writeJsonAtomic(file, { ...store, dismissed: list.slice(-MAX_DISMISSED), updatedAt: Date.now() });
    return { ok: true };
  }

  return { scanFolders, dismiss };
}

module.exports = { createNoteFolders, findNoteFolders, heuristicallyIgnored, skipDir, DISMISSED_FILE, MAX_DEPTH };
