#!/usr/bin/env node
'use strict';
// Edits of a large memory store as the user makes them: through the stand-in's routes, the
// stand-in started as the application starts it (nothing of the store read before the clock),
// each figure beside its floor as a ratio:
//
//   node bench/memory_routes_bench.js [--store=200000] [--polls=10] [--only=edits,recall]
//                                     [--dim=768] [--queries=100] [--dir=PATH]
//
// --dir: the generated store kept there for the next run (a million takes minutes to make).
//
// A store of --store memories from other notes, and a folder of 5 notes built once through the
// routes. Then, each timed from the request:
//   - one note edited and its folder built again (`memories_build`), until `memories_list` lists
//     the note's new memory (target 5 s), beside the note's memories appended to a file and synced;
//   - the same edit until a question by a word of the note's new memory (`memories_list {q}`, as the
//     user searches) finds it (target 1 s), with the processor time the stand-in spent meanwhile
//     (target 0.3 s), the words' index made before the edit by an earlier question;
//   - one memory forgotten (`forget_apply`), beside the same floor;
//   - `status` asked again and again all the while, one at a time: its slowest answer during each
//     (target 1 s), beside its median on the idle server.
// The first `status` (target 1 s) and the first `memories_list` after the start are timed too,
// beside the store's bytes read: the first `status` also at a start without the store's counts
// beside it, as after a restore from a backup, from the request and from the stand-in's spawn.
//
// recall: a store of --store memories, each with a vector of --dim dimensions in vectors.bin, and
// a model server on loopback that embeds the questions (tovak/test/fake-model-server.js). The
// stand-in started as the application starts it; timed from its ready line: the first `status`
// (its count) and the first question by meaning (`memories_list` with a query), beside the
// store's bytes read, and the question beside the store parsed whole by simdjson before and after
// the start (bench/store_parse_floor.cc, built here with the system's compiler) (target 1.3x); the
// stand-in's peak memory beside the bytes of the store and its vectors (target 1.5x). Then --queries
// questions through `memories_list`: the 95th percentile beside an exact scan of the same vectors in
// this process on one thread (the tightest scan node has on one thread: WebAssembly's vector
// instructions over every stored int8 vector against the query in 16 bits, every score kept)
// (target 1.5x), beside the same scan in C with AVX2 on one thread (bench/int8_scan_floor.c, built
// here with the system's compiler, over the same rows, read once and kept, and query) (target 1.3x), and beside a route
// that answers at once (`status`). The stand-in shares a large store's scan with threads of its own:
// the bench names how many of its threads shared its scans (those it started after its first answer
// that worked over the questions about as long as the busiest of them).

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFile, execFileSync, spawn } = require('node:child_process');
const { promisify } = require('node:util');
const { appendAndSync, endChild, median, numbers, post, showLogEnd, startStandIn } = require('./support');

const ROOT = path.join(__dirname, '..');
const lib = (name) => require(path.join(ROOT, 'tovak', 'lib', name));

function option(name, fallback) {
  const hit = process.argv.find((a) => a.startsWith(`--${name}=`));
  return hit === undefined ? fallback : hit.slice(name.length + 3);
}

const STORE = Number(option('store', '200000'));
const POLLS = Number(option('polls', '10'));
const ONLY = new Set(option('only', 'edits').split(','));
const DIM = Number(option('dim', '768'));
const QUERIES = Number(option('queries', '100'));

const now = () => process.hrtime.bigint();
const since = (start) => Number(now() - start) / 1e6;

function row(label, value, floorLabel, floor, target = null) {
  const ratio = floor > 0 ? value / floor : NaN;
  const goal = target === null ? '' : `  (target <= ${target} ms: ${value <= target ? 'met' : 'NOT met'})`;
  console.log(`  ${label.padEnd(46)} ${value.toFixed(1).padStart(10)} ms   ${floorLabel.padEnd(38)} ${floor.toFixed(1).padStart(9)} ms   ratio ${ratio.toFixed(2)}${goal}`);
}

