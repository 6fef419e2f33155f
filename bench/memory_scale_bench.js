#!/usr/bin/env node
'use strict';
// The stand-in's memory at scale, in one process, each figure beside its floor as a ratio:
//
//   node bench/memory_scale_bench.js [--store=1000000] [--recall=50000,500000] [--notes=5000]
//                                    [--dim=768] [--queries=200] [--question=20000]
//                                    [--only=store,recall,build,question]
//
// store   A store of --store memories shaped like built ones written through the store's writer
//         and read back through its reader, beside writing (and syncing) and reading the same
//         bytes; one note's memories changed by the builder and written, beside the store written
//         whole; then recalled: by words (`memories_list` with a query) and by meaning (a vector a
//         memory), beside an exact scan of every vector.
// recall  Recall by meaning at each --recall size: the top 10 of each query must be those of an
//         exact scan of every int8 vector, and the search's 95th percentile is set beside one
//         pass of the vector instructions over every vector (target: at most 3x) and beside the
//         exact scan in plain JavaScript.
// question  A question as `memories_list` answers it over --question memories that all have
//         vectors, by words and by meaning, its words held by most memories (each of which is
//         then scored by meaning too): the 95th percentile beside one pass of the vector
//         instructions over every vector (target: 50 ms at 20,000 memories; the embedding
//         call, made in-process here, is left out); then the first question after another
//         process rewrote the vectors, beside the same question before.
// build   A build of --notes generated notes (bench/vault_corpus.py) by the stand-in's builder,
//         with the note reader the stand-in attaches to it (no model server answering):
//         notes a second over the first and the last fifth of the notes (target: the same rate),
//         and the builder's peak memory beside the notes' bytes (target: at most 4x). The same
//         build through the routes: bench/memory_build_routes_bench.js.
//
// The defaults are the sizes to report; the tests run it with tiny ones.

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { monitorEventLoopDelay } = require('node:perf_hooks');
const { appendAndSync, numbers } = require('./support');

const ROOT = path.join(__dirname, '..');
const lib = (name) => require(path.join(ROOT, 'tovak', 'lib', name));

function option(name, fallback) {
  const hit = process.argv.find((a) => a.startsWith(`--${name}=`));
  return hit === undefined ? fallback : hit.slice(name.length + 3);
}

const STORE = Number(option('store', '1000000'));
const RECALL = option('recall', '50000,500000').split(',').filter(Boolean).map(Number);
const NOTES = Number(option('notes', '5000'));
const DIM = Number(option('dim', '768'));
const QUERIES = Number(option('queries', '200'));
const QUESTION = Number(option('question', '20000'));
const ONLY = new Set(option('only', 'store,recall,build,question').split(','));

function ms(ns) {
  return Number(ns) / 1e6;
}

function now() {
  return process.hrtime.bigint();
}

function cpuMs() {
  const { user, system } = process.cpuUsage();
  return (user + system) / 1000;
}

// Wall and processor time of `fn`: on a loaded machine the wall time also
// holds the waits for a core.
function timed(fn) {
  const cpu = cpuMs();
  const start = now();
  const value = fn();
  return { value, ms: ms(now() - start), cpu: cpuMs() - cpu };
}

function percentile(values, p) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
}

function row(label, value, unit, floorLabel, floor, target = null) {
  const ratio = floor > 0 ? value / floor : NaN;
  const goal = target === null ? '' : `  (target <= ${target}x: ${ratio <= target ? 'met' : 'NOT met'})`;
  console.log(`  ${label.padEnd(44)} ${value.toFixed(2).padStart(10)} ${unit.padEnd(6)} ${floorLabel.padEnd(34)} ${floor.toFixed(2).padStart(10)} ${unit.padEnd(6)} ratio ${ratio.toFixed(2)}${goal}`);
}

function mib(bytes) {
  return bytes / (1024 * 1024);
}

const WORDS = ('plan review meeting project design memory notes garden weekly budget launch team customer '
  + 'invoice travel recipe reading habit sprint release feedback hiring interview research paper draft '
  + 'quarter goal metric roadmap vendor contract renewal kitchen bicycle marathon piano guitar').split(' ');

