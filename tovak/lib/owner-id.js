'use strict';
// Who owns a lock or a scratch file, and whether that owner still runs.
//
// A process id alone says neither: an AI app may start the MCP server inside a
// sandbox with a process-id namespace of its own, where it is process 2 while
// this computer knows it by another number (and this computer's processes do
// not exist for it at all), and a process id is handed out again once its
// process is gone. So an owner is named by its process id, the process-id
// namespace that id belongs to, and the time the process started.
//
// A start time is read from /proc in the clock of the reader's time namespace:
// a sandbox whose boot clock runs ahead (a time namespace with a boot offset)
// reads every process as started that much later. So the start time kept is
// the one of the machine's own boot clock, the reader's offset taken off what
// it reads. A lock record names the writer's time namespace as well: that
// field says its start is on the machine's clock, where an older record's may
// be on a clock that runs ahead, so that a start that differs proves nothing.
//
// An owner of our process-id namespace is alive exactly when a process of that
// id started at that time runs. One of another namespace is looked for among
// the processes this /proc shows: when that namespace's processes are seen
// here, all of them are, so an owner not among them has ended; when none are,
// it cannot be judged and is "unknown", never "gone" (the caller then goes by
// the age of what it left).
//
// The native core names and judges its owners the same way (src/core/owner.cc),
// so either side judges the other's leftovers by one rule.

const fs = require('node:fs');

// Scratch files are named `.<target>.tmp-<pid>-<mark>`. A mark of MARK_HEX
// hex digits is the owner's namespace (8), its start time (12) and a random
// part (8); shorter marks come from writers that named no owner.
const MARK_HEX = 28;
const SCRATCH_RE = /^\..+\.tmp-(\d+)-([0-9a-f]+)$/;
const MAX_PID = 0x3fffffff;
// /proc counts start times in USER_HZ, which Linux fixes at 100 for its
// user-facing interfaces on every architecture Norva runs on.
const TICKS_PER_SECOND = 100;

// Whether a `/proc/<pid>/stat` text is of a process that has ended and only
// waits to be reaped (a zombie): it holds nothing any more, and a parent that
// never reaps (a container's first process, say) would keep it forever.
function ended(statText) {
  const close = statText.lastIndexOf(')');
  const state = close < 0 ? '' : statText.charAt(close + 2);
  return state === 'Z' || state === 'X' || state === 'x';
}

// The process's own start time from a `/proc/<pid>/stat` text: the 22nd
// field, counted after the command name (which may hold blanks and brackets).
function startOf(statText) {
  const close = statText.lastIndexOf(')');
  if (close < 0) return 0;
  const fields = statText.slice(close + 2).split(' ');
  const start = Number(fields[19]);
  return Number.isSafeInteger(start) && start > 0 ? start : 0;
}

function readText(file) {
  try {
    return fs.readFileSync(file, 'utf8');
  } catch {
    return null;
  }
}

// A namespace link's inode ("pid:[4026531836]"), its low 32 bits; 0 when unreadable.
const NS_LINK = { pid: /^pid:\[(\d+)\]$/, time: /^time:\[(\d+)\]$/ };

function nsOf(link, kind = 'pid') {
  const m = NS_LINK[kind].exec(link || '');
  return m ? Number(BigInt(m[1]) & 0xffffffffn) : 0;
}

function readLink(p) {
  try {
    return fs.readlinkSync(p);
  } catch {
    return null;
  }
}

// How far this process's boot clock runs ahead of the machine's, in ticks:
// 0 where the kernel has no time namespaces (no offsets file), null where the
// file is there but cannot be read.
function bootOffsetOf(text, missing) {
  if (text === null) return missing ? 0 : null;
  const m = /^boottime\s+(-?\d+)\s+(\d+)\s*$/m.exec(text);
  if (!m) return null;
  return Number(m[1]) * TICKS_PER_SECOND + Math.floor((Number(m[2]) * TICKS_PER_SECOND) / 1e9);
}

function readBootOffset() {
  try {
    return bootOffsetOf(fs.readFileSync('/proc/self/timens_offsets', 'utf8'), false);
  } catch (err) {
    return bootOffsetOf(null, err.code === 'ENOENT' && fs.existsSync('/proc/self/stat'));
  }
}

