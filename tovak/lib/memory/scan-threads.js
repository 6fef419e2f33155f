'use strict';
// Recall's scan split over threads that share the memory its rows live in.
// A million rows of 768 bytes are 768 MB to read for every question: one
// thread reads them in about 50 ms, while the machine's memory could feed
// several. Each thread, the caller's own among them, takes slices of the rows
// in turn and scores them into their own places among the scores; a thread
// that is slow or busy elsewhere only takes fewer slices. The threads wait on
// a shared counter between scans (no message is sent), and the caller waits
// for the last slices the same way, a little: a slice still unscored after
// that (its thread put aside by a busy machine) the caller scores itself,
// which writes the same scores as the thread will. The next scan waits for
// such a thread to leave its slice before the scores are written anew.
//
// A search also asks each slice for the rows that may be among its nearest
// (`select`): the rows of a kind whose score is within twice the query's
// rounding bound of the slice's k-th best. The store's k-th best is at least
// any slice's, so every row of the store's nearest is among them; the caller
// then looks only at those few hundred rows of each slice, not at a million.
//
// The control words, 32 bits each:
//   GEN    the scan's number; threads sleep on it between scans.
//   NEXT   the scan's number in the high 16 bits and the next slice to take
//          in the low 16: a slice is taken by a compare-and-swap, so that a
//          thread woken late for an earlier scan takes nothing of this one.
//   DONE   slices the threads scored in this scan; each slice's scan
//          number is also kept beside the control once it is scored.
//   COUNT  rows to score in this scan.
//   STOP   set once: the threads end.
//   THREADS the threads that take slices, the caller's among them.
//   MODE   SCAN, SELECT or both: what each slice is done.
//   KIND   the kind of row a selection keeps, NEAREST how many it is for.
//   INSIDE threads inside a slice (or about to take one).

const {
  Worker, isMainThread, workerData,
} = require('node:worker_threads');
const os = require('node:os');
const int8Scan = require('./int8-scan');

const [GEN, NEXT, DONE, COUNT, STOP, THREADS, MODE, KIND, NEAREST, INSIDE] = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9];
const CONTROL_WORDS = 10;
const SCAN = 1;
const SELECT = 2;
// Beside the control, as doubles: the query's step and its rounding bound.
const [STEP, BOUND] = [0, 1];
// Slices a scan is cut into for each thread: enough that a thread held up
// elsewhere leaves its share to the others, few enough that taking a slice
// costs nothing beside scoring it.
const SLICES_PER_THREAD = 8;
const MAX_SLICES = 0xffff;
const MAX_THREADS = 4;
// Below this many rows a scan takes under a millisecond, and waking threads
// costs as much as they would save.
const MIN_ROWS = 32768;
// A thread still inside a slice this long after the scan it was taken for:
// taken for dead, and the threads are ended.
const STALL_MS = 2000;
// How long the caller waits for the threads' last slices before it scores
// them itself, as a share of the time its own slices took on average.
const PATIENCE = 1.5;

// The threads a scan of a large store may use beside the caller's: never
// more than the cores less one, nor more than MAX_THREADS.
function threadsFor(cores = os.availableParallelism?.() ?? os.cpus().length) {
  return Math.max(0, Math.min(MAX_THREADS, cores - 1));
}

// Scores slices of scan number `gen` while any is left untaken, marking
// each in `doneAt`; answers how many it took.
function takeSlices(control, doneAt, gen, scanSlice) {
  let taken = 0;
  for (;;) {
    const next = Atomics.load(control, NEXT);
    const at = next & 0xffff;
    if (next >>> 16 !== (gen & 0xffff) || at >= sliceCount(Atomics.load(control, COUNT), control)) return taken;
    // Counted inside before the slice is taken, so that the next scan
    // cannot begin between the two.
    Atomics.add(control, INSIDE, 1);
    if (Atomics.compareExchange(control, NEXT, next, next + 1) === next) {
      doSlice(control, doneAt, gen, at, scanSlice);
      taken += 1;
      if (Atomics.add(control, DONE, 1) + 1 === sliceCount(Atomics.load(control, COUNT), control)) Atomics.notify(control, DONE);
    }
    if (Atomics.sub(control, INSIDE, 1) === 1) Atomics.notify(control, INSIDE);
  }
}

function doSlice(control, doneAt, gen, at, scanSlice) {
  const count = Atomics.load(control, COUNT);
  const per = slicesRows(count, control);
  const from = at * per;
  scanSlice(at, from, Math.min(count, from + per) - from);
  Atomics.store(doneAt, at, gen);
}

// The rows of a slice and how many slices a scan of `count` rows has, for
// the threads that take them.
function slicesRows(count, control) {
  const wanted = Math.min(MAX_SLICES, Math.max(1, control[THREADS] * SLICES_PER_THREAD));
  return Math.max(1, Math.ceil(count / wanted));
}

function sliceCount(count, control) {
  return Math.ceil(count / slicesRows(count, control));
}

