'use strict';
// The embeddings of memories and notes, kept in vectors.bin in the data
// folder: one compact binary file for the whole store, written whole through a
// temp file and a rename. Each vector is kept at unit length and in 8 bits a
// dimension with its own scale, a quarter of the space of 32-bit floats, which
// changes a similarity by far less than what tells two memories apart.
//
// Layout (little-endian): "NVEC", version (u32), dimensions (u32), rows
// (u32), the model's name (u16 length, UTF-8), then in version 2: the
// largest length of a row (f64), and the rows in columns, each column whole:
// the kinds (u8 a row: 1 a memory, 2 a note), the hashes of the texts
// embedded (u32), the scales (f32), where each key ends in the keys' bytes
// (u32), the keys' bytes (UTF-8: the memory's id or the note's path), and
// last the vectors, one signed byte a dimension, row after row. A read takes
// each column straight from the file into the memory it is kept in, the
// vectors into the memory the scan reads, with no copy between. Version 1,
// still read, held each row whole in turn: kind, hash, scale, the key (u16
// length, UTF-8) and its bytes.
//
// A search answers the true nearest rows, never the guess of a cheaper first
// pass. Where it can (int8-scan.js) every row is scored in WebAssembly's
// vector instructions against the query in 16 bits, which is within a known
// bound of the exact score; only the rows within twice that bound of the
// best are then scored exactly. A large store's pass is shared by threads
// over the same memory, which also pick the rows near the best of their own
// slices (scan-threads.js). Elsewhere every row is scored exactly. Each
// hit carries its lift on the model's own scale, learnt from the stored rows
// (`scaleOf`), since how near counts as near differs from model to model.

const fs = require('node:fs');
const { isAscii } = require('node:buffer');
const path = require('node:path');
const { openToRead, replaceFile, removeFile } = require('../store');
const int8Scan = require('./int8-scan');
const scanThreads = require('./scan-threads');
const { hashOf: unitsHash } = require('./word-index');
const { runBounded } = require('../off-loop');
const { runAtOnce } = require('../steps');

const FILE = 'vectors.bin';
const MAGIC = 'NVEC';
// The version written; version 1 is still read (ROW_VERSION).
const VERSION = 2;
const ROW_VERSION = 1;
const HEAD_BYTES = 18;
// What a row takes in the columns besides its key and its vector.
const COLUMN_BYTES = 1 + 4 + 4 + 4;
const BIG_ENDIAN = require('node:os').endianness() === 'BE';
const KINDS = { memory: 1, note: 2 };
const MAX_FILE_BYTES = 2 * 1024 * 1024 * 1024 - 1;
// The most dimensions a vector may have.
const MAX_DIM = 16384;
// How many rows a model's scale is learnt from (each against each), and the
// fewest it is learnt from at all.
const SCALE_SAMPLE = 64;
const SCALE_MIN_ROWS = 6;
// How many rows a search samples for each of the nearest it asks for, to
// set its first cut, when it has many times that many.
const SAMPLE_PER_NEAREST = 64;
// How many rows a read takes between two turns of the event loop.
const PARSE_SLICE = 500;
const READ_CHUNK = 1024 * 1024;

// FNV-1a of a text: whether the text a vector was made from changed.
function textHash(text) {
  let h = 0x811c9dc5;
  for (let i = 0; i < text.length; i += 1) {
    h ^= text.charCodeAt(i);
    h = Math.imul(h, 0x01000193) >>> 0;
  }
  return h >>> 0;
}

// A vector at unit length, or null for one without length.
function unit(vector) {
  let sum = 0;
  for (let i = 0; i < vector.length; i += 1) sum += vector[i] * vector[i];
  if (!(sum > 0) || !Number.isFinite(sum)) return null;
  const norm = Math.sqrt(sum);
  const out = new Float32Array(vector.length);
  for (let i = 0; i < vector.length; i += 1) out[i] = vector[i] / norm;
  return out;
}

// The length of the row of `q` from `base` in its stored bytes, before its scale.
function rowNorm(q, base, dim) {
  let squares = 0;
  for (let i = base, end = base + dim; i < end; i += 1) squares += q[i] * q[i];
  return Math.sqrt(squares);
}

// A file read in chunks from its start: `ensure(n)` makes the next `n`
// bytes stand in `buf` from `start` (false when the file ends first), and
// `skip(n)` steps past them.
class ChunkReader {
  // `position`: read from that byte on, leaving the file's own offset as it
  // is; else from the file's offset.
  constructor(fd, position = null) {
    this.fd = fd;
    this.position = position;
    this.buf = Buffer.allocUnsafe(READ_CHUNK);
    this.start = 0;
    this.end = 0;
  }

  ensure(n) {
    if (this.end - this.start >= n) return true;
    if (n > this.buf.length) {
      const bigger = Buffer.allocUnsafe(n);
      this.buf.copy(bigger, 0, this.start, this.end);
      this.buf = bigger;
    } else {
      this.buf.copy(this.buf, 0, this.start, this.end);
    }
    this.end -= this.start;
    this.start = 0;
    while (this.end < n) {
      const got = fs.readSync(this.fd, this.buf, this.end, this.buf.length - this.end, this.position);
      if (got === 0) return false;
      this.end += got;
      if (this.position !== null) this.position += got;
    }
    return true;
  }

  skip(n) {
    this.start += n;
  }
}

// Reads `length` bytes of the file from `position` into `target` (an
// ArrayBuffer or SharedArrayBuffer) from `offset`, through a piece of its own;
// false when the file ends first. A page that the kernel fills by a read
// faults once more at its first touch from here: read straight in, a million
// rows cost the read and then a second of faults again, in the first
// question's scan; copied from a piece, each page faults once, as it is
// written.
const READ_PIECE = 1024 * 1024;

function readFully(fd, target, offset, length, position) {
  const into = Buffer.from(target, offset, length);
  const piece = Buffer.allocUnsafe(Math.max(1, Math.min(READ_PIECE, length)));
  for (let done = 0; done < length;) {
    const got = fs.readSync(fd, piece, 0, Math.min(piece.length, length - done), position + done);
    if (got === 0) return false;
    into.set(piece.subarray(0, got), done);
    done += got;
  }
  return true;
}

