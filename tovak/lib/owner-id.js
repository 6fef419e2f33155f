'use strict';
// Who owns a lock or a scratch file, and whether that owner still runs.
//
// A process id alone says neither: an AI app may start the MCP server inside a
// sandbox with a process-id namespace of its own, where it is process 2 while
// this computer knows it by another number (and this computer's processes do
// not exist for it at all), and a process id is handed out again once its
// process is gone. So an owner is named by three things: its process id, the
// process-id namespace that id belongs to, and the time the process started
// (in clock ticks since boot, the same in every namespace). An owner of our own
// namespace is alive exactly when a process of that id started at that time
// runs; an owner of another namespace, or one named without those two, cannot
// be judged by its id and is judged by the age of what it left (the caller
// says how old is too old).
//
// The native core names its owners the same way (src/core/replace.cc), so
// either side judges the other's leftovers by one rule.

const fs = require('node:fs');

// Scratch files are named `.<target>.tmp-<pid>-<mark>`. A mark of MARK_HEX
// hex digits is the owner's namespace (8), its start time (12) and a random
// part (8); shorter marks come from writers that named no owner.
const MARK_HEX = 28;
const SCRATCH_RE = /^\..+\.tmp-(\d+)-([0-9a-f]+)$/;
const MAX_PID = 0x3fffffff;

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

function nsOf(link) {
  const m = /^pid:\[(\d+)\]$/.exec(link || '');
  // Namespace inodes are 32-bit numbers; the low 32 bits are kept either way.
  return m ? Number(BigInt(m[1]) & 0xffffffffn) : 0;
}

function readLink(p) {
  try {
    return fs.readlinkSync(p);
  } catch {
    return null;
  }
}

let self = null;

// This process as an owner: {pid, ns, start}, with 0 for what cannot be read
// (no /proc). `procOurs`: /proc numbers processes as this process does, so
// another owner of our namespace can be looked up there.
function selfOwner() {
  if (self === null || self.pid !== process.pid) {
    const stat = readText('/proc/self/stat');
    self = {
      pid: process.pid,
      ns: nsOf(readLink('/proc/self/ns/pid')),
      start: stat === null ? 0 : startOf(stat),
      procOurs: readLink('/proc/self') === String(process.pid),
    };
  }
  return self;
}

function known(owner) {
  return owner.ns > 0 && owner.start > 0;
}

// "self", "alive", "gone" or "unknown" (another namespace, or an owner named
// without namespace and start time).
function ownerState(owner) {
  const me = selfOwner();
  if (!Number.isSafeInteger(owner.pid) || owner.pid <= 0 || owner.pid > MAX_PID) return 'unknown';
  if (!known(owner) || !known(me) || owner.ns !== me.ns) return 'unknown';
  if (owner.pid === me.pid) return owner.start === me.start ? 'self' : 'gone';
  if (me.procOurs) {
    const stat = readText(`/proc/${owner.pid}/stat`);
    if (stat === null) return 'gone';
    return startOf(stat) === owner.start ? 'alive' : 'gone';
  }
  // /proc is another namespace's: the id can still be asked about in ours,
  // but a live one may have been handed out again.
  try {
    process.kill(owner.pid, 0);
    return 'unknown';
  } catch (err) {
    return err.code === 'ESRCH' ? 'gone' : 'unknown';
  }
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

// The owner as a lock file records it: "<pid> <tag> <ns> <start>".
function ownerRecord(tag) {
  const me = selfOwner();
  return `${me.pid} ${tag} ${me.ns} ${me.start}\n`;
}

function parseRecord(text) {
  const [pid, tag, ns, start] = text.trim().split(/\s+/);
  const num = (v) => (v !== undefined && /^\d+$/.test(v) ? Number(v) : 0);
  return { pid: num(pid), tag: tag ?? null, ns: num(ns), start: num(start) };
}

module.exports = { selfOwner, ownerState, scratchName, scratchOwner, ownerRecord, parseRecord, randomHex, startOf, SCRATCH_RE, MARK_HEX };
