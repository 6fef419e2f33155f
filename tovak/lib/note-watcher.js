'use strict';
// Notes written or changed in the confirmed memory locations are read on
// their own: each folder the notes walk goes into is watched, and a change
// anywhere in them has the builder look for new and changed notes a moment
// later (the builder then reads them, or in "ask" mode holds them for the
// user's OK, and drops the memories of notes that are gone). Watching misses
// things (a folder past the bound, a network disk, events dropped by the
// kernel), so the locations are also looked at when the server starts, which
// finds what changed while it was not running, and every few minutes. None of
// this starts the first build: that waits for the user. The locations' own file
// is watched too, so that a folder added or removed is followed at once and
// nothing wakes the server while the user changes nothing.
//
// The walk's own rules decide what is watched (hidden and skipped folders,
// the user's ignore rules), and at most MAX_FOLDERS folders are watched: a
// very large tree costs its watches up to the bound and the periodic look
// for the rest.

const fs = require('node:fs');
const path = require('node:path');
const { readScope } = require('./locations');
const { noteFolders, foldersFor } = require('./notes');
const { whenEnding } = require('./ending');

const MAX_FOLDERS = 2000;
// A burst of changes (a sync client, a git checkout) is looked at once it
// settles, and at the latest this long after its first change.
const SETTLE_MS = 1000;
const MOST_WAIT_MS = 10000;
const EVERY_MS = 5 * 60 * 1000;
// The user may change the locations: their file is watched, and only where it
// cannot be is it read again this often.
const SCOPE_EVERY_MS = 5000;
const SCOPE_FILE = 'memory-scope.json';

class NoteWatcher {
  constructor(ctx, worker, {
    settleMs = SETTLE_MS, mostWaitMs = MOST_WAIT_MS, everyMs = EVERY_MS, scopeEveryMs = SCOPE_EVERY_MS, maxFolders = MAX_FOLDERS,
  } = {}) {
    this.ctx = ctx;
    this.worker = worker;
    this.settleMs = settleMs;
    this.mostWaitMs = mostWaitMs;
    this.everyMs = everyMs;
    this.scopeEveryMs = scopeEveryMs;
    this.maxFolders = maxFolders;
    this.watches = new Map(); // folder -> fs.FSWatcher
    this.capped = false;
    this.scopeKey = null;
    this.settleTimer = null;
    this.firstChangeAt = null;
    this.scanning = null;
    this.again = false;
    this.timers = [];
    this.scopeWatch = null;
    this.retryTimer = null;
    this.retryMs = settleMs;
    this.stopped = false;
  }

  start() {
    const every = setInterval(() => this.lookNow(), this.everyMs);
    every.unref();
    this.timers.push(every);
    this.watchScope();
    whenEnding(() => this.stop());
    // What changed while the server was not running.
    setImmediate(() => this.followScope(true));
  }

  // Follows the locations' file as it is written (it is replaced whole, so its
  // folder is what is watched): nothing runs while it stays as it is. Where the
  // folder cannot be watched, the file is read again every few seconds.
  watchScope() {
    const poll = () => {
      if (this.stopped || this.timers.length > 1) return;
      const scope = setInterval(() => this.followScope(), this.scopeEveryMs);
      scope.unref();
      this.timers.push(scope);
    };
    try {
      this.scopeWatch = fs.watch(this.ctx.dataDir, { persistent: false }, (_event, name) => {
        if (name === null || String(name) === SCOPE_FILE) this.followScope();
      });
    } catch {
      poll();
      return;
    }
    this.scopeWatch.on('error', () => {
      this.scopeWatch.close();
      this.scopeWatch = null;
      this.followScope();
      poll();
    });
  }

  stop() {
    this.stopped = true;
    for (const t of this.timers) clearInterval(t);
    clearTimeout(this.settleTimer);
    clearTimeout(this.retryTimer);
    if (this.scopeWatch) this.scopeWatch.close();
    this.scopeWatch = null;
    for (const w of this.watches.values()) w.close();
    this.watches.clear();
  }

  // The folders whose notes the builder reads for the whole home: the
  // confirmed locations and the memory folder; none before the user confirmed any.
  roots() {
    const scope = readScope(this.ctx);
    if (!scope.confirmed || scope.folders.length === 0) return [];
    return foldersFor(this.ctx, path.resolve(this.ctx.home));
  }

