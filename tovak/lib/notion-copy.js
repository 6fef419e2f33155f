'use strict';
// Notion's local copy of the user's pages: an SQLite database whose `block`
// table holds every block, pages among them, with its type, its properties
// (the page title and a block's text as rich text) and its parent. It is read
// through the sqlite3 program, read-only, with fixed queries: nothing of the
// user's reaches the query text.
//
// The copy is the user's file, and another program's: it is opened once by
// the descriptor walk (a folder on its path swapped for a link out of the
// home folder is refused, never read through), and copied with its
// write-ahead log into a private folder of the data folder, which is what
// sqlite3 reads. sqlite3 opens files by name and would follow a swapped
// folder, and reading in place would leave its lock files beside Notion's.
// What the copy holds is outside input: it is read in a worker thread of its
// own, within a time and a heap bound, its JSON checked for size and depth
// before it is parsed, and its blocks walked once each however they list one
// another.

const { systemWords } = require('./system-words');
const fs = require('node:fs');
const path = require('node:path');
const crypto = require('node:crypto');
const { UserError } = require('./errors');
const { runBounded } = require('./bounded-run');
const { runBounded: runInWorker } = require('./off-loop');
const { findTool } = require('./pdf-tools');
const beneath = require('./fs-beneath');
const { READ_FLAGS, nestingWithin } = require('./store');

const SQLITE_MAGIC = 'SQLite format 3\0';
const QUERY_TIMEOUT_MS = 30000;
const READ_TIMEOUT_MS = 120000;
const READ_HEAP_MB = 1536;
const MAX_OUTPUT_BYTES = 128 * 1024 * 1024;
const MAX_COPY_BYTES = 4 * 1024 * 1024 * 1024;
const MAX_DEPTH = 6;
const MAX_BLOCKS_PER_PAGE = 20000;
const MAX_PAGE_CHARS = 2 * 1024 * 1024;
const MAX_FIELD_CHARS = 1024 * 1024;
const MAX_FIELD_DEPTH = 16;
const SCRATCH_PREFIX = 'notion-read-';
const SCRATCH_RE = /^notion-read-(\d+)-[0-9a-f]+$/;
const TEXT_TYPES = new Set([
  'text', 'header', 'sub_header', 'sub_sub_header', 'bulleted_list', 'numbered_list', 'to_do', 'quote', 'callout', 'toggle',
]);

function isSqliteFd(fd) {
  if (!fs.fstatSync(fd).isFile()) return false;
  const head = Buffer.alloc(16);
  return fs.readSync(fd, head, 0, 16, 0) === 16 && head.toString('latin1') === SQLITE_MAGIC;
}

async function query(tool, db, sql) {
  const { code, stdout, stderr } = await runBounded(tool, ['-readonly', '-json', db, sql], {
    env: process.env,
    timeoutMs: QUERY_TIMEOUT_MS,
    maxBytes: MAX_OUTPUT_BYTES,
    tooSlow: 'Reading the Notion copy took too long.',
    tooLarge: 'The Notion copy is too large to read.',
    notStarted: (err) => `sqlite3 could not be started: ${systemWords(err)}.`,
    stderrChars: 2048,
  });
  if (code !== 0) throw new UserError(`The Notion copy could not be read: ${stderr.trim().split('\n')[0] || `sqlite3 ended with ${code}`}`);
  const out = stdout.toString('utf8').trim();
  try {
    return out === '' ? [] : JSON.parse(out);
  } catch {
    throw new UserError('The Notion copy could not be read: sqlite3 answered something that is not JSON.');
  }
}

