'use strict';
// One read-modify-write of a store at a time, across every process that writes
// it: this server and the MCP server that each connected AI app starts on its
// own. Without it two processes read the same inbox, each adds its item and
// the second rename wins: the first item is gone although it was answered as
// saved.
//
// Node has no flock, so the lock is a file beside the store, `<store>.lock`,
// naming its owner (see owner-id.js: process id, process-id namespace, start
// time, time namespace) and a random tag. It is made by writing a scratch file
// whole and linking it to that name: a link appears complete or not at all,
// and fails when the name is taken. Every step happens relative to the store's
// folder, opened once without following links out of home (fs-beneath.js), so
// a data folder swapped for a link meanwhile cannot put the scratch file
// elsewhere nor make the lock replace a file outside.
//
// A holder that dies (kill -9 between taking and giving back) leaves its lock
// behind; the next one to want it sees the owner gone, or, for an owner it
// cannot judge (an AI app's sandbox whose processes are not seen from here),
// the lock older than any hold, and sets it aside by a rename, removing it
// only when what it moved is the very lock it judged dead.
//
// withStoreLock waits synchronously, so the caller's work stays one
// uninterrupted step of its own process; a process that must keep answering
// meanwhile (this server, the MCP server) waits with withStoreLockAsync, which
// takes all the locks it needs in one synchronous step or none, so that no
// other caller in the process ever waits on a lock the process itself holds
// while it is suspended.

const path = require('node:path');
const fs = require('node:fs');
const { UserError } = require('./errors');
const { openFolder } = require('./fs-beneath');
const { ownerState, ownerRecord, parseRecord, randomHex, scratchName, selfOwner } = require('./owner-id');

const WAIT_MS = 10000;
// A hold reads, changes and writes one store: milliseconds, seconds for the
// largest. A lock this old belongs to a process that is stuck or gone, even if
// its owner cannot be judged from here (a sandbox whose processes this
// computer's /proc does not show) or its pid now names another process.
const STALE_MS = 30000;
// A process in a sandbox that cannot be seen from here, holding a lock this
// long, has most likely ended: a synchronous waiter, which holds up its whole
// process while it waits, hears at once when the lock is taken over instead.
const UNSEEN_SYNC_WAIT_MS = 2000;
const MAX_PAUSE_MS = 20;
const MAX_ASYNC_PAUSE_MS = 50;
const LOCK_MODE = 0o600;

const { O_RDONLY, O_WRONLY, O_CREAT, O_EXCL, O_NOFOLLOW, O_NONBLOCK } = fs.constants;

const seconds = (ms) => {
  const secs = Math.max(1, Math.round(ms / 1000));
  return `${secs} second${secs === 1 ? '' : 's'}`;
};

class StoreBusyError extends UserError {
  // `holder`: what the last look found ({sandboxed, ageMs}), when it found one.
  constructor(file, waitMs, holder = null) {
    const name = path.basename(file);
    if (holder !== null && holder.sandboxed) {
      super(`${name} is held by a Norva process in another sandbox, whose processes can't be seen from here, so `
        + 'Norva can\'t tell whether it still runs. If it has ended, its hold is taken over '
        + `${seconds(STALE_MS)} after it began, in about ${seconds(Math.max(0, STALE_MS - holder.ageMs))}. Try again then.`);
    } else {
      super(`${name} is busy: another Norva process has been changing it for more than ${seconds(waitMs)}. `
        + 'Try again in a moment.');
    }
    this.name = 'StoreBusyError';
    this.sandboxed = holder !== null && holder.sandboxed === true;
  }
}

// What went wrong with the lock itself, in words: the system's own message
// names paths (the data folder, the scratch file), which mean nothing to an AI
// app and are not its business.
const FAILURES = {
  ENOENT: 'its folder is missing',
  ENOTDIR: 'its folder was replaced by a file',
  ELOOP: 'its folder was replaced by a link',
  EXDEV: 'its folder leads outside your home folder',
  EACCES: 'Norva may not write in its folder',
  EPERM: 'Norva may not write in its folder',
  ENOSPC: 'the disk is full',
  EDQUOT: 'the disk quota is used up',
  EROFS: 'its disk is read-only',
  EMLINK: 'its folder holds too many links',
  EIO: 'the disk reported an error',
};