let self = null;

// This process as an owner: {pid, ns, start, timens}, with 0 for what cannot
// be read (no /proc). `start` is on the machine's boot clock. `procOurs`:
// /proc numbers processes as this process does, so another owner of our
// namespace can be looked up there by its id; `offset`: this process's boot
// clock offset in ticks (null when unknown).
function selfOwner() {
  if (self === null || self.pid !== process.pid) {
    const stat = readText('/proc/self/stat');
    const offset = readBootOffset();
    const raw = stat === null ? 0 : startOf(stat);
    self = {
      pid: process.pid,
      ns: nsOf(readLink('/proc/self/ns/pid')),
      start: raw > 0 && offset !== null && raw - offset > 0 ? raw - offset : 0,
      timens: nsOf(readLink('/proc/self/ns/time'), 'time'),
      offset,
      procOurs: readLink('/proc/self') === String(process.pid),
    };
  }
  return self;
}

// The start time of the process whose stat text this is, on the machine's
// boot clock; 0 when it cannot be told.
function machineStart(statText) {
  const me = selfOwner();
  const raw = statText === null ? 0 : startOf(statText);
  return raw > 0 && me.offset !== null && raw - me.offset > 0 ? raw - me.offset : 0;
}

function known(owner) {
  return owner.ns > 0 && owner.start > 0;
}

// Whether a process of this id runs in our namespace (asked of the kernel, so
// it holds whoever's /proc this is).
function idRuns(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch (err) {
    return err.code !== 'ESRCH';
  }
}

// The machine start time of the process this /proc shows as `name`, when it
// is the process `pid` of the namespace `ns` and has not ended; else null.
function startAt(name, ns, pid) {
  if (nsOf(readLink(`/proc/${name}/ns/pid`)) !== ns) return null;
  // NSpid lists the process's id in each namespace down to its own, the last.
  const m = /^NSpid:\s*(.*)$/m.exec(readText(`/proc/${name}/status`) || '');
  if (!m || Number(m[1].trim().split(/\s+/).at(-1)) !== pid) return null;
  const stat = readText(`/proc/${name}/stat`);
  if (stat !== null && ended(stat)) return null;
  return machineStart(stat);
}

// A lock held by an MCP server in a sandbox is checked at every request that
// meets it, and a walk of /proc costs milliseconds: where such an owner was
// found is kept (checked again at each use, a few reads), and a namespace
// whose processes this /proc does not show is not looked for again for a
// moment. Both are bounded, and only ever a shortcut to the same answer.
const foundAt = new Map(); // "<ns>:<pid>" -> its name in this /proc
const unseenSince = new Map(); // ns -> when a walk last did not see it
const UNSEEN_MS = 1000;
const MAX_KEPT = 1024;

function keep(map, key, value) {
  if (map.size >= MAX_KEPT) map.clear();
  map.set(key, value);
}

// An owner of another process-id namespace, looked for among the processes
// this /proc shows: {seen} whether any process of that namespace is shown
// (then all of them are), {start} the machine start time of the one with that
// id there, null when none has it.
function findInNamespace(ns, pid) {
  const key = `${ns}:${pid}`;
  const at = foundAt.get(key);
  if (at !== undefined) {
    const start = startAt(at, ns, pid);
    if (start !== null) return { seen: true, start };
    foundAt.delete(key);
  }
  const unseen = unseenSince.get(ns);
  if (unseen !== undefined && Date.now() - unseen < UNSEEN_MS) return { seen: false, start: null };
  let names;
  try {
    names = fs.readdirSync('/proc');
  } catch {
    return { seen: false, start: null };
  }
  let seen = false;
  for (const name of names) {
    if (!/^\d+$/.test(name) || nsOf(readLink(`/proc/${name}/ns/pid`)) !== ns) continue;
    seen = true;
    const start = startAt(name, ns, pid);
    if (start === null) continue;
    keep(foundAt, key, name);
    return { seen, start };
  }
  if (seen) unseenSince.delete(ns);
  else keep(unseenSince, ns, Date.now());
  return { seen, start: null };
}