// Where the columns of a version 2 file lie, from its size and the fields of
// its header; null when they cannot fit it.
function columnPlan(size, dim, count, modelLen) {
  const at = HEAD_BYTES + modelLen + 8;
  const keyTotal = size - at - count * (COLUMN_BYTES + dim);
  if (keyTotal < 0 || keyTotal > 0xffffffff) return null;
  const hashAt = at + count;
  const scaleAt = hashAt + 4 * count;
  const keyEndsAt = scaleAt + 4 * count;
  const keysAt = keyEndsAt + 4 * count;
  return { maxNormAt: at - 8, kindAt: at, hashAt, scaleAt, keyEndsAt, keysAt, rowsAt: keysAt + keyTotal, keyTotal };
}

// The columns of a version 2 file read into the buffers `into` names (its
// `rows` from `rowsAt`), each with one read; false when the file does not
// hold what its header says.
function readColumns(fd, plan, into) {
  const { count, dim } = into;
  const ok = readFully(fd, into.kind, 0, count, plan.kindAt)
    && readFully(fd, into.hash, 0, 4 * count, plan.hashAt)
    && readFully(fd, into.scale, 0, 4 * count, plan.scaleAt)
    && readFully(fd, into.keyEnds, 0, 4 * count, plan.keyEndsAt)
    && readFully(fd, into.keyBytes, 0, plan.keyTotal, plan.keysAt)
    && readFully(fd, into.rows, into.rowsAt, count * dim, plan.rowsAt);
  if (!ok) return false;
  if (BIG_ENDIAN) {
    for (const column of [into.hash, into.scale, into.keyEnds]) Buffer.from(column, 0, 4 * count).swap32();
  }
  const kinds = new Uint8Array(into.kind, 0, count);
  const scales = new Float32Array(into.scale, 0, count);
  const keyEnds = new Uint32Array(into.keyEnds, 0, count);
  for (let n = 0, from = 0; n < count; n += 1) {
    if ((kinds[n] !== 1 && kinds[n] !== 2) || !Number.isFinite(scales[n]) || keyEnds[n] < from || keyEnds[n] - from > 0xffff) return false;
    from = keyEnds[n];
  }
  return count === 0 || keyEnds[count - 1] === plan.keyTotal;
}

// The similarity of `qv` to the row of `q` from `base`, before its scale.
function dot(qv, q, base, dim) {
  let s0 = 0;
  let s1 = 0;
  let s2 = 0;
  let s3 = 0;
  let i = 0;
  for (; i + 3 < dim; i += 4) {
    s0 += qv[i] * q[base + i];
    s1 += qv[i + 1] * q[base + i + 1];
    s2 += qv[i + 2] * q[base + i + 2];
    s3 += qv[i + 3] * q[base + i + 3];
  }
  for (; i < dim; i += 1) s0 += qv[i] * q[base + i];
  return s0 + s1 + s2 + s3;
}

// The `size` best rows seen so far, in a heap with the worst on top: a row
// enters only when it beats the worst kept, so of equal scores the first
// seen stays.
class TopRows {
  constructor(size) {
    this.size = Math.max(0, size);
    this.count = 0;
    this.rows = new Int32Array(this.size);
    this.scores = new Float64Array(this.size);
  }

  // The score a row must beat to enter.
  floor() {
    return this.count < this.size ? -Infinity : this.scores[0];
  }

  worse(a, b) {
    const { scores, rows } = this;
    return scores[a] < scores[b] || (scores[a] === scores[b] && rows[a] > rows[b]);
  }

  swap(a, b) {
    const { scores, rows } = this;
    const s = scores[a];
    scores[a] = scores[b];
    scores[b] = s;
    const r = rows[a];
    rows[a] = rows[b];
    rows[b] = r;
  }

  add(row, score) {
    if (this.count < this.size) {
      let i = this.count;
      this.count += 1;
      this.rows[i] = row;
      this.scores[i] = score;
      while (i > 0) {
        const up = (i - 1) >> 1;
        if (!this.worse(i, up)) break;
        this.swap(i, up);
        i = up;
      }
      return;
    }
    this.rows[0] = row;
    this.scores[0] = score;
    for (let i = 0; ;) {
      const l = 2 * i + 1;
      const r = l + 1;
      let low = i;
      if (l < this.count && this.worse(l, low)) low = l;
      if (r < this.count && this.worse(r, low)) low = r;
      if (low === i) break;
      this.swap(i, low);
      i = low;
    }
  }

  sorted() {
    const out = [];
    for (let i = 0; i < this.count; i += 1) out.push({ row: this.rows[i], score: this.scores[i] });
    return out.sort((a, b) => b.score - a.score || a.row - b.row);
  }
}

// The lift the best of `n` rows unlike the query reaches by chance alone, as
// the largest of n normal draws is expected to: 1.2 for 7 rows, 3.9 for
// 20,000. A row found by meaning alone should stand out further than that.
function chanceLift(n) {
  if (n < 3) return 0;
  const a = Math.sqrt(2 * Math.log(n));
  return Math.max(0, a - (Math.log(Math.log(n)) + Math.log(4 * Math.PI)) / (2 * a));
}

// The hash a loaded key is found by: of its kind and its UTF-16 units.
function keyHash(kind, key) {
  return Math.imul(unitsHash(key) ^ kind, 16777619);
}

// The key of each row. Rows read from a file keep their keys as the file
// lays them out, one string of them all and where each ends, and make a
// key's own string when asked: a million keys made at a start were a
// million more objects on the server's heap (about 28 MB, and time of its
// thread and its collector while it read the store). A row given a key
// since holds it as given.
class RowKeys {
  constructor(text = '', ends = null, count = 0) {
    Object.assign(this, { text, ends, count });
    this.own = [];
  }

  at(row) {
    const own = this.own[row];
    if (own !== undefined || row >= this.count) return own;
    return this.text.slice(row === 0 ? 0 : this.ends[row - 1], this.ends[row]);
  }

  set(row, key) {
    this.own[row] = key;
  }
}

