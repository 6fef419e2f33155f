'use strict';
// The Security log: security-log.jsonl in the data folder, one JSON entry a
// line, only ever appended to. Nothing here edits or removes an entry, and a
// line that cannot be read is skipped when reading, never rewritten: whatever
// damaged it, the entries around it stay as they were.
//
// Two processes write it: this server and the MCP server script that an AI
// application starts. An append takes a lock file beside the log, so each
// entry gets the next `id` and lands on a line of its own whichever process
// writes it. The lock is held only for the few milliseconds of one append.
//
// Callers pass labels and details, never a secret: an entry is readable by
// anyone who opens the log or exports it.

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { ensureDataDir, FILE_MODE } = require('./store');
const { UserError } = require('./errors');
const { withStoreLock, withStoreLockAsync, StoreBusyError } = require('./store-lock');

const FILE = 'security-log.jsonl';
const ALERTS = new Set(['access.agent_denied']);
const TAIL_BYTES = 64 * 1024;
// No entry is written this long: a longer line is none of ours.
const MAX_ENTRY_BYTES = 1024 * 1024;
const READ_CHUNK_BYTES = 1024 * 1024;
const LOCK_WAIT_MS = 5000;
const DEFAULT_LIMIT = 100;
const MAX_LIMIT = 1000;

const { O_RDONLY, O_WRONLY, O_APPEND, O_CREAT, O_NOFOLLOW } = fs.constants;

function logFile(dataDir) {
  return path.join(dataDir, FILE);
}

// "bot.run.started" is in "bots"; every other family names its own category.
function categoryOf(action) {
  const family = action.split('.')[0];
  return family === 'bot' ? 'bots' : family;
}

// The person at this computer, as the log names whoever acted through the app.
function localUser() {
  try {
    return os.userInfo().username || 'user';
  } catch {
    return 'user';
  }
}

// The log's bytes from `start`, read through a descriptor that refuses a
// symbolic link, so the file read is the log itself. A missing log is empty.
function openLog(file) {
  let fd;
  try {
    fd = fs.openSync(file, O_RDONLY | O_NOFOLLOW);
  } catch (err) {
    if (err.code === 'ENOENT') return null;
    if (err.code === 'ELOOP') throw new UserError(`${FILE} is not a regular file.`);
    throw err;
  }
  const st = fs.fstatSync(fd);
  if (!st.isFile()) {
    fs.closeSync(fd);
    throw new UserError(`${FILE} is not a regular file.`);
  }
  return { fd, size: st.size };
}

function readFrom(fd, start, size) {
  const buf = Buffer.alloc(size - start);
  let done = 0;
  while (done < buf.length) {
    const n = fs.readSync(fd, buf, done, buf.length - done, start + done);
    if (n === 0) break;
    done += n;
  }
  return buf.subarray(0, done);
}

function parseEntry(line) {
  let entry;
  try {
    entry = JSON.parse(line);
  } catch {
    return null;
  }
  if (!entry || typeof entry !== 'object' || Array.isArray(entry)) return null;
  if (!Number.isSafeInteger(entry.id) || !Number.isFinite(entry.ts) || typeof entry.action !== 'string') return null;
  return entry;
}

// Each line of the log that could be an entry, in order. The log is read a chunk at a time, and a
// line longer than any entry is passed over as it goes by, never held whole nor parsed: a line of
// a hundred megabytes costs the reading of its bytes, not seconds of every other call's time.
function eachEntryLine(fd, size, onLine) {
  const chunk = Buffer.alloc(Math.max(1, Math.min(READ_CHUNK_BYTES, size)));
  let pieces = [];
  let length = 0;
  const endLine = () => {
    if (length > 0 && length <= MAX_ENTRY_BYTES) onLine(Buffer.concat(pieces, length).toString('utf8'));
    pieces = [];
    length = 0;
  };
  for (let pos = 0; pos < size;) {
    const n = fs.readSync(fd, chunk, 0, Math.min(chunk.length, size - pos), pos);
    if (n === 0) break;
    pos += n;
    const view = chunk.subarray(0, n);
    for (let from = 0; from < n;) {
      const nl = view.indexOf(0x0a, from);
      const end = nl === -1 ? n : nl;
      length += end - from;
      // The chunk is read over next turn: a piece kept is a copy.
      if (length <= MAX_ENTRY_BYTES) pieces.push(Buffer.from(view.subarray(from, end)));
      else pieces = [];
      if (nl === -1) break;
      endLine();
      from = nl + 1;
    }
  }
  endLine();
}

function highestId(text) {
  let max = 0;
  for (const line of text.split('\n')) {
    const entry = parseEntry(line);
    if (entry && entry.id > max) max = entry.id;
  }
  return max;
}

