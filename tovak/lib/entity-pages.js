'use strict';
// The brain pages: Markdown written from the entities store into brain/ of
// the data folder after every extraction, build and edit (an index of every
// listed entity, a page for each reviewed one, an IDENTITY.md made once), each
// page rewritten only when its text changed and removed when no longer called
// for; and the pages listed and read back, never outside their folder.

const fs = require('node:fs');
const path = require('node:path');
const crypto = require('node:crypto');
const { replaceFile, createFile, ensureDir, FILE_MODE } = require('./store');
const { UserError } = require('./errors');
const { resolveReal, within } = require('./locations');
const {
  RELATIONS, typeName, pagesDir, readStore, saveStore, visible, plural, reviewed, byWeight, typesOf,
} = require('./entity-store');
const { memoryText, memoriesById } = require('./entity-scan');

const INDEX_PAGE = 'INDEX.md';
const IDENTITY_PAGE = 'IDENTITY.md';
const MAX_PAGE_BYTES = 16 * 1024 * 1024;
const PAGE_NOT_FOUND = 'Page not found.';

// A name as a wiki link when it can be one, else as plain text.
function linkTo(name) {
  return /[[\]|#]/.test(name) ? name : `[[${name}]]`;
}

function codeSpan(text) {
  const fence = text.includes('`') ? '``' : '`';
  return `${fence}${text}${fence}`;
}

function oneLine(text) {
  return text.replace(/\s+/g, ' ').trim();
}

function hasPage(e) {
  return e.promoted && reviewed(e);
}

function indexPage(store) {
  const shown = visible(store);
  const lines = ['# Index', ''];
  if (shown.length === 0) lines.push('Nothing here yet. Build entities to fill this page.', '');
  for (const { type, label } of typesOf(shown)) {
    const of = shown.filter((e) => e.type === type).sort(byWeight);
    if (of.length === 0) continue;
    lines.push(`## ${label}`, '');
    for (const e of of) {
      const what = `${plural(e.memoryIds.length, 'memory', 'memories')}, ${plural(e.notes.length, 'note', 'notes')}`;
      lines.push(`- ${hasPage(e) ? linkTo(e.displayName) : `${e.displayName} (to review)`} · ${what}`);
    }
    lines.push('');
  }
  return lines.join('\n');
}

function entityPage(store, e, byId) {
  const lines = [`# ${e.displayName}`, '', `${typeName(e.type)} · ${e.userConfirmed ? 'confirmed' : 'auto-resolved'}`, ''];
  if (e.aliases.length > 0) lines.push(`Also written: ${e.aliases.join(', ')}`, '');
  const memories = e.memoryIds.filter((id) => byId.has(id)).map((id) => byId.get(id));
  lines.push('## What Norva knows', '');
  if (memories.length === 0) lines.push('Nothing yet.');
  for (const m of memories) {
    const from = typeof m.sourcePath === 'string' ? ` (from ${codeSpan(m.sourcePath)})` : '';
    lines.push(`- ${oneLine(memoryText(m))}${from}`);
  }
  lines.push('', '## Connections', '');
  const rels = store.relationships.filter((r) => (r.fromId === e.id || r.toId === e.id) && r.userState !== 'denied');
  if (rels.length === 0) lines.push('None yet.');
  for (const r of rels) {
    const from = store.entities.find((x) => x.id === r.fromId);
    const to = store.entities.find((x) => x.id === r.toId);
    const phrase = RELATIONS.get(r.relation) || r.relation;
    lines.push(`- ${from === e ? from.displayName : linkTo(from.displayName)} ${phrase} ${to === e ? to.displayName : linkTo(to.displayName)}`);
  }
  lines.push('', '## Notes', '');
  if (e.notes.length === 0) lines.push('None yet.');
  for (const n of e.notes) lines.push(`- ${oneLine(n.title)}: ${codeSpan(n.sourcePath)} (${plural(n.mentionCount, 'mention', 'mentions')})`);
  lines.push('');
  return lines.join('\n');
}

function writeTextAtomic(file, text) {
  replaceFile(file, text, { create: true });
}

function hashOf(text) {
  return crypto.createHash('sha256').update(text).digest('hex');
}

function isRegularFile(p) {
  try {
    return fs.lstatSync(p).isFile();
  } catch {
    return false;
  }
}

// Writes the pages the store calls for, skipping those already written with
// the same text, and removes the pages this module wrote that are no longer
// called for. Files it did not write are never touched; IDENTITY.md is only
// created, empty, when it is missing.
function writePages(ctx, store) {
  const dir = pagesDir(ctx);
  ensureDir(dir);
  createFile(path.join(dir, IDENTITY_PAGE), '', { mode: FILE_MODE });
  const byId = memoriesById(ctx);
  const wanted = new Map([[INDEX_PAGE, indexPage(store)]]);
  for (const e of store.entities) if (hasPage(e)) wanted.set(`${e.type}/${e.canonicalKey}.md`, entityPage(store, e, byId));
  const written = {};
  for (const [rel, text] of wanted) {
    const hash = hashOf(text);
    const file = path.join(dir, rel);
    if (store.pages[rel] !== hash || !isRegularFile(file)) writeTextAtomic(file, text);
    written[rel] = hash;
  }
  for (const rel of Object.keys(store.pages)) {
    if (wanted.has(rel)) continue;
    const file = path.join(dir, rel);
    if (isRegularFile(file)) fs.unlinkSync(file);
    if (path.dirname(rel) !== '.') {
      try {
        fs.rmdirSync(path.dirname(file));
      } catch {
        // Not empty, or already gone.
      }
    }
  }
  store.pages = written;
  store.pagesAt = Date.now();
  return Object.keys(written).length + 1;
}

// One step of every change: the store written with its pages.
function commit(ctx, store) {
  const pages = writePages(ctx, store);
  saveStore(ctx, store);
  return pages;
}

function pageFiles(dir) {
  const out = [];
  let top;
  try {
    top = fs.readdirSync(dir, { withFileTypes: true });
  } catch {
    return out;
  }
  for (const e of top) {
    if (e.isFile() && e.name.toLowerCase().endsWith('.md')) out.push({ relPath: e.name, type: null });
    else if (e.isDirectory() && !e.name.startsWith('.')) {
      let inner = [];
      try {
        inner = fs.readdirSync(path.join(dir, e.name), { withFileTypes: true });
      } catch {
        inner = [];
      }
      for (const f of inner) if (f.isFile() && f.name.toLowerCase().endsWith('.md')) out.push({ relPath: `${e.name}/${f.name}`, type: e.name });
    }
  }
  const rank = (p) => (p.relPath === INDEX_PAGE ? 0 : p.relPath === IDENTITY_PAGE ? 1 : 2);
  return out.sort((a, b) => rank(a) - rank(b) || (a.relPath < b.relPath ? -1 : a.relPath > b.relPath ? 1 : 0));
}

function pagesList(ctx) {
  const store = readStore(ctx);
  const dir = pagesDir(ctx);
  const pages = pageFiles(dir);
  return { pages, ready: store.pagesAt !== null && pages.length > 0, generatedAt: store.pagesAt, dir };
}

// Only a Markdown file inside the pages folder, symbolic links followed, is a
// page; anything else reads as missing.
function pageRead(ctx, body) {
  const rel = body.relPath;
  if (typeof rel !== 'string' || rel === '' || rel.includes('\0') || rel.includes('..') || path.isAbsolute(rel)
    || !rel.toLowerCase().endsWith('.md')) {
    throw new UserError(PAGE_NOT_FOUND);
  }
  const dir = resolveReal(pagesDir(ctx));
  const real = resolveReal(path.join(pagesDir(ctx), rel));
  if (real === dir || !within(real, dir)) throw new UserError(PAGE_NOT_FOUND);
  let fd;
  try {
    fd = fs.openSync(real, fs.constants.O_RDONLY | fs.constants.O_NOFOLLOW);
  } catch {
    throw new UserError(PAGE_NOT_FOUND);
  }
  try {
    const st = fs.fstatSync(fd);
    if (!st.isFile() || st.size > MAX_PAGE_BYTES) throw new UserError(PAGE_NOT_FOUND);
    return { ok: true, relPath: rel, content: fs.readFileSync(fd, 'utf8'), generatedAt: Math.round(st.mtimeMs) };
  } finally {
    fs.closeSync(fd);
  }
}

module.exports = { commit, pagesList, pageRead };
