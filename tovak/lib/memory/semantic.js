'use strict';
// Search by meaning: memories and notes are embedded by the embedding model
// of the local model server as they are built, the vectors kept in
// vectors.bin (vector-store.js), and a query is embedded to find what is
// nearest to it. Embedding runs in the background in batches, so a build
// never waits on it. A query waits on the model at most LIMITS.queryMs; past
// that, or without a model or vectors of the model in use, callers search by
// words.
//
// The vectors are all of one model. When the embedding model changes they are
// no longer compared with new queries, until `reembed_start` makes them anew.

const path = require('node:path');
const fsp = require('node:fs/promises');
const { VectorStore, textHash } = require('./vector-store');
const { localAI } = require('../local-ai');
const { ModelError, shownAddress } = require('../model-client');
const { UserError } = require('../errors');
const { readJson } = require('../store');
const { frontMatter, firstHeading, withoutCode, MAX_READ_BYTES } = require('../notes');
const {
  activeCount, eachActiveMemory, changeMark, noteMemories, statusOf,
} = require('./memories');
const { changedBetween } = require('./memory-lineage');
const { textOf } = require('./memory-fields');
const { ownString } = require('../own-string');

const NOTE_CHARS = 2000;
const QUERY_CACHE = 200;
const NO_EMBED_MODEL = 'Re-embedding needs an embedding model on the model server, and none answers now.';

// What a note's vector is made of: its title and the start of its text.
function noteText(title, body) {
  return `${title}\n${withoutCode(body).replace(/\s+/g, ' ').trim().slice(0, NOTE_CHARS)}`;
}

// `title`: the one the build read, else the note's own.
async function readNoteForEmbedding(p, title = null) {
  try {
    const st = await fsp.stat(p);
    if (!st.isFile() || st.size > MAX_READ_BYTES) return null;
    const text = new TextDecoder('utf-8', { fatal: true }).decode(await fsp.readFile(p));
    if (title !== null) return noteText(title, text);
    const fm = frontMatter(text);
    return noteText(fm.title ?? firstHeading(text) ?? path.basename(p).replace(/\.[^.]+$/, ''), text);
  } catch {
    return null;
  }
}

class Semantic {
  constructor(ctx, env = process.env, ai = localAI(ctx, env)) {
    this.ctx = ctx;
    this.ai = ai;
    this.store = new VectorStore(ctx.dataDir);
    this.queue = new Map(); // "kind key" -> {kind, key, text | null (a note read when its turn comes)}
    this.pumping = null;
    // A re-embed's memories being queued a slice at a time: a run waits for
    // them rather than end with the queue empty meanwhile.
    this.filling = null;
    this.lastSave = Date.now();
    this.saveTimer = null;
    this.saveError = null; // why the last write of the vectors failed, until one succeeds
    this.flushWhenIdle = false; // a build finished: write once what it queued is made
    this.queries = new Map();
    this.reembed = null; // {notes: {total, done}, memories: {total, done}} while one runs
    // The new set a re-embed makes, apart from the vectors searches use
    // meanwhile: it takes their place only once it is complete and written.
    this.fresh = null;
    this.lastRun = { error: null, model: null };
    this.reloading = null; // a read of the file aside, while one runs
    this.firstRead = null; // the first read of the file in slices, while one runs
    this.noModelAt = 0; // when a run last found no embedding model, until one finds it
    // What the last catch-up that ended with every vector made looked at:
    // {mark (memories.js's changeMark), store}; the next looks only at the
    // notes changed since, when the vectors are still that store.
    this.caughtUp = null;
  }

  // The vectors, read by a worker when they are not read yet: the first
  // question after a start must not hold the server while a large store of
  // vectors is read, and the read runs beside the reading of the memories
  // and their words. Read into a copy of its own, which takes the place of
  // the unread one only if nothing read that meanwhile.
  async vectorsReady() {
    if (this.store.loaded) return this.vectors();
    if (this.firstRead === null) {
      const next = new VectorStore(this.ctx.dataDir);
      this.firstRead = next.loadOffLoop().then(() => {
        if (!this.store.loaded) this.store = next;
        else next.close();
      }).finally(() => {
        this.firstRead = null;
      });
    }
    await this.firstRead;
    return this.vectors();
  }

  // Starts the first read of the vectors, when there are any to read:
  // answers that read (resolving to the vectors), else null.
  warmUp() {
    if (this.store.loaded || this.firstRead !== null || this.store.fileStamp() === 'missing') return null;
    const read = this.vectorsReady();
    read.catch(() => {});
    return read;
  }

