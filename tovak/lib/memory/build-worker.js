'use strict';
// Memory building inside the server. Notes to read wait in a queue; the
// worker takes them in batches of a few milliseconds and yields between
// batches, so every other request, a progress poll included, is answered at
// once while a build runs. One bad note fails alone and the build goes on.
//
// What the worker knows of each note (size, mtime, state, how many memories it
// gave) and how it was left (phase, queue, approval mode) is kept in
// build-state.json, so a restart picks up where the last run stopped.

const fs = require('node:fs');
const fsp = require('node:fs/promises');
const path = require('node:path');
const { UserError } = require('../errors');
const { checkRoot, within } = require('../locations');
const { notePaths, mdExt } = require('../notes');
const { memoryMirror } = require('./memory-mirror');
const { lostInChanges } = require('./memory-changes');
const { whenEnding } = require('../ending');
const { holdYoungGeneration, releaseYoungGeneration } = require('./young-generation');
const { STATE_FILE, newRecord, BuildRecords } = require('./build-records');
const { BuildReading } = require('./build-reading');
const { underRoot, BuildViews } = require('./build-views');

const BATCH_MS = 1;
const FLUSH_EVERY_MS = 2000;
const SNOOZE_MS = 60 * 60 * 1000;
// How often, at least, a model that did not answer is asked again while notes wait for it.
const RECHECK_MIN_MS = 1000;
const STAT_CHUNK = 64;
const FOLDER_NOT_FOUND = 'Folder not found.';

// Whether a normalised absolute path is a folder or lies in it. A plain
// string test: the views run over every record on each poll.
function inside(p, folder) {
  if (p === folder) return true;
  return p.startsWith(folder.endsWith(path.sep) ? folder : folder + path.sep);
}

// One run of the builder: its counts, and how the chat model fared in it.
function newRun(startedAt, roots) {
  return { done: 0, added: 0, changed: false, startedAt, currentFile: null, roots, model: null, fallbacks: 0, fallback: null };
}

const MISNAMED = 'Its name is not valid UTF-8 text, so Norva cannot read it. Rename it to have it read.';




async function statAll(paths) {
  const out = [];
  for (let i = 0; i < paths.length; i += STAT_CHUNK) {
    const chunk = paths.slice(i, i + STAT_CHUNK);
    const stats = await Promise.all(chunk.map((p) => fsp.lstat(p).then((st) => st, () => null)));
    chunk.forEach((p, k) => {
      const st = stats[k];
      if (st && st.isFile()) out.push({ path: p, size: st.size, mtime: st.mtimeMs });
    });
  }
  return out;
}

class BuildWorker {
  #phase = 'idle';

  constructor(ctx, { batchMs = BATCH_MS, snoozeMs = SNOOZE_MS, flushEveryMs = FLUSH_EVERY_MS, noteDelayMs = 0, reader = null } = {}) {
    this.ctx = ctx;
    // With a chat model, notes are read by it one at a time (see note-reader.js).
    this.reader = reader;
    this.inFlight = null;
    // A note the chat model reads now: out of the queue, not yet counted done.
    this.modelReading = false;
    this.file = path.join(ctx.dataDir, STATE_FILE);
    this.batchMs = batchMs;
    // Test pacing: one note per tick with this pause between, so a test can
    // watch a build of a few notes while it runs (see the test hooks).
    this.noteDelayMs = noteDelayMs;
    this.snoozeMs = snoozeMs;
    this.flushEveryMs = flushEveryMs;
    this.mirror = memoryMirror(ctx);
    this.mirror.kept = true;
    // Whether the tick before read the copy in slices: the next reads it at
    // once if the files changed again meanwhile, rather than wait forever.
    this.copyRead = false;
    this.records = new Map();
    // Notes read since the memories were last written, with the mirror's change
    // that holds their memories: until that change is on disk they are written
    // to the records as still to read.
    this.unflushed = new Map();
    // What the mirror had written, the records' size and the time at their last write.
    this.recordsAt = 0;
    this.recordsBytes = 0;
    this.recordsSavedAt = 0;
    this.queue = new Set(); // in the order queued
    this.held = new Set(); // queued in "ask" mode, waiting for approval
    this.phase = 'idle';
    this.error = null;
    this.mode = 'auto';
    this.pausedByUser = false;
    this.snoozedUntil = null;
    this.walks = 0;
    this.run = newRun(0, new Set());
    this.scheduled = null;
    this.finishing = false;
    this.lastFlush = 0;
    this.flushGapMs = this.flushEveryMs;
    this.snoozeTimer = null;
    this.recheckTimer = null;
    this.modelHasRead = undefined;
    // Its parts, each over this worker's state: the records kept on disk, the
    // reading of one note, and what the routes are answered from.
    this.saving = new BuildRecords(this);
    this.reading = new BuildReading(this);
    this.views = new BuildViews(this);
    this.saving.load();
    this.armModelRecheck();
    whenEnding(() => this.saving.flushForExit());
  }

