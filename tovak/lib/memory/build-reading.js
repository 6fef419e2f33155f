'use strict';
// How the memory builder reads one note: the note's text read safely, its
// memories from the chat model when it answers or else from the simple
// extractor, and what the record then says. Methods of the builder
// (lib/build-worker.js), which lays them on its prototype.

const crypto = require('node:crypto');
const fs = require('node:fs');
const { readFdWhole } = require('../fs-beneath');
const { MAX_READ_BYTES } = require('../notes');
const { extract } = require('../extractor');
const { newRecord } = require('./build-records');

const utf8 = new TextDecoder('utf-8', { fatal: true });

function textHash(text) {
  return crypto.createHash('sha256').update(text).digest('hex');
}


const readingMethods = {
  // Reads one note and sets its memories. Never throws: a note that cannot
  // be read is marked failed, for good or (for a read error) until a retry.
  // `modelPaused`: the chat model is there but did not answer, so this
  // reading counts as a fallback and the note is read by the model later.
  readNote(p, modelAway = null) {
    const r = this.records.get(p) || newRecord(p);
    this.records.set(p, r);
    const text = this.readText(p, r);
    if (text === null) return;
    // What the model read of a note unchanged since is kept while it is away,
    // never traded for the simple extractor's: the note waits for it instead.
    if (modelAway !== null && r.model !== null && r.modelHash === textHash(text)) {
      r.state = 'done';
      r.transient = false;
      r.error = null;
      r.needsModel = true;
      return;
    }
    this.applyExtraction(p, r, text, extract(text, p));
    if (r.state !== 'done') return;
    r.needsModel = modelAway !== null;
    r.model = null;
    r.modelHash = null;
    if (modelAway !== null) this.countFallback(p, modelAway);
  },

  // Why the notes read now are read without the chat model the user has,
  // or null when the simple extractor is what the user has: a model left
  // alone after it stopped answering, or one chosen (or that read notes
  // before) that does not answer at all. Such a note is marked to be read by
  // the model again, never left with the simple extractor's memories.
  modelAway() {
    if (this.reader === null) return null;
    if (this.reader.paused()) return this.reader.pausedReason();
    if (this.reader.useModel()) return null;
    if (this.reader.chosen() || this.modelRead()) return this.reader.awayReason();
    return null;
  },

  // Whether a chat model read any note here: its memories are not to be
  // traded for the simple extractor's while it is away. Once true it stays
  // so for this run; the records say it again at the next start.
  modelRead() {
    if (this.modelHasRead === undefined) this.modelHasRead = [...this.records.values()].some((r) => r.model !== null);
    return this.modelHasRead;
  },

  countFallback(p, reason) {
    this.run.fallbacks += 1;
    this.run.fallback = { path: p, reason };
  },

  // The same through the chat model; the note falls back to the simple
  // extractor when the model fails, and the progress says so.
  async readWithModel(p) {
    const r = this.records.get(p) || newRecord(p);
    this.records.set(p, r);
    const text = this.readText(p, r);
    if (text !== null) {
      const out = await this.reader.read(text, p);
      // Forgotten (ignored, removed) while the model read it: nothing to keep.
      if (this.records.get(p) !== r) return;
      this.run.model = out.model ?? this.run.model;
      if (out.fallback) this.countFallback(p, out.fallback);
      this.applyExtraction(p, r, text, out.extraction);
      if (r.state === 'done') {
        r.needsModel = out.paused;
        r.model = out.model;
        r.modelHash = out.model !== null ? textHash(text) : null;
        if (out.model !== null) this.modelHasRead = true;
      }
      // The model answers: what was read without it while it did not, it reads now.
      if (out.model !== null) this.modelBack();
    }
    this.modelReading = false;
    this.run.done += 1;
    // Written beside the reading, as the batches of the simple reader are.
    if (Date.now() - this.lastFlush >= this.flushGapMs) {
      this.lastFlush = Date.now();
      this.persist('due').catch((err) => this.stop('error', err.message));
    }
  },

  // The note's text, or null when it cannot be read (the record then says why).
  readText(p, r) {
    let fd;
    try {
      fd = fs.openSync(p, fs.constants.O_RDONLY | fs.constants.O_NOFOLLOW | fs.constants.O_NONBLOCK);
    } catch (err) {
      if (err.code === 'ENOENT' || err.code === 'ENOTDIR') {
        this.noteGone(p);
        return null;
      }
      if (err.code === 'ELOOP') this.fail(r, 'The note is a symbolic link.', false);
      else this.fail(r, `The note could not be read (${err.code || err.message}).`, true);
      return null;
    }
    try {
      const st = fs.fstatSync(fd);
      if (!st.isFile()) {
        this.fail(r, 'The note is not a regular file.', false);
        return null;
      }
      r.size = st.size;
      r.mtime = st.mtimeMs;
      if (st.size > MAX_READ_BYTES) {
        this.fail(r, 'The note is larger than 1.5 MiB.', false);
        return null;
      }
      try {
        return utf8.decode(readFdWhole(fd, st.size));
      } catch (err) {
        if (err instanceof TypeError) this.fail(r, 'The note is not valid UTF-8 text.', false);
        else this.fail(r, `The note could not be read (${err.code || err.message}).`, true);
        return null;
      }
    } catch (err) {
      this.fail(r, `The note could not be read (${err.code || err.message}).`, true);
      return null;
    } finally {
      fs.closeSync(fd);
    }
  },

  applyExtraction(p, r, text, extraction) {
    try {
      const now = Date.now();
      const { added, count, memories } = this.mirror.applyNote(p, extraction, now);
      this.unflushed.set(p, this.mirror.seq);
      if (added > 0 || count !== r.memories) this.run.changed = true;
      r.state = 'done';
      r.transient = false;
      r.memories = count;
      r.error = null;
      if (added > 0) r.lastMemoryAt = now;
      this.run.added += added;
      if (this.reader) this.reader.noteRead(p, extraction.sourceTitle, memories);
    } catch (err) {
      // memories.json turned unreadable under us: stop rather than risk it.
      this.queue.add(p);
      r.state = 'pending';
      this.stop('error', err.message);
    }
  },
};

module.exports = { readingMethods };
