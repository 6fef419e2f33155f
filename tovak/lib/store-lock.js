'use strict';
// One read-modify-write of a store at a time, across every process that writes
// it: this server and the MCP server that each connected AI app starts on its
// own. Without it two processes read the same inbox, each adds its item and
// the second rename wins: the first item is gone although it was answered as
// saved.
//
// Node has no flock, so the lock is a file beside the store, `<store>.lock`,
// naming its owner (see owner-id.js: process id, process-id namespace, start
// time) and a random tag. It is made by writing a scratch file whole and
// linking it to that name: a link appears complete or not at all, and fails
// when the name is taken. A holder that dies (kill -9 between taking and
// giving back) leaves its lock behind; the next one to want it sees the owner
// gone, or, for an owner it cannot judge (an AI app's sandbox with a
// process-id namespace of its own), the lock far older than any hold, and sets
// it aside by a rename, removing it only when what it moved is the very lock
// it judged dead. A process id alone is never taken for its owner: in another
// namespace it names another process, and an id is handed out again.
// Waiting is short and synchronous, so the caller's work stays one
// uninterrupted step of its own process too; a process that must keep
// answering meanwhile (the MCP server) waits with withStoreLockAsync.

const fs = require('node:fs');
const path = require('node:path');
const { UserError } = require('./errors');
const { ownerState, ownerRecord, parseRecord, randomHex, scratchName } = require('./owner-id');

const WAIT_MS = 10000;
// A hold reads, changes and writes one store: milliseconds, seconds for the
// largest. A lock this old belongs to a process that is stuck or gone, even if
// its pid now names another process.
const STALE_MS = 60000;
const MAX_PAUSE_MS = 20;
const MAX_ASYNC_PAUSE_MS = 50;
const LOCK_MODE = 0o600;

const { O_RDONLY, O_WRONLY, O_CREAT, O_EXCL, O_NOFOLLOW, O_NONBLOCK } = fs.constants;

class StoreBusyError extends UserError {
  constructor(file, waitMs) {
    const secs = Math.max(1, Math.round(waitMs / 1000));
    super(`${path.basename(file)} is busy: another Norva process has been changing it for more than `
      + `${secs} second${secs === 1 ? '' : 's'}. Try again in a moment.`);
    this.name = 'StoreBusyError';
  }
}

// Locks this thread holds right now: a hold taken inside another hold of the
// same store (the work is synchronous, so nothing else runs in between) goes
// straight through instead of waiting on itself.
const held = new Set();

function lockPathOf(file) {
  return `${path.resolve(file)}.lock`;
}

function sleepSync(ms) {
  Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, ms);
}