// The rows of the keys of a file read by a worker, found as a Map of key to
// row finds them: an open table the worker laid out (`slots`: a row + 1, 0
// for none; `hashes`: each row's keyHash) over the store's own `keys`, with
// what changed since in `changed` (a row, or -1 for a key gone) above it. A
// million keys put in a Map took most of a second of the server's thread at
// a start, and tens of megabytes.
class LoadedKeys {
  constructor(kind, table, names, kinds, count) {
    Object.assign(this, {
      kind, slots: table.slots, hashes: table.hashes, names, kinds, count,
    });
    this.changed = new Map();
  }

  loaded(key) {
    const h = keyHash(this.kind, key);
    const { slots, hashes, names } = this;
    const mask = slots.length - 1;
    for (let slot = h & mask; slots[slot] !== 0; slot = (slot + 1) & mask) {
      const r = slots[slot] - 1;
      if (hashes[r] === h && names.at(r) === key) return r;
    }
    return undefined;
  }

  get(key) {
    const row = this.changed.get(key);
    if (row !== undefined) return row < 0 ? undefined : row;
    return this.loaded(key);
  }

  set(key, row) {
    this.changed.set(key, row);
    return this;
  }

  delete(key) {
    const had = this.get(key) !== undefined;
    this.changed.set(key, -1);
    return had;
  }

  * keys() {
    const { kinds, names, changed } = this;
    for (let r = 0; r < this.count; r += 1) {
      if (kinds[r] !== this.kind) continue;
      const name = names.at(r);
      if (!changed.has(name)) yield name;
    }
    for (const [key, row] of changed) if (row >= 0) yield key;
  }
}

// Lays out the keys of a file's rows as LoadedKeys finds them, in `into`'s
// slots and hashes; an earlier row of a key is dead (its kind 0), and the
// live rows of each kind are counted in `into.live`.
function tableKeys(into) {
  const { count } = into;
  const kinds = new Uint8Array(into.kind, 0, count);
  const keyEnds = new Uint32Array(into.keyEnds, 0, count);
  const bytes = Buffer.from(into.keyBytes);
  const slots = new Int32Array(into.slots);
  const hashes = new Int32Array(into.hashes);
  const live = new Int32Array(into.live);
  const mask = slots.length - 1;
  const sameKey = (a, b) => {
    const aFrom = a === 0 ? 0 : keyEnds[a - 1];
    const bFrom = b === 0 ? 0 : keyEnds[b - 1];
    return keyEnds[a] - aFrom === keyEnds[b] - bFrom && bytes.compare(bytes, aFrom, keyEnds[a], bFrom, keyEnds[b]) === 0;
  };
  for (let n = 0, from = 0; n < count; n += 1) {
    const h = keyHash(kinds[n], bytes.toString('utf8', from, keyEnds[n]));
    from = keyEnds[n];
    hashes[n] = h;
    let slot = h & mask;
    for (; slots[slot] !== 0; slot = (slot + 1) & mask) {
      const r = slots[slot] - 1;
      if (hashes[r] === h && kinds[r] === kinds[n] && sameKey(r, n)) {
        kinds[r] = 0;
        live[kinds[n]] -= 1;
        break;
      }
    }
    slots[slot] = n + 1;
    live[kinds[n]] += 1;
  }
}

class VectorStore {
  // `empty`: a new set that is never read from the file (a re-embed's).
  // `threads`: how many threads beside the caller's may share the scans of
  // a large store (scan-threads.js); 0 keeps them on the caller's.
  constructor(dataDir, { empty = false, threads = scanThreads.threadsFor() } = {}) {
    this.file = path.join(dataDir, FILE);
    this.loaded = empty;
    this.threads = threads;
    // The rows of each kind the file on disk holds: what a crash would keep.
    this.written = { 1: 0, 2: 0 };
    this.reset(null, 0);
  }

  reset(model, dim) {
    this.close();
    this.model = model;
    this.dim = dim;
    this.cap = 0;
    this.rows = 0;
    this.kind = new Uint8Array(0);
    this.hash = new Uint32Array(0);
    this.scale = new Float32Array(0);
    this.q = new Int8Array(0);
    // The rows' memory when the vector instructions score them (else null).
    this.scanner = null;
    // The largest length of a stored vector as its bytes and scale give it.
    this.maxNorm = 0;
    this.keys = new RowKeys();
    this.index = { 1: new Map(), 2: new Map() };
    this.live = { 1: 0, 2: 0 };
    this.dirty = true;
    this.stamp = null;
    // Counts changes of the rows, so that what is learnt from them is learnt again.
    this.version = (this.version || 0) + 1;
    this.scales = new Map();
    this.lastScan = null;
  }

  // Ends the threads that share this copy's scans, which go on in the
  // caller's thread: the copy is being dropped.
  close() {
    if (this.scanner) this.scanner.close();
  }

  // How many threads share the scans beside the caller's (0: none).
  scanThreadCount() {
    return this.scanner !== null && this.scanner.threads !== null && this.scanner.threads.running ? this.scanner.threads.workers.length : 0;
  }

  // The file's identity, so that a reader in another process sees a new store.
  fileStamp() {
    try {
      const st = fs.statSync(this.file);
      return `${st.ino}:${st.size}:${st.mtimeMs}`;
    } catch {
      return 'missing';
    }
  }

  // Whether the file changed since this copy was read or written, and this
  // copy holds nothing that is not written.
  changedOnDisk() {
    return this.loaded && !this.dirty && this.fileStamp() !== this.stamp;
  }

  // The file opened to read: {fd, size}, or null when it cannot be read
  // (missing, not a regular file, too large).
  openFile() {
    let opened;
    try {
      opened = openToRead(this.file);
    } catch {
      return null;
    }
    if (opened === null) return null;
    const size = Number(opened.stat.size);
    if (size > MAX_FILE_BYTES) {
      fs.closeSync(opened.fd);
      return null;
    }
    return { fd: opened.fd, size };
  }

  // The file read again into a new store, a slice of rows a turn of the
  // event loop, so that searches go on meanwhile from this copy (a large
  // store takes a good part of a second to read). Null when this copy is
  // current or holds changes not written.
  async loadAside() {
    if (!this.changedOnDisk()) return null;
    const next = new VectorStore(path.dirname(this.file));
    const stamp = this.fileStamp();
    const opened = this.openFile();
    if (opened !== null) {
      try {
        next.loaded = true;
        for (const _ of next.parseSteps(new ChunkReader(opened.fd))) await new Promise((resolve) => setImmediate(resolve));
      } catch {
        // Read as a first read does, setting a file that is not a store aside.
        next.loaded = false;
        return next.load();
      } finally {
        fs.closeSync(opened.fd);
      }
    }
    next.loaded = true;
    next.dirty = false;
    next.stamp = stamp;
    next.written = { ...next.live };
    return next;
  }