const WORDS = ('plan review meeting project design memory notes garden weekly budget launch team customer '
  + 'invoice travel recipe reading habit sprint release feedback hiring interview research paper draft').split(' ');

// Memories shaped like those a build makes, from notes outside the bench's folder.
function otherMemories(count) {
  const next = numbers(11);
  const word = () => WORDS[Math.floor(next() * WORDS.length)];
  const t = Date.UTC(2026, 0, 1);
  const list = new Array(count);
  for (let i = 0; i < count; i += 1) {
    const words = Array.from({ length: 18 }, word).join(' ');
    list[i] = {
      id: 2000000000 + i,
      text: `${words[0].toUpperCase()}${words.slice(1)} (${i}).`,
      kind: 'fact',
      status: 'active',
      sourcePath: `/home/user/elsewhere/note-${Math.floor(i / 8)}.md`,
      sourceTitle: `Note ${Math.floor(i / 8)}`,
      noteDate: '2026-01-01',
      entities: [word(), word()],
      createdAt: t + i,
      updatedAt: t + i,
    };
  }
  return list;
}

// One a round: a forgotten topic is left out of later builds.
const FLOWERS = ['roses', 'tulips', 'lilies', 'daisies', 'orchids', 'peonies', 'irises', 'poppies', 'asters', 'dahlias', 'violets', 'camellias'];

const NOTES = {
  'Plan.md': '# Launch plan\nThe launch moves to June, says [[Ann]].\n\nBudget review with [[Bob]] on Friday.\n',
  'Garden.md': '# Garden\nThe tomatoes need water every second evening in July.\n',
  'Travel.md': '# Travel\nThe train to Lisbon leaves at nine from the central station.\n',
  'Reading.md': '# Reading\nThe book club meets on the first Tuesday of every month.\n',
  'Kitchen.md': '# Kitchen\nThe new oven heats faster than the old one ever did.\n',
};


// `status` asked one at a time until stopped: the latencies seen.
function statusPoller(port, token) {
  let running = true;
  const times = [];
  const done = (async () => {
    while (running) {
      const start = now();
      await post(port, token, 'status');
      times.push(since(start));
    }
  })();
  return { stop: async () => { running = false; await done; return times; } };
}

// The processor time a process has spent so far, every thread counted, in ms.
function cpuOf(pid) {
  const fields = fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return ((Number(fields[11]) + Number(fields[12])) * 1000) / 100;
}

async function until(what, probe, ms) {
  const end = Date.now() + ms;
  for (;;) {
    if (await probe()) return;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => { setTimeout(resolve, 20); });
  }
}

async function main() {
  console.log(`node ${process.version}, ${os.cpus().length} cores, load ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}`);
  if (ONLY.has('edits')) await edits();
  if (ONLY.has('recall')) await recall();
  console.log(`load at the end ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}`);
}


// The processor time each thread of a process has spent so far, in ms, by its id.
function threadCpuOf(pid) {
  const times = new Map();
  for (const tid of fs.readdirSync(`/proc/${pid}/task`)) {
    try {
      const fields = fs.readFileSync(`/proc/${pid}/task/${tid}/stat`, 'utf8').split(') ')[1].split(' ');
      times.set(Number(tid), ((Number(fields[11]) + Number(fields[12])) * 1000) / 100);
    } catch {
      // The thread ended meanwhile.
    }
  }
  return times;
}

// The most memory a process has held so far (its peak resident set), in bytes.
function peakOf(pid) {
  return Number(/^VmHWM:\s+(\d+) kB$/m.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) * 1024;
}

function percentile(values, p) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
}

const EMBED = 'nomic-embed-text:latest';

// The store at `storeFile` parsed whole by simdjson (bench/store_parse_floor.cc, built here with the
// system's compiler), or null where it cannot be built: each call answers the parse's time as that
// program measures it, from its first byte read.
function storeParseFloor(storeFile, dir) {
  const program = path.join(dir, 'store_parse_floor');
  try {
    execFileSync('c++', ['-O2', '-std=c++17', '-o', program, path.join(__dirname, 'store_parse_floor.cc'), '-lsimdjson'], { stdio: 'ignore' });
  } catch {
    return null;
  }
  return async () => {
    const { stdout } = await promisify(execFile)(program, [storeFile]);
    return Number(stdout.trim().split(' ')[1]);
  };
}