  followScope(force = false) {
    if (this.stopped) return;
    let roots;
    try {
      roots = this.roots();
    } catch (err) {
      process.stderr.write(`tovak: the memory locations could not be read for watching: ${err.message}\n`);
      return;
    }
    const key = JSON.stringify(roots);
    if (!force && key === this.scopeKey) return;
    this.scopeKey = key;
    if (roots.length === 0) {
      for (const w of this.watches.values()) w.close();
      this.watches.clear();
      return;
    }
    this.lookNow();
  }

  // A change seen: looked at once changes settle, or at the latest
  // `mostWaitMs` after the first of them.
  changed() {
    if (this.stopped) return;
    const now = Date.now();
    if (this.firstChangeAt === null) this.firstChangeAt = now;
    clearTimeout(this.settleTimer);
    const wait = Math.max(0, Math.min(this.settleMs, this.firstChangeAt + this.mostWaitMs - now));
    this.settleTimer = setTimeout(() => this.lookNow(), wait);
    this.settleTimer.unref();
  }

  // Looks for new, changed and gone notes, then watches the folders as they
  // are now. One look at a time; a change during one brings one more.
  lookNow() {
    if (this.stopped) return Promise.resolve();
    clearTimeout(this.settleTimer);
    this.settleTimer = null;
    this.firstChangeAt = null;
    if (this.scanning) {
      this.again = true;
      return this.scanning;
    }
    this.scanning = (async () => {
      do {
        this.again = false;
        try {
          await this.look();
        } catch (err) {
          process.stderr.write(`tovak: the memory locations were not looked at: ${err.message}\n`);
        }
      } while (this.again && !this.stopped);
    })().finally(() => {
      this.scanning = null;
    });
    return this.scanning;
  }

  async look() {
    const roots = this.roots();
    if (roots.length === 0) return;
    const { folders, capped, unreadable } = await noteFolders(this.ctx, roots, this.maxFolders);
    if (this.stopped) return;
    // The data folder (should a location hold it) changes with every write
    // of the builder's own records: watched, each look would bring another.
    const data = path.resolve(this.ctx.dataDir);
    // A folder that could not be listed for a moment keeps the watches it
    // and the folders in it had (its bits put back are a change it sees),
    // and is looked at again soon.
    const kept = [...this.watches.keys()].filter((d) => unreadable.some((u) => d === u || d.startsWith(`${u}${path.sep}`)));
    this.watchOnly([...folders, ...kept].filter((d) => d !== data));
    if (unreadable.length > 0) this.retrySoon();
    else this.retryMs = this.settleMs;
    if (capped && !this.capped) process.stderr.write(`tovak: more than ${this.maxFolders} folders of notes; the rest are looked at every few minutes.\n`);
    this.capped = capped;
    // The first build is the user's to start ("nothing is read until you
    // start"): until the builder has read the locations once, changes wait.
    if (!this.worker.hasBuilt()) return;
    await this.worker.scanNew({ root: path.resolve(this.ctx.home) });
  }

  // Each look that finds a folder still unreadable waits twice as long for
  // the next, up to the periodic look: one locked for good costs little.
  retrySoon() {
    if (this.stopped || this.retryTimer) return;
    const wait = this.retryMs;
    this.retryMs = Math.min(this.retryMs * 2, this.everyMs);
    this.retryTimer = setTimeout(() => {
      this.retryTimer = null;
      this.lookNow();
    }, wait);
    this.retryTimer.unref();
  }

  watchOnly(folders) {
    const wanted = new Set(folders);
    for (const [dir, w] of this.watches) {
      if (wanted.has(dir)) continue;
      w.close();
      this.watches.delete(dir);
    }
    for (const dir of folders) {
      if (this.watches.has(dir)) continue;
      let w;
      try {
        w = fs.watch(dir, { persistent: false }, () => this.changed());
      } catch {
        // Gone meanwhile, or not watchable (some network disks): the periodic look covers it.
        continue;
      }
      w.on('error', () => {
        w.close();
        this.watches.delete(dir);
        this.changed();
      });
      this.watches.set(dir, w);
    }
  }
}

module.exports = { NoteWatcher, MAX_FOLDERS };