// What a thread does of a slice: scores its rows (`scan(from, rows)`),
// then, when asked, writes from picked[from] the rows that may be among the
// nearest and their number at counts[at].
function sliceWork(control, params, columns, scan) {
  let best = new Float64Array(0);
  return (at, from, rows) => {
    const mode = Atomics.load(control, MODE);
    if (mode & SCAN) scan(from, rows);
    if (!(mode & SELECT) || columns === null) return;
    const k = Atomics.load(control, NEAREST);
    if (best.length < k) best = new Float64Array(k);
    columns.counts[at] = selectSlice(columns, from, from + rows, Atomics.load(control, KIND), k, params[STEP], params[BOUND], best);
  };
}

// The rows of `kind` from `from` to `end` whose score lies within twice
// `bound` of the k-th best among them, written in order from picked[from];
// answers their number. `best`: room for k scores, kept as a heap with the
// lowest on top.
function selectSlice({
  out, scale, kind: kinds, picked,
}, from, end, kind, k, step, bound, best) {
  let size = 0;
  for (let r = from; r < end; r += 1) {
    if (kinds[r] !== kind) continue;
    const score = out[r] * step * scale[r];
    if (size < k) {
      let i = size;
      size += 1;
      while (i > 0) {
        const up = (i - 1) >> 1;
        if (best[up] <= score) break;
        best[i] = best[up];
        i = up;
      }
      best[i] = score;
    } else if (score > best[0]) {
      for (let i = 0; ;) {
        const l = 2 * i + 1;
        if (l >= k) {
          best[i] = score;
          break;
        }
        const low = l + 1 < k && best[l + 1] < best[l] ? l + 1 : l;
        if (best[low] >= score) {
          best[i] = score;
          break;
        }
        best[i] = best[low];
        i = low;
      }
    }
  }
  const cut = size < k ? -Infinity : best[0] - 2 * bound;
  let n = from;
  for (let r = from; r < end; r += 1) {
    if (kinds[r] === kind && out[r] * step * scale[r] >= cut) {
      picked[n] = r;
      n += 1;
    }
  }
  return n - from;
}

// A scan of the rows of `memory` (a scanner of int8-scan.js) by `threads`
// threads beside the caller's, or null when the memory is not shared or no
// thread may be started. `stallMs`: how long a slice taken may stay unscored.
// `columns` ({kind, scale}, in shared memory): what selecting the nearest
// reads beside the scores; without them the threads only score.
class ScanThreads {
  constructor(scanner, threads, { stallMs = STALL_MS, columns = null } = {}) {
    this.scanner = scanner;
    this.stallMs = stallMs;
    this.control = new Int32Array(new SharedArrayBuffer(CONTROL_WORDS * 4));
    this.control[THREADS] = threads + 1;
    this.params = new Float64Array(new SharedArrayBuffer(16));
    const slices = Math.min(MAX_SLICES, (threads + 1) * SLICES_PER_THREAD);
    this.doneAt = new Int32Array(new SharedArrayBuffer(4 * slices));
    const capacity = scanner.out.length;
    const shared = (a) => a !== null && a.buffer instanceof SharedArrayBuffer && a.length >= capacity;
    this.columns = columns !== null && shared(columns.kind) && shared(columns.scale) ? {
      kind: columns.kind,
      scale: columns.scale,
      out: scanner.out,
      picked: new Int32Array(new SharedArrayBuffer(4 * capacity)),
      counts: new Int32Array(new SharedArrayBuffer(4 * slices)),
    } : null;
    this.work = sliceWork(this.control, this.params, this.columns, (from, rows) => scanner.scanRange(from, rows));
    this.gen = 0;
    this.othersTook = 0;
    this.broken = false;
    this.workers = [];
    const data = {
      memory: scanner.memory,
      control: this.control.buffer,
      doneAt: this.doneAt.buffer,
      params: this.params.buffer,
      dim: scanner.dim,
      rowsAt: scanner.rowsAt,
      outAt: scanner.outAt,
      capacity,
      columns: this.columns === null ? null : {
        kind: this.columns.kind, scale: this.columns.scale, picked: this.columns.picked, counts: this.columns.counts,
      },
    };
    for (let i = 0; i < threads; i += 1) {
      const worker = new Worker(__filename, { workerData: data });
      // A thread that ends or fails leaves the scans to the caller's thread.
      worker.once('error', () => this.end());
      worker.once('exit', () => this.end());
      worker.unref();
      this.workers.push(worker);
    }
  }

  get running() {
    return !this.broken;
  }

  // Scores the first `count` rows against the query in the memory; false
  // when the threads cannot (ended, or one held a slice too long), the rows
  // then to be scored by the caller.
  scan(count) {
    return this.run(count, SCAN);
  }

  // Whether `select` can be asked.
  get selects() {
    return !this.broken && this.columns !== null;
  }

