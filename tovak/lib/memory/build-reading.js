'use strict';
// How the memory builder reads one note: the note's text read safely, its
// memories from the chat model when it answers or else from the simple
// extractor, and what the record then says. A part the builder
// (build-worker.js) owns, over the builder's state.

const { systemWords } = require('../system-words');
const crypto = require('node:crypto');
const fs = require('node:fs');
const { readFdWhole, openBeneath, OutsideError } = require('../fs-beneath');
const { MAX_READ_BYTES } = require('../notes');
const { extract } = require('../extractor');
const { newRecord } = require('./build-records');

const utf8 = new TextDecoder('utf-8', { fatal: true });

function textHash(text) {
  return crypto.createHash('sha256').update(text).digest('hex');
}


class BuildReading {
  constructor(worker) {
    this.worker = worker;
  }

  // Reads one note and sets its memories. Never throws: a note that cannot
  // be read is marked failed, for good or (for a read error) until a retry.
  // `modelPaused`: the chat model is there but did not answer, so this
  // reading counts as a fallback and the note is read by the model later.
  readNote(p, modelAway = null) {
    const r = this.worker.records.get(p) || newRecord(p);
    this.worker.records.set(p, r);
    const text = this.readText(p, r);
    if (text === null) return;
    // What the model read of a note unchanged since is kept while it is away,
    // never traded for the simple extractor's: the note waits for it instead.
    if (modelAway !== null && this.keepModelReading(r, text)) return;
    this.applyExtraction(p, r, text, extract(text, p));
    if (r.state !== 'done') return;
    r.needsModel = modelAway !== null;
    r.model = null;
    r.modelHash = null;
    if (modelAway !== null) this.countFallback(p, modelAway);
  }

  // A note the model read, unchanged since, keeps the model's memories while
  // the model is away, and waits for it to come back. False when there is
  // nothing of the model's to keep.
  keepModelReading(r, text) {
    if (r.model === null || r.modelHash !== textHash(text)) return false;
    r.state = 'done';
    r.transient = false;
    r.error = null;
    r.needsModel = true;
    return true;
  }

  // Why the notes read now are read without the chat model the user has,
  // or null when the simple extractor is what the user has: a model left
  // alone after it stopped answering, or one chosen (or that read notes
  // before) that does not answer at all. Such a note is marked to be read by
  // the model again, never left with the simple extractor's memories.
  modelAway() {
    if (this.worker.reader === null) return null;
    if (this.worker.reader.paused()) return this.worker.reader.pausedReason();
    if (this.worker.reader.useModel()) return null;
    if (this.worker.reader.chosen() || this.modelRead()) return this.worker.reader.awayReason();
    return null;
  }

  // Whether a chat model read any note here: its memories are not to be
  // traded for the simple extractor's while it is away. Once true it stays
  // so for this run; the records say it again at the next start.
  modelRead() {
    if (this.worker.modelHasRead === undefined) this.worker.modelHasRead = [...this.worker.records.values()].some((r) => r.model !== null);
    return this.worker.modelHasRead;
  }

  countFallback(p, reason) {
    this.worker.run.fallbacks += 1;
    this.worker.run.fallback = { path: p, reason };
  }

  // The same through the chat model; the note falls back to the simple
  // extractor when the model fails, and the progress says so.
  async readWithModel(p) {
    const r = this.worker.records.get(p) || newRecord(p);
    this.worker.records.set(p, r);
    const text = this.readText(p, r);
    if (text !== null) {
      const out = await this.worker.reader.read(text, p);
      // Forgotten (ignored, removed) while the model read it: nothing to keep.
      if (this.worker.records.get(p) !== r) return;
      this.worker.run.model = out.model ?? this.worker.run.model;
      if (out.fallback) this.countFallback(p, out.fallback);
      // The model stopped answering while it read a note it had read before: what it read then stays.
      const kept = out.model === null && this.keepModelReading(r, text);
      if (!kept) this.applyExtraction(p, r, text, out.extraction);
      if (!kept && r.state === 'done') {
        r.needsModel = out.paused;
        r.model = out.model;
        r.modelHash = out.model !== null ? textHash(text) : null;
        if (out.model !== null) this.worker.modelHasRead = true;
      }
      // The model answers: what was read without it while it did not, it reads now.
      if (out.model !== null) this.worker.modelBack();
    }
    this.worker.modelReading = false;
    this.worker.run.done += 1;
    // Written beside the reading, as the batches of the simple reader are.
    if (Date.now() - this.worker.lastFlush >= this.worker.flushGapMs) {
      this.worker.lastFlush = Date.now();
      this.worker.saving.persist('due').catch((err) => this.worker.stop('error', err.message));
    }
  }

  // The note's text, or null when it cannot be read (the record then says why).
  readText(p, r) {
    let fd;
    try {
      // Walked beneath the home folder: a folder of it swapped for a link
      // out of it since the note was queued is not read through.
      fd = openBeneath(p, fs.constants.O_RDONLY | fs.constants.O_NONBLOCK, 0, { followLast: false });
    } catch (err) {
      if (err instanceof OutsideError) {
        this.worker.fail(r, 'The note\'s folder now leads outside your home folder.', true);
        return null;
      }
      if (err.code === 'ENOENT' || err.code === 'ENOTDIR') {
        this.worker.noteGone(p);
        return null;
      }
      if (err.code === 'ELOOP') this.worker.fail(r, 'The note is a symbolic link.', false);
      else this.worker.fail(r, `The note could not be read: ${systemWords(err)}.`, true);
      return null;
    }
    try {
      const st = fs.fstatSync(fd);
      if (!st.isFile()) {
        this.worker.fail(r, 'The note is not a regular file.', false);
        return null;
      }
      r.size = st.size;
      r.mtime = st.mtimeMs;
      if (st.size > MAX_READ_BYTES) {
        this.worker.fail(r, 'The note is larger than 1.5 MiB.', false);
        return null;
      }
      try {
        return utf8.decode(readFdWhole(fd, st.size));
      } catch (err) {
        if (err instanceof TypeError) this.worker.fail(r, 'The note is not valid UTF-8 text.', false);
        else this.worker.fail(r, `The note could not be read: ${systemWords(err)}.`, true);
        return null;
      }
    } catch (err) {
      this.worker.fail(r, `The note could not be read: ${systemWords(err)}.`, true);
      return null;
    } finally {
      fs.closeSync(fd);
    }
  }

  applyExtraction(p, r, text, extraction) {
    try {
      const now = Date.now();
      const { added, count, memories } = this.worker.mirror.applyNote(p, extraction, now);
      this.worker.unflushed.set(p, this.worker.mirror.seq);
      if (added > 0 || count !== r.memories) this.worker.run.changed = true;
      r.state = 'done';
      r.transient = false;
      r.memories = count;
      r.error = null;
      if (added > 0) r.lastMemoryAt = now;
      this.worker.run.added += added;
      if (this.worker.reader) this.worker.reader.noteRead(p, extraction.sourceTitle, memories);
    } catch (err) {
      // memories.json turned unreadable under us: stop rather than risk it.
      this.worker.queue.add(p);
      r.state = 'pending';
      this.worker.stop('error', err.message);
    }
  }
}

module.exports = { BuildReading };
