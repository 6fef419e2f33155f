'use strict';
// The inner loop of recall by meaning in WebAssembly's 128-bit vector
// instructions: the dot product of a 16-bit query with every row of signed
// bytes, sixteen dimensions a step, which plain JavaScript cannot come near.
// The module is small enough to be written out here instruction by
// instruction; its rows live in its own memory, where the vector store keeps
// them (`rowsMemory`).
//
// scan(query, rows, count, stride, out): for each of `count` rows of
// `stride` bytes from `rows`, the exact sum of the products of its bytes with
// the `stride` 16-bit values at `query`, stored as a double at `out`. Each of
// the four 32-bit lanes sums stride / 4 products of at most 2^15 * 2^7, so a
// stride of at most MAX_STRIDE never overflows; the lanes are added as
// doubles.

const v8 = require('node:v8');

const MAX_STRIDE = 2048;
const STEP = 16;
const PAGE = 65536;
// The most pages a memory can have: 4 GiB.
const MAX_PAGES = 65536;
// The query's place at the start of the memory: 16 bits a dimension.
const QUERY_BYTES = 2 * 16384;

const op = {
  block: [0x02, 0x40],
  if: [0x04, 0x40],
  loop: [0x03, 0x40],
  end: [0x0b],
  br: (depth) => [0x0c, depth],
  brIf: (depth) => [0x0d, depth],
  get: (i) => [0x20, i],
  set: (i) => [0x21, i],
  tee: (i) => [0x22, i],
  i32: (n) => [0x41, n], // small non-negative constants only (one LEB128 byte)
  i32Add: [0x6a],
  i32Shl: [0x74],
  i32GeU: [0x4f],
  i32GtU: [0x4b],
  i32LtU: [0x49],
  f64Add: [0xa0],
  f64Store: [0x39, 3, 0],
  v128Load: (offset) => [0xfd, 0x00, 4, offset],
  // v128.load8x8_s: eight bytes read and widened to 16 bits in one step.
  load8x8: (offset) => [0xfd, 0x01, 3, offset],
  v128Zero: [0xfd, 0x0c, ...new Array(16).fill(0)],
  shuffleHighToLow: [0xfd, 0x0d, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7],
  f64x2Lane: (lane) => [0xfd, 0x21, lane],
  widenLow: [0xfd, 0x87, 0x01], // i16x8.extend_low_i8x16_s
  widenHigh: [0xfd, 0x88, 0x01], // i16x8.extend_high_i8x16_s
  i32x4Add: [0xfd, 0xae, 0x01],
  dot16: [0xfd, 0xba, 0x01], // i32x4.dot_i16x8_s
  f64x2Add: [0xfd, 0xf0, 0x01],
  toF64Low: [0xfd, 0xfe, 0x01], // f64x2.convert_low_i32x4_s
};

// Parameters 0..4: query, rows, count, stride, out; locals: 5 row, 6 byte
// of the row, 7 start of the row, 8 the query's slice, 9 the row's end, 10
// the lanes' sums, 11 the lanes as doubles, 12 the second sums. The row's
// bytes are read eight at a time widened to 16 bits in one step, the row and
// the query walked by their addresses, 32 bytes a turn into two sums that
// do not wait on each other (the last 16, when the row has them, after):
// the scan of a row of 768 takes about two thirds of the time it took with
// 16 bytes a turn widened in two halves at offsets counted from the start.
const [QUERY, ROWS, COUNT, STRIDE, OUT, ROW, AT, START, SLICE, END, SUMS, BYTES, MORE] = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12];

function body() {
  return [
    ...op.get(ROWS), ...op.set(START),
    ...op.i32(0), ...op.set(ROW),
    ...op.block,
    ...op.loop,
    ...op.get(ROW), ...op.get(COUNT), ...op.i32GeU, ...op.brIf(1),
    ...op.v128Zero, ...op.set(SUMS),
    ...op.v128Zero, ...op.set(MORE),
    ...op.get(START), ...op.set(AT),
    ...op.get(QUERY), ...op.set(SLICE),
    ...op.get(START), ...op.get(STRIDE), ...op.i32Add, ...op.set(END),
    ...op.block,
    ...op.loop,
    ...op.get(AT), ...op.i32(2 * STEP), ...op.i32Add, ...op.get(END), ...op.i32GtU, ...op.brIf(1),
    ...op.get(SUMS),
    ...op.get(AT), ...op.load8x8(0), ...op.get(SLICE), ...op.v128Load(0), ...op.dot16, ...op.i32x4Add,
    ...op.get(AT), ...op.load8x8(8), ...op.get(SLICE), ...op.v128Load(16), ...op.dot16, ...op.i32x4Add,
    ...op.set(SUMS),
    ...op.get(MORE),
    ...op.get(AT), ...op.load8x8(16), ...op.get(SLICE), ...op.v128Load(32), ...op.dot16, ...op.i32x4Add,
    ...op.get(AT), ...op.load8x8(24), ...op.get(SLICE), ...op.v128Load(48), ...op.dot16, ...op.i32x4Add,
    ...op.set(MORE),
    ...op.get(SLICE), ...op.i32(2 * STEP), ...op.i32Add, ...op.i32(2 * STEP), ...op.i32Add, ...op.set(SLICE),
    ...op.get(AT), ...op.i32(2 * STEP), ...op.i32Add, ...op.set(AT),
    ...op.br(0),
    ...op.end,
    ...op.end,
    ...op.get(AT), ...op.get(END), ...op.i32LtU, ...op.if,
    ...op.get(SUMS),
    ...op.get(AT), ...op.load8x8(0), ...op.get(SLICE), ...op.v128Load(0), ...op.dot16, ...op.i32x4Add,
    ...op.get(AT), ...op.load8x8(8), ...op.get(SLICE), ...op.v128Load(16), ...op.dot16, ...op.i32x4Add,
    ...op.set(SUMS),
    ...op.end,
    ...op.get(SUMS), ...op.get(MORE), ...op.i32x4Add, ...op.set(SUMS),
    ...op.get(OUT), ...op.get(ROW), ...op.i32(3), ...op.i32Shl, ...op.i32Add,
    ...op.get(SUMS), ...op.toF64Low,
    ...op.get(SUMS), ...op.get(SUMS), ...op.shuffleHighToLow, ...op.toF64Low,
    ...op.f64x2Add, ...op.tee(BYTES), ...op.f64x2Lane(0), ...op.get(BYTES), ...op.f64x2Lane(1), ...op.f64Add,
    ...op.f64Store,
    ...op.get(END), ...op.set(START),
    ...op.get(ROW), ...op.i32(1), ...op.i32Add, ...op.set(ROW),
    ...op.br(0),
    ...op.end,
    ...op.end,
    ...op.end,
  ];
}