// What an append needs to know of the log so far: the highest id, and whether
// the last line was left unfinished (a crash mid-write), so that the new entry
// starts on a line of its own rather than joining the broken one.
function tailOf(file) {
  const log = openLog(file);
  if (!log) return { lastId: 0, endsOpen: false };
  try {
    if (log.size === 0) return { lastId: 0, endsOpen: false };
    const start = Math.max(0, log.size - TAIL_BYTES);
    const tail = readFrom(log.fd, start, log.size);
    let lastId = highestId(tail.toString('utf8'));
    if (lastId === 0 && start > 0) {
      eachEntryLine(log.fd, log.size, (line) => {
        const entry = parseEntry(line);
        if (entry && entry.id > lastId) lastId = entry.id;
      });
    }
    return { lastId, endsOpen: tail[tail.length - 1] !== 0x0a };
  } finally {
    fs.closeSync(log.fd);
  }
}

function writeAll(fd, buf) {
  let done = 0;
  while (done < buf.length) done += fs.writeSync(fd, buf, done, buf.length - done);
}

// Appends one entry and answers it. `action` is "<family>.<event>";
// `actorType` "user", "agent" or "system"; `detail` an object or a text.
function appendEntry(dataDir, fields) {
  const { file, entry } = entryFor(dataDir, fields);
  try {
    return withStoreLock(file, () => appendLocked(file, entry), { waitMs: LOCK_WAIT_MS });
  } catch (err) {
    throw busyToUser(err);
  }
}

// The same for a process that keeps answering while it waits for the lock
// (the MCP server): answers a promise of the entry.
async function appendEntryAsync(dataDir, fields) {
  const { file, entry } = entryFor(dataDir, fields);
  try {
    return await withStoreLockAsync(file, () => appendLocked(file, entry), { waitMs: LOCK_WAIT_MS });
  } catch (err) {
    throw busyToUser(err);
  }
}

function entryFor(dataDir, { action, result = 'success', actorType, actorName, targetType = null, targetLabel = null, detail = {} }) {
  if (typeof action !== 'string' || !/^[a-z_]+(\.[a-z_]+)+$/.test(action)) throw new TypeError(`not an action name: ${action}`);
  ensureDataDir(dataDir);
  return { file: logFile(dataDir), entry: { action, result, actorType, actorName, targetType, targetLabel, detail } };
}

// A holder that may have ended in a sandbox keeps its own sentence: it says
// when the log is free again.
function busyToUser(err) {
  return err instanceof StoreBusyError && !err.sandboxed ? new UserError('The Security log is busy; try again.') : err;
}

function appendLocked(file, { action, result, actorType, actorName, targetType, targetLabel, detail }) {
  const { lastId, endsOpen } = tailOf(file);
  const entry = {
    id: lastId + 1,
    ts: Date.now(),
    action,
    category: categoryOf(action),
    severity: ALERTS.has(action) ? 'alert' : 'info',
    result,
    actorType,
    actorName,
    targetType,
    targetLabel,
    source: 'app',
    detail,
  };
  const fd = fs.openSync(file, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW, FILE_MODE);
  try {
    writeAll(fd, Buffer.from(`${endsOpen ? '\n' : ''}${JSON.stringify(entry)}\n`, 'utf8'));
    fs.fsyncSync(fd);
  } finally {
    fs.closeSync(fd);
  }
  return entry;
}

// Every readable entry, oldest first.
function readEntries(dataDir) {
  const log = openLog(logFile(dataDir));
  if (!log) return [];
  const out = [];
  try {
    eachEntryLine(log.fd, log.size, (line) => {
      const entry = parseEntry(line);
      if (entry) out.push(entry);
    });
  } finally {
    fs.closeSync(log.fd);
  }
  return out;
}

function isObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

const isTextList = (v) => Array.isArray(v) && v.every((x) => typeof x === 'string');