function sentence(next, n) {
  const out = [];
  for (let i = 0; i < n; i += 1) out.push(WORDS[Math.floor(next() * WORDS.length)]);
  return out.join(' ');
}

// Memories shaped like those a build makes from notes (about 600 bytes of JSON each).
function memoriesOf(count) {
  const next = numbers(7);
  const t = Date.UTC(2026, 0, 1);
  const list = new Array(count);
  for (let i = 0; i < count; i += 1) {
    const folder = `projects/${sentence(next, 1)}`;
    list[i] = {
      id: 1000000000 + i,
      text: `${sentence(next, 20)} (${i}).`,
      kind: 'fact',
      status: i % 50 === 0 ? 'forgotten' : 'active',
      sourcePath: `/home/user/vault/${folder}/note-${Math.floor(i / 8)}.md`,
      sourceTitle: `Note ${Math.floor(i / 8)} ${sentence(next, 3)}`,
      noteDate: '2026-01-01',
      entities: [sentence(next, 1), sentence(next, 1)],
      createdAt: t + i,
      updatedAt: t + i,
    };
  }
  return list;
}

// Vectors near one of `centres` random directions, as embeddings of related texts are.
function vectorsInto(store, count, dim, seed, kind = 'memory') {
  const next = numbers(seed);
  const centres = Array.from({ length: 256 }, () => Float32Array.from({ length: dim }, () => next() - 0.5));
  const v = new Float32Array(dim);
  for (let i = 0; i < count; i += 1) {
    const c = centres[Math.floor(next() * centres.length)];
    for (let d = 0; d < dim; d += 1) v[d] = c[d] + (next() - 0.5) * 0.8;
    store.put(kind, i, 0, v, 'bench-embed');
  }
  return () => {
    const c = centres[Math.floor(next() * centres.length)];
    return Float32Array.from(c, (x) => x + (next() - 0.5) * 0.8);
  };
}

// The floor of recall by meaning: the similarity of the query to every stored int8 vector, in
// the tightest loop, with nothing kept but the scores.
function exactScan(store, query, scores) {
  const qv = lib('memory/vector-store').unit(query);
  const { dim, q, scale, rows } = store;
  for (let r = 0, base = 0; r < rows; r += 1, base += dim) {
    let s0 = 0;
    let s1 = 0;
    let s2 = 0;
    let s3 = 0;
    for (let i = 0; i < dim; i += 4) {
      s0 += qv[i] * q[base + i];
      s1 += qv[i + 1] * q[base + i + 1];
      s2 += qv[i + 2] * q[base + i + 2];
      s3 += qv[i + 3] * q[base + i + 3];
    }
    scores[r] = (s0 + s1 + s2 + s3) * scale[r];
  }
}

function topOfScan(store, scores, k) {
  const rows = [];
  for (let r = 0; r < store.rows; r += 1) if (store.kind[r] === 1) rows.push(r);
  rows.sort((a, b) => scores[b] - scores[a] || a - b);
  return rows.slice(0, k).map((r) => store.keys.at(r));
}

// Recall over `store`: the search's latencies beside the floor, and whether every top 10 is that
// of the exact scan. The floor is one pass of the vector instructions over every stored int8
// vector (what reading them all allows), or where the store has none, the exact scan itself.
function recallFigures(label, store, nextQuery) {
  const scores = new Float64Array(store.rows);
  const search = [];
  const scan = [];
  const pass = [];
  let same = 0;
  const floorPass = () => {
    if (store.scanner === null) return 0;
    return timed(() => store.scanner.scan(store.rows)).ms;
  };
  for (let w = 0; w < 5; w += 1) {
    const q = nextQuery();
    store.search('memory', q, 10);
    exactScan(store, q, scores);
    floorPass();
  }
  for (let n = 0; n < QUERIES; n += 1) {
    const q = nextQuery();
    // Interleaved, so that all see the same load.
    const a = timed(() => store.search('memory', q, 10));
    const b = timed(() => exactScan(store, q, scores));
    search.push(a.ms);
    scan.push(b.ms);
    pass.push(floorPass());
    const want = topOfScan(store, scores, 10);
    if (a.value.length === want.length && a.value.every((f, i) => f.key === want[i])) same += 1;
  }
  console.log(`  ${label}: top 10 identical to the exact scan for ${same} of ${QUERIES} queries${same === QUERIES ? '' : '  (NOT all)'}`);
  const floorName = store.scanner === null ? 'exact scan' : 'one vector pass over every row';
  const floor = store.scanner === null ? scan : pass;
  row(`${label}: search median`, percentile(search, 50), 'ms', `${floorName} median`, percentile(floor, 50));
  row(`${label}: search p95`, percentile(search, 95), 'ms', `${floorName} p95`, percentile(floor, 95), 3);
  row(`${label}: search p95`, percentile(search, 95), 'ms', 'exact scan in plain JavaScript p95', percentile(scan, 95));
}