  // Reads the file once (or again when `again` and it changed, unless this
  // copy holds changes not written yet). A file that is not a vector store is
  // set aside as vectors.bin.corrupt-<ms> and the store starts empty: vectors
  // can always be made again.
  load({ again = false } = {}) {
    runAtOnce(this.loadSteps({ again }));
    return this;
  }

  // The same, a slice of rows a turn of the event loop: a first read of a
  // large store takes seconds, which the server's other calls must not wait for.
  async loadSliced() {
    for (const _ of this.loadSteps()) await new Promise((resolve) => setImmediate(resolve));
    return this;
  }

  // The same for a first read, the rows read by a worker thread straight
  // into memory this thread shares with it: a million rows take seconds to
  // read, most of it the first touch of the pages they fill, which then runs
  // beside whatever else the start reads rather than after it. Only the
  // keys are laid out here, a slice at a time. Where a worker cannot read it
  // (no shared memory, a file that is not a store), the read in slices here,
  // which sets a broken file aside as a first read does.
  async loadOffLoop() {
    if (this.loaded) return this;
    const stamp = this.fileStamp();
    const opened = this.openFile();
    if (opened === null) return this.loadSliced();
    let read = null;
    try {
      read = await this.readInWorker(opened);
    } catch {
      read = null;
    } finally {
      fs.closeSync(opened.fd);
    }
    // Read meanwhile by a caller that could not wait.
    if (this.loaded) return this;
    if (read === null) return this.loadSliced();
    const { model, dim, count, rows, kind, hash, scale, keyBytes, keyEnds, maxNorm, slots, hashes, live } = read;
    this.reset(model, dim);
    Object.assign(this, { cap: count, kind, hash, scale, q: rows.rows, scanner: rows.scanner, maxNorm });
    if (this.scanner !== null) scanThreads.startThreads(this.scanner, count, { threads: this.threads, columns: { kind, scale } });
    const text = Buffer.from(keyBytes.buffer);
    if (slots !== null) {
      // The worker found each key's row: the keys are only read out here,
      // and then only when they are not plain ASCII.
      const ascii = isAscii(text);
      const keys = ascii ? new RowKeys(text.toString('latin1'), keyEnds, count) : new RowKeys();
      if (!ascii && !(await this.eachKeyRead(text, keyEnds, count, PARSE_SLICE * 100, (n, key) => keys.set(n, key)))) return this;
      this.keys = keys;
      this.index = { 1: new LoadedKeys(1, { slots, hashes }, keys, kind, count), 2: new LoadedKeys(2, { slots, hashes }, keys, kind, count) };
      this.live = { 1: live[1], 2: live[2] };
      this.rows = count;
    } else if (!(await this.eachKeyRead(text, keyEnds, count, PARSE_SLICE * 20, (n, key) => this.placeKey(n, key)))) {
      return this;
    }
    this.loaded = true;
    this.dirty = false;
    this.stamp = stamp;
    this.written = { ...this.live };
    this.version += 1;
    return this;
  }

  // Calls `visit(n, key)` with each of `count` keys of a file's bytes, other
  // calls let in after every `every`: false when a caller that could not
  // wait read the store meanwhile, and the keys were left.
  async eachKeyRead(text, keyEnds, count, every, visit) {
    for (let n = 0, from = 0; n < count; n += 1) {
      visit(n, text.toString('utf8', from, keyEnds[n]));
      from = keyEnds[n];
      if ((n + 1) % every === 0) {
        await new Promise((resolve) => setImmediate(resolve));
        if (this.loaded) return false;
      }
    }
    return true;
  }

  // The header read here, the rows by a worker into shared memory: what
  // loadOffLoop lays out, or null when the file is not a store this way
  // can read.
  async readInWorker(opened) {
    const head = Buffer.alloc(HEAD_BYTES + 0xffff + 8);
    const got = fs.readSync(opened.fd, head, 0, head.length, 0);
    if (got < HEAD_BYTES || head.toString('latin1', 0, 4) !== MAGIC) return null;
    const version = head.readUInt32LE(4);
    const dim = head.readUInt32LE(8);
    const count = head.readUInt32LE(12);
    const modelLen = head.readUInt16LE(16);
    const plan = version === VERSION ? columnPlan(opened.size, dim, count, modelLen) : null;
    const keyTotal = plan !== null ? plan.keyTotal : opened.size - HEAD_BYTES - modelLen - count * (11 + dim);
    if ((version !== VERSION && version !== ROW_VERSION) || (version === VERSION && plan === null)) return null;
    if (dim === 0 || dim > MAX_DIM || count === 0 || keyTotal < 0 || typeof SharedArrayBuffer !== 'function') return null;
    if (got < HEAD_BYTES + modelLen + (plan !== null ? 8 : 0)) return null;
    const model = head.subarray(HEAD_BYTES, HEAD_BYTES + modelLen);
    let rows;
    if (int8Scan.usable(dim)) {
      const scanner = int8Scan.rowsMemory(count, dim, { shared: true });
      if (scanner === null) return null;
      rows = { scanner, rows: scanner.rows, buffer: scanner.buffer, at: scanner.rowsAt };
    } else {
      const buffer = new SharedArrayBuffer(count * dim);
      rows = { scanner: null, rows: new Int8Array(buffer), buffer, at: 0 };
    }
    const shared = (Type, n) => new Type(new SharedArrayBuffer(n * Type.BYTES_PER_ELEMENT));
    const out = {
      model: model.toString('utf8'),
      dim,
      count,
      rows,
      kind: shared(Uint8Array, count),
      hash: shared(Uint32Array, count),
      scale: shared(Float32Array, count),
      keyBytes: shared(Uint8Array, Math.max(1, keyTotal)),
      keyEnds: shared(Uint32Array, count),
      // The keys' table (tableKeys), at most half full.
      slots: plan !== null ? shared(Int32Array, 2 ** Math.ceil(Math.log2(2 * count + 1))) : null,
      hashes: plan !== null ? shared(Int32Array, count) : null,
      live: plan !== null ? shared(Int32Array, 3) : null,
      maxNorm: 0,
    };
    const into = {
      fd: opened.fd, start: HEAD_BYTES + modelLen, dim, count, rows: rows.buffer, rowsAt: rows.at, plan,
      kind: out.kind.buffer, hash: out.hash.buffer, scale: out.scale.buffer, keyBytes: out.keyBytes.buffer, keyEnds: out.keyEnds.buffer,
      ...(plan !== null ? { slots: out.slots.buffer, hashes: out.hashes.buffer, live: out.live.buffer } : {}),
    };
    const done = await runBounded({ heapMb: 64 }, __filename, plan !== null ? 'readColumnsInto' : 'readRowsInto', {}, into);
    if (done === null) return null;
    out.maxNorm = plan !== null ? head.readDoubleLE(plan.maxNormAt) : done.maxNorm;
    // The scan's cut is only as sound as this bound.
    if (!(out.maxNorm >= 0 && Number.isFinite(out.maxNorm))) return null;
    return out;
  }