// The filter as a checked selection, or a sentence naming what is wrong with
// it. Keys it does not know are ignored, as the interface may send more.
function parseFilter(filter, { exporting = false } = {}) {
  if (!isObject(filter)) return { error: 'The filter must be an object.' };
  for (const key of ['action', 'category', 'actorName', 'q']) {
    if (filter[key] !== undefined && filter[key] !== null && typeof filter[key] !== 'string') {
      return { error: `The filter's "${key}" must be a text.` };
    }
  }
  for (const key of ['actions', 'excludeActions']) {
    if (filter[key] !== undefined && filter[key] !== null && !isTextList(filter[key])) {
      return { error: `The filter's "${key}" must be a list of texts.` };
    }
  }
  for (const key of ['since', 'until']) {
    if (filter[key] !== undefined && filter[key] !== null && !Number.isFinite(filter[key])) {
      return { error: `The filter's "${key}" must be a time in milliseconds.` };
    }
  }
  const since = filter.since ?? null;
  const until = filter.until ?? null;
  if (since !== null && until !== null && since > until) return { error: 'The filter\'s "since" is after its "until".' };
  let limit = exporting ? Infinity : DEFAULT_LIMIT;
  if (filter.limit !== undefined && filter.limit !== null) {
    if (!Number.isSafeInteger(filter.limit) || filter.limit < 0) {
      return { error: 'The filter\'s "limit" must be a whole number from 0 up.' };
    }
    // Pages of older entries ask for ever more; past the cap they get the cap.
    limit = Math.min(filter.limit, MAX_LIMIT);
  }
  let format = 'csv';
  if (exporting && filter.format !== undefined && filter.format !== null) {
    if (filter.format !== 'csv' && filter.format !== 'json') return { error: 'The export format must be "csv" or "json".' };
    format = filter.format;
  }
  const q = typeof filter.q === 'string' ? filter.q.trim().toLowerCase() : '';
  return {
    selection: {
      action: filter.action ?? null,
      actions: filter.actions ? new Set(filter.actions) : null,
      excludeActions: new Set(filter.excludeActions || []),
      category: filter.category ?? null,
      actorName: filter.actorName ?? null,
      q,
      since,
      until,
      limit,
      format,
    },
  };
}

// The texts of a detail that a search looks in: a text, or the texts and
// numbers of an object at any depth (not its key names).
function detailText(detail) {
  if (typeof detail === 'string') return detail;
  const parts = [];
  const walk = (v) => {
    if (typeof v === 'string' || typeof v === 'number') parts.push(String(v));
    else if (v && typeof v === 'object') for (const x of Object.values(v)) walk(x);
  };
  walk(detail);
  return parts.join('\n');
}

function matches(entry, s) {
  if (s.action !== null && entry.action !== s.action) return false;
  if (s.actions && !s.actions.has(entry.action)) return false;
  if (s.excludeActions.has(entry.action)) return false;
  if (s.category !== null && entry.category !== s.category) return false;
  if (s.actorName !== null && entry.actorName !== s.actorName) return false;
  if (s.since !== null && entry.ts < s.since) return false;
  if (s.until !== null && entry.ts > s.until) return false;
  if (s.q !== '') {
    const hay = [entry.action, entry.actorName, entry.targetLabel, detailText(entry.detail)]
      .filter((v) => typeof v === 'string')
      .join('\n')
      .toLowerCase();
    if (!hay.includes(s.q)) return false;
  }
  return true;
}

// The matching entries, newest first, at most `limit` of them, and how many
// match in all.
function select(entries, selection) {
  const hits = [];
  for (let i = entries.length - 1; i >= 0; i -= 1) if (matches(entries[i], selection)) hits.push(entries[i]);
  return { events: hits.slice(0, selection.limit), total: hits.length };
}

function stats(entries) {
  const byCategory = {};
  const bySeverity = {};
  for (const e of entries) {
    const category = typeof e.category === 'string' ? e.category : 'unknown';
    const severity = typeof e.severity === 'string' ? e.severity : 'unknown';
    byCategory[category] = (byCategory[category] || 0) + 1;
    bySeverity[severity] = (bySeverity[severity] || 0) + 1;
  }
  return { byCategory, bySeverity, total: entries.length };
}

const CSV_COLUMNS = ['id', 'ts', 'action', 'category', 'severity', 'result', 'actorType', 'actorName', 'targetType', 'targetLabel', 'source', 'detail'];

// A spreadsheet runs a cell that starts like a formula; a leading quote makes
// it plain text, so a key named "=HYPERLINK(...)" stays a name.
function csvCell(value) {
  let text;
  if (value === null || value === undefined) text = '';
  else if (typeof value === 'object') text = JSON.stringify(value);
  else text = String(value);
  if (/^[=+\-@\t\r]/.test(text)) text = `'${text}`;
  return `"${text.replace(/"/g, '""')}"`;
}

function toCsv(entries) {
  const rows = [CSV_COLUMNS, ...entries.map((e) => CSV_COLUMNS.map((c) => e[c]))];
  return rows.map((row) => row.map(csvCell).join(',')).join('\r\n') + '\r\n';
}

module.exports = {
  FILE,
  MAX_LIMIT,
  logFile,
  appendEntry,
  appendEntryAsync,
  readEntries,
  parseFilter,
  select,
  stats,
  toCsv,
  categoryOf,
  localUser,
};