// The floor of reading: the engine's own parser over the store's bytes, in
// runs of about 32 KiB cut between memories where the written layout puts
// them (one string of them all is more than it can hold, and runs as small
// as the store's own keep clear of the engine's large objects). Answers how many
// memories it parsed.
function parseInRuns(file) {
  return timed(() => {
    const bytes = fs.readFileSync(file);
    const cut = Buffer.from('\n    },\n    {');
    const open = bytes.indexOf('[') + 1;
    const close = bytes.lastIndexOf(']');
    let count = 0;
    for (let from = open; from < close;) {
      let to = bytes.indexOf(cut, Math.min(close, from + 32 * 1024));
      to = to < 0 || to >= close ? close : to + 6;
      count += JSON.parse(`[${bytes.toString('utf8', from, to)}]`).length;
      from = to + 1;
    }
    return count;
  });
}

function tempHome() {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'norva-memory-bench-'));
  const dataDir = path.join(home, '.norva');
  fs.mkdirSync(dataDir, { mode: 0o700 });
  return { home, dataDir };
}

async function storeSection() {
  console.log(`\nA store of ${STORE} memories`);
  const { home, dataDir } = tempHome();
  try {
    const ctx = { home, dataDir, appVersion: null };
    const memories = lib('memory/memories');
    let list = memoriesOf(STORE);
    const list7Path = list[Math.min(STORE - 1, 7 * 8)].sourcePath;
    const list8Path = list[Math.min(STORE - 1, 8 * 8)].sourcePath;
    const write = timed(() => memories.writeMemoryStore(ctx, { memories: list }));
    // The floor of laying out: the engine's own serialiser over the same
    // memories, in runs (one string of them all is more than it can hold).
    const layout = timed(() => {
      for (let i = 0; i < list.length; i += 2000) JSON.stringify({ memories: list.slice(i, i + 2000) }, null, 2);
    });
    list = null;
    const file = path.join(dataDir, 'memories.json');
    const bytes = fs.statSync(file).size;
    console.log(`  ${(bytes / STORE).toFixed(0)} bytes a memory, ${mib(bytes).toFixed(0)} MiB in all`);
    // The floors: the same bytes read, then written to a file of their own and synced.
    const raw = timed(() => fs.readFileSync(file));
    const copy = path.join(dataDir, 'copy.json');
    const rawWrite = timed(() => {
      const fd = fs.openSync(copy, 'w', 0o600);
      try {
        for (let off = 0; off < raw.value.length;) off += fs.writeSync(fd, raw.value, off, raw.value.length - off);
        fs.fsyncSync(fd);
      } finally {
        fs.closeSync(fd);
      }
    });
    raw.value = null;
    fs.rmSync(copy);
    row('written by the store', write.ms, 'ms', 'the bytes written and synced', rawWrite.ms);
    row('written by the store, processor time', write.cpu, 'ms', 'the engine laying out the memories', layout.cpu);
    const read = timed(() => memories.readMemoryStore(ctx));
    if (read.value.memories.length !== STORE) throw new Error(`read ${read.value.memories.length} memories of ${STORE}`);
    read.value = null;
    row('read by the store', read.ms, 'ms', 'the bytes read', raw.ms);
    const parse = parseInRuns(file);
    if (parse.value !== STORE) throw new Error(`parsed ${parse.value} memories of ${STORE}`);
    row('read by the store, processor time', read.cpu, 'ms', 'the engine parsing the same text', parse.cpu);

    // One note read again in a store this size, as a build does it: the builder's copy of the
    // store is read at the build's start (the server drops it after every build), the note's
    // memories changed, written, and the copy dropped again. The clock starts before the copy is
    // read: that is what the user waits for. The floor writes what changed (the note's new
    // memories, appended and synced); the store written whole is beside it for scale.
    const { MemoryMirror } = lib('memory/memory-mirror');
    const note = { sourceTitle: 'Note 7', noteDate: '2026-01-01', memories: [{ text: 'The garden budget moved to May.', entities: ['Garden'] }] };
    const wroteBefore = bytesWritten();
    const changeStart = now();
    const mirror = new MemoryMirror(ctx);
    mirror.ensure();
    const copyRead = ms(now() - changeStart);
    mirror.applyNote(list7Path, note, Date.now());
    await mirror.flush();
    mirror.release();
    const oneNote = ms(now() - changeStart);
    const oneNoteBytes = bytesWritten() - wroteBefore;
    // A second note in the same build, the copy still held: what each further note costs.
    const warm = new MemoryMirror(ctx);
    warm.ensure();
    const warmStart = now();
    warm.applyNote(list8Path, { ...note, sourceTitle: 'Note 8' }, Date.now());
    await warm.flush();
    const warmNote = ms(now() - warmStart);
    warm.release();
    const appended = appendAndSync(path.join(dataDir, 'appended.json'), oneNoteBytes);
    row('one note built again, from the build\'s start', oneNote, 'ms', 'its bytes appended and synced', appended);
    row('one note built again, from the build\'s start', oneNote, 'ms', 'the store written whole', write.ms);
    console.log(`  of which the builder's copy read ${copyRead.toFixed(0)} ms; ${oneNoteBytes} bytes written; a further note in the same build (the copy held) ${warmNote.toFixed(1)} ms`);

    // Recalled: by words through the listing the screens use, and by meaning.
    const first = timed(() => memories.memoriesList(ctx, { q: 'garden budget', limit: 50 }));
    const again = timed(() => memories.memoriesList(ctx, { q: 'roadmap vendor', limit: 50 }));
    console.log(`  by words: ${first.value.total} found, first query ${first.ms.toFixed(0)} ms (parses the store), next ${again.ms.toFixed(0)} ms`);
    const { VectorStore } = lib('memory/vector-store');
    const vectors = new VectorStore(dataDir);
    vectors.loaded = true;
    const nextQuery = vectorsInto(vectors, STORE, DIM, 5);
    recallFigures(`by meaning, ${STORE}`, vectors, nextQuery);
    // Read at a start, as the first question reads them: by a worker, each column straight into
    // the memory it is kept in, beside the file's bytes read whole into memory of their own.
    vectors.save({ force: true });
    const vectorsFile = path.join(dataDir, 'vectors.bin');
    const plainRead = timed(() => fs.readFileSync(vectorsFile).length);
    const readStart = now();
    const readBack = await new VectorStore(dataDir).loadOffLoop();
    row('the vectors read at a start', ms(now() - readStart), 'ms', 'the file read whole', plainRead.ms);
    if (readBack.count('memory') !== vectors.count('memory')) throw new Error('the vectors read back are not those written');
  } finally {
    fs.rmSync(home, { recursive: true, force: true });
  }
}