// A scan of `store`'s rows in C with AVX2 on one thread, or null where it cannot be built or run:
// `scan()` writes the query the bench's own scan last used and answers the C scan's time; `end()`
// ends the program. The program keeps the rows it read once, as the stand-in keeps its own, and runs
// beside this process's event loop, which serves the stand-in's embeddings.
function cScanFloor(store, dir) {
  if (store.scanner === null || !/\bavx2\b/.test(fs.readFileSync('/proc/cpuinfo', 'utf8'))) return null;
  const program = path.join(dir, 'int8_scan_floor');
  try {
    execFileSync('cc', ['-O2', '-mavx2', '-o', program, path.join(__dirname, 'int8_scan_floor.c')], { stdio: 'ignore' });
  } catch {
    return null;
  }
  const rowsFile = path.join(dir, 'floor-rows.bin');
  const queryFile = path.join(dir, 'floor-query.bin');
  const { rows, query } = store.scanner;
  fs.writeFileSync(rowsFile, Buffer.from(rows.buffer, rows.byteOffset, store.rows * DIM));
  const child = spawn(program, [rowsFile, queryFile, String(DIM), '2'], { stdio: ['pipe', 'pipe', 'ignore'] });
  const exited = new Promise((resolve) => { child.once('exit', resolve); });
  const lines = [];
  const waiting = [];
  let held = '';
  child.stdout.setEncoding('utf8');
  child.stdout.on('data', (d) => {
    held += d;
    for (let at = held.indexOf('\n'); at >= 0; at = held.indexOf('\n')) {
      lines.push(held.slice(0, at));
      held = held.slice(at + 1);
    }
    while (lines.length > 0 && waiting.length > 0) waiting.shift().resolve(Number(lines.shift()));
  });
  exited.then(() => {
    for (const w of waiting.splice(0)) w.reject(new Error('the C scan ended'));
  });
  return {
    scan() {
      fs.writeFileSync(queryFile, Buffer.from(query.buffer, query.byteOffset, DIM * 2));
      return new Promise((resolve, reject) => {
        waiting.push({ resolve, reject });
        child.stdin.write('scan\n');
      });
    },
    end() {
      child.stdin.end();
      return exited;
    },
  };
}