  * loadSteps({ again = false } = {}) {
    if (this.loaded && (!again || this.dirty || this.fileStamp() === this.stamp)) return;
    this.loaded = true;
    const stamp = this.fileStamp();
    const opened = this.openFile();
    this.reset(null, 0);
    this.dirty = false;
    this.stamp = stamp;
    this.written = { 1: 0, 2: 0 };
    if (opened === null) return;
    try {
      yield* this.parseSteps(new ChunkReader(opened.fd));
      this.dirty = false;
      this.written = { ...this.live };
    } catch {
      this.reset(null, 0);
      try {
        fs.renameSync(this.file, `${this.file}.corrupt-${Date.now()}`);
      } catch {
        // Left as it is; the next save replaces it.
      }
    } finally {
      fs.closeSync(opened.fd);
    }
    this.stamp = stamp;
  }

  // Reads the rows from `reader` (a ChunkReader of the file), pausing after
  // every PARSE_SLICE of them. Each row's bytes go straight from the chunk
  // read to their place among the rows: the file is never held whole beside
  // them, which for a large store was as much memory again.
  * parseSteps(reader) {
    if (!reader.ensure(HEAD_BYTES)) throw new Error('not a vector store');
    let buf = reader.buf;
    let at = reader.start;
    const version = buf.readUInt32LE(at + 4);
    if (buf.toString('latin1', at, at + 4) !== MAGIC || (version !== VERSION && version !== ROW_VERSION)) throw new Error('not a vector store');
    const dim = buf.readUInt32LE(at + 8);
    const count = buf.readUInt32LE(at + 12);
    const modelLen = buf.readUInt16LE(at + 16);
    if (dim === 0 || dim > MAX_DIM) throw new Error('bad header');
    reader.skip(HEAD_BYTES);
    if (!reader.ensure(modelLen)) throw new Error('bad header');
    this.reset(reader.buf.toString('utf8', reader.start, reader.start + modelLen), dim);
    reader.skip(modelLen);
    if (version === VERSION) {
      yield* this.columnSteps(reader.fd, count, modelLen);
      return;
    }
    this.grow(count);
    const rowBytes = Buffer.from(this.q.buffer, this.q.byteOffset, this.q.length);
    for (let n = 0; n < count; n += 1) {
      if (!reader.ensure(11)) throw new Error('cut short');
      buf = reader.buf;
      at = reader.start;
      const kind = buf[at];
      const hash = buf.readUInt32LE(at + 1);
      const scale = buf.readFloatLE(at + 5);
      const keyLen = buf.readUInt16LE(at + 9);
      if ((kind !== 1 && kind !== 2) || !Number.isFinite(scale)) throw new Error('bad row');
      if (!reader.ensure(11 + keyLen + dim)) throw new Error('bad row');
      buf = reader.buf;
      at = reader.start + 11;
      const key = buf.toString('utf8', at, at + keyLen);
      at += keyLen;
      const row = this.rows;
      this.kind[row] = kind;
      this.hash[row] = hash;
      this.scale[row] = scale;
      buf.copy(rowBytes, row * dim, at, at + dim);
      this.maxNorm = Math.max(this.maxNorm, rowNorm(this.q, row * dim, dim) * scale);
      this.placeKey(row, key);
      reader.skip(11 + keyLen + dim);
      if ((n + 1) % PARSE_SLICE === 0) yield n + 1;
    }
    if (reader.ensure(1)) throw new Error('trailing bytes');
    this.dirty = true;
    this.version += 1;
  }

  // The rows of a version 2 file from the byte after its model's name: each
  // column read straight into its place, then the keys laid out a slice at a
  // time.
  * columnSteps(fd, count, modelLen) {
    const plan = columnPlan(fs.fstatSync(fd).size, this.dim, count, modelLen);
    if (plan === null) throw new Error('bad columns');
    const norm = new ArrayBuffer(8);
    if (!readFully(fd, norm, 0, 8, plan.maxNormAt)) throw new Error('cut short');
    this.grow(count);
    const keyEnds = new Uint32Array(count);
    const keyBytes = new Uint8Array(plan.keyTotal);
    const into = {
      count, dim: this.dim, kind: this.kind.buffer, hash: this.hash.buffer, scale: this.scale.buffer,
      keyEnds: keyEnds.buffer, keyBytes: keyBytes.buffer, rows: this.q.buffer, rowsAt: this.q.byteOffset,
    };
    if (!readColumns(fd, plan, into)) throw new Error('bad columns');
    this.maxNorm = new DataView(norm).getFloat64(0, true);
    if (!(this.maxNorm >= 0 && Number.isFinite(this.maxNorm))) throw new Error('bad header');
    const text = Buffer.from(keyBytes.buffer);
    for (let n = 0, from = 0; n < count; n += 1) {
      this.placeKey(n, text.toString('utf8', from, keyEnds[n]));
      from = keyEnds[n];
      if ((n + 1) % (PARSE_SLICE * 20) === 0) yield n + 1;
    }
    this.dirty = true;
    this.version += 1;
  }