function recallSection() {
  const { VectorStore } = lib('memory/vector-store');
  for (const size of RECALL) {
    console.log(`\nRecall by meaning over ${size} memories of ${DIM} dimensions, ${QUERIES} queries`);
    const store = new VectorStore(os.tmpdir());
    store.loaded = true;
    const nextQuery = vectorsInto(store, size, DIM, size);
    recallFigures(`${size}`, store, nextQuery);
  }
}

// A stand-in for the embedding model, in-process: the same text always lands
// near the same one of `centres` directions, so that the call costs nothing
// and the search is all that is timed.
function inProcessModel(dim) {
  const next = numbers(11);
  const centres = Array.from({ length: 256 }, () => Float32Array.from({ length: dim }, () => next() - 0.5));
  const embed = (text) => {
    let h = 0;
    for (let i = 0; i < text.length; i += 1) h = (Math.imul(h, 31) + text.charCodeAt(i)) >>> 0;
    const c = centres[h % centres.length];
    const wobble = numbers(h);
    return Array.from(c, (x) => x + (wobble() - 0.5) * 0.8);
  };
  const client = { embed: async (base, model, texts) => texts.map(embed) };
  return {
    limits: { queryMs: 60000, embedMs: 60000, embedBatch: 64, saveMs: 60000 },
    embedTarget: async () => ({ client, base: 'in-process', model: 'bench-embed' }),
  };
}

