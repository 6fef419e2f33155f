'use strict';
// Notion's local copy of the user's pages: an SQLite database whose `block`
// table holds every block, pages among them, with its type, its properties
// (the page title and a block's text as rich text) and its parent. It is read
// through the sqlite3 program, read-only, with fixed queries: nothing of the
// user's reaches the query text, and the database path is a separate
// argument, always absolute.

const fs = require('node:fs');
const { UserError } = require('./errors');
const { runBounded } = require('./bounded-run');
const { findTool } = require('./handlers/conversion');

const SQLITE_MAGIC = 'SQLite format 3\0';
const QUERY_TIMEOUT_MS = 30000;
const MAX_OUTPUT_BYTES = 128 * 1024 * 1024;
const MAX_DEPTH = 6;
const TEXT_TYPES = new Set([
  'text', 'header', 'sub_header', 'sub_sub_header', 'bulleted_list', 'numbered_list', 'to_do', 'quote', 'callout', 'toggle',
]);

function isSqliteFile(file) {
  let fd;
  try {
    fd = fs.openSync(file, fs.constants.O_RDONLY | fs.constants.O_NOFOLLOW | fs.constants.O_NONBLOCK);
    if (!fs.fstatSync(fd).isFile()) return false;
    const head = Buffer.alloc(16);
    return fs.readSync(fd, head, 0, 16, 0) === 16 && head.toString('latin1') === SQLITE_MAGIC;
  } catch {
    return false;
  } finally {
    if (fd !== undefined) fs.closeSync(fd);
  }
}

async function query(tool, db, sql) {
  const { code, stdout, stderr } = await runBounded(tool, ['-readonly', '-json', db, sql], {
    env: process.env,
    timeoutMs: QUERY_TIMEOUT_MS,
    maxBytes: MAX_OUTPUT_BYTES,
    tooSlow: 'Reading the Notion copy took too long.',
    tooLarge: 'The Notion copy is too large to read.',
    notStarted: (err) => `sqlite3 could not be started (${err.code || err.message}).`,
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

// Rich text as Notion keeps it: [[text, annotations], ...].
function richText(v) {
  if (typeof v === 'string') return v;
  if (!Array.isArray(v)) return '';
  return v.map((part) => (Array.isArray(part) && typeof part[0] === 'string' ? part[0] : typeof part === 'string' ? part : '')).join('');
}

function titleOf(properties) {
  if (typeof properties !== 'string') return '';
  try {
    const p = JSON.parse(properties);
    return p && typeof p === 'object' ? richText(p.title).trim() : '';
  } catch {
    return '';
  }
}

function childIds(row) {
  if (typeof row.content !== 'string') return null;
  try {
    const ids = JSON.parse(row.content);
    return Array.isArray(ids) ? ids.filter((id) => typeof id === 'string') : null;
  } catch {
    return null;
  }
}

// The pages of the copy at `db`, each {id, title, text}: the page's title and
// the text of its blocks in order, as a note would hold them. Throws a
// UserError that says why when the file is not a Notion copy.
async function readPages(db, env = process.env) {
  const tool = findTool(env, 'sqlite3');
  if (!tool) throw new UserError('Reading Notion needs sqlite3, which is not installed.');
  if (!isSqliteFile(db)) throw new UserError('The file is not a Notion database.');
  const columns = new Set((await query(tool, db, "SELECT name FROM pragma_table_info('block');")).map((r) => r.name));
  for (const need of ['id', 'type', 'properties', 'parent_id']) {
    if (!columns.has(need)) throw new UserError('The file is not a Notion database: it has no blocks.');
  }
  const extra = ['content', 'alive'].filter((c) => columns.has(c));
  const rows = await query(tool, db, `SELECT ${['id', 'type', 'properties', 'parent_id', ...extra].join(', ')} FROM block;`);
  const live = rows.filter((r) => r && typeof r.id === 'string' && r.alive !== 0 && r.alive !== false);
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
  const textOf = (r, depth, out) => {
    for (const c of childrenOf(r)) {
      if (c.type === 'page') continue; // a page of its own
      if (TEXT_TYPES.has(c.type)) {
        const t = titleOf(c.properties);
        if (t !== '') out.push(c.type.endsWith('header') ? `## ${t}` : t);
      }
      if (depth < MAX_DEPTH) textOf(c, depth + 1, out);
    }
    return out;
  };
  return live
    .filter((r) => r.type === 'page')
    .map((r) => {
      const title = titleOf(r.properties);
      const blocks = textOf(r, 0, []);
      return { id: r.id, title, text: `${title ? `# ${title}\n\n` : ''}${blocks.join('\n\n')}\n` };
    });
}

module.exports = { readPages, isSqliteFile };