  // Gives row `row`, whose kind is in place, its key: the last row of a key
  // is its vector, an earlier one is dead.
  placeKey(row, key) {
    const kind = this.kind[row];
    const old = this.index[kind].get(key);
    if (old !== undefined) {
      this.kind[old] = 0;
      this.live[kind] -= 1;
    }
    this.keys.set(row, key);
    this.index[kind].set(key, row);
    this.live[kind] += 1;
    this.rows = row + 1;
  }

  grow(need) {
    if (this.rows + need <= this.cap) return;
    const cap = Math.max(1024, this.cap * 2, this.rows + need);
    // Rows enough for the threads: in memory they can share, with the
    // columns they read.
    const shared = this.threads > 0 && this.rows + need >= scanThreads.MIN_ROWS && typeof SharedArrayBuffer === 'function';
    const copy = (Type, old, per) => {
      const a = shared ? new Type(new SharedArrayBuffer(cap * per * Type.BYTES_PER_ELEMENT)) : new Type(cap * per);
      a.set(old);
      return a;
    };
    this.kind = copy(Uint8Array, this.kind, 1);
    this.hash = copy(Uint32Array, this.hash, 1);
    this.scale = copy(Float32Array, this.scale, 1);
    const scanner = int8Scan.usable(this.dim) ? int8Scan.rowsMemory(cap, this.dim, { shared }) ?? int8Scan.rowsMemory(cap, this.dim) : null;
    if (scanner === null) {
      this.q = copy(Int8Array, this.q, this.dim);
    } else {
      scanner.rows.set(this.q);
      this.q = scanner.rows;
      scanThreads.startThreads(scanner, this.rows + need, { threads: this.threads, columns: { kind: this.kind, scale: this.scale } });
    }
    this.close();
    this.scanner = scanner;
    this.cap = cap;
  }

  putQuantized(kind, key, hash, scale, q) {
    const old = this.index[kind].get(key);
    if (old !== undefined) {
      this.kind[old] = 0;
      this.live[kind] -= 1;
    }
    this.grow(1);
    const row = this.rows;
    this.rows += 1;
    this.kind[row] = kind;
    this.hash[row] = hash;
    this.scale[row] = scale;
    this.q.set(q, row * this.dim);
    let squares = 0;
    for (let i = 0; i < q.length; i += 1) squares += q[i] * q[i];
    this.maxNorm = Math.max(this.maxNorm, Math.sqrt(squares) * scale);
    this.keys.set(row, key);
    this.index[kind].set(key, row);
    this.live[kind] += 1;
    this.dirty = true;
    this.version += 1;
  }

  count(kindName) {
    return this.live[KINDS[kindName]];
  }

  countWritten(kindName) {
    return this.written[KINDS[kindName]];
  }

  // Whether `key` has a vector of the text with this hash.
  has(kindName, key, hash) {
    const row = this.index[KINDS[kindName]].get(key);
    return row !== undefined && (hash === undefined || this.hash[row] === hash);
  }

  hashOf(kindName, key) {
    const row = this.index[KINDS[kindName]].get(key);
    return row === undefined ? null : this.hash[row];
  }

  keysOf(kindName) {
    return [...this.index[KINDS[kindName]].keys()];
  }

  // Keeps a vector made by `model`. The first vector sets the store's model
  // and size; a vector of another model or size is refused (reset first).
  put(kindName, key, hash, vector, model) {
    if (vector.length === 0 || vector.length > MAX_DIM) return false;
    if (this.rows === 0 && this.model !== model) this.reset(model, vector.length);
    if (this.dim === 0) this.reset(model, vector.length);
    if (model !== this.model || vector.length !== this.dim) throw new Error('a vector of another model');
    const v = unit(vector);
    if (v === null) return false;
    let max = 0;
    for (let i = 0; i < v.length; i += 1) max = Math.max(max, Math.abs(v[i]));
    const scale = max / 127;
    const q = new Int8Array(v.length);
    for (let i = 0; i < v.length; i += 1) q[i] = Math.round(v[i] / scale);
    this.putQuantized(KINDS[kindName], String(key), hash >>> 0, scale, q);
    return true;
  }

  remove(kindName, key) {
    const kind = KINDS[kindName];
    const row = this.index[kind].get(String(key));
    if (row === undefined) return;
    this.kind[row] = 0;
    this.index[kind].delete(String(key));
    this.live[kind] -= 1;
    this.dirty = true;
    this.version += 1;
  }

  // The `k` rows of a kind most like the query, best first: [{key, score,
  // lift}], the score the cosine similarity and the lift how far it stands
  // above what this model gives texts of this store that are not alike, in
  // its own spread (`scaleOf`; null until it can be learnt); rows of equal
  // score in store order. `keep(key)` may leave rows out.
  search(kindName, query, k, keep = null) {
    const kind = KINDS[kindName];
    if (this.dim === 0 || query.length !== this.dim || k <= 0) return [];
    const qv = unit(query);
    if (qv === null) return [];
    const best = new TopRows(Math.min(k, this.live[kind]));
    if (best.size === 0) return [];
    const { dim, q, scale, rows, keys } = this;
    const kinds = this.kind;
    if (this.scanner !== null) {
      for (const r of this.nearRows(qv, kind, keep, best.size, query)) {
        const score = dot(qv, q, r * dim, dim) * scale[r];
        if (score > best.floor()) best.add(r, score);
      }
    } else {
      for (let r = 0, base = 0; r < rows; r += 1, base += dim) {
        if (kinds[r] !== kind) continue;
        const score = dot(qv, q, base, dim) * scale[r];
        if (score <= best.floor() || (keep !== null && !keep(keys.at(r)))) continue;
        best.add(r, score);
      }
    }
    const learnt = this.scaleOf(kindName);
    const lift = (score) => (learnt === null ? null : (score - learnt.base) / learnt.spread);
    const chance = learnt === null ? null : chanceLift(this.live[kind]);
    return best.sorted().map((s) => ({ key: keys.at(s.row), score: s.score, lift: lift(s.score), chance }));
  }