function leb(n) {
  const out = [];
  do {
    let byte = n & 0x7f;
    n >>>= 7;
    if (n !== 0) byte |= 0x80;
    out.push(byte);
  } while (n !== 0);
  return out;
}

function section(id, bytes) {
  return [id, ...leb(bytes.length), ...bytes];
}

function name(text) {
  const bytes = [...Buffer.from(text, 'utf8')];
  return [...leb(bytes.length), ...bytes];
}

// `shared`: the module for a memory that a worker fills while this thread
// goes on (its import says so, and how large it may grow).
function moduleBytes(shared = false) {
  const I32 = 0x7f;
  const V128 = 0x7b;
  const code = [...[2, 5, I32, 3, V128], ...body()]; // locals: five i32, three v128
  const limits = shared ? [0x03, 0x00, ...leb(MAX_PAGES)] : [0x00, 0x00];
  return Uint8Array.from([
    0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00,
    ...section(1, [1, 0x60, 5, I32, I32, I32, I32, I32, 0]),
    ...section(2, [1, ...name('env'), ...name('memory'), 0x02, ...limits]),
    ...section(3, [1, 0]),
    ...section(7, [1, ...name('scan'), 0x00, 0]),
    ...section(10, [1, ...leb(code.length), ...code]),
  ]);
}

const compiled = new Map();

// The compiled module, or null where this node has no vector instructions.
function scanModule(shared = false) {
  if (!compiled.has(shared)) {
    let module;
    // Compiled by the optimising compiler at once: the engine's quick first
    // compilation of the loop scans three times slower, and a scan runs to
    // its end in the code it began with: the first question's, at a million
    // rows, a tenth of a second longer.
    v8.setFlagsFromString('--no-liftoff');
    try {
      module = new WebAssembly.Module(moduleBytes(shared));
      // A function is compiled at its first call: made now, in a memory of
      // its own, while the optimising compiler is the one asked.
      const memory = new WebAssembly.Memory(shared ? { initial: 1, maximum: 1, shared: true } : { initial: 1 });
      new WebAssembly.Instance(module, { env: { memory } }).exports.scan(0, QUERY_BYTES, 0, STEP, QUERY_BYTES);
    } catch {
      module = null;
    } finally {
      v8.setFlagsFromString('--liftoff');
    }
    compiled.set(shared, module);
  }
  return compiled.get(shared);
}

function usable(dim) {
  return dim >= STEP && dim % STEP === 0 && dim <= MAX_STRIDE && scanModule() !== null;
}

// A memory for `rows` rows of `dim` bytes with the scan bound to it: the
// query at 0, the rows at `rowsAt`, a double a row at `outAt`. Null when
// it would not fit in the 4 GiB a memory can address, or when `shared` (its
// buffer a SharedArrayBuffer, for a worker to fill) and this node cannot
// share one.
function rowsMemory(rows, dim, { shared = false } = {}) {
  const rowsAt = QUERY_BYTES;
  const outAt = rowsAt + Math.ceil((rows * dim) / 8) * 8;
  const bytes = outAt + rows * 8;
  const pages = Math.ceil(bytes / PAGE);
  if (pages > MAX_PAGES) return null;
  const module = scanModule(shared);
  if (module === null) return null;
  let memory;
  try {
    memory = new WebAssembly.Memory(shared ? { initial: pages, maximum: pages, shared: true } : { initial: pages });
  } catch {
    return null;
  }
  const { scan } = new WebAssembly.Instance(module, { env: { memory } }).exports;
  const buffer = memory.buffer;
  const scanner = {
    memory,
    shared,
    buffer,
    dim,
    rowsAt,
    outAt,
    rows: new Int8Array(buffer, rowsAt, rows * dim),
    query: new Int16Array(buffer, 0, dim),
    out: new Float64Array(buffer, outAt, rows),
    // The threads that share the scans of a shared memory (scan-threads.js), or null.
    threads: null,
    // Scores `count` rows from row `from` against the query now in `query`.
    scanRange: (from, count) => scan(0, rowsAt + from * dim, count, dim, outAt + from * 8),
    // Scores the first `count` rows, by the threads when they can.
    scan: (count) => {
      if (scanner.threads !== null && scanner.threads.scan(count)) return;
      scan(0, rowsAt, count, dim, outAt);
    },
    // Ends the threads, if any: the memory is no longer scanned.
    close: () => {
      if (scanner.threads !== null) scanner.threads.end();
    },
  };
  return scanner;
}

module.exports = {
  usable, rowsMemory, moduleBytes, scanModule, MAX_STRIDE,
};