  // The vectors searches use: the copy in memory, read once. When another
  // process wrote the file, it is read again aside and takes this copy's
  // place once read; the searches meanwhile answer from this one.
  vectors() {
    if (!this.store.loaded) return this.store.load();
    if (this.pumping === null && this.reloading === null && this.store.changedOnDisk()) this.reloadAside();
    return this.store;
  }

  // The vectors as the file holds them now, for making vectors: what another
  // process wrote is kept, not written over.
  latest() {
    return this.store.load({ again: this.pumping === null });
  }

  reloadAside() {
    const old = this.store;
    this.reloading = old.loadAside().then((next) => {
      // Not while vectors are being made into the old copy, nor over changes.
      if (next === null) return;
      if (this.store === old && this.pumping === null && !old.dirty) {
        this.store = next;
        old.close();
      } else {
        next.close();
      }
    }, () => {}).finally(() => {
      this.reloading = null;
    });
  }

  // --- making vectors ---------------------------------------------------------------------------

  // A note the build read and its memories. The note waits in the queue by
  // its path and title, its text read again when its turn comes: a build
  // reads on meanwhile, faster than notes are embedded, and the texts of every
  // note read would wait with it. While no embedding model answered a moment
  // ago nothing is queued: the catch-up at the build's end finds what has no
  // vector, and until then the queue would only fill to be dropped.
  queueBuilt(p, title, memories) {
    if (Date.now() - this.noModelAt < this.ai.limits.freshMs) return;
    this.queue.set(`note ${p}`, { kind: 'note', key: p, title: ownString(title), text: null });
    this.queueMemories(memories);
  }

  queueMemories(memories) {
    for (const m of memories) this.queueMemory(m);
    this.pump();
  }

  queueMemory(m) {
    const text = textOf(m);
    if (text !== '' && m.id !== undefined && m.id !== null) this.queue.set(`memory ${m.id}`, { kind: 'memory', key: String(m.id), text });
  }

  // The active memories that have no vector of their current text, and the
  // notes read that have none (made elsewhere, or lost with a crash). Every
  // memory is looked at once, in slices (a large store's are many, and the
  // server answers meanwhile); after a catch-up that made every vector, the
  // next looks only at the memories of the notes changed since: an edit of
  // one note costs that note. Without an embedding model nothing is looked
  // at: nothing could be made.
  async catchUp() {
    // The vectors as the file holds them: what another process made is not made again.
    const store = this.latest();
    if (!await this.ai.embedTarget()) {
      this.noModelAt = Date.now();
      if (this.pumping === null) this.flush();
      return;
    }
    let mark;
    try {
      mark = changeMark(this.ctx);
      const check = (m) => {
        if (!store.has('memory', String(m.id), textHash(textOf(m)))) this.queueMemory(m);
      };
      const since = this.caughtUp !== null && this.caughtUp.store === store ? changedBetween(this.caughtUp.mark, mark) : null;
      if (since === null) await eachActiveMemory(this.ctx, check);
      else for (const note of since) for (const m of noteMemories(this.ctx, note)) if (statusOf(m) === 'active') check(m);
    } catch {
      return;
    }
    this.flushWhenIdle = true;
    for (const p of this.builtNotes()) if (!store.has('note', p)) this.queue.set(`note ${p}`, { kind: 'note', key: p, text: null });
    const caughtUp = () => {
      if (this.lastRun.error === null && this.queue.size === 0 && this.store === store) this.caughtUp = { mark, store };
    };
    const run = this.pump();
    if (run === null) {
      this.flush();
      caughtUp();
    } else {
      run.then(caughtUp);
    }
  }

  // Nobody awaits a run started by a build, so a failure that is not the
  // model's (models.json unreadable, the data folder turned into a link) ends
  // it here, like a model that does not answer, instead of ending the server.
  pump() {
    if (this.pumping !== null || this.queue.size === 0) return this.pumping;
    this.pumping = this.drain().catch((err) => {
      this.lastRun = { error: err.message, model: null };
      this.queue.clear();
    }).finally(() => {
      // A re-embed that did not finish leaves the vectors as they were.
      this.fresh = null;
      this.pumping = null;
      this.reembed = null;
    });
    return this.pumping;
  }

  // Ends a run that cannot go on: what waited is made at the next build or
  // re-embed, and the status says why.
  stopRun(error, model) {
    this.lastRun = { error, model };
    this.queue.clear();
  }

