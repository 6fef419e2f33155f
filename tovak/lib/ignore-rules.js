'use strict';
// The user's ignore rules, ignore.json in the data folder, which the native
// core also reads and writes. Written exactly as the core writes it (the four
// lists, keys in byte order, 2-space indentation, no final newline), through a
// temp file renamed over the old one, so either side can read what the other
// left and a crash never leaves half a file.

const fsp = require('node:fs/promises');
const path = require('node:path');
const { readJson, replaceFile } = require('./store');
const { UserError } = require('./errors');
const { within } = require('./locations');
const { wildcard } = require('./notes');

const FILE = 'ignore.json';
// Folders that tools fill and people do not write notes in.
const TOOL_FOLDERS = new Set(['node_modules', '.git', 'dist', 'build', 'target', 'vendor', '__pycache__', '.venv']);
const MAX_DEPTH = 15;
const MAX_FOLDERS = 20000;
const MAX_COUNTED = 100000;
const UNREADABLE = `${FILE} could not be read: it does not hold ignore lists.`;

function rulesFile(ctx) {
  return path.join(ctx.dataDir, FILE);
}

function list(value) {
  if (value === undefined) return [];
  if (!Array.isArray(value) || value.some((x) => typeof x !== 'string')) throw new UserError(UNREADABLE);
  return [...value];
}

// The four lists as stored, `globs` untouched. The core reads the older list
// form ([folders, files, globs, aiSuggested]) too, and so does this. A file
// that is neither is reported, never overwritten.
function readRules(ctx) {
  const raw = readJson(rulesFile(ctx), {});
  if (Array.isArray(raw)) {
    if (raw.length > 4) throw new UserError(UNREADABLE);
    return { folders: list(raw[0]), files: list(raw[1]), globs: list(raw[2]), aiSuggested: list(raw[3]) };
  }
  if (!raw || typeof raw !== 'object') throw new UserError(UNREADABLE);
  return { folders: list(raw.folders), files: list(raw.files), globs: list(raw.globs), aiSuggested: list(raw.aiSuggested) };
}

function rulesText(rules) {
  return JSON.stringify({
    aiSuggested: rules.aiSuggested,
    files: rules.files,
    folders: rules.folders,
    globs: rules.globs,
  }, null, 2);
}

function writeRules(ctx, rules) {
  replaceFile(rulesFile(ctx), rulesText(rules), { create: true });
}

// A path goes to `files` for the kind "file" and to `folders` for any other.
function addRule(ctx, p, kind) {
  const rules = readRules(ctx);
  const target = kind === 'file' ? rules.files : rules.folders;
  if (!target.includes(p)) target.push(p);
  writeRules(ctx, rules);
  return rules;
}

function removeRule(ctx, p) {
  const rules = readRules(ctx);
  for (const key of ['folders', 'files', 'aiSuggested']) rules[key] = rules[key].filter((x) => x !== p);
  writeRules(ctx, rules);
  return rules;
}

function ruledOut(rules, p) {
  if (rules.files.includes(p)) return true;
  if (rules.folders.some((f) => path.isAbsolute(f) && within(p, path.resolve(f)))) return true;
  const name = path.basename(p).toLowerCase();
  return rules.globs.some((g) => wildcard(g.toLowerCase(), name));
}

// Regular files under a folder, symbolic links not followed, counted up to a
// bound so that a huge tool folder cannot hold the answer up.
async function countFiles(dir) {
  let files = 0;
  const stack = [dir];
  while (stack.length > 0 && files < MAX_COUNTED) {
    const current = stack.pop();
    let entries;
    try {
      entries = await fsp.readdir(current, { withFileTypes: true });
    } catch {
      continue;
    }
    for (const e of entries) {
      if (e.isFile()) files += 1;
      else if (e.isDirectory()) stack.push(path.join(current, e.name));
    }
  }
  return Math.min(files, MAX_COUNTED);
}

// Tool-output folders under a root that no rule covers yet and that hold no
// note the brain reads, outermost first, with how many files each holds.
async function suggestFolders(root, rules, holdsNotes) {
  const found = [];
  let visited = 0;
  async function visit(dir, depth) {
    if (visited >= MAX_FOLDERS) return;
    visited += 1;
    let entries;
    try {
      entries = await fsp.readdir(dir, { withFileTypes: true });
    } catch {
      return;
    }
    for (const e of entries) {
      if (!e.isDirectory()) continue;
      const p = path.join(dir, e.name);
      if (ruledOut(rules, p)) continue;
      if (TOOL_FOLDERS.has(e.name)) {
        if (!holdsNotes(p)) found.push({ path: p, name: e.name, kind: 'folder', files: await countFiles(p) });
      } else if (!e.name.startsWith('.') && depth + 1 < MAX_DEPTH) {
        await visit(p, depth + 1);
      }
    }
  }
  await visit(root, 0);
  return found.sort((a, b) => Buffer.compare(Buffer.from(a.path), Buffer.from(b.path)));
}

module.exports = { readRules, writeRules, rulesText, addRule, removeRule, suggestFolders };
