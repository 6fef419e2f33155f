'use strict';
// The memory page's routes: where the memories came from, one kind of them a
// page at a time, and the people, companies and topics a memory is linked to.
// Answered from the memory and entity stores of the data folder.

const fs = require('node:fs');
const path = require('node:path');
const { UserError } = require('../errors');
const mem = require('../memory').store;
const entities = require('../entities');
const locations = require('../locations');

const PAGE_LIMIT = 60;
const MAX_PAGE_LIMIT = 500;
const ABSOLUTE_RE = /^(?:[/\\~]|[A-Za-z]:[/\\])/;

// No path: told in a chat; an absolute path: a file; else the scheme before ":".
function sourceKind(sourcePath) {
  if (typeof sourcePath !== 'string' || sourcePath === '') return 'chats';
  if (ABSOLUTE_RE.test(sourcePath)) return 'files';
  const colon = sourcePath.indexOf(':');
  return colon > 0 ? sourcePath.slice(0, colon).toLowerCase() : 'other';
}

const kindOf = (m) => (typeof m.kind === 'string' && m.kind !== '' ? m.kind : 'fact');

// The memory location a file lies in (the deepest one), else its own folder.
function folderOf(file, roots) {
  let best = null;
  for (const root of roots) {
    if (locations.within(file, root) && file !== root && (best === null || root.length > best.length)) best = root;
  }
  return best ?? path.dirname(file);
}

function isVault(dir) {
  try {
    return fs.statSync(path.join(dir, '.obsidian')).isDirectory();
  } catch {
    return false;
  }
}

function memorySources(ctx) {
  const scope = locations.readScope(ctx);
  const roots = [...(scope.confirmed ? scope.folders : []), locations.readStore(ctx).dir];
  const kinds = new Map();
  const folders = new Map();
  for (const m of mem.activeMemories(ctx)) {
    const kind = sourceKind(m.sourcePath);
    const time = mem.timeOf(m);
    const k = kinds.get(kind) ?? { kind, count: 0, lastAt: null };
    k.count += 1;
    if (time > 0 && (k.lastAt === null || time > k.lastAt)) k.lastAt = time;
    kinds.set(kind, k);
    if (kind === 'files' && path.isAbsolute(m.sourcePath)) {
      const dir = folderOf(path.resolve(m.sourcePath), roots);
      folders.set(dir, (folders.get(dir) ?? 0) + 1);
    }
  }
  const byCount = (a, b) => b.count - a.count || (a.kind ?? a.path).localeCompare(b.kind ?? b.path);
  return {
    kinds: [...kinds.values()].sort(byCount),
    folders: [...folders].map(([dir, count]) => ({ path: dir, name: path.basename(dir) || dir, obsidian: isVault(dir), count })).sort(byCount),
  };
}

function wholeArg(value, fallback, what) {
  if (value === undefined || value === null) return fallback;
  if (!Number.isInteger(value) || value < 0) throw new UserError(`${what} must be a whole number.`);
  return value;
}

function textArg(value) {
  return typeof value === 'string' && value !== '' ? value : null;
}

// Newest first; `sourceKind` and `kind` narrow it when given.
function memoriesPage(ctx, body) {
  const limit = Math.min(Math.max(wholeArg(body.limit, PAGE_LIMIT, 'Limit'), 1), MAX_PAGE_LIMIT);
  const offset = wholeArg(body.offset, 0, 'Offset');
  const source = textArg(body.sourceKind);
  const kind = textArg(body.kind);
  const rows = mem.activeMemories(ctx)
    .filter((m) => (source === null || sourceKind(m.sourcePath) === source) && (kind === null || kindOf(m) === kind))
    .map((m, i) => ({ m, i, t: mem.timeOf(m) }))
    .sort((a, b) => b.t - a.t || a.i - b.i)
    .map((r) => r.m);
  return { memories: rows.slice(offset, offset + limit), more: offset + limit < rows.length, total: rows.length };
}

function handlers(ctx) {
  return {
    bots_memory_sources: () => memorySources(ctx),
    bots_memories_page: (body) => memoriesPage(ctx, body),
    bots_memory_links: (body) => entities.memoryLinks(ctx, body),
    bots_memory_link: (body) => entities.linkMemory(ctx, body),
  };
}

module.exports = { handlers, sourceKind };
