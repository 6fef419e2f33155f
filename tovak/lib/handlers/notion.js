'use strict';
// Notion's local copy of the user's pages, read into memories. The Notion
// desktop application keeps an SQLite copy of the pages (notion-copy.js reads
// it); there is no Linux build of that application, so none is found by
// itself here, and the user names the copy's path (`dbPath`). Connecting
// checks the copy and reads it in the background; a sync reads the pages that
// changed since the last one. Memories of a page have the source path
// "notion:<page id>". notion.json keeps the link, and what each page held
// when last read.

const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { sourceState, count, time, isObject, fail } = require('../source-state');
const { resolveReal, within } = require('../locations');
const { readPages } = require('../notion-copy');
const { extract } = require('../extractor');
const { memoryMirror } = require('../memory').mirror;
const { UserError } = require('../errors');

const FILE = 'notion.json';
const SOURCE_PREFIX = 'notion:';
// Where the desktop application keeps its copy on the systems it runs on.
const DEFAULT_COPIES = [
  ['.config', 'Notion', 'notion.db'],
  ['Library', 'Application Support', 'Notion', 'notion.db'],
  ['AppData', 'Roaming', 'Notion', 'notion.db'],
];

function handlers(ctx) {
  const store = sourceState(ctx, FILE);
  const mirror = memoryMirror(ctx);
  let syncing = false;

  function defaultCopy() {
    for (const parts of DEFAULT_COPIES) {
      const p = path.join(ctx.home, ...parts);
      if (fs.existsSync(p)) return p;
    }
    return null;
  }

  // A copy the user names: absolute, a file, inside the home folder once
  // links are followed.
  function checkCopy(value) {
    if (typeof value !== 'string' || value === '' || value.includes('\0') || !path.isAbsolute(value)) return { error: 'invalid_path' };
    const given = path.resolve(value);
    if (!fs.existsSync(given)) return { error: 'not_found' };
    if (!within(resolveReal(given), resolveReal(ctx.home))) return { error: 'invalid_path' };
    return { path: given };
  }

  async function pagesOf(db) {
    try {
      return { pages: await readPages(ctx, db) };
    } catch (err) {
      if (!(err instanceof UserError)) throw err;
      return { error: 'not_notion', reason: err.message };
    }
  }

  async function status() {
    const raw = store.read();
    const db = typeof raw.dbPath === 'string' ? raw.dbPath : defaultCopy();
    return {
      available: db !== null && fs.existsSync(db),
      connected: raw.connected === true,
      lastSyncAt: time(raw.lastSyncAt),
      pageCount: count(raw.pageCount),
      processedCount: isObject(raw.pages) ? Object.keys(raw.pages).length : count(raw.processedCount),
      stats: isObject(raw.stats) ? raw.stats : {},
    };
  }

  async function detect() {
    const db = defaultCopy();
    if (db === null) return { found: false, pageCount: 0 };
    const read = await pagesOf(db);
    return read.error ? { found: false, pageCount: 0 } : { found: true, pageCount: read.pages.length };
  }

  async function connect(body) {
    const given = body.dbPath === null || body.dbPath === undefined ? defaultCopy() : body.dbPath;
    if (given === null) return fail('not_found');
    const checked = checkCopy(given);
    if (checked.error) return fail(checked.error);
    const read = await pagesOf(checked.path);
    if (read.error) return { ok: false, error: read.error, reason: read.reason };
    const raw = store.read();
    const same = raw.dbPath === checked.path;
    store.write({
      ...raw, connected: true, dbPath: checked.path, connectedAt: Date.now(), pageCount: read.pages.length,
      ...(same ? {} : { pages: {}, lastSyncAt: null, stats: {} }),
    });
    // Linking turns reading on: the pages are read now, in the background.
    setImmediate(() => sync({}).catch((err) => process.stderr.write(`tovak: Notion pages not read: ${err.message}\n`)));
    return { ok: true, connected: true, dbPath: checked.path, pageCount: read.pages.length };
  }

  // Reads the pages that changed since the last read (all of them with
  // `reextract`), at most `limit` when one is given.
  async function sync(body) {
    if (syncing) return fail('already_syncing');
    const raw = store.read();
    if (raw.connected !== true || typeof raw.dbPath !== 'string') return fail('not_connected');
    syncing = true;
    try {
      const read = await pagesOf(raw.dbPath);
      if (read.error) return { ok: false, error: read.error, reason: read.reason };
      const known = isObject(raw.pages) && body.reextract !== true ? raw.pages : {};
      const limit = Number.isSafeInteger(body.limit) && body.limit > 0 ? body.limit : Infinity;
      const hashes = {};
      const out = { read: 0, unchanged: 0, memoriesInserted: 0 };
      for (const page of read.pages) {
        const hash = crypto.createHash('sha256').update(page.text).digest('hex');
        if (known[page.id] === hash) {
          hashes[page.id] = hash;
          out.unchanged += 1;
          continue;
        }
        if (out.read >= limit) continue;
        const extraction = extract(page.text, page.title || page.id);
        extraction.sourceTitle = page.title || 'Untitled';
        out.memoriesInserted += mirror.applyNote(SOURCE_PREFIX + page.id, extraction, Date.now()).added;
        hashes[page.id] = hash;
        out.read += 1;
      }
      // Pages no longer in the copy take their memories with them.
      const present = new Set(read.pages.map((p) => SOURCE_PREFIX + p.id));
      mirror.removeWhere((p) => p.startsWith(SOURCE_PREFIX) && !present.has(p));
      await mirror.flush();
      const { memories } = mirror.count((p) => present.has(p));
      mirror.release();
      const now = store.read();
      if (now.connected === true && now.dbPath === raw.dbPath) {
        store.write({
          ...now, pages: hashes, pageCount: read.pages.length, lastSyncAt: Date.now(),
          stats: { memoriesInserted: memories, inboxCandidates: 0 },
        });
      }
      return { ok: true, ...out, pageCount: read.pages.length, memoryCount: memories };
    } finally {
      syncing = false;
    }
  }

  return {
    notion_status: status,
    notion_detect: detect,
    notion_connect: connect,
    notion_disconnect: () => {
      store.remove();
      return { ok: true };
    },
    notion_sync: sync,
  };
}

module.exports = { handlers, FILE };