  // The rows of `kind` among the first `count` that may be among its `k`
  // nearest, in store order, the rows scored first when `scan`: each row
  // whose score (its scan's times `step` and its scale) is within twice
  // `bound` of the k-th best of its slice. Null when the threads cannot;
  // the rows are then not scored either.
  select(count, {
    scan, kind, k, step, bound,
  }) {
    if (!this.selects || k <= 0) return null;
    Atomics.store(this.control, KIND, kind);
    Atomics.store(this.control, NEAREST, k);
    this.params[STEP] = step;
    this.params[BOUND] = bound;
    if (!this.run(count, scan ? SCAN | SELECT : SELECT)) return null;
    const { picked, counts } = this.columns;
    const per = slicesRows(count, this.control);
    let total = 0;
    for (let at = 0, slices = sliceCount(count, this.control); at < slices; at += 1) total += counts[at];
    const rows = new Int32Array(total);
    for (let at = 0, n = 0, slices = sliceCount(count, this.control); at < slices; at += 1) {
      rows.set(picked.subarray(at * per, at * per + counts[at]), n);
      n += counts[at];
    }
    return rows;
  }

  run(count, mode) {
    if (this.broken || !this.settled()) return false;
    const { control, doneAt } = this;
    // 1 to 0xffff: no slice is marked done by a scan numbered 0.
    const gen = (this.gen % 0xffff) + 1;
    this.gen = gen;
    Atomics.store(control, MODE, mode);
    Atomics.store(control, COUNT, count);
    Atomics.store(control, DONE, 0);
    // The scan's number in NEXT last: a thread that takes a slice sees the
    // count, and the query written before this call.
    Atomics.store(control, NEXT, gen << 16);
    Atomics.store(control, GEN, gen);
    Atomics.notify(control, GEN);
    const started = performance.now();
    const own = takeSlices(control, doneAt, gen, this.work);
    const slices = sliceCount(count, control);
    // What the other threads took of the last scan.
    this.othersTook = slices - own;
    const patience = own > 0 ? ((performance.now() - started) / own) * PATIENCE : 0;
    const deadline = performance.now() + patience;
    for (;;) {
      const done = Atomics.load(control, DONE);
      if (done >= slices) return true;
      const left = deadline - performance.now();
      if (left <= 0) break;
      Atomics.wait(control, DONE, done, left);
    }
    for (let at = 0; at < slices; at += 1) {
      if (Atomics.load(doneAt, at) !== gen) doSlice(control, doneAt, gen, at, this.work);
    }
    return true;
  }

  // Whether no thread is still inside a slice of an earlier scan, waiting
  // for it up to the stall bound; the threads are ended when one is.
  settled() {
    const { control } = this;
    const deadline = performance.now() + this.stallMs;
    for (;;) {
      const inside = Atomics.load(control, INSIDE);
      if (inside === 0) return true;
      const left = deadline - performance.now();
      if (left <= 0) break;
      Atomics.wait(control, INSIDE, inside, left);
    }
    this.end();
    return false;
  }

  // Ends the threads; scans go on in the caller's thread.
  end() {
    if (this.broken) return;
    this.broken = true;
    Atomics.store(this.control, STOP, 1);
    Atomics.add(this.control, GEN, 1);
    Atomics.notify(this.control, GEN);
    for (const w of this.workers) w.terminate().catch(() => {});
  }
}

// Ends the threads of a scanner no longer reachable, when nobody ended them.
const unreached = new FinalizationRegistry((threads) => threads.end());

// Starts the threads of `scanner` when its rows are shared and many enough;
// answers the number started (0: its scans stay on the caller's thread).
// `columns`: the store's {kind, scale}, in shared memory, for `select`.
function startThreads(scanner, rows, {
  threads = threadsFor(), minRows = MIN_ROWS, stallMs = STALL_MS, columns = null,
} = {}) {
  if (threads <= 0 || rows < minRows || !scanner.shared || scanner.threads !== null) return 0;
  let pool;
  try {
    pool = new ScanThreads(scanner, threads, { stallMs, columns });
  } catch {
    return 0;
  }
  scanner.threads = pool;
  unreached.register(scanner, pool, pool);
  return threads;
}

// In a thread: the same scan bound to the shared memory, run on every scan
// number until told to stop.
function threadMain({
  memory, control: buffer, doneAt: doneBuffer, params, dim, rowsAt, outAt, capacity, columns,
}) {
  const { scan } = new WebAssembly.Instance(int8Scan.scanModule(true), { env: { memory } }).exports;
  const control = new Int32Array(buffer);
  const columnsHere = columns === null ? null : { ...columns, out: new Float64Array(memory.buffer, outAt, capacity) };
  const work = sliceWork(control, new Float64Array(params), columnsHere, (from, rows) => scan(0, rowsAt + from * dim, rows, dim, outAt + from * 8));
  const doneAt = new Int32Array(doneBuffer);
  for (let gen = Atomics.load(control, GEN); Atomics.load(control, STOP) === 0; gen = Atomics.load(control, GEN)) {
    takeSlices(control, doneAt, gen, work);
    Atomics.wait(control, GEN, gen);
  }
}

if (!isMainThread && workerData !== null && typeof workerData === 'object' && workerData.memory instanceof WebAssembly.Memory) {
  threadMain(workerData);
}

module.exports = { startThreads, threadsFor, MIN_ROWS, MAX_THREADS };