  async drain() {
    try {
      while (this.queue.size > 0 || this.filling !== null) {
        if (this.queue.size === 0) {
          await this.filling;
          continue;
        }
        // A re-embed's set once one has begun, else the set searches use.
        const store = this.fresh ?? this.latest();
        const target = await this.ai.embedTarget();
        this.noModelAt = target ? 0 : Date.now();
        if (!target) {
          this.stopRun('No embedding model answers now.', null);
          return;
        }
        if (this.fresh !== null && target.model !== this.fresh.model) {
          this.stopRun(`The embedding model changed to ${target.model} during the re-embed; start it again.`, this.fresh.model);
          return;
        }
        // Vectors of another model are not mixed in: a re-embed makes them all again.
        if (store.count('memory') + store.count('note') > 0 && store.model !== target.model) {
          this.stopRun(`The vectors were made with ${store.model}; re-index to search with ${target.model}.`, store.model);
          return;
        }
        const batch = [];
        for (const [id, item] of this.queue) {
          this.queue.delete(id);
          const text = item.text ?? await readNoteForEmbedding(item.key, item.title ?? null);
          if (text === null) {
            this.count(item.kind);
            continue;
          }
          if (store.has(item.kind, item.key, textHash(text)) && store.model === target.model) {
            this.count(item.kind);
            continue;
          }
          batch.push({ ...item, text });
          if (batch.length >= this.ai.limits.embedBatch) break;
        }
        if (batch.length === 0) continue;
        let vectors;
        try {
          vectors = await target.client.embed(target.base, target.model, batch.map((b) => b.text), { timeoutMs: this.ai.limits.embedMs });
        } catch (err) {
          if (!(err instanceof ModelError)) throw err;
          this.stopRun(err.message, target.model);
          return;
        }
        // A vector the store cannot keep (no length, another size than the
        // others, too many dimensions) stops the run: a set with holes the
        // status does not name would be searched as if it were whole.
        const refused = batch.find((b, i) => !this.keep(store, b, vectors[i], target.model));
        if (refused !== undefined) {
          this.stopRun(`The model server at ${shownAddress(target.base)} sent an embedding this brain cannot use, so the vectors were left as they were.`, target.model);
          return;
        }
        for (const b of batch) this.count(b.kind);
        this.lastRun = { error: null, model: target.model };
      }
      if (this.fresh !== null) this.takeFresh();
    } finally {
      if (this.fresh === null && (this.reembed !== null || this.flushWhenIdle)) this.flush();
      else if (this.fresh === null) this.scheduleSave();
    }
  }

  keep(store, b, vector, model) {
    try {
      return store.put(b.kind, b.key, textHash(b.text), vector, model);
    } catch {
      return false;
    }
  }

  // A re-embed made every vector: the new set is written, and only then
  // replaces the one searches used. A failed write keeps the old set, on
  // disk and here, and says why.
  takeFresh() {
    const fresh = this.fresh;
    this.fresh = null;
    try {
      fresh.save({ force: true });
    } catch (err) {
      this.saveError = `The vectors could not be written: ${err.message}`;
      return;
    }
    this.saveError = null;
    this.store.close();
    this.store = fresh;
  }

  // While a build runs the vectors are written at most every LIMITS.saveMs: it
  // embeds a little after each note, and each write is of the whole file (tens
  // of megabytes for a large store). What a crash loses is made again after
  // the next build. The end of a build or of a re-embed writes at once.
  scheduleSave() {
    if (!this.store.dirty || this.saveTimer !== null) return;
    const wait = this.lastSave + this.ai.limits.saveMs - Date.now();
    if (wait <= 0) {
      this.save();
      return;
    }
    this.saveTimer = setTimeout(() => {
      this.saveTimer = null;
      this.save();
    }, wait);
    this.saveTimer.unref();
    if (!exitHooked.has(this)) {
      exitHooked.add(this);
      // A normal end writes what waited.
      process.on('exit', () => {
        if (this.store.dirty) this.save();
      });
    }
  }

  count(kind) {
    if (this.reembed) this.reembed[kind === 'note' ? 'notes' : 'memories'].done += 1;
  }

  flush() {
    this.flushWhenIdle = false;
    if (this.store.dirty) this.save();
  }