// A JSON text of a block's field, or undefined when it is not one this
// reader takes (too long, nested too deep, not JSON).
function fieldJson(text) {
  if (typeof text !== 'string' || text.length > MAX_FIELD_CHARS || !nestingWithin(text, MAX_FIELD_DEPTH)) return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

// Rich text as Notion keeps it: [[text, annotations], ...].
function richText(v) {
  if (typeof v === 'string') return v;
  if (!Array.isArray(v)) return '';
  return v.map((part) => (Array.isArray(part) && typeof part[0] === 'string' ? part[0] : typeof part === 'string' ? part : '')).join('');
}

function titleOf(properties) {
  const p = fieldJson(properties);
  return p && typeof p === 'object' ? richText(p.title).trim() : '';
}

function childIds(row) {
  const ids = fieldJson(row.content);
  return Array.isArray(ids) ? ids.filter((id) => typeof id === 'string') : null;
}

// The pages of the rows of the block table, each {id, title, text}.
function pagesOfRows(rows) {
  const live = (Array.isArray(rows) ? rows : []).filter((r) => r && typeof r.id === 'string' && r.alive !== 0 && r.alive !== false);
  const byId = new Map(live.map((r) => [r.id, r]));
  const byParent = new Map();
  for (const r of live) {
    if (typeof r.parent_id !== 'string') continue;
    if (!byParent.has(r.parent_id)) byParent.set(r.parent_id, []);
    byParent.get(r.parent_id).push(r);
  }
  const childrenOf = (r) => {
    const ordered = childIds(r);
    return ordered ? ordered.map((id) => byId.get(id)).filter(Boolean) : byParent.get(r.id) || [];
  };
  // Each block of a page is read once, however often the blocks list it
  // (a block listing itself, or its own page), to a bounded depth, count and
  // length.
  const pageText = (page) => {
    const seen = new Set([page.id]);
    const out = [];
    let chars = 0;
    const stack = [{ children: childrenOf(page), at: 0, depth: 0 }];
    while (stack.length > 0 && seen.size <= MAX_BLOCKS_PER_PAGE && chars <= MAX_PAGE_CHARS) {
      const top = stack[stack.length - 1];
      if (top.at >= top.children.length) {
        stack.pop();
        continue;
      }
      const c = top.children[top.at];
      top.at += 1;
      if (c.type === 'page' || seen.has(c.id)) continue; // a page of its own, or a block met before
      seen.add(c.id);
      if (TEXT_TYPES.has(c.type)) {
        const t = titleOf(c.properties);
        if (t !== '') {
          out.push(c.type.endsWith('header') ? `## ${t}` : t);
          chars += t.length;
        }
      }
      if (top.depth < MAX_DEPTH) stack.push({ children: childrenOf(c), at: 0, depth: top.depth + 1 });
    }
    return out;
  };
  return live
    .filter((r) => r.type === 'page')
    .map((r) => {
      const title = titleOf(r.properties);
      const blocks = pageText(r);
      return { id: r.id, title, text: `${title ? `# ${title}\n\n` : ''}${blocks.join('\n\n')}\n` };
    });
}

// Private folders of reads that ended with their process are removed.
function sweepReads(data) {
  for (const name of data.names()) {
    const m = SCRATCH_RE.exec(name);
    if (!m || Number(m[1]) === process.pid) continue;
    try {
      process.kill(Number(m[1]), 0);
    } catch (err) {
      if (err.code === 'ESRCH') beneath.removeTreeIn(data, name, 2);
    }
  }
}

// The copy at `db` and its write-ahead log, copied through descriptors into
// a new private folder of the data folder; answers {file, cleanup}.
function privateCopy(dataDir, db) {
  let source;
  try {
    source = beneath.openFolder(path.dirname(db));
  } catch (err) {
    if (err instanceof beneath.OutsideError) throw new UserError('The Notion copy leads outside your home folder, so Norva will not read it.');
    throw new UserError('The file is not a Notion database.');
  }
  const data = beneath.openFolder(dataDir, { create: true, mode: 0o700 });
  let scratch = null;
  let made = null;
  try {
    const name = path.basename(db);
    let fd;
    try {
      fd = fs.openSync(source.at(name), READ_FLAGS);
    } catch {
      throw new UserError('The file is not a Notion database.');
    }
    try {
      if (!isSqliteFd(fd)) throw new UserError('The file is not a Notion database.');
      sweepReads(data);
      made = `${SCRATCH_PREFIX}${process.pid}-${crypto.randomBytes(6).toString('hex')}`;
      fs.mkdirSync(data.at(made), { mode: 0o700 });
      scratch = data.openChild(made);
      const copy = (from, to) => {
        const out = fs.openSync(scratch.at(to), fs.constants.O_WRONLY | fs.constants.O_CREAT | fs.constants.O_EXCL | fs.constants.O_NOFOLLOW, 0o600);
        try {
          beneath.copyFd(from, out, MAX_COPY_BYTES);
        } catch (err) {
          if (err.code === 'EFBIG') throw new UserError('The Notion copy is too large to read.');
          throw err;
        } finally {
          fs.closeSync(out);
        }
      };
      copy(fd, 'notion.db');
      let wal = null;
      try {
        wal = fs.openSync(source.at(`${name}-wal`), READ_FLAGS);
        if (fs.fstatSync(wal).isFile()) copy(wal, 'notion.db-wal');
      } catch (err) {
        if (err instanceof UserError) throw err;
        // No log beside it: the database alone is the copy.
      } finally {
        if (wal !== null) fs.closeSync(wal);
      }
    } finally {
      fs.closeSync(fd);
    }
    // sqlite3 resolves the name it is given and looks for the log beside it:
    // it gets the private folder's real name.
    const file = path.join(fs.readlinkSync(`/proc/self/fd/${scratch.fd}`), 'notion.db');
    const held = scratch;
    scratch = null;
    return {
      file,
      cleanup: () => {
        held.close();
        try {
          beneath.removeTreeIn(data, made, 2);
        } finally {
          data.close();
        }
      },
    };
  } catch (err) {
    if (scratch) {
      scratch.close();
      beneath.removeTreeIn(data, made, 2);
    }
    data.close();
    throw err;
  } finally {
    source.close();
  }
}

// The pages of the copy at `db`, read in this thread (the worker's).
async function readPagesHere(ctx, db, toolPath) {
  const held = privateCopy(ctx.dataDir, db);
  const { file } = held;
  try {
    const columns = new Set((await query(toolPath, file, "SELECT name FROM pragma_table_info('block');")).map((r) => r && r.name));
    for (const need of ['id', 'type', 'properties', 'parent_id']) {
      if (!columns.has(need)) throw new UserError('The file is not a Notion database: it has no blocks.');
    }
    const extra = ['content', 'alive'].filter((c) => columns.has(c));
    const rows = await query(toolPath, file, `SELECT ${['id', 'type', 'properties', 'parent_id', ...extra].join(', ')} FROM block;`);
    return pagesOfRows(rows);
  } finally {
    held.cleanup();
  }
}

// The pages of the copy at `db`, each {id, title, text}: the page's title and
// the text of its blocks in order, as a note would hold them. Throws a
// UserError that says why when the file is not a Notion copy.
async function readPages(ctx, db, env = process.env) {
  const tool = findTool(env, 'sqlite3');
  if (!tool) throw new UserError('Reading Notion needs sqlite3, which is not installed.');
  return runInWorker({
    timeoutMs: READ_TIMEOUT_MS,
    heapMb: READ_HEAP_MB,
    tooSlow: 'Reading the Notion copy took too long.',
    tooLarge: 'The Notion copy is too large to read.',
  }, __filename, 'readPagesHere', ctx, db, tool);
}

module.exports = { readPages, readPagesHere, pagesOfRows };
