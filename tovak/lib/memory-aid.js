'use strict';
// The memory-aid record: one event for each tool call that an AI app made
// through the MCP server, counted by `memory_aid_stats`. Several AI apps run
// their own copies of the MCP server at once, so the record is a file of JSON
// lines that each copy appends to (one write per event, opened for appending),
// rather than a document that two writers would rewrite over each other.
// Records of older versions, memory-aid.json ({"events": [...]}), still count.

const fs = require('node:fs');
const path = require('node:path');
const { readJson, ensureDataDir, FILE_MODE, DIR_MODE, outsideToUser } = require('./store');
const { openFolder, openBeneath, writeAll } = require('./fs-beneath');

const AID_LOG = 'memory-aid.jsonl';
const AID_FILE = 'memory-aid.json';
// The counts only need recent history; a record grown past this is read from
// its end.
const MAX_READ_BYTES = 64 * 1024 * 1024;
const MAX_NAME = 200;

function nameOf(value) {
  return typeof value === 'string' && value !== '' ? value.slice(0, MAX_NAME) : 'unknown';
}

// Appends {ts, tool, agent}. The data folder is opened without following a
// link out of the home folder, and the record relative to it, never through
// a link nor into anything but a regular file: a folder swapped for a link
// meanwhile changes nothing.
function appendAidEvent(ctx, { tool, agent, ts = Date.now() }) {
  ensureDataDir(ctx.dataDir);
  const line = `${JSON.stringify({ ts, tool: nameOf(tool), agent: nameOf(agent) })}\n`;
  const { O_WRONLY, O_APPEND, O_CREAT, O_NOFOLLOW, O_NONBLOCK } = fs.constants;
  let folder;
  try {
    folder = openFolder(ctx.dataDir, { create: true, mode: DIR_MODE });
  } catch (err) {
    throw outsideToUser(err, path.join(ctx.dataDir, AID_LOG));
  }
  let fd;
  try {
    fd = fs.openSync(folder.at(AID_LOG), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK, FILE_MODE);
  } finally {
    folder.close();
  }
  try {
    if (!fs.fstatSync(fd).isFile()) throw new Error(`${AID_LOG} is not a regular file.`);
    writeAll(fd, line);
  } finally {
    fs.closeSync(fd);
  }
}

function readLog(file) {
  let fd;
  try {
    fd = openBeneath(file, fs.constants.O_RDONLY | fs.constants.O_NONBLOCK, 0, { followLast: false });
  } catch (err) {
    if (err.code === 'ENOENT' || err.code === 'ENOTDIR') return [];
    throw err;
  }
  try {
    const st = fs.fstatSync(fd);
    if (!st.isFile()) return [];
    const { size } = st;
    const length = Math.min(size, MAX_READ_BYTES);
    const buf = Buffer.alloc(length);
    let got = 0;
    while (got < length) {
      const n = fs.readSync(fd, buf, got, length - got, size - length + got);
      if (n === 0) break;
      got += n;
    }
    const lines = buf.subarray(0, got).toString('utf8').split('\n');
    // Read from the middle, the first line is a part of one.
    if (size > length) lines.shift();
    const events = [];
    for (const line of lines) {
      if (line.trim() === '') continue;
      try {
        events.push(JSON.parse(line));
      } catch {
        // A line cut short by a crash is one lost event, not a broken record.
      }
    }
    return events;
  } finally {
    fs.closeSync(fd);
  }
}

// Every recorded event, older record first, as stored: the caller decides
// which ones count.
function readAidEvents(ctx) {
  const raw = readJson(path.join(ctx.dataDir, AID_FILE), { events: [] });
  const old = raw && typeof raw === 'object' && Array.isArray(raw.events) ? raw.events : [];
  return [...old, ...readLog(path.join(ctx.dataDir, AID_LOG))];
}

module.exports = { AID_LOG, AID_FILE, appendAidEvent, readAidEvents };