async function questionSection() {
  console.log(`\nA question over ${QUESTION} memories with vectors of ${DIM} dimensions, ${QUERIES} queries`);
  const { home, dataDir } = tempHome();
  try {
    const ctx = { home, dataDir, appVersion: null };
    const list = memoriesOf(QUESTION);
    lib('memory/memories').writeMemoryStore(ctx, { memories: list });
    const { VectorStore } = lib('memory/vector-store');
    const ai = inProcessModel(DIM);
    const { client } = await ai.embedTarget();
    const write = async (seed) => {
      const store = new VectorStore(dataDir, { empty: true });
      const vectors = await client.embed(null, null, list.map((m) => `${m.text} ${seed}`));
      list.forEach((m, i) => store.put('memory', m.id, 0, vectors[i], 'bench-embed'));
      store.save({ force: true });
    };
    await write('');
    // The instance the route's own look-up finds for this data folder.
    const sem = lib('memory/semantic').semantic(ctx, {}, ai);
    const recall = lib('memory/recall');
    const ask = (q) => recall.memoriesList(ctx, { q, limit: 50 });
    const next = numbers(3);
    const question = (n) => `what about the ${sentence(next, 2)} ${n}?`;
    for (let w = 0; w < 5; w += 1) await ask(question(`warm ${w}`));
    const times = [];
    const cpu = [];
    const floor = [];
    let found = 0;
    for (let n = 0; n < QUERIES; n += 1) {
      const start = now();
      const cpuStart = cpuMs();
      const answer = await ask(question(n));
      times.push(ms(now() - start));
      cpu.push(cpuMs() - cpuStart);
      found += answer.memories.length;
      const store = sem.vectors();
      floor.push(store.scanner === null ? 0 : timed(() => store.scanner.scan(store.rows)).ms);
    }
    console.log(`  ${(found / QUERIES).toFixed(0)} memories shown a question, semantic ${(await ask('garden plan')).semantic}`);
    row('question p50', percentile(times, 50), 'ms', 'one vector pass over every row p50', percentile(floor, 50));
    row('question p95', percentile(times, 95), 'ms', 'one vector pass over every row p95', percentile(floor, 95));
    row('question p95, processor time', percentile(cpu, 95), 'ms', 'one vector pass over every row p95', percentile(floor, 95));
    console.log(`  question p95 ${percentile(times, 95).toFixed(1)} ms, ${percentile(cpu, 95).toFixed(1)} ms of processor time (target <= 50 ms: ${percentile(times, 95) <= 50 ? 'met' : 'NOT met'})`);
    const steady = [];
    for (let n = 0; n < 5; n += 1) {
      const start = now();
      await ask(question(`steady ${n}`));
      steady.push(ms(now() - start));
    }
    // Another process rewrites the vectors: the first question after is answered from the copy in
    // memory while the file is read aside; the longest the event loop is held (what every other
    // call of the session waits) is measured until the new copy is in place.
    const before = sem.vectors();
    await write('again');
    const stalls = monitorEventLoopDelay({ resolution: 1 });
    stalls.enable();
    const start = now();
    await ask(question('after the change'));
    const first = ms(now() - start);
    while (sem.vectors() === before || sem.reloading !== null) await new Promise((resolve) => { setTimeout(resolve, 5); });
    stalls.disable();
    row('first question after the vectors changed', first, 'ms', 'a question before', percentile(steady, 50));
    row('longest stall while the vectors are read again', stalls.max / 1e6, 'ms', 'a question before', percentile(steady, 50));
    // Then the memories: another process rewrites the store; the first question reads it again
    // and indexes its words a slice at a time.
    list[0] = { ...list[0], text: `${list[0].text} again` };
    lib('memory/memories').writeMemoryStore(ctx, { memories: list });
    const memoryStalls = monitorEventLoopDelay({ resolution: 1 });
    memoryStalls.enable();
    const afterMemories = now();
    await ask(question('after the memories changed'));
    const firstAfterMemories = ms(now() - afterMemories);
    memoryStalls.disable();
    row('first question after the memories changed', firstAfterMemories, 'ms', 'a question before', percentile(steady, 50));
    row('longest stall meanwhile', memoryStalls.max / 1e6, 'ms', 'a question before', percentile(steady, 50));
  } finally {
    fs.rmSync(home, { recursive: true, force: true });
  }
}