function lockFailure(file, err) {
  if (err instanceof UserError || typeof err.code !== 'string') return err;
  const why = FAILURES[err.code] ?? `the system refused (${err.code})`;
  const out = new UserError(`${path.basename(file)} could not be changed: Norva could not lock it, as ${why}.`);
  out.code = err.code;
  return out;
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

// What lies at the lock's name in `folder`: {text, mtimeMs} for a regular
// file, {text: null} for anything else, null when nothing does.
function look(folder, name) {
  let fd;
  try {
    fd = fs.openSync(folder.at(name), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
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

// The holder a look found: dead (to be set aside), and, for one that is not,
// whether it is a sandboxed process this computer cannot judge.
function judge(seen, now) {
  if (seen.text === null) return { dead: true };
  const owner = parseRecord(seen.text);
  const state = ownerState(owner);
  if (state === 'gone') return { dead: true };
  const ageMs = Math.max(0, now - seen.mtimeMs);
  // A lock this old is a stuck or dead holder's, whatever its owner looks
  // like now (this process's too: a worker thread may hold it).
  if (ageMs > STALE_MS) return { dead: true };
  const sandboxed = state === 'unknown' && !owner.pidOnly && owner.ns > 0 && owner.ns !== selfOwner().ns;
  return { dead: false, sandboxed, ageMs };
}

// Moves the dead lock out of the way. Between looking at it and moving it,
// another waiter may have done the same and a live owner taken the name: what
// was moved is then that live lock, and it is linked back.
function setAside(folder, name, seen) {
  const aside = `${name}.stale-${process.pid}-${randomHex(6)}`;
  try {
    fs.renameSync(folder.at(name), folder.at(aside));
  } catch (err) {
    if (err.code === 'ENOENT') return;
    throw err;
  }
  try {
    const moved = look(folder, aside);
    if (moved !== null && moved.text !== seen.text) {
      try {
        fs.linkSync(folder.at(aside), folder.at(name));
      } catch (err) {
        if (err.code !== 'EEXIST') throw err;
      }
    }
  } finally {
    fs.rmSync(folder.at(aside), { force: true });
  }
}

// One lock to take: the store, its folder (open while the lock is wanted or
// held), the lock's name there, and this hold's record in a scratch file
// beside it (named as the store writer names its scratch files, so a crash
// that leaves one is swept like theirs), ready to be linked to that name.
function prepare(file) {
  const lock = lockPathOf(file);
  const folder = openFolder(path.dirname(lock), { create: true });
  try {
    const tag = ownerRecord(randomHex(12));
    const scratch = scratchName(path.basename(lock));
    const fd = fs.openSync(folder.at(scratch), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, LOCK_MODE);
    try {
      fs.writeSync(fd, tag);
    } finally {
      fs.closeSync(fd);
    }
    return { file, lock, folder, name: path.basename(lock), tag, scratch, holder: null };
  } catch (err) {
    folder.close();
    throw err;
  }
}

// Removes the scratch file: once the lock is linked to it, or given up.
function dropScratch(want) {
  if (want.scratch === null) return;
  try {
    fs.rmSync(want.folder.at(want.scratch), { force: true });
  } catch {
    // Left for the sweep of the next write in that folder.
  }
  want.scratch = null;
}

// Done with the lock's folder; the lock itself is given back by release.
function finish(want) {
  dropScratch(want);
  want.folder.close();
}

// One try at the lock: true when it is ours now; else false once the holder
// is a live one worth waiting for (a dead one is set aside and tried again).
function tryTake(want) {
  for (;;) {
    try {
      fs.linkSync(want.folder.at(want.scratch), want.folder.at(want.name));
      return true;
    } catch (err) {
      if (err.code !== 'EEXIST') throw err;
    }
    const seen = look(want.folder, want.name);
    if (seen === null) continue;
    const holder = judge(seen, Date.now());
    if (!holder.dead) {
      want.holder = holder;
      return false;
    }
    setAside(want.folder, want.name, seen);
  }
}

// Gives the lock back, unless it is no longer ours (set aside as stale while
// we were stuck): then it is someone else's to give back. Giving back never
// fails the work done under the lock: a lock that stays is dead once this
// process is, and is taken over then.
function release(want) {
  try {
    const seen = look(want.folder, want.name);
    if (seen !== null && seen.text === want.tag) fs.rmSync(want.folder.at(want.name), { force: true });
  } catch {
    // See above.
  }
}

// Takes every lock of `wants` in one step, or none: true when all are ours.
function tryTakeAll(wants) {
  const taken = [];
  for (const want of wants) {
    let ours;
    try {
      ours = tryTake(want);
    } catch (err) {
      for (const t of taken) release(t);
      throw lockFailure(want.file, err);
    }
    if (!ours) {
      for (const t of taken) release(t);
      return false;
    }
    taken.push(want);
  }
  // Held: a crash from here on leaves the lock only, judged by its record.
  for (const want of wants) dropScratch(want);
  return true;
}

function busy(wants, waitMs) {
  const waiting = wants.find((w) => w.holder !== null) ?? wants[0];
  return new StoreBusyError(waiting.file, waitMs, waiting.holder);
}

// The stores' locks in one order everywhere, so that two processes taking
// the same two never each hold one and wait for the other.
function prepareAll(files) {
  const unique = [...new Map(files.map((f) => [lockPathOf(f), f])).values()];
  unique.sort((a, b) => (lockPathOf(a) < lockPathOf(b) ? -1 : 1));
  const wants = [];
  try {
    for (const file of unique) {
      if (held.has(lockPathOf(file))) continue;
      try {
        wants.push(prepare(file));
      } catch (err) {
        throw lockFailure(file, err);
      }
    }
  } catch (err) {
    for (const w of wants) finish(w);
    throw err;
  }
  return wants;
}

function acquire(files, waitMs) {
  const wants = prepareAll(files);
  try {
    const deadline = Date.now() + waitMs;
    let pause = 1;
    while (wants.length > 0 && !tryTakeAll(wants)) {
      if (Date.now() >= deadline || wants.some((w) => w.holder?.sandboxed && w.holder.ageMs > UNSEEN_SYNC_WAIT_MS)) {
        throw busy(wants, waitMs);
      }
      sleepSync(pause + Math.random() * pause);
      pause = Math.min(pause * 2, MAX_PAUSE_MS);
    }
    return wants;
  } catch (err) {
    for (const w of wants) finish(w);
    throw err;
  }
}

// The same, waiting between tries on a timer: the process goes on answering
// everything else meanwhile.
async function acquireAsync(files, waitMs) {
  const wants = prepareAll(files);
  try {
    const deadline = Date.now() + waitMs;
    let pause = 2;
    while (wants.length > 0 && !tryTakeAll(wants)) {
      if (Date.now() >= deadline) throw busy(wants, waitMs);
      await new Promise((resolve) => { setTimeout(resolve, pause + Math.random() * pause); });
      pause = Math.min(pause * 2, MAX_ASYNC_PAUSE_MS);
    }
    return wants;
  } catch (err) {
    for (const w of wants) finish(w);
    throw err;
  }
}

// Runs `fn` (synchronous) while holding the lock of `file`, and answers what
// it answers. Waits up to `waitMs` for another holder, then throws a
// StoreBusyError naming the store; a lock that cannot be made at all is a
// UserError saying why, in words.
function withStoreLock(file, fn, { waitMs = WAIT_MS } = {}) {
  if (held.has(lockPathOf(file))) return fn();
  return holding(acquire([file], waitMs), fn);
}

// Runs `fn` (synchronous) under the lock of `file` as withStoreLock does, but
// waits for another holder without holding up the process: answers a promise
// of what `fn` answers.
async function withStoreLockAsync(file, fn, opts = {}) {
  return withStoreLocksAsync([file], fn, opts);
}

// The same for work that changes several stores at once (the inbox and the
// memories it settles into): all their locks, taken together.
async function withStoreLocksAsync(files, fn, { waitMs = WAIT_MS } = {}) {
  return holding(await acquireAsync(files, waitMs), fn);
}

function holding(wants, fn) {
  for (const w of wants) held.add(w.lock);
  try {
    const out = fn();
    if (out !== null && typeof out === 'object' && typeof out.then === 'function') {
      throw new TypeError('withStoreLock holds the lock for synchronous work only');
    }
    return out;
  } finally {
    for (const w of wants) {
      held.delete(w.lock);
      release(w);
      finish(w);
    }
  }
}

module.exports = {
  withStoreLock, withStoreLockAsync, withStoreLocksAsync, lockPathOf, StoreBusyError, STALE_MS, WAIT_MS,
};
