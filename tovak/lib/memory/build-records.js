'use strict';
// The memory builder's records: what it knows of each note and how the last
// run was left, kept in build-state.json beside the memories and written
// after them, so that a restart picks up where the last run stopped and a
// crash at any moment leaves at worst a note read twice. A part the builder
// (build-worker.js) owns, over the builder's state.

const fs = require('node:fs');
const path = require('node:path');
const { readJson, writeJsonAtomic } = require('../store');

const STATE_FILE = 'build-state.json';
// Most writes append what changed, but now and then the store is written
// whole, and a large one takes long to write: the writes are spaced so that
// they take at most about a tenth of the build's time.
const FLUSH_SHARE = 10;
// The records of every note are written whole, a few hundred bytes a note,
// laid out in one string the size of them all: during a build they are
// written with the memories only once the memories written since reach this
// many times their size, so that they add a twentieth to what a build writes
// and their text is seldom made, or once RECORDS_EVERY_MS have passed, so
// that a build read slowly by a chat model keeps its place. A note whose
// record was not written since is read again after a crash, and its
// memories, already on disk, stay as they are.
const RECORDS_SHARE = 20;
const RECORDS_EVERY_MS = 30 * 1000;
const PHASES = new Set(['idle', 'running', 'paused', 'done', 'error']);


// `needsModel`: read without the chat model while it did not answer, so read
// again by it once it answers. `model`: the chat model that last read it
// (null: the simple extractor), and `modelHash` a hash of the text it read.
function newRecord(p) {
  return {
    path: p, size: 0, mtime: 0, state: 'pending', transient: false, memories: 0, lastMemoryAt: null, error: null, needsModel: false, model: null, modelHash: null,
  };
}


class BuildRecords {
  constructor(worker) {
    this.worker = worker;
  }

  load() {
    let raw;
    try {
      raw = readJson(this.worker.file, null);
    } catch (err) {
      process.stderr.write(`tovak: ${STATE_FILE} ignored: ${err.message}\n`);
      raw = null;
    }
    if (!raw || typeof raw !== 'object' || Array.isArray(raw)) return;
    if (raw.mode === 'ask' || raw.mode === 'auto') this.worker.mode = raw.mode;
    for (const r of Array.isArray(raw.notes) ? raw.notes : []) {
      if (!r || typeof r.path !== 'string' || !path.isAbsolute(r.path)) continue;
      const state = ['pending', 'done', 'failed'].includes(r.state) ? r.state : 'pending';
      this.worker.records.set(r.path, {
        ...newRecord(r.path),
        size: Number.isFinite(r.size) ? r.size : 0,
        mtime: Number.isFinite(r.mtime) ? r.mtime : 0,
        state,
        transient: r.transient === true,
        memories: Number.isInteger(r.memories) ? r.memories : 0,
        lastMemoryAt: Number.isFinite(r.lastMemoryAt) ? r.lastMemoryAt : null,
        error: typeof r.error === 'string' ? r.error : null,
        needsModel: r.needsModel === true,
        model: typeof r.model === 'string' ? r.model : null,
        modelHash: typeof r.modelHash === 'string' ? r.modelHash : null,
      });
    }
    const known = (list) => (Array.isArray(list) ? list.filter((p) => this.worker.records.has(p)) : []);
    for (const p of known(raw.queue)) this.worker.queue.add(p);
    for (const p of known(raw.held)) this.worker.held.add(p);
    if (Array.isArray(raw.roots)) for (const r of raw.roots) if (typeof r === 'string') this.worker.run.roots.add(r);
    this.worker.pausedByUser = raw.pausedByUser === true;
    this.worker.snoozedUntil = Number.isFinite(raw.snoozedUntil) ? raw.snoozedUntil : null;
    const phase = PHASES.has(raw.phase) ? raw.phase : 'idle';
    this.worker.error = phase === 'error' && typeof raw.error === 'string' ? raw.error : null;
    // A build that was running goes on; a paused one waits for its user or
    // the end of its snooze.
    if (phase === 'running') {
      this.worker.phase = 'paused';
      this.worker.beginRun();
    } else {
      this.worker.phase = phase;
      if (phase === 'paused' && this.worker.snoozedUntil !== null) this.worker.armSnooze();
    }
  }

  // Never ahead of the memories: a note whose memories are not yet on disk is
  // recorded as still to read (and queued), so a kill at any moment leaves at
  // worst a note read twice, never one counted as read without its memories.
  save() {
    const flushed = this.worker.mirror.flushedSeq;
    const notes = [];
    const queue = [...this.worker.queue];
    const queued = new Set(queue);
    const unread = (p) => {
      if (!queued.has(p) && !this.worker.held.has(p)) {
        queued.add(p);
        queue.push(p);
      }
    };
    for (const r of this.worker.records.values()) {
      const seq = this.worker.unflushed.get(r.path);
      if (seq !== undefined && seq <= flushed) this.worker.unflushed.delete(r.path);
      if (seq !== undefined && seq > flushed && r.state === 'done') {
        notes.push({ ...r, state: 'pending', memories: 0, lastMemoryAt: null });
        unread(r.path);
      } else {
        notes.push(r);
      }
    }
    // The note a chat model is reading has left the queue but not been read.
    if (this.worker.inFlight && this.worker.run.currentFile !== null && this.worker.records.get(this.worker.run.currentFile)?.state === 'pending') {
      unread(this.worker.run.currentFile);
    }
    this.worker.recordsAt = this.worker.mirror.bytesWritten;
    this.worker.recordsSavedAt = Date.now();
    writeJsonAtomic(this.worker.file, {
      version: 1,
      mode: this.worker.mode,
      phase: this.worker.phase,
      error: this.worker.error,
      pausedByUser: this.worker.pausedByUser,
      snoozedUntil: this.worker.snoozedUntil,
      roots: [...this.worker.run.roots],
      queue,
      held: [...this.worker.held],
      notes,
    });
    this.worker.recordsBytes = fs.statSync(this.worker.file).size;
  }

  // Everything held written out, for a server that is about to end: the
  // memories, then the records. The phase is kept, so the next start goes on.
  async flushForExit() {
    await this.worker.mirror.flush();
    this.save();
  }

  // The records, and first the memories when the walk dropped those of notes
  // that are gone: no build may follow to write them.
  async saveWithMemories() {
    if (this.worker.mirror.dirty() && this.worker.phase !== 'running') await this.persist();
    else this.save();
  }

  // Memories first, then the records that count them: after a crash a note
  // may be read twice, never counted as read without its memories. `records`:
  // "always", "due" (when the memories written since call for it) or "never"
  // (the caller writes them next).
  async persist(records = 'always') {
    const started = performance.now();
    await this.worker.mirror.flush();
    this.worker.flushGapMs = Math.max(this.worker.flushEveryMs, FLUSH_SHARE * (performance.now() - started));
    this.worker.lastFlush = Date.now();
    if (records === 'always' || (records === 'due' && this.recordsDue())) this.save();
  }

  recordsDue() {
    return this.worker.mirror.bytesWritten - this.worker.recordsAt >= RECORDS_SHARE * this.worker.recordsBytes || Date.now() - this.worker.recordsSavedAt >= RECORDS_EVERY_MS;
  }
}

module.exports = { STATE_FILE, newRecord, BuildRecords };