// What lies at the lock's name: {text, mtimeMs} for a regular file, {text:
// null} for anything else, null when nothing does.
function look(lock) {
  let fd;
  try {
    fd = fs.openSync(lock, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  } catch (err) {
    if (err.code === 'ENOENT') return null;
    if (err.code === 'ELOOP') return { text: null, mtimeMs: 0 };
    throw err;
  }
  try {
    const st = fs.fstatSync(fd);
    if (!st.isFile() || st.size > 4096) return { text: null, mtimeMs: st.mtimeMs };
    const buf = Buffer.alloc(st.size);
    const got = st.size === 0 ? 0 : fs.readSync(fd, buf, 0, buf.length, 0);
    return { text: buf.subarray(0, got).toString('utf8'), mtimeMs: st.mtimeMs };
  } finally {
    fs.closeSync(fd);
  }
}

function stale(seen, now) {
  if (seen.text === null) return true;
  const state = ownerState(parseRecord(seen.text));
  if (state === 'gone') return true;
  // A lock this old is a stuck or dead holder's, whatever its owner looks
  // like now (this process's too: a worker thread may hold it).
  return now - seen.mtimeMs > STALE_MS;
}

// Moves the dead lock out of the way. Between looking at it and moving it,
// another waiter may have done the same and a live owner taken the name: what
// was moved is then that live lock, and it is linked back.
function setAside(lock, seen) {
  const aside = `${lock}.stale-${process.pid}-${randomHex(6)}`;
  try {
    fs.renameSync(lock, aside);
  } catch (err) {
    if (err.code === 'ENOENT') return;
    throw err;
  }
  try {
    const moved = look(aside);
    if (moved !== null && moved.text !== seen.text) {
      try {
        fs.linkSync(aside, lock);
      } catch (err) {
        if (err.code !== 'EEXIST') throw err;
      }
    }
  } finally {
    fs.rmSync(aside, { force: true });
  }
}

function writeScratch(scratch, tag) {
  const fd = fs.openSync(scratch, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, LOCK_MODE);
  try {
    fs.writeSync(fd, tag);
  } finally {
    fs.closeSync(fd);
  }
}

// The lock's text for one hold, in a scratch file beside it (named as the
// store writer names its scratch files, so a crash that leaves one is swept
// like theirs), ready to be linked to the lock's name.
function prepare(lock) {
  const tag = ownerRecord(randomHex(12));
  const dir = path.dirname(lock);
  const scratch = path.join(dir, scratchName(path.basename(lock)));
  try {
    writeScratch(scratch, tag);
  } catch (err) {
    if (err.code !== 'ENOENT') throw err;
    fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
    writeScratch(scratch, tag);
  }
  return { tag, scratch };
}

// One try at the lock: true when it is ours now; else false once the holder
// is a live one worth waiting for (a dead one is set aside and tried again).
function tryTake(lock, scratch) {
  for (;;) {
    try {
      fs.linkSync(scratch, lock);
      return true;
    } catch (err) {
      if (err.code !== 'EEXIST') throw err;
    }
    const seen = look(lock);
    if (seen === null) continue;
    if (!stale(seen, Date.now())) return false;
    setAside(lock, seen);
  }
}

function acquire(file, lock, waitMs) {
  const { tag, scratch } = prepare(lock);
  try {
    const deadline = Date.now() + waitMs;
    let pause = 1;
    while (!tryTake(lock, scratch)) {
      if (Date.now() >= deadline) throw new StoreBusyError(file, waitMs);
      sleepSync(pause + Math.random() * pause);
      pause = Math.min(pause * 2, MAX_PAUSE_MS);
    }
    return tag;
  } finally {
    fs.rmSync(scratch, { force: true });
  }
}

// The same, waiting between tries on a timer: the process goes on answering
// everything else meanwhile.
async function acquireAsync(file, lock, waitMs) {
  const { tag, scratch } = prepare(lock);
  try {
    const deadline = Date.now() + waitMs;
    let pause = 2;
    while (!tryTake(lock, scratch)) {
      if (Date.now() >= deadline) throw new StoreBusyError(file, waitMs);
      await new Promise((resolve) => { setTimeout(resolve, pause + Math.random() * pause); });
      pause = Math.min(pause * 2, MAX_ASYNC_PAUSE_MS);
    }
    return tag;
  } finally {
    fs.rmSync(scratch, { force: true });
  }
}

// Gives the lock back, unless it is no longer ours (set aside as stale while
// we were stuck): then it is someone else's to give back.
function release(lock, tag) {
  const seen = look(lock);
  if (seen !== null && seen.text === tag) fs.rmSync(lock, { force: true });
}

// Runs `fn` (synchronous) while holding the lock of `file`, and answers what
// it answers. Waits up to `waitMs` for another holder, then throws a
// StoreBusyError naming the store.
function withStoreLock(file, fn, { waitMs = WAIT_MS } = {}) {
  const lock = lockPathOf(file);
  if (held.has(lock)) return fn();
  return holding(lock, acquire(file, lock, waitMs), fn);
}

// Runs `fn` (synchronous) under the lock of `file` as withStoreLock does, but
// waits for another holder without holding up the process: answers a promise
// of what `fn` answers.
async function withStoreLockAsync(file, fn, { waitMs = WAIT_MS } = {}) {
  const lock = lockPathOf(file);
  if (held.has(lock)) return fn();
  return holding(lock, await acquireAsync(file, lock, waitMs), fn);
}

function holding(lock, tag, fn) {
  held.add(lock);
  try {
    const out = fn();
    if (out !== null && typeof out === 'object' && typeof out.then === 'function') {
      throw new TypeError('withStoreLock holds the lock for synchronous work only');
    }
    return out;
  } finally {
    held.delete(lock);
    release(lock, tag);
  }
}

module.exports = { withStoreLock, withStoreLockAsync, lockPathOf, StoreBusyError, STALE_MS, WAIT_MS };