  // A failed write stays in the status until a write succeeds: the vectors
  // made meanwhile are in memory only. The next save tries again.
  save() {
    if (this.saveTimer !== null) {
      clearTimeout(this.saveTimer);
      this.saveTimer = null;
    }
    this.lastSave = Date.now();
    try {
      this.store.save();
      this.saveError = null;
    } catch (err) {
      this.saveError = `The vectors could not be written: ${err.message}`;
    }
  }

  // --- re-embedding -----------------------------------------------------------------------------

  // Makes every vector anew with the embedding model in use: the active
  // memories and the notes the builder has read.
  async startReembed() {
    if (this.reembed) return this.reembedStatus();
    const target = await this.ai.embedTarget();
    if (!target) throw new UserError(NO_EMBED_MODEL);
    const notes = this.builtNotes();
    await this.pumping;
    // Throws, before anything changed, when the store cannot be read.
    const total = activeCount(this.ctx);
    this.fresh = new VectorStore(this.ctx.dataDir, { empty: true });
    this.fresh.reset(target.model, 0);
    this.queue.clear();
    this.lastRun = { error: null, model: target.model };
    const run = { memories: { total, done: 0 }, notes: { total: notes.length, done: 0 }, model: target.model };
    this.reembed = run;
    for (const p of notes) this.queue.set(`note ${p}`, { kind: 'note', key: p, text: null });
    // The memories the count above counted (the same reading of the store),
    // queued a slice at a time: a million of them held the server for
    // nearly half a second.
    this.filling = eachActiveMemory(this.ctx, (m) => {
      if (this.reembed === run) this.queueMemory(m);
    }).then(() => {
      if (this.reembed === run) this.pump();
    }, (err) => {
      if (this.reembed === run) this.stopRun(err.message, run.model);
    }).finally(() => {
      this.filling = null;
    });
    return this.reembedStatus();
  }

  builtNotes() {
    let state;
    try {
      state = readJson(path.join(this.ctx.dataDir, 'build-state.json'), null);
    } catch {
      state = null;
    }
    const notes = state && Array.isArray(state.notes) ? state.notes : [];
    return notes.filter((r) => r && typeof r.path === 'string' && r.state === 'done').map((r) => r.path);
  }

  // Outside a re-embed, `done` counts the vectors written to vectors.bin and
  // `total` those made: a vector only in memory is not done, as a crash would
  // lose it.
  reembedStatus() {
    const r = this.reembed;
    const store = this.store.loaded ? this.store : this.vectors();
    const notes = r ? { ...r.notes } : { total: store.count('note'), done: store.countWritten('note') };
    const memories = r ? { ...r.memories } : { total: store.count('memory'), done: store.countWritten('memory') };
    return {
      running: r !== null,
      total: notes.total + memories.total,
      done: notes.done + memories.done,
      notes,
      memories,
      model: r ? r.model : store.model,
      error: this.saveError ?? this.lastRun.error,
    };
  }

  // --- searching --------------------------------------------------------------------------------

  // The query's vector, when an embedding model answers within the limit and
  // the stored vectors are of that model; else null.
  async queryVector(q) {
    const store = await this.vectorsReady();
    if (store.count('memory') + store.count('note') === 0) return null;
    const target = await this.ai.embedTarget({ stale: true });
    if (!target || target.model !== store.model) return null;
    const key = `${target.model}\n${q}`;
    if (this.queries.has(key)) return this.queries.get(key);
    let vector;
    try {
      [vector] = await target.client.embed(target.base, target.model, [q], { timeoutMs: this.ai.limits.queryMs });
    } catch (err) {
      if (err instanceof ModelError) return null;
      throw err;
    }
    if (vector.length !== store.dim) return null;
    if (this.queries.size >= QUERY_CACHE) this.queries.delete(this.queries.keys().next().value);
    this.queries.set(key, vector);
    return vector;
  }

  // [{key, score}] of the memories or notes nearest the query, or null when
  // meaning cannot be used now.
  async nearest(kind, q, k, keep = null) {
    const vector = await this.queryVector(q);
    if (vector === null) return null;
    return (await this.vectorsReady()).search(kind, vector, k, keep);
  }
}

const instances = new Map();
const exitHooked = new Set();

function semantic(ctx, env = process.env, ai = undefined) {
  const key = path.resolve(ctx.dataDir);
  let s = instances.get(key);
  if (!s) {
    s = new Semantic(ctx, env, ai ?? localAI(ctx, env));
    instances.set(key, s);
  }
  return s;
}

module.exports = { Semantic, semantic, noteText };