async function recall() {
  const { VectorStore, textHash } = lib('memory/vector-store');
  const { startFakeModelServer } = require(path.join(ROOT, 'tovak', 'test', 'fake-model-server'));
  // --dir: the store made there once and kept for the next run (a million takes minutes to make).
  const kept = option('dir', null);
  const home = kept === null ? fs.mkdtempSync(path.join(os.tmpdir(), 'norva-recall-bench-')) : path.resolve(kept);
  const dataDir = path.join(home, '.norva');
  const made = kept !== null && fs.existsSync(path.join(dataDir, 'vectors.bin'));
  fs.mkdirSync(dataDir, { recursive: true, mode: 0o700 });
  // What an earlier run's stand-in left beside the store is not the store, but for the counts its
  // writer leaves beside it, as a user's store has them (a start without them: the edits' bench).
  const ownFiles = new Set(['memories.json', 'vectors.bin', 'memories.counts']);
  for (const name of fs.readdirSync(dataDir)) if (!ownFiles.has(name)) fs.rmSync(path.join(dataDir, name), { recursive: true, force: true });
  const models = await startFakeModelServer({ models: [EMBED], dim: DIM });
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'norva-scan-floor-'));
  let standIn = null;
  let cFloor = null;
  try {
    const list = made ? [] : otherMemories(STORE);
    if (!made) lib('memory/memories').writeMemoryStore({ home, dataDir, appVersion: null }, { memories: list });
    // Vectors near one of 256 directions, as embeddings of related texts are.
    const vectors = new VectorStore(dataDir, { empty: true });
    const next = numbers(5);
    const centres = Array.from({ length: 256 }, () => Float32Array.from({ length: DIM }, () => next() - 0.5));
    const v = new Float32Array(DIM);
    for (const m of list) {
      const c = centres[Math.floor(next() * centres.length)];
      for (let d = 0; d < DIM; d += 1) v[d] = c[d] + (next() - 0.5) * 0.8;
      vectors.put('memory', String(m.id), textHash(m.text), v, EMBED);
    }
    if (!made) vectors.save({ force: true });
    list.length = 0;
    const storeFile = path.join(dataDir, 'memories.json');
    const bytes = fs.statSync(storeFile).size + fs.statSync(path.join(dataDir, 'vectors.bin')).size;
    console.log(`\nRecall: a store of ${STORE} memories (${(fs.statSync(storeFile).size / 2 ** 20).toFixed(0)} MiB) with vectors of ${DIM} dimensions (${(bytes / 2 ** 20).toFixed(0)} MiB with them)`);
    const readStart = now();
    fs.readFileSync(storeFile);
    const bytesRead = since(readStart);
    // The floor of the first question: the store parsed whole by simdjson, before and after the
    // stand-in's start, so that both meet the machine as it is.
    const parseFloor = storeParseFloor(storeFile, scratch);
    const parsedBefore = parseFloor === null ? null : await parseFloor();

    const started = now();
    standIn = startStandIn(home, dataDir, { OLLAMA_HOST: models.url });
    const { port, token } = await standIn.ready;
    // The threads it has before its first answer: its own and the engine's helpers, none of the scan's.
    const firstThreads = new Set(threadCpuOf(standIn.child.pid).keys());
    const call = (op, body) => post(port, token, op, body);
    const first = await call('status');
    const firstCount = since(started);
    if (first.memory.active !== STORE) throw new Error(`status counted ${first.memory.active} of ${STORE}`);
    const firstAnswer = await call('memories_list', { q: 'what about 7?', limit: 50 });
    const firstRecall = since(started);
    if (!firstAnswer.semantic) throw new Error('the first question was not answered by meaning');
    const peak = peakOf(standIn.child.pid);
    row('first status after the start (its count)', firstCount, 'the store\'s bytes read', bytesRead);
    row('first question by meaning after the start', firstRecall, 'the store\'s bytes read', bytesRead);
    if (parseFloor !== null) {
      const parsed = (parsedBefore + await parseFloor()) / 2;
      row('first question by meaning after the start', firstRecall, 'simdjson parse of the store, kept', parsed);
      console.log(`  (target <= 1.3x the parse: ${firstRecall <= 1.3 * parsed ? 'met' : 'NOT met'})`);
    } else {
      console.log('  (no simdjson floor: no compiler, or no libsimdjson-dev)');
    }
    console.log(`  peak memory of the stand-in ${(peak / 2 ** 20).toFixed(0)} MiB   the store and its vectors ${(bytes / 2 ** 20).toFixed(0)} MiB   ratio ${(peak / bytes).toFixed(2)}  (target <= 1.5: ${peak <= 1.5 * bytes ? 'met' : 'NOT met'})`);

    // The floor, over the same vectors as the stand-in reads them, on this one thread.
    const floorStore = new VectorStore(dataDir, { threads: 0 }).load();
    const unit = lib('memory/vector-store').unit;
    const scanFloor = (query) => {
      const start = now();
      const qv = unit(query);
      if (floorStore.scanner === null) {
        // Dimensions the vector instructions do not take: the exact scan in plain JavaScript.
        const { q, scale, rows } = floorStore;
        const scores = new Float64Array(rows);
        for (let r = 0, base = 0; r < rows; r += 1, base += DIM) {
          let sum = 0;
          for (let i = 0; i < DIM; i += 1) sum += qv[i] * q[base + i];
          scores[r] = sum * scale[r];
        }
        return since(start);
      }
      let max = 0;
      for (let i = 0; i < DIM; i += 1) max = Math.max(max, Math.abs(qv[i]));
      for (let i = 0; i < DIM; i += 1) floorStore.scanner.query[i] = Math.round((qv[i] / max) * 32767);
      floorStore.scanner.scan(floorStore.rows);
      return since(start);
    };
    // The same scan in C with AVX2, one thread, over the same rows and the same 16-bit query: a
    // scan's time as that program measures it, its second over rows it has read once.
    cFloor = cScanFloor(floorStore, scratch);
    // What the route must do besides the scan: a request answered, and the question embedded by
    // the model server.
    const embedCall = async (text) => {
      const start = now();
      const res = await fetch(`${models.url}/api/embed`, { method: 'POST', body: JSON.stringify({ model: EMBED, input: [text] }) });
      await res.json();
      return since(start);
    };
    const times = [];
    const floors = [];
    const cFloors = [];
    const bare = [];
    const whole = [];
    let threadsBefore = null;
    for (let n = 0; n < QUERIES + 5; n += 1) {
      if (n === 5) threadsBefore = threadCpuOf(standIn.child.pid);
      const q = `what about ${1000 + n * 7}?`;
      const start = now();
      const answer = await call('memories_list', { q, limit: 50 });
      const took = since(start);
      if (!answer.semantic) throw new Error(`${q} was not answered by meaning`);
      const b = now();
      await call('status');
      const bareTook = since(b);
      const floor = scanFloor(Float32Array.from(centres[n % centres.length]));
      const cTook = cFloor === null ? null : await cFloor.scan();
      const embedTook = await embedCall(`${q} again`);
      // The first few warm both sides.
      if (n < 5) continue;
      times.push(took);
      floors.push(floor);
      if (cTook !== null) cFloors.push(cTook);
      bare.push(bareTook);
      whole.push(bareTook + embedTook + floor);
    }
    // The threads that shared the stand-in's scans: those it started after its first answer that
    // worked over the questions as long as half the busiest of them or more (the scan's threads take
    // equal shares of each scan), with the processor time of each thread it started since.
    const threadsAfter = threadCpuOf(standIn.child.pid);
    const worked = [...threadsAfter.keys()].filter((tid) => !firstThreads.has(tid))
      .map((tid) => threadsAfter.get(tid) - (threadsBefore.get(tid) ?? 0)).sort((a, b) => b - a);
    const sharing = worked.filter((ms) => ms > 0 && ms >= worked[0] / 2).length;
    console.log(`  the stand-in's threads that shared its scans besides its main thread: ${sharing} (this machine allows ${lib('memory/scan-threads').threadsFor()}); the processor time over the questions of each thread started after its first answer: ${worked.map((ms) => ms.toFixed(0)).join(', ')} ms`);
    row('a question by meaning (memories_list), p50', percentile(times, 50), 'an exact scan of the vectors, p50', percentile(floors, 50));
    row('a question by meaning (memories_list), p95', percentile(times, 95), 'an exact scan of the vectors, p95', percentile(floors, 95));
    console.log(`  (target p95 <= 1.5x the scan: ${percentile(times, 95) <= 1.5 * percentile(floors, 95) ? 'met' : 'NOT met'})`);
    if (cFloors.length > 0) {
      row('the exact scan (WebAssembly), p50', percentile(floors, 50), 'the same scan in C with AVX2, p50', percentile(cFloors, 50));
      row('a question by meaning (memories_list), p50', percentile(times, 50), 'the same scan in C with AVX2, p50', percentile(cFloors, 50));
      row('a question by meaning (memories_list), p95', percentile(times, 95), 'the same scan in C with AVX2, p95', percentile(cFloors, 95));
      console.log(`  (target p95 <= 1.3x the C scan: ${percentile(times, 95) <= 1.3 * percentile(cFloors, 95) ? 'met' : 'NOT met'})`);
    } else {
      console.log('  (no C AVX2 floor: no compiler, or no AVX2 on this processor)');
    }
    row('a question by meaning (memories_list), p95', percentile(times, 95), 'a route that answers at once, p95', percentile(bare, 95));
    row('a question by meaning (memories_list), p95', percentile(times, 95), 'route + embedding call + scan, p95', percentile(whole, 95));
  } catch (err) {
    if (standIn !== null) showLogEnd(standIn.log);
    throw err;
  } finally {
    if (standIn !== null) await endChild(standIn.child);
    if (cFloor !== null) await cFloor.end();
    await models.close();
    if (kept === null) fs.rmSync(home, { recursive: true, force: true });
    fs.rmSync(scratch, { recursive: true, force: true });
  }
}

