'use strict';
// What the routes answer of the memory builder, made from its records alone
// on each poll: the counts under a root, coverage, the files' state, a
// folder's notes and the progress. A part the builder (build-worker.js)
// owns, over the builder's state.

const path = require('node:path');
const { absPath } = require('../locations');

// The notes a root stands for: everything for no root or the home folder
// (whose notes come from the memory locations), else the notes inside it.
function underRoot(ctx, root) {
  if (root === null || root === path.resolve(ctx.home)) return () => true;
  const prefix = root.endsWith(path.sep) ? root : root + path.sep;
  return (p) => p === root || p.startsWith(prefix);
}


class BuildViews {
  constructor(worker) {
    this.worker = worker;
  }

  countsUnder(root) {
    const inRoot = underRoot(this.worker.ctx, root);
    const c = { total: 0, pending: 0, done: 0, awaiting: 0, failed: 0, transientFailed: 0, memories: 0, withMemories: 0, lastMemoryAt: null };
    for (const r of this.worker.records.values()) {
      if (!inRoot(r.path)) continue;
      c.total += 1;
      if (r.state === 'pending') c.pending += 1;
      else if (r.state === 'done') {
        c.done += 1;
        if (r.needsModel) c.awaiting += 1;
      }
      else {
        c.failed += 1;
        if (r.transient) c.transientFailed += 1;
      }
      c.memories += r.memories;
      if (r.memories > 0) c.withMemories += 1;
      if (r.lastMemoryAt !== null && (c.lastMemoryAt === null || r.lastMemoryAt > c.lastMemoryAt)) c.lastMemoryAt = r.lastMemoryAt;
    }
    return c;
  }

  // Seconds left at the pace of the current run, when there is one.
  estimate(pending) {
    if (pending === 0) return 0;
    if (this.worker.phase !== 'running' || this.worker.run.done === 0) return null;
    const perNote = (Date.now() - this.worker.run.startedAt) / this.worker.run.done;
    return Math.ceil((pending * perNote) / 1000);
  }

  coverage(body) {
    const root = body.root === null || body.root === undefined ? null : absPath(body.root, 'Root');
    const c = this.countsUnder(root);
    // Notes read without the chosen model while it does not answer are still
    // to be read by it: counted as waiting, and the engine as not usable
    // until it answers, so nothing says the memories are up to date.
    const away = c.awaiting > 0 && this.worker.reader !== null && !this.worker.reader.useModel();
    return {
      root,
      coverage: {
        total: c.total,
        pending: c.pending + c.awaiting,
        done: c.done,
        memoriesActive: c.memories,
        estimatedRemaining: this.estimate(c.pending),
        failures: { failed: c.failed, transientFailed: c.transientFailed },
      },
      worker: { phase: this.worker.phase, error: this.worker.error, capped: false },
      engine: {
        usable: !away, mode: 'local', reason: away ? this.worker.reader.awayCode() : (this.worker.reader ? this.worker.reader.pauseReason() : null), model: this.worker.reader ? this.worker.reader.modelName() : null,
      },
    };
  }

  filesStatus(body) {
    const root = body.root === null || body.root === undefined ? null : absPath(body.root, 'Root');
    const c = this.countsUnder(root);
    return {
      ok: true,
      filesIndexed: c.total,
      filesWithMemories: c.withMemories,
      filesPending: c.pending,
      memories: c.memories,
      lastMemoryAt: c.lastMemoryAt,
    };
  }

  sourceStates(body) {
    const folder = absPath(body.folder, 'Folder');
    const states = {};
    for (const r of this.worker.records.values()) {
      if (path.dirname(r.path) === folder) states[r.path] = r.state === 'done' ? r.memories : 0;
    }
    return { folder, states };
  }

  // Notes read without the chosen model, waiting for it while it does not answer.
  awaitingModel() {
    if (this.worker.reader === null || this.worker.reader.useModel()) return 0;
    let n = 0;
    for (const r of this.worker.records.values()) if (r.state === 'done' && r.needsModel) n += 1;
    return n;
  }

  progress() {
    const awaiting = this.awaitingModel();
    const approval = this.worker.held.size > 0
      ? { needed: true, pending: this.worker.held.size, imports: [], resumable: false, mode: this.worker.mode, estimate: null, scope: { needsChoice: false, folders: [] } }
      : { needed: false, mode: this.worker.mode };
    return {
      index: { phase: this.worker.walks > 0 ? 'running' : 'idle', done: 0, total: 0 },
      memories: {
        phase: this.worker.phase,
        done: this.worker.run.done,
        total: this.worker.runTotal(),
        added: this.worker.run.added,
        currentFile: this.worker.run.currentFile,
        // The chat model that reads the notes (null: the simple extractor),
        // and the notes it could not read this run, the last with its reason.
        model: this.worker.reader ? this.worker.reader.modelName() : null,
        fallbacks: this.worker.run.fallbacks,
        fallback: this.worker.run.fallback,
      },
      dedup: { phase: 'idle', done: 0, total: 0 },
      // Notes read without the chosen model while it does not answer wait to
      // be read by it: they count as waiting, and `awaitingModel` (there only
      // while some do) says why.
      build: {
        pending: this.worker.queue.size + this.worker.held.size + awaiting, pausedByUser: this.worker.pausedByUser, approval, ...(awaiting > 0 ? { awaitingModel: awaiting } : {}),
      },
    };
  }
}

module.exports = { underRoot, BuildViews };