// "self", "alive", "gone" or "unknown". `owner`: {pid, ns, start} with the
// start on the machine's boot clock; `ownClock` for an older lock record whose
// start is on its writer's clock, which may run ahead of ours, so a start that
// differs proves nothing; `pidOnly` for the oldest records, the id alone.
function ownerState(owner) {
  const me = selfOwner();
  if (!Number.isSafeInteger(owner.pid) || owner.pid <= 0 || owner.pid > MAX_PID) return 'unknown';
  // The oldest records were written by processes that judged one another by
  // their id alone, all in one namespace: an id no process has any more ended.
  if (owner.pidOnly) return owner.pid !== me.pid && !idRuns(owner.pid) ? 'gone' : 'unknown';
  if (!known(owner) || me.start === 0 || me.ns === 0) return 'unknown';
  const differs = owner.ownClock ? 'unknown' : 'gone';
  if (owner.ns === me.ns) {
    if (owner.pid === me.pid) return owner.start === me.start ? 'self' : 'gone';
    if (!me.procOurs) {
      // /proc is another namespace's: the id can still be asked about in ours,
      // but a live one may have been handed out again.
      return idRuns(owner.pid) ? 'unknown' : 'gone';
    }
    const stat = readText(`/proc/${owner.pid}/stat`);
    if (stat === null) return idRuns(owner.pid) ? 'unknown' : 'gone';
    if (ended(stat)) return 'gone';
    const start = machineStart(stat);
    if (start === 0) return 'unknown';
    return start === owner.start ? 'alive' : differs;
  }
  const found = findInNamespace(owner.ns, owner.pid);
  if (found.start === null) return found.seen ? 'gone' : 'unknown';
  if (found.start === 0) return 'unknown';
  return found.start === owner.start ? 'alive' : differs;
}

// `bytes` random bytes in hex, for names. The crypto module loads at the first name made: a
// server answers its first request before it writes anything, and need not wait for it.
function randomHex(bytes) {
  return require('node:crypto').randomBytes(bytes).toString('hex');
}

const hex = (n, width) => n.toString(16).padStart(width, '0').slice(-width);

// The mark that names this process in a scratch file's name.
function ownerMark() {
  const me = selfOwner();
  return `${hex(me.ns, 8)}${hex(me.start, 12)}${randomHex(4)}`;
}

// A scratch file's name for `target`: `.<target>.tmp-<pid>-<mark>`, the target
// part shortened so that the name stays within the usual 255 bytes.
function scratchName(target) {
  let stem = target;
  while (Buffer.byteLength(stem) > 200) stem = stem.slice(0, -1);
  return `.${stem}.tmp-${process.pid}-${ownerMark()}`;
}

// The owner a scratch file's name gives, or null for a name of another kind.
function scratchOwner(name) {
  const m = SCRATCH_RE.exec(name);
  if (!m) return null;
  const pid = Number(m[1]);
  if (!(pid > 0 && pid <= MAX_PID)) return null;
  const mark = m[2];
  if (mark.length !== MARK_HEX) return { pid, ns: 0, start: 0 };
  return { pid, ns: parseInt(mark.slice(0, 8), 16), start: parseInt(mark.slice(8, 20), 16) };
}

// The owner as a lock file records it: "<pid> <tag> <ns> <start> <timens>".
function ownerRecord(tag) {
  const me = selfOwner();
  return `${me.pid} ${tag} ${me.ns} ${me.start} ${me.timens}\n`;
}

// A lock record read as what it is: five fields name the owner on the
// machine's clock; four, from before time namespaces were told apart, on its
// writer's; one or two (an older "<pid> <tag>" or a bare pid), by id alone.
function parseRecord(text) {
  const fields = text.trim().split(/\s+/).filter(Boolean);
  const [pid, tag, ns, start, timens] = fields;
  const num = (v) => (v !== undefined && /^\d+$/.test(v) ? Number(v) : 0);
  return {
    pid: num(pid),
    tag: tag ?? null,
    ns: num(ns),
    start: num(start),
    timens: num(timens),
    ownClock: fields.length === 4,
    pidOnly: fields.length >= 1 && fields.length <= 2,
  };
}

module.exports = {
  selfOwner, ownerState, scratchName, scratchOwner, ownerRecord, parseRecord, randomHex, startOf, bootOffsetOf, SCRATCH_RE, MARK_HEX,
};