  // What this model gives two texts of this store of a kind, learnt from the
  // similarities of a sample of its rows to one another: {base, spread}, their
  // mean and standard deviation. Models differ: one gives unrelated texts 0.05
  // and paraphrases 0.8, another 0.3 and 0.45, so how near is near can only be
  // told on the model's own scale. Null while too few rows to learn from, or
  // when they are all alike.
  scaleOf(kindName) {
    const kind = KINDS[kindName];
    const had = this.scales.get(kind);
    if (had !== undefined && had.version === this.version) return had.scale;
    const live = this.live[kind];
    let scale = null;
    if (live >= SCALE_MIN_ROWS) {
      const sample = this.spreadRows(kind, live, Math.min(SCALE_SAMPLE, live));
      const { dim, q } = this;
      let n = 0;
      let sum = 0;
      let squares = 0;
      for (let a = 0; a < sample.length; a += 1) {
        const ra = sample[a];
        for (let b = a + 1; b < sample.length; b += 1) {
          const rb = sample[b];
          let s = 0;
          for (let i = 0, x = ra * dim, y = rb * dim; i < dim; i += 1) s += q[x + i] * q[y + i];
          s *= this.scale[ra] * this.scale[rb];
          n += 1;
          sum += s;
          squares += s * s;
        }
      }
      const base = sum / n;
      const spread = Math.sqrt(Math.max(0, squares / n - base * base));
      if (spread > 1e-6) scale = { base, spread };
    }
    this.scales.set(kind, { version: this.version, scale });
    return scale;
  }

  // `want` of the `live` rows of a kind, spread evenly among them in store
  // order, found without a list of them all (a million rows' list took a
  // tenth of a second of the first question).
  spreadRows(kind, live, want) {
    const step = live / want;
    const sample = [];
    let next = 0;
    for (let r = 0, at = 0; r < this.rows && sample.length < want; r += 1) {
      if (this.kind[r] !== kind) continue;
      if (at === Math.floor(next)) {
        sample.push(r);
        next += step;
      }
      at += 1;
    }
    return sample;
  }

  // The rows, in store order, that may be among the `k` nearest: every row
  // scored against the query in 16 bits, whose score is the exact one within
  // `bound`; a row of the true nearest scores at least the k-th best less
  // twice that.
  nearRows(qv, kind, keep, k, source) {
    const { scale, rows, keys, scanner } = this;
    const kinds = this.kind;
    const { step, bound, picked } = this.scanQuery(qv, source, keep === null ? { kind, k } : null);
    const out = scanner.out;
    if (picked !== null) {
      // The store's k-th best is the k-th best of the rows the slices picked.
      const best = new TopRows(k);
      for (const r of picked) {
        const score = out[r] * step * scale[r];
        if (score > best.floor()) best.add(r, score);
      }
      const cut = best.floor() - 2 * bound;
      return picked.filter((r) => out[r] * step * scale[r] >= cut);
    }
    const rough = new TopRows(k);
    const near = [];
    // A first cut from a sample of the rows: the k-th best of any k rows is
    // no better than the k-th best of all, so no row the final cut keeps
    // falls below it, and the pass over every row below finds most of them
    // under it at the cost of a comparison.
    let cut = -Infinity;
    const stride = Math.floor(rows / (k * SAMPLE_PER_NEAREST));
    if (stride > 1) {
      const sample = new TopRows(k);
      for (let r = 0; r < rows; r += stride) {
        if (kinds[r] !== kind) continue;
        const score = out[r] * step * scale[r];
        if (score > sample.floor() && (keep === null || keep(keys.at(r)))) sample.add(r, score);
      }
      cut = sample.floor() - 2 * bound;
    }
    for (let r = 0; r < rows; r += 1) {
      const score = out[r] * step * scale[r];
      if (score < cut || kinds[r] !== kind || (keep !== null && !keep(keys.at(r)))) continue;
      near.push(r);
      if (score > rough.floor()) {
        rough.add(r, score);
        cut = Math.max(cut, rough.floor() - 2 * bound);
      }
    }
    return near.filter((r) => out[r] * step * scale[r] >= cut);
  }

  // Every row scored against the query in 16 bits, into the scanner's `out`:
  // a row's score is out[r] * step * scale[r], the exact one within `bound`.
  // A question scores its nearest and then its word matches against the
  // same query: the scores of the query `source` (the vector as asked, before
  // its unit length) still in `out` for the same rows are used again rather
  // than every row scored twice. `select` ({kind, k}): the threads of the
  // scan also pick, slice by slice, the rows that may be among the k nearest
  // of that kind (`picked`, null when they cannot).
  scanQuery(qv, source = null, select = null) {
    const last = this.lastScan;
    const { threads } = this.scanner;
    const picks = select !== null && threads !== null && threads.selects;
    if (source !== null && last !== null && last.source === source && last.version === this.version && last.rows === this.rows) {
      const picked = picks ? threads.select(this.rows, { scan: false, ...select, step: last.step, bound: last.bound }) : null;
      return { ...last, picked };
    }
    const { dim, scanner } = this;
    let max = 0;
    for (let i = 0; i < dim; i += 1) max = Math.max(max, Math.abs(qv[i]));
    const step = max / 32767;
    let missed = 0;
    for (let i = 0; i < dim; i += 1) {
      const v = Math.round(qv[i] / step);
      scanner.query[i] = v;
      missed += (v * step - qv[i]) ** 2;
    }
    // Cauchy-Schwarz on the query's rounding, with room for the doubles' own.
    const bound = Math.sqrt(missed) * this.maxNorm * (1 + 1e-6) + 1e-9;
    const picked = picks ? threads.select(this.rows, { scan: true, ...select, step, bound }) : null;
    if (picked === null) scanner.scan(this.rows);
    this.lastScan = { source, version: this.version, rows: this.rows, step, bound };
    return { ...this.lastScan, picked };
  }

  // The similarity of the query to each of `keys` that has a vector.
  scoreKeys(kindName, query, keys) {
    const out = new Map();
    const similarity = this.scorer(kindName, query, keys.length);
    for (const key of keys) {
      const score = similarity(key);
      if (score !== undefined) out.set(String(key), score);
    }
    return out;
  }

  // The row of a key's vector (-1 when it has none), to be used only while
  // `version` is what it is now.
  rowOf(kindName, key) {
    return this.index[KINDS[kindName]].get(String(key)) ?? -1;
  }