async function edits() {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'norva-routes-bench-'));
  const dataDir = path.join(home, '.norva');
  fs.mkdirSync(dataDir, { mode: 0o700 });
  const vault = path.join(home, 'vault');
  fs.mkdirSync(vault);
  for (const [name, text] of Object.entries(NOTES)) fs.writeFileSync(path.join(vault, name), text);
  // The user's store as an earlier run left it, written by the store's own writer. --dir: made
  // there once and copied for each run (the run changes its copy).
  const storeFile = path.join(dataDir, 'memories.json');
  const kept = option('dir', null);
  const keptFile = kept === null ? null : path.join(path.resolve(kept), `memories-${STORE}.json`);
  if (keptFile !== null && fs.existsSync(keptFile)) {
    fs.copyFileSync(keptFile, storeFile);
  } else {
    lib('memory/memories').writeMemoryStore({ home, dataDir, appVersion: null }, { memories: otherMemories(STORE) });
    if (keptFile !== null) {
      fs.mkdirSync(path.dirname(keptFile), { recursive: true });
      fs.copyFileSync(storeFile, keptFile);
    }
  }
  const storeBytes = fs.statSync(storeFile).size;
  console.log(`A store of ${STORE} memories (${(storeBytes / 2 ** 20).toFixed(0)} MiB) and a folder of ${Object.keys(NOTES).length} notes`);
  const readStart = now();
  fs.readFileSync(storeFile);
  const bytesRead = since(readStart);

  // A start without the store's counts beside it (they are only a copy: lost with a restore from
  // a backup, or never left by a version that kept none): the store is counted whole, and its
  // counts left for the next start. The stand-in may begin that count before the request: timed
  // from its spawn too.
  fs.rmSync(path.join(dataDir, 'memories.counts'), { force: true });
  const spawned = now();
  const uncounted = startStandIn(home, dataDir);
  try {
    const { port, token } = await uncounted.ready;
    const start = now();
    const status = await post(port, token, 'status');
    row('first status, no counts beside the store', since(start), 'the store\'s bytes read', bytesRead, 1000);
    row('  the same from the stand-in\'s spawn', since(spawned), 'the store\'s bytes read', bytesRead);
    if (status.memory.active !== STORE) throw new Error(`status counted ${status.memory.active} of ${STORE}`);
    await until('the store\'s counts left', async () => fs.existsSync(path.join(dataDir, 'memories.counts')), 600000);
  } catch (err) {
    showLogEnd(uncounted.log);
    throw err;
  } finally {
    await endChild(uncounted.child);
  }

  // The stand-in's log, shown when the bench fails.
  const { child, log, ready } = startStandIn(home, dataDir);
  try {
    const { port, token } = await ready;
    const call = (op, body) => post(port, token, op, body);

    let start = now();
    const status = await call('status');
    row('first status, the store\'s counts beside it', since(start), 'the store\'s bytes read', bytesRead, 1000);
    if (status.memory.active !== STORE) throw new Error(`status counted ${status.memory.active} of ${STORE}`);
    let poller = statusPoller(port, token);
    start = now();
    await call('memories_list', { limit: 50 });
    row('first memories_list', since(start), 'the store\'s bytes read', bytesRead);
    const firstListStatus = Math.max(...await poller.stop());

    const idle = [];
    for (let i = 0; i < 20; i += 1) {
      start = now();
      await call('status');
      idle.push(since(start));
    }
    const idleStatus = median(idle);
    row('  slowest status meanwhile', firstListStatus, 'status on the idle server', idleStatus, 1000);

    // The folder's first build, as the user's first "build" of it.
    start = now();
    await call('memories_build', { root: vault });
    await until('the first build', async () => (await call('progress')).memories.phase === 'done', 600000);
    row('first build of the folder, to done', since(start), 'the store\'s bytes read', bytesRead);
    // The user has searched before: the words' index is made.
    await call('memories_list', { q: 'budget review', limit: 50 });

    const editedNote = path.join(vault, 'Garden.md');
    const edits = [];
    const found = [];
    const foundCpu = [];
    const editStatus = [];
    const forgets = [];
    const forgetStatus = [];
    const newest = [];
    const newestStatus = [];
    for (let round = 0; round < POLLS; round += 1) {
      const flower = FLOWERS[round % FLOWERS.length];
      const sentence = `The ${flower} bloom early this year, round ${round}.`;
      fs.writeFileSync(editedNote, `# Garden\nThe tomatoes need water every second evening in July.\n\n${sentence}\n`);
      poller = statusPoller(port, token);
      const cpuStart = cpuOf(child.pid);
      start = now();
      await call('memories_build', { root: vault });
      let listedAt = null;
      await until('the edited note listed and found by a word', async () => {
        if (listedAt === null && (await call('memories_list', { sourcePath: editedNote, limit: 50 })).memories.some((m) => m.text === sentence)) listedAt = since(start);
        return listedAt !== null && (await call('memories_list', { q: flower, limit: 50 })).memories.some((m) => m.text === sentence);
      }, 600000);
      found.push(since(start));
      foundCpu.push(cpuOf(child.pid) - cpuStart);
      edits.push(listedAt);
      editStatus.push(Math.max(...await poller.stop()));
      await until('the build done', async () => (await call('progress')).memories.phase === 'done', 600000);
      // The newest memories, as the memories page lists them once a build is done.
      const newestPoller = statusPoller(port, token);
      start = now();
      await call('memories_list', { limit: 50 });
      newest.push(since(start));
      newestStatus.push(Math.max(...await newestPoller.stop()));

      const one = (await call('memories_list', { sourcePath: editedNote, limit: 50 })).memories.find((m) => m.text === sentence);
      const forgetPoller = statusPoller(port, token);
      start = now();
      // A topic of its own each round, sharing no word with a later round's sentence: a forgotten
      // topic is left out of later builds.
      const applied = await call('forget_apply', { topic: flower, mode: 'forget', memories: [{ id: one.id }], files: [] });
      forgets.push(since(start));
      forgetStatus.push(Math.max(...await forgetPoller.stop()));
      if (applied.deleted !== 1) throw new Error(`forget_apply forgot ${applied.deleted}`);
    }
    const floor = appendAndSync(path.join(dataDir, 'floor.json'), 600);
    console.log(`Medians over ${POLLS} rounds:`);
    row('a note edited, built, listed', median(edits), 'its memory appended and synced', floor, 5000);
    row('  slowest status meanwhile', median(editStatus), 'status on the idle server', idleStatus, 1000);
    row('the same note found by a word of it', median(found), 'its memory appended and synced', floor, 1000);
    row('  the stand-in\'s processor time meanwhile', median(foundCpu), 'its memory appended and synced', floor, 300);
    row('the newest listed after the build', median(newest), 'its memory appended and synced', floor);
    row('  slowest status meanwhile', median(newestStatus), 'status on the idle server', idleStatus, 1000);
    row('one memory forgotten (forget_apply)', median(forgets), 'its memory appended and synced', floor);
    row('  slowest status meanwhile', median(forgetStatus), 'status on the idle server', idleStatus, 1000);
  } catch (err) {
    showLogEnd(log);
    throw err;
  } finally {
    await endChild(child);
    fs.rmSync(home, { recursive: true, force: true });
  }
}

main().catch((err) => {
  console.error(err.stack || err);
  process.exit(1);
});