  get phase() {
    return this.#phase;
  }

  // A running build holds the engine's young generation small; every way out
  // of running lets go of it.
  set phase(next) {
    if (next === this.#phase) return;
    if (next === 'running') holdYoungGeneration();
    else if (this.#phase === 'running') releaseYoungGeneration();
    this.#phase = next;
  }

  // --- queueing -------------------------------------------------------------------------------

  async existingRoot(value) {
    const root = checkRoot(this.ctx, value);
    let st;
    try {
      st = await fsp.stat(root);
    } catch {
      throw new UserError(FOLDER_NOT_FOUND);
    }
    if (!st.isDirectory()) throw new UserError(FOLDER_NOT_FOUND);
    return root;
  }

  // The notes under a root as they are on disk now. Records of notes that
  // are gone are dropped with their memories.
  async walk(root) {
    this.walks += 1;
    try {
      const misnamed = [];
      // Every note: the notes index's cap is its own, and a memory left
      // unbuilt would be missing without anything saying so.
      // The notes of a location not read now (swapped for a link out of
      // home) are not gone: their records and memories wait for it.
      const refused = [];
      const paths = await notePaths(this.ctx, root, misnamed, Infinity, refused);
      const notes = await statAll(paths);
      const seen = new Set(notes.map((n) => n.path));
      // A note (or folder of notes) whose name is not UTF-8 cannot be read
      // by its name: it is reported among the failures, not passed over.
      for (const p of misnamed) {
        const r = this.records.get(p) || newRecord(p);
        this.fail(r, MISNAMED, false);
        this.records.set(p, r);
        seen.add(p);
      }
      const inRoot = underRoot(this.ctx, root);
      const gone = [];
      for (const p of this.records.keys()) {
        if (!seen.has(p) && inRoot(p) && !refused.some((f) => within(p, f)) && (await fsp.lstat(p).then(() => false, (e) => e.code === 'ENOENT'))) gone.push(p);
      }
      if (gone.length > 0) this.forgetNotes(new Set(gone), true);
      this.run.roots.add(root);
      return notes;
    } finally {
      this.walks -= 1;
    }
  }

  needsWork(n) {
    const r = this.records.get(n.path);
    return !r || r.state === 'pending' || r.size !== n.size || r.mtime !== n.mtime;
  }

  markPending(n) {
    const r = this.records.get(n.path) || newRecord(n.path);
    r.size = n.size;
    r.mtime = n.mtime;
    r.state = 'pending';
    r.transient = false;
    r.error = null;
    this.records.set(n.path, r);
  }

  // Queues notes the user did not ask for by name: in "ask" mode they wait
  // for approval.
  enqueueBackground(paths) {
    for (const p of paths) {
      if (this.queue.has(p)) continue;
      if (this.mode === 'ask') this.held.add(p);
      else this.queue.add(p);
    }
    if (this.mode === 'auto' && this.queue.size > 0 && !this.pausedByUser && this.snoozedUntil === null) this.beginRun();
  }

  // --- running --------------------------------------------------------------------------------

  beginRun() {
    if (this.phase === 'running') return;
    if (this.phase !== 'paused') this.run = newRun(Date.now(), this.run.roots);
    this.phase = 'running';
    this.error = null;
    this.lastFlush = Date.now();
    this.schedule();
  }

  schedule() {
    if (this.scheduled !== null) return;
    this.scheduled = this.noteDelayMs > 0 ? setTimeout(() => this.tick(), this.noteDelayMs) : setImmediate(() => this.tick());
  }

  tick() {
    this.scheduled = null;
    if (this.phase !== 'running' || this.finishing || this.inFlight) return;
    // The copy read without holding the server first; ensure then reads it
    // at once only when the files changed again meanwhile.
    if (this.mirror.stale() && !this.copyRead) {
      this.copyRead = true;
      this.await(this.mirror.loadSliced());
      return;
    }
    this.copyRead = false;
    try {
      this.mirror.ensure();
    } catch (err) {
      this.stop('error', err.message);
      return;
    }
    // Whether a chat model answers is asked again now and then, never per note.
    if (this.reader && this.queue.size > 0 && !this.reader.fresh()) {
      this.await(this.reader.refresh());
      return;
    }
    const end = performance.now() + this.batchMs;
    while (this.queue.size > 0 && this.phase === 'running') {
      const p = this.queue.values().next().value;
      this.queue.delete(p);
      this.run.currentFile = p;
      if (this.reader && this.reader.useModel()) {
        this.modelReading = true;
        this.await(this.reading.readWithModel(p));
        return;
      }
      this.reading.readNote(p, this.reading.modelAway());
      if (this.phase !== 'running') return;
      this.run.done += 1;
      if (performance.now() >= end || this.noteDelayMs > 0) break;
    }
    if (this.queue.size === 0) {
      this.finish();
      return;
    }
    if (Date.now() - this.lastFlush >= this.flushGapMs) {
      this.lastFlush = Date.now();
      this.saving.persist('due').catch((err) => this.stop('error', err.message));
    }
    this.schedule();
  }

  // The phase turns "done" only once the memories are on disk, so whoever
  // sees it can read them.
  async finish() {
    this.finishing = true;
    try {
      await this.saving.persist('never');
    } catch (err) {
      this.finishing = false;
      this.stop('error', err.message);
      return;
    }
    this.finishing = false;
    if (this.phase !== 'running') {
      this.saveOrReport();
      return;
    }
    if (this.queue.size > 0) {
      this.schedule();
      return;
    }
    this.phase = 'done';
    this.run.currentFile = null;
    this.saveOrReport();
    // Memories made outside a build (kept answers, the Library) get their vectors now.
    if (this.reader) this.reader.buildDone();
    this.armModelRecheck();
    if (this.run.changed) this.followChanges();
  }

  // What the user seems to be into, and the people and things the memories
  // are about once they were built, follow what the brain learned.
  followChanges() {
    this.run.changed = false;
    const ops = this.ctx.operations;
    if (!ops) return;
    const quietly = (what, step) => Promise.resolve()
      .then(step)
      .catch((err) => process.stderr.write(`tovak: ${what} not refreshed: ${err.message}\n`));
    if (ops.discover_refresh) quietly('discover', () => ops.discover_refresh({ root: path.resolve(this.ctx.home) }));
    if (ops.entities_list && ops.entities_extract) {
      quietly('entities', async () => {
        if ((await ops.entities_list({ limit: 0 })).ready) await ops.entities_extract({ root: null, maxNotes: null });
      });
    }
  }

  stop(phase, error = null) {
    this.phase = phase;
    this.error = error;
    this.run.currentFile = null;
    this.saveOrReport();
  }

  // A write of the records from a timer or a step nobody awaits: a failure
  // (the data folder turned into a link, a full disk) is said, never thrown,
  // as nothing but the process would catch it. The records on disk stay as
  // the last save left them, which never count memories not on disk, and the
  // next save writes what this one held.
  saveOrReport() {
    try {
      this.saving.save();
    } catch (err) {
      process.stderr.write(`tovak: ${STATE_FILE} not written: ${err.message}\n`);
    }
  }

  fail(r, error, transient) {
    r.state = 'failed';
    r.transient = transient;
    r.error = error;
  }

  // Runs one step that waits (a model's answer), then goes on with the build.
  await(step) {
    this.inFlight = step.catch((err) => this.stop('error', err.message)).finally(() => {
      this.inFlight = null;
      this.modelReading = false;
      if (this.phase === 'running') this.schedule();
    });
  }

  // A queued note that is no longer there: its memories go with it, unless
  // the folder it was built from vanished, which stops the build instead.
  noteGone(p) {
    const root = [...this.run.roots].find((r) => inside(p, r));
    if (root !== undefined && !fs.existsSync(root)) {
      this.queue.add(p);
      this.stop('error', `The folder ${root} is no longer there.`);
      return;
    }
    this.forgetNotes(new Set([p]), true);
  }

  // Drops the records and queue entries of the notes `hit` picks and, when
  // asked, their memories; answers how many of each went.
  forgetNotes(hit, removeMemories) {
    const picks = hit instanceof Set ? (p) => hit.has(p) : hit;
    // Memories first: when their store cannot be read, the records stay too.
    const memories = removeMemories ? this.mirror.removeWhere(picks) : 0;
    let notes = 0;
    for (const p of [...this.records.keys()]) {
      if (!picks(p)) continue;
      this.records.delete(p);
      this.unflushed.delete(p);
      notes += 1;
    }
    for (const set of [this.queue, this.held]) for (const p of [...set]) if (picks(p)) set.delete(p);
    return { notes, memories };
  }

  // Queues again the notes read without the model while it did not answer.
  // The user let them be read already, so they are not held for approval.
  modelBack() {
    let again = 0;
    for (const r of this.records.values()) {
      if (!r.needsModel || r.state !== 'done' || this.queue.has(r.path) || this.held.has(r.path)) continue;
      r.state = 'pending';
      this.queue.add(r.path);
      again += 1;
    }
    if (again > 0 && !this.pausedByUser && this.snoozedUntil === null) this.beginRun();
    return again;
  }

  // While notes wait for a model that did not answer and no build runs to
  // find out, the model is asked again now and then (at the end of its
  // pause): once it answers, those notes are read by it.
  armModelRecheck() {
    clearTimeout(this.recheckTimer);
    this.recheckTimer = null;
    if (!this.reader || this.phase === 'running') return;
    let waiting = false;
    for (const r of this.records.values()) {
      if (r.needsModel && r.state === 'done') {
        waiting = true;
        break;
      }
    }
    if (!waiting) return;
    const wait = Math.max(RECHECK_MIN_MS, this.reader.nextCheckIn());
    this.recheckTimer = setTimeout(() => {
      this.recheckTimer = null;
      this.recheckModel().catch((err) => process.stderr.write(`tovak: the chat model was not asked again: ${err.message}\n`));
    }, wait);
    this.recheckTimer.unref();
  }

  async recheckModel() {
    if (this.phase === 'running') return;
    await this.reader.refresh();
    if (this.reader.useModel() && this.modelBack() > 0) {
      this.saveOrReport();
      return;
    }
    this.armModelRecheck();
  }

  armSnooze() {
    clearTimeout(this.snoozeTimer);
    const wait = Math.max(0, this.snoozedUntil - Date.now());
    this.snoozeTimer = setTimeout(() => {
      this.snoozeTimer = null;
      if (this.snoozedUntil === null) return;
      // Timers keep their own clock and may fire a little before the wall clock's time.
      if (Date.now() < this.snoozedUntil) {
        this.armSnooze();
        return;
      }
      this.snoozedUntil = null;
      if (!this.pausedByUser && (this.phase === 'paused' || this.queue.size > 0)) this.beginRun();
      this.saveOrReport();
    }, wait);
    this.snoozeTimer.unref();
  }

  clearSnooze() {
    clearTimeout(this.snoozeTimer);
    this.snoozeTimer = null;
    this.snoozedUntil = null;
  }

  releaseHeld() {
    for (const p of this.held) this.queue.add(p);
    this.held.clear();
  }

  // --- operations -----------------------------------------------------------------------------

  async build(body) {
    const root = await this.existingRoot(body.root);
    const notes = await this.walk(root);
    const inRoot = underRoot(this.ctx, root);
    // Notes whose memories stood on a line of the changes that was lost are
    // read again, though their records say they were read.
    const lost = new Set(lostInChanges(this.mirror.file));
    let queued = 0;
    for (const n of notes) {
      if (!this.needsWork(n) && !lost.has(n.path)) continue;
      this.markPending(n);
      this.queue.add(n.path);
      queued += 1;
    }
    // The user asked for this folder: what waited for approval there goes too.
    for (const p of [...this.held]) {
      if (!inRoot(p)) continue;
      this.held.delete(p);
      this.queue.add(p);
    }
    this.pausedByUser = false;
    this.clearSnooze();
    if (this.queue.size > 0) this.beginRun();
    else if (this.phase !== 'running') this.phase = 'done';
    await this.saving.saveWithMemories();
    // Nothing of a folder is left out of its build: `capped` stays false.
    return { root, started: this.phase === 'running', pending: this.queue.size, queued, capped: false };
  }

  // Every note of the root read again. Its memories stay until the note's new
  // ones replace them (applyNote swaps a note's memories in one step), so the
  // brain never has fewer memories than its notes give, also when the server
  // stops half-way: the notes not read again yet keep what they had.
  async rebuildAll(body) {
    const root = await this.existingRoot(body.root);
    const notes = await this.walk(root);
    for (const n of notes) this.markPending(n);
    this.enqueueBackground(notes.map((n) => n.path));
    await this.saving.persist();
    return { root, started: this.phase === 'running', pending: this.queue.size + this.held.size, queued: notes.length, removedMemories: 0 };
  }

  async retryFailed(body) {
    const root = body.root === null || body.root === undefined ? null : checkRoot(this.ctx, body.root);
    const inRoot = underRoot(this.ctx, root);
    const transientOnly = body.transientOnly === true;
    const again = [];
    for (const r of this.records.values()) {
      if (r.state !== 'failed' || !inRoot(r.path) || (transientOnly && !r.transient)) continue;
      r.state = 'pending';
      r.transient = false;
      r.error = null;
      again.push(r.path);
    }
    // An error that stopped the build is retried with it.
    if (this.phase === 'error') {
      this.phase = 'paused';
      this.error = null;
      if (this.queue.size > 0 && this.mode === 'auto' && !this.pausedByUser) this.beginRun();
    }
    this.enqueueBackground(again);
    this.saving.save();
    return { started: this.phase === 'running', pending: this.queue.size + this.held.size, requeued: again.length };
  }

  async scanNew(body) {
    const root = await this.existingRoot(body.root);
    const notes = await this.walk(root);
    const fresh = notes.filter((n) => this.needsWork(n));
    for (const n of fresh) this.markPending(n);
    this.enqueueBackground(fresh.map((n) => n.path));
    await this.saving.saveWithMemories();
    return { root, found: fresh.length, pending: this.queue.size + this.held.size, started: this.phase === 'running' };
  }

  async control(op) {
    switch (op) {
      case 'pause':
        if (this.phase === 'running') {
          this.phase = 'paused';
          this.pausedByUser = true;
          this.run.currentFile = null;
        }
        break;
      case 'resume':
      case 'approve':
        this.pausedByUser = false;
        this.clearSnooze();
        this.releaseHeld();
        if (this.queue.size > 0) this.beginRun();
        else if (this.phase === 'paused') this.phase = 'done';
        break;
      case 'cancel':
        this.queue.clear();
        this.held.clear();
        this.pausedByUser = false;
        this.clearSnooze();
        this.phase = 'idle';
        this.error = null;
        this.run.currentFile = null;
        break;
      case 'snooze':
        this.snoozedUntil = Date.now() + this.snoozeMs;
        if (this.phase === 'running') {
          this.phase = 'paused';
          this.run.currentFile = null;
        }
        this.armSnooze();
        break;
      case 'mode_ask':
        this.mode = 'ask';
        break;
      case 'mode_auto':
        this.mode = 'auto';
        break;
      case 'status':
        return this.controlReply();
      default:
        throw new UserError('Unknown build control.');
    }
    await this.saving.persist();
    return this.controlReply();
  }

  // Every note of the run: those read, those queued, and the one a chat
  // model is reading, which has left the queue but is not read yet.
  runTotal() {
    return this.run.done + this.queue.size + (this.modelReading ? 1 : 0);
  }

  controlReply() {
    return {
      status: { phase: this.phase, currentFile: this.run.currentFile, done: this.run.done, total: this.runTotal() },
      approvalMode: this.mode,
      mode: this.mode,
    };
  }

  // What the routes ask of the build, answered from its records.
  coverage(body) {
    return this.views.coverage(body);
  }

  filesStatus(body) {
    return this.views.filesStatus(body);
  }

  sourceStates(body) {
    return this.views.sourceStates(body);
  }

  progress() {
    return this.views.progress();
  }

  // --- ignoring and bringing back -------------------------------------------------------------

  // Forgets a path's records and queue entries and, when asked, the memories
  // of that note ("file") or of every note under it (any other kind).
  async forgetPath(p, kind, removeMemories) {
    const hit = kind === 'file' ? (q) => q === p : (q) => inside(q, p);
    const { notes, memories } = this.forgetNotes(hit, removeMemories);
    await this.saving.persist();
    return { indexRemoved: notes, memoriesRemoved: memories };
  }

  // Whether any build read notes here: after that, new notes are read on their own.
  hasBuilt() {
    return this.records.size > 0;
  }

  holdsNotes(dir) {
    for (const p of this.records.keys()) if (inside(p, dir)) return true;
    return false;
  }

  countMemories(p, kind) {
    const hit = kind === 'file' ? (q) => q === p : (q) => inside(q, p);
    return this.mirror.count(hit);
  }

  activeMemories() {
    return this.mirror.activeTotal();
  }

  // The active memories of the notes a local chat model read last: the ones
  // a better model could make again. The simple reader's are not counted.
  localModelMemories() {
    const byModel = new Set();
    for (const r of this.records.values()) if (r.model !== null && r.state === 'done') byModel.add(r.path);
    return byModel.size === 0 ? 0 : this.mirror.count((q) => byModel.has(q)).memories;
  }

  // Queues the notes at a path again: the note itself, or every note under a
  // folder as the shared walk finds them.
  async requeuePath(p, kind) {
    let paths = [];
    let st = null;
    try {
      st = await fsp.lstat(p);
    } catch {
      st = null;
    }
    if (st && kind === 'file' && st.isFile() && mdExt(path.basename(p))) paths = [p];
    else if (st && st.isDirectory()) paths = await notePaths(this.ctx, p, null, Infinity);
    const notes = await statAll(paths);
    for (const n of notes) this.markPending(n);
    this.enqueueBackground(notes.map((n) => n.path));
    this.saving.save();
    return { reindexed: notes.length, requeued: notes.length, buildKicked: this.phase === 'running' };
  }
}

// The worker's other jobs, each in a file of its own: its records on disk,
// reading one note, and the views the routes answer from the records.

module.exports = { BuildWorker, STATE_FILE, FOLDER_NOT_FOUND };