  // A function answering the similarity of the query to the vector of a row
  // that rowOf gave, for about `many` rows, as `scorer` does for keys.
  rowScorer(query, many) {
    const qv = query.length === this.dim ? unit(query) : null;
    if (qv === null) return () => undefined;
    const { dim, q, scale } = this;
    if (this.scanner === null || many * 16 < this.rows) return (r) => dot(qv, q, r * dim, dim) * scale[r];
    const { step } = this.scanQuery(qv, query);
    const { out } = this.scanner;
    return (r) => out[r] * step * scale[r];
  }

  // A function answering the similarity of the query to a key's vector
  // (undefined for a key without one), for about `many` keys: many are
  // scored in one pass of the vector instructions over every row, within a
  // ten-thousandth of the exact score, a few exactly. Ask it at once: the
  // next search scores over the same pass.
  scorer(kindName, query, many) {
    const qv = query.length === this.dim ? unit(query) : null;
    if (qv === null) return () => undefined;
    const index = this.index[KINDS[kindName]];
    const { dim, q, scale } = this;
    if (this.scanner === null || many * 16 < this.rows) {
      return (key) => {
        const r = index.get(String(key));
        return r === undefined ? undefined : dot(qv, q, r * dim, dim) * scale[r];
      };
    }
    const { step } = this.scanQuery(qv, query);
    const { out } = this.scanner;
    return (key) => {
      const r = index.get(String(key));
      return r === undefined ? undefined : out[r] * step * scale[r];
    };
  }

  // The store as bytes, live rows only, in columns.
  toBuffer() {
    const model = Buffer.from(this.model || '', 'utf8');
    const live = [];
    const keys = [];
    let keyTotal = 0;
    for (let r = 0; r < this.rows; r += 1) {
      if (this.kind[r] === 0) continue;
      const key = Buffer.from(this.keys.at(r), 'utf8');
      live.push(r);
      keys.push(key);
      keyTotal += key.length;
    }
    const count = live.length;
    const { dim } = this;
    const plan = columnPlan(HEAD_BYTES + model.length + 8 + keyTotal + count * (COLUMN_BYTES + dim), dim, count, model.length);
    const buf = Buffer.alloc(plan.rowsAt + count * dim);
    buf.write(MAGIC, 0, 'latin1');
    buf.writeUInt32LE(VERSION, 4);
    buf.writeUInt32LE(dim, 8);
    buf.writeUInt32LE(count, 12);
    buf.writeUInt16LE(model.length, 16);
    model.copy(buf, HEAD_BYTES);
    // Every row's length is at most this: a bound the scan's cut needs, kept
    // so that a read need not measure every row again.
    buf.writeDoubleLE(this.maxNorm, plan.maxNormAt);
    let keyAt = plan.keysAt;
    for (let n = 0; n < count; n += 1) {
      const r = live[n];
      buf[plan.kindAt + n] = this.kind[r];
      buf.writeUInt32LE(this.hash[r], plan.hashAt + 4 * n);
      buf.writeFloatLE(this.scale[r], plan.scaleAt + 4 * n);
      keyAt += keys[n].copy(buf, keyAt);
      buf.writeUInt32LE(keyAt - plan.keysAt, plan.keyEndsAt + 4 * n);
      buf.set(new Uint8Array(this.q.buffer, this.q.byteOffset + r * dim, dim), plan.rowsAt + n * dim);
    }
    return buf;
  }

  // Writes the store when it changed (always with `force`). Dead rows are
  // dropped from memory too. A store with no vector is no file: its header
  // would have no size of vector to give.
  save({ force = false } = {}) {
    if (!this.dirty && !force) return false;
    if (this.live[1] + this.live[2] === 0 || this.dim === 0) {
      removeFile(this.file);
    } else {
      replaceFile(this.file, this.toBuffer(), { create: true });
    }
    this.dirty = false;
    this.written = { ...this.live };
    this.stamp = this.fileStamp();
    return true;
  }
}

// In a worker (off-loop.js): the rows of an open vectors file, from the
// byte `start` after its header, each into its place in the shared buffers
// `into` names; {maxNorm}, or null when the file does not hold the rows
// its header says.
function readRowsInto(ctx, into) {
  const { fd, start, dim, count } = into;
  const rows = Buffer.from(into.rows, into.rowsAt, count * dim);
  const q = new Int8Array(into.rows, into.rowsAt, count * dim);
  const kinds = new Uint8Array(into.kind);
  const hashes = new Uint32Array(into.hash);
  const scales = new Float32Array(into.scale);
  const keyBytes = Buffer.from(into.keyBytes);
  const keyEnds = new Uint32Array(into.keyEnds);
  const reader = new ChunkReader(fd, start);
  let keyAt = 0;
  let maxNorm = 0;
  for (let n = 0; n < count; n += 1) {
    if (!reader.ensure(11)) return null;
    let buf = reader.buf;
    let at = reader.start;
    const kind = buf[at];
    const scale = buf.readFloatLE(at + 5);
    const keyLen = buf.readUInt16LE(at + 9);
    if ((kind !== 1 && kind !== 2) || !Number.isFinite(scale)) return null;
    kinds[n] = kind;
    hashes[n] = buf.readUInt32LE(at + 1);
    scales[n] = scale;
    if (keyAt + keyLen > keyBytes.length || !reader.ensure(11 + keyLen + dim)) return null;
    buf = reader.buf;
    at = reader.start + 11;
    buf.copy(keyBytes, keyAt, at, at + keyLen);
    keyAt += keyLen;
    keyEnds[n] = keyAt;
    at += keyLen;
    buf.copy(rows, n * dim, at, at + dim);
    maxNorm = Math.max(maxNorm, rowNorm(q, n * dim, dim) * scale);
    reader.skip(11 + keyLen + dim);
  }
  if (reader.ensure(1)) return null;
  return { maxNorm };
}

// In a worker (off-loop.js): the columns of an open version 2 file, each
// read straight into the shared buffer `into` names; {} or null as
// readRowsInto answers.
function readColumnsInto(ctx, into) {
  if (!readColumns(into.fd, into.plan, into)) return null;
  tableKeys(into);
  return {};
}

module.exports = { VectorStore, textHash, unit, chanceLift, readRowsInto, readColumnsInto, FILE };