function notesBytes(dir) {
  let total = 0;
  for (const entry of fs.readdirSync(dir, { withFileTypes: true, recursive: true })) {
    if (entry.isFile() && entry.name.endsWith('.md')) total += fs.statSync(path.join(entry.parentPath ?? entry.path, entry.name)).size;
  }
  return total;
}

// Bytes this process has handed to write calls so far.
function bytesWritten() {
  return Number(/^wchar: (\d+)$/m.exec(fs.readFileSync('/proc/self/io', 'utf8'))[1]);
}

async function buildSection() {
  console.log(`\nA build of ${NOTES} notes`);
  const { home, dataDir } = tempHome();
  try {
    const vault = path.join(home, 'vault');
    execFileSync('python3', [path.join(__dirname, 'vault_corpus.py'), String(NOTES), vault]);
    const bytes = notesBytes(vault);
    const { BuildWorker } = lib('memory/build-worker');
    const { NoteReader } = lib('note-reader');
    global.gc?.();
    const before = process.memoryUsage().rss;
    let peak = before;
    const wroteBefore = bytesWritten();
    const ctx = { home, dataDir, appVersion: null };
    const worker = new BuildWorker(ctx, { reader: new NoteReader(ctx, { ...process.env, NORVA_TEST_MODEL_PORTS: 'none' }) });
    const samples = [];
    const cpuStart = process.cpuUsage();
    const start = now();
    await worker.build({ root: vault });
    for (;;) {
      const p = worker.progress().memories;
      peak = Math.max(peak, process.memoryUsage().rss);
      samples.push({ t: ms(now() - start), done: p.done, total: p.total });
      if (p.phase === 'done' || p.phase === 'error') {
        if (p.phase === 'error') throw new Error('the build failed');
        break;
      }
      await new Promise((resolve) => {
        setTimeout(resolve, 20);
      });
    }
    const total = samples[samples.length - 1].done;
    // Notes a second over a fifth of the notes, at its start and at its end.
    const at = (done) => samples.find((s) => s.done >= done).t;
    const fifth = Math.max(1, Math.floor(total / 5));
    const firstRate = fifth / ((at(fifth) - at(0)) / 1000);
    const lastRate = fifth / ((at(total) - at(total - fifth)) / 1000);
    const cpu = process.cpuUsage(cpuStart);
    console.log(`  ${total} notes, ${mib(bytes).toFixed(1)} MiB, in ${(samples[samples.length - 1].t / 1000).toFixed(1)} s, ${((cpu.user + cpu.system) / 1e6).toFixed(1)} s of processor time`);
    row('notes a second, last fifth', lastRate, 'n/s', 'notes a second, first fifth', firstRate);
    row('peak memory added by the build', mib(peak - before), 'MiB', 'the notes', mib(bytes), 4);
    // Everything the process wrote: the store and its changes, the builder's records.
    const wrote = bytesWritten() - wroteBefore;
    const stored = ['memories.json', 'memories.changes'].reduce((n, f) => n + (fs.existsSync(path.join(dataDir, f)) ? fs.statSync(path.join(dataDir, f)).size : 0), 0);
    row('bytes written by the build', mib(wrote), 'MiB', 'the memories as stored', mib(stored));
  } finally {
    fs.rmSync(home, { recursive: true, force: true });
  }
}

async function main() {
  console.log(`node ${process.version}, ${os.cpus().length} cores, load ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}`);
  if (ONLY.has('build')) await buildSection();
  if (ONLY.has('recall')) recallSection();
  if (ONLY.has('store')) await storeSection();
  if (ONLY.has('question')) await questionSection();
  console.log(`\nload at the end ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}`);
  process.exit(0);
}

main().catch((err) => {
  console.error(err.stack || err);
  process.exit(1);
});
