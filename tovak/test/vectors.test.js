'use strict';
// The vector file and the searches over it: what is written is read back,
// a search over many vectors finds what a search of every vector finds, a
// broken file is set aside, and the word index of the matching rule finds
// what matching every memory does.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { VectorStore, textHash, unit } = require('../lib/memory/vector-store');
const { wordRows, matchCount } = require('../lib/memory/memory-match');
const { numbers: unitNumbers, tempDir } = require('./helpers');

// A repeatable source of numbers in [-0.5, 0.5).
function numbers(seed) {
  const next = unitNumbers(seed);
  return () => next() - 0.5;
}

function randomVector(next, dim) {
  return Float32Array.from({ length: dim }, next);
}

function cosine(a, b) {
  let dot = 0;
  let na = 0;
  let nb = 0;
  for (let i = 0; i < a.length; i += 1) {
    dot += a[i] * b[i];
    na += a[i] * a[i];
    nb += b[i] * b[i];
  }
  return dot / Math.sqrt(na * nb);
}

test('vectors are kept, read back and searched within the rounding of 8 bits', (t) => {
  const dir = tempDir(t);
  const next = numbers(7);
  const store = new VectorStore(dir).load();
  const vectors = new Map();
  for (let i = 0; i < 50; i += 1) {
    const v = randomVector(next, 96);
    vectors.set(String(i), v);
    store.put('memory', i, textHash(`memory ${i}`), v, 'embed-a');
  }
  store.put('note', '/v/ä note.md', 5, randomVector(next, 96), 'embed-a');
  store.put('memory', 3, textHash('changed'), vectors.get('3'), 'embed-a');
  store.remove('memory', 49);
  assert.throws(() => store.put('memory', 99, 1, randomVector(next, 64), 'embed-a'), /another model/);
  assert.throws(() => store.put('memory', 99, 1, randomVector(next, 96), 'embed-b'), /another model/);
  store.save();
  assert.equal(fs.statSync(path.join(dir, 'vectors.bin')).mode & 0o777, 0o600);

  const again = new VectorStore(dir).load();
  assert.deepEqual([again.model, again.dim, again.count('memory'), again.count('note')], ['embed-a', 96, 49, 1]);
  assert.equal(again.hashOf('memory', '3'), textHash('changed'));
  assert.ok(again.has('note', '/v/ä note.md', 5) && !again.has('memory', '49'));
  const query = randomVector(next, 96);
  const found = again.search('memory', query, 5);
  const exact = [...vectors].filter(([k]) => k !== '49').map(([key, v]) => ({ key, score: cosine(query, v) }))
    .sort((a, b) => b.score - a.score).slice(0, 5);
  assert.deepEqual(found.map((f) => f.key), exact.map((e) => e.key));
  found.forEach((f, i) => assert.ok(Math.abs(f.score - exact[i].score) < 0.01, `${f.score} ${exact[i].score}`));
  assert.deepEqual(again.search('memory', query, 3, (key) => Number(key) % 2 === 0).map((f) => Number(f.key) % 2), [0, 0, 0]);
});

// Of 64 dimensions the vector instructions score the rows first; of 60, plain loops.
for (const dim of [64, 60]) test(`over many vectors of ${dim} dimensions the search answers the true nearest: those scoring every vector finds`, (t) => {
  const next = numbers(11);
  const store = new VectorStore(tempDir(t)).load();
  assert.equal(store.put('memory', 'first', 0, randomVector(next, dim), 'm'), true);
  assert.equal(store.scanner !== null, dim % 16 === 0);
  const count = 20000;
  for (let i = 0; i < count; i += 1) store.put(i % 7 === 0 ? 'note' : 'memory', i, 0, randomVector(next, dim), 'm');
  // Rows replaced and removed leave dead rows behind, which must not come back.
  for (let i = 1; i < count; i += 97) store.put('memory', i, 0, randomVector(next, dim), 'm');
  for (let i = 2; i < count; i += 89) store.remove('memory', i);
  // The stored vector as its bytes and scale give it, against the query at unit length.
  const scoredAll = (query, keep) => {
    const qv = unit(query);
    const rows = [];
    for (const [key, row] of store.index[1]) {
      if (keep && !keep(key)) continue;
      let s = 0;
      for (let i = 0; i < dim; i += 1) s += qv[i] * store.q[row * dim + i];
      rows.push({ key, score: s * store.scale[row] });
    }
    return rows.sort((a, b) => b.score - a.score);
  };
  const even = (key) => Number(key) % 2 === 0;
  for (const [query, keep, k] of [
    [Float32Array.from(store.q.subarray(5 * dim, 6 * dim), (x) => x + (next() * 0.2)), null, 10],
    [randomVector(next, dim), null, 10],
    [randomVector(next, dim), even, 10],
    [randomVector(next, dim), null, 1],
    [randomVector(next, dim), even, 50],
    // Near ties: rows that differ from the query's best by less than the 16-bit rounding.
    [Float32Array.from(store.q.subarray(9 * dim, 10 * dim)), null, 10],
  ]) {
    const found = store.search('memory', query, k, keep);
    const want = scoredAll(query, keep).slice(0, k);
    assert.deepEqual(found.map((f) => f.key), want.map((w) => w.key));
    for (let i = 0; i < k; i += 1) assert.ok(Math.abs(found[i].score - want[i].score) < 1e-9);
  }
  assert.equal(store.search('memory', randomVector(next, dim), 10)[0] !== undefined, true);
  assert.deepEqual(store.search('memory', randomVector(next, dim), 10, () => false), []);
});

test('a question scores every row once for its nearest and its word matches, and again only when the rows or the query changed', (t) => {
  const next = numbers(5);
  const dim = 32;
  const store = new VectorStore(tempDir(t)).load();
  for (let i = 0; i < 400; i += 1) store.put('memory', i, 0, randomVector(next, dim), 'm');
  assert.notEqual(store.scanner, null);
  let passes = 0;
  const pass = store.scanner.scan;
  store.scanner.scan = (count) => {
    passes += 1;
    return pass(count);
  };
  const exact = (query, key) => {
    const qv = unit(query);
    const row = store.index[1].get(String(key));
    let s = 0;
    for (let i = 0; i < dim; i += 1) s += qv[i] * store.q[row * dim + i];
    return s * store.scale[row];
  };
  const keys = Array.from({ length: 400 }, (_, i) => i);
  const query = randomVector(next, dim);
  store.search('memory', query, 10);
  const similarity = store.scorer('memory', query, keys.length);
  assert.equal(passes, 1);
  for (const key of [0, 17, 399]) assert.ok(Math.abs(similarity(key) - exact(query, key)) < 1e-4);
  // Another query, then the rows changed: each scores every row anew.
  const other = randomVector(next, dim);
  const otherSimilarity = store.scorer('memory', other, keys.length);
  assert.equal(passes, 2);
  assert.ok(Math.abs(otherSimilarity(3) - exact(other, 3)) < 1e-4);
  store.put('memory', 3, 0, randomVector(next, dim), 'm');
  store.scanner.scan = (count) => {
    passes += 1;
    return pass(count);
  };
  const changed = store.scorer('memory', other, keys.length);
  assert.equal(passes, 3);
  assert.ok(Math.abs(changed(3) - exact(other, 3)) < 1e-4);
});

test('a row that the 16-bit query ranks lower but the exact score ranks first is the answer', (t) => {
  const store = new VectorStore(tempDir(t)).load();
  const dim = 16;
  const row = (parts) => Float32Array.from({ length: dim }, (_, i) => parts[i] ?? 0);
  // Whole numbers with 127 the largest are stored exactly as they are.
  store.put('memory', 'first in the 16-bit scan', 0, row({ 1: 127, 3: 1 }), 'm');
  store.put('memory', 'first exactly', 0, row({ 1: 127, 2: 2 }), 'm');
  for (let i = 0; i < 50; i += 1) store.put('memory', `far ${i}`, 0, row({ 0: -127, [4 + (i % 12)]: 1 }), 'm');
  assert.notEqual(store.scanner, null);
  // In steps of the query's largest part / 32767, dimension 2 is 0.49 of a step (rounded down to
  // nothing) and dimension 3 is 0.6 (rounded up to one): the rounding reverses the two rows.
  const step = 1 / 32767;
  const query = row({ 0: 1, 2: 0.49 * step, 3: 0.6 * step });
  assert.deepEqual(store.search('memory', query, 1).map((f) => f.key), ['first exactly']);
  assert.deepEqual(store.search('memory', query, 2).map((f) => f.key), ['first exactly', 'first in the 16-bit scan']);
});

test('a file of many megabytes, rows across its reads and a key longer than one read, reads back row for row', (t) => {
  const dir = tempDir(t);
  const next = numbers(9);
  const dim = 48;
  const store = new VectorStore(dir, { empty: true });
  const long = 'k'.repeat(60000);
  for (let i = 0; i < 40000; i += 1) store.put(i % 5 === 0 ? 'note' : 'memory', i === 777 ? long : String(i), i, randomVector(next, dim), 'm');
  store.remove('memory', '3');
  store.save({ force: true });
  assert.ok(fs.statSync(path.join(dir, 'vectors.bin')).size > 2 * 1024 * 1024);
  const again = new VectorStore(dir).load();
  assert.equal(again.count('memory'), store.count('memory'));
  assert.equal(again.count('note'), store.count('note'));
  assert.equal(again.hashOf('memory', long), 777);
  assert.equal(again.has('memory', '3'), false);
  for (const key of ['1', '39999', long]) {
    const a = store.index[1].get(key);
    const b = again.index[1].get(key);
    assert.deepEqual(again.q.subarray(b * dim, (b + 1) * dim), store.q.subarray(a * dim, (a + 1) * dim), key.slice(0, 10));
    assert.equal(again.scale[b], store.scale[a]);
  }
  // The bound of the 16-bit scan: the longest row as stored (the removed one is gone).
  assert.ok(again.maxNorm <= store.maxNorm * (1 + 1e-6) && again.maxNorm > 0.98 * store.maxNorm, `${again.maxNorm} ${store.maxNorm}`);
  const query = randomVector(next, dim);
  assert.deepEqual(again.search('memory', query, 10), store.search('memory', query, 10));
});

test('a file that is not a vector store is set aside and the store starts empty', (t) => {
  const cases = [
    ['not the magic', () => Buffer.from('hello world, not vectors')],
    ['cut short', (whole) => whole.subarray(0, 30)],
    ['bytes after the last row', (whole) => Buffer.concat([whole, Buffer.of(1)])],
  ];
  for (const [what, bytes] of cases) {
    const dir = tempDir(t);
    const store = new VectorStore(dir).load();
    store.put('memory', 1, 1, Float32Array.of(1, 2, 3), 'm');
    store.save();
    const file = path.join(dir, 'vectors.bin');
    fs.writeFileSync(file, bytes(fs.readFileSync(file)));
    const again = new VectorStore(dir).load();
    assert.equal(again.count('memory'), 0, what);
    assert.equal(fs.existsSync(file), false, what);
    assert.equal(fs.readdirSync(dir).filter((n) => n.startsWith('vectors.bin.corrupt-')).length, 1, what);
  }
});

test('the word index finds exactly what matching every memory finds, with the same counts', () => {
  const next = numbers(3);
  const vocabulary = ['plan', 'planet', 'planning', 'review', 'reviewed', 'café', 'ann', 'anne', 'budget', 'über', 'rust', 'trust', 'q3', 'seats'];
  const pick = () => vocabulary[Math.floor((next() + 0.5) * vocabulary.length)];
  const list = Object.freeze(Array.from({ length: 300 }, (_, i) => Object.freeze({
    id: i,
    text: Array.from({ length: 3 + (i % 5) }, pick).join(' '),
    sourceTitle: i % 7 === 0 ? 'Planning Notes' : null,
    entities: i % 11 === 0 ? ['Anne Lee'] : [],
  })));
  for (const q of [['plan'], ['pla', 'review'], ['an'], ['anne', 'lee'], ['caf'], ['ü'], ['trust', 'rust'], ['none'], ['q3', 'budget', 'p'], ['seat']]) {
    const want = list.map((m, pos) => ({ pos, ...matchCount(m, q) })).filter((r) => r.matched > 0);
    const got = wordRows(list, q).map(({ pos, matched, hits }) => ({ pos, matched, hits })).sort((a, b) => a.pos - b.pos);
    assert.deepEqual(got, want, q.join(' '));
  }
});

test('vectors another process wrote are read aside: searches answer from the copy in memory until the new one is read', async (t) => {
  const { Semantic } = require('../lib/memory/semantic');
  const dataDir = tempDir(t);
  const next = numbers(9);
  const dim = 64;
  const write = (count, tag) => {
    const store = new VectorStore(dataDir, { empty: true });
    for (let i = 0; i < count; i += 1) store.put('memory', `${tag}${i}`, 0, Array.from({ length: dim }, next), 'm');
    store.save({ force: true });
  };
  write(10, 'old');
  const sem = new Semantic({ dataDir, home: dataDir }, {}, { limits: {} });
  const old = sem.vectors();
  assert.equal(old.count('memory'), 10);
  // Enough rows that the read takes several slices.
  write(5000, 'new');
  const query = Array.from({ length: dim }, next);
  assert.equal(sem.vectors(), old);
  assert.ok(old.search('memory', query, 1)[0].key.startsWith('old'));
  assert.notEqual(sem.reloading, null);
  // One read at a time, whatever the searches meanwhile.
  const reading = sem.reloading;
  sem.vectors();
  assert.equal(sem.reloading, reading);
  await reading;
  const fresh = sem.vectors();
  assert.notEqual(fresh, old);
  assert.equal(fresh.count('memory'), 5000);
  assert.ok(fresh.search('memory', query, 1)[0].key.startsWith('new'));
  assert.equal(fresh.dirty, false);
  // What makes vectors reads the file as it is now, at once.
  write(3, 'third');
  assert.equal(sem.latest().count('memory'), 3);
});

// A vector file in the row-by-row layout of version 1, which stores made
// before the columns still hold: each row its kind, hash, scale, key and
// vector in turn. `rows`: [{kind, key, hash, scale, q}].
function rowLayoutFile(dim, model, rows) {
  const head = Buffer.alloc(18);
  head.write('NVEC', 0, 'latin1');
  head.writeUInt32LE(1, 4);
  head.writeUInt32LE(dim, 8);
  head.writeUInt32LE(rows.length, 12);
  const name = Buffer.from(model, 'utf8');
  head.writeUInt16LE(name.length, 16);
  const parts = [head, name];
  for (const { kind, key, hash, scale, q } of rows) {
    const fields = Buffer.alloc(11);
    const bytes = Buffer.from(key, 'utf8');
    fields[0] = kind;
    fields.writeUInt32LE(hash, 1);
    fields.writeFloatLE(scale, 5);
    fields.writeUInt16LE(bytes.length, 9);
    parts.push(fields, bytes, Buffer.from(q.buffer, q.byteOffset, q.length));
  }
  return Buffer.concat(parts);
}

// The same rows in columns, as the store writes them but with every row
// given, dead ones too: the kinds, hashes, scales, where each key ends, the
// keys, the vectors.
function columnLayoutFile(dim, model, rows, maxNorm) {
  const name = Buffer.from(model, 'utf8');
  const head = Buffer.alloc(18 + name.length + 8);
  head.write('NVEC', 0, 'latin1');
  head.writeUInt32LE(2, 4);
  head.writeUInt32LE(dim, 8);
  head.writeUInt32LE(rows.length, 12);
  head.writeUInt16LE(name.length, 16);
  name.copy(head, 18);
  head.writeDoubleLE(maxNorm, 18 + name.length);
  const kinds = Buffer.from(rows.map((r) => r.kind));
  const hashes = Buffer.alloc(4 * rows.length);
  const scales = Buffer.alloc(4 * rows.length);
  const ends = Buffer.alloc(4 * rows.length);
  const keys = [];
  let at = 0;
  rows.forEach((r, i) => {
    hashes.writeUInt32LE(r.hash, 4 * i);
    scales.writeFloatLE(r.scale, 4 * i);
    const bytes = Buffer.from(r.key, 'utf8');
    keys.push(bytes);
    at += bytes.length;
    ends.writeUInt32LE(at, 4 * i);
  });
  return Buffer.concat([head, kinds, hashes, scales, ends, ...keys, ...rows.map((r) => Buffer.from(r.q.buffer, r.q.byteOffset, r.q.length))]);
}

// Rows as a store holds them: 8-bit vectors with their scales, a note every
// fourth, one long key of two-byte characters, and the last key written a
// second time (as a store appended to by hand would be): the later row counts.
function storedRows(next, dim, count) {
  const rows = [];
  for (let i = 0; i < count; i += 1) {
    const q = Int8Array.from({ length: dim }, () => Math.round(next() * 254));
    rows.push({ kind: i % 4 === 0 ? 2 : 1, key: i === 5 ? 'é'.repeat(300) : String(i), hash: i, scale: 0.004 + (i % 7) * 0.0003, q });
  }
  if (count > 1) rows.push({ ...rows[count - 1], hash: 4242, q: rows[0].q });
  return rows;
}

// What a read holds of each live key, whatever rows it keeps dead beside them.
function liveRows(store) {
  const out = [];
  for (let r = 0; r < store.rows; r += 1) {
    if (store.kind[r] === 0) continue;
    const q = [...store.q.subarray(r * store.dim, (r + 1) * store.dim)];
    out.push([store.kind[r], store.keys.at(r), store.hash[r], store.scale[r], q.join(',')]);
  }
  return out;
}

test('a store read from its columns holds the rows, keys and answers of the same store read row by row, by a worker or here', async (t) => {
  const next = numbers(21);
  const cases = [
    // The vector instructions' rows (a multiple of 16 dimensions), plain shared rows, one row alone.
    { dim: 48, count: 3000 },
    { dim: 40, count: 700 },
    { dim: 16, count: 1 },
  ];
  for (const { dim, count } of cases) {
    const what = `${dim} dimensions, ${count} rows`;
    const dir = tempDir(t);
    const file = path.join(dir, 'vectors.bin');
    const rows = storedRows(next, dim, count);
    fs.writeFileSync(file, rowLayoutFile(dim, 'm', rows));
    const old = new VectorStore(dir).load();
    const oldThere = await new VectorStore(dir).loadOffLoop();
    assert.deepEqual(liveRows(oldThere), liveRows(old), what);
    assert.deepEqual(oldThere.keys, old.keys, what);
    assert.equal(oldThere.maxNorm, old.maxNorm, what);
    if (count > 1) assert.equal(old.hashOf('memory', String(count - 1)), 4242, what);

    // Written again: in columns now.
    old.save({ force: true });
    assert.equal(fs.readFileSync(file).readUInt32LE(4), 2, what);
    const here = new VectorStore(dir).load();
    const there = await new VectorStore(dir).loadOffLoop();
    for (const [how, read] of [['here', here], ['by a worker', there]]) {
      const said = `${what}, read ${how}`;
      assert.equal(read.loaded, true, said);
      assert.equal(read.dirty, false, said);
      assert.equal(read.scanner !== null, dim % 16 === 0, said);
      assert.deepEqual(liveRows(read), liveRows(old), said);
      assert.deepEqual(read.live, old.live, said);
      assert.equal(read.maxNorm, old.maxNorm, said);
      for (const kindName of ['memory', 'note']) {
        assert.deepEqual(read.keysOf(kindName), old.keysOf(kindName), said);
        for (let n = 0; n < 4; n += 1) {
          const query = randomVector(next, dim);
          assert.deepEqual(read.search(kindName, query, 20), old.search(kindName, query, 20), said);
        }
      }
    }
    // Vectors made after the read grow the rows as after any read.
    there.put('memory', 'later', 1, randomVector(next, dim), 'm');
    assert.equal(there.has('memory', 'later', 1), true, what);
    assert.equal(there.search('memory', randomVector(next, dim), 1)[0].key !== undefined, true, what);
  }
});

test('a worker\'s read of the columns finds each key\'s row as a read here does, before and after vectors change', async (t) => {
  const next = numbers(22);
  const dim = 32;
  const dir = tempDir(t);
  // Keys written twice (the later row counts), a key of either kind, a key of two-byte characters.
  const rows = storedRows(next, dim, 2000);
  rows.push({ ...rows[10], hash: 7777 }, { ...rows[8], kind: 1, hash: 8888 });
  fs.writeFileSync(path.join(dir, 'vectors.bin'), columnLayoutFile(dim, 'm', rows, 1000));
  const here = new VectorStore(dir).load();
  const there = await new VectorStore(dir).loadOffLoop();
  const same = (what) => {
    assert.deepEqual(there.live, here.live, what);
    for (const kindName of ['memory', 'note']) {
      assert.deepEqual(there.keysOf(kindName).sort(), here.keysOf(kindName).sort(), `${what}: ${kindName}`);
      for (const key of [...rows.map((r) => r.key), 'later', 'absent']) {
        assert.equal(there.hashOf(kindName, key), here.hashOf(kindName, key), `${what}: ${kindName} ${key.slice(0, 8)}`);
        assert.equal(there.rowOf(kindName, key), here.rowOf(kindName, key), `${what}: ${kindName} ${key.slice(0, 8)}`);
      }
    }
  };
  same('as read');
  assert.equal(here.hashOf('memory', '10'), 7777);
  assert.equal(here.hashOf('memory', '8'), 8888);
  assert.equal(here.hashOf('note', '8'), 8);
  for (const store of [here, there]) {
    store.remove('memory', '11');
    store.remove('note', '8');
    store.put('memory', '12', 1212, randomVector(numbers(5), dim), 'm');
    store.put('note', 'later', 1313, randomVector(numbers(6), dim), 'm');
    store.put('memory', 'é'.repeat(300), 1414, randomVector(numbers(7), dim), 'm');
    store.remove('memory', 'later');
  }
  same('after changes');
});

test('a vector file that does not hold what its header says is set aside, read by a worker or here', async (t) => {
  const next = numbers(23);
  const columns = (dir) => {
    const store = new VectorStore(dir, { empty: true });
    for (let i = 0; i < 40; i += 1) store.put('memory', String(i), i, randomVector(next, 16), 'm');
    store.save();
    return fs.readFileSync(path.join(dir, 'vectors.bin'));
  };
  // Where each column starts in a file of 40 rows of 16 dimensions, keys "0" to "39", model "m".
  const kindsAt = 18 + 1 + 8;
  const keyEndsAt = kindsAt + 40 * 9;
  const broken = [
    ['cut short in the vectors', (b) => b.subarray(0, b.length - 5)],
    ['cut short in the header', (b) => b.subarray(0, 30)],
    ['a kind that is neither', (b) => { b[kindsAt + 3] = 3; return b; }],
    ['a key ending before the one ahead of it', (b) => { b.writeUInt32LE(0, keyEndsAt + 4 * 20); return b; }],
    ['a key ending past the keys', (b) => { b.writeUInt32LE(10_000, keyEndsAt + 4 * 39); return b; }],
    ['rows the file cannot hold', (b) => { b.writeUInt32LE(4000, 12); return b; }],
    ['a version to come', (b) => { b.writeUInt32LE(3, 4); return b; }],
    ['no bound on the rows\' lengths', (b) => { b.writeDoubleLE(NaN, kindsAt - 8); return b; }],
  ];
  for (const [what, breakIt] of broken) {
    for (const [how, read] of [['here', (dir) => new VectorStore(dir).load()], ['by a worker', (dir) => new VectorStore(dir).loadOffLoop()]]) {
      const dir = tempDir(t);
      const file = path.join(dir, 'vectors.bin');
      fs.writeFileSync(file, breakIt(Buffer.from(columns(dir))));
      const store = await read(dir);
      assert.equal(store.count('memory'), 0, `${what}, read ${how}`);
      assert.equal(fs.existsSync(file), false, `${what}, read ${how}`);
      assert.equal(fs.readdirSync(dir).filter((n) => n.startsWith('vectors.bin.corrupt-')).length, 1, `${what}, read ${how}`);
    }
  }
});

test('the nearest are those an exact score of every row finds, ties in store order, whatever the first cut, with the scan\'s threads or without', async (t) => {
  // A store large enough for threads shares its scans with them.
  for (const [size, threads] of [[4000, 0], [40000, 3]]) {
    await nearestAreExact(t, size, threads);
  }
});

async function nearestAreExact(t, size, threads) {
  const store = new VectorStore(tempDir(t), { empty: true, threads });
  const next = numbers(31);
  const dim = 32;
  // Clusters of equal rows: ties at the cut.
  for (let i = 0; i < size; i += 1) store.put(i % 9 === 0 ? 'note' : 'memory', String(i), 0, i % 50 === 0 ? Float32Array.from({ length: dim }, (_, d) => (d === i % 3 ? 1 : 0.1)) : randomVector(next, dim), 'm');
  store.remove('memory', '1');
  const exact = (query, k, keep) => {
    const qv = unit(query);
    const rows = [];
    for (let r = 0; r < store.rows; r += 1) {
      if (store.kind[r] !== 1 || (keep !== null && !keep(store.keys.at(r)))) continue;
      let s = 0;
      for (let d = 0; d < dim; d += 1) s += qv[d] * store.q[r * dim + d];
      rows.push({ r, score: s * store.scale[r] });
    }
    return rows.sort((a, b) => b.score - a.score || a.r - b.r).slice(0, k).map((x) => store.keys.at(x.r));
  };
  const queries = [randomVector(next, dim), randomVector(next, dim), Float32Array.from({ length: dim }, (_, d) => (d === 1 ? 1 : 0.1))];
  for (const query of queries) {
    for (const k of [1, 7, 60]) {
      for (const keep of [null, (key) => Number(key) % 2 === 0]) {
        const got = store.search('memory', query, k, keep).map((h) => h.key);
        assert.deepEqual(got, exact(query, k, keep), `${size} rows, k ${k}${keep ? ', even keys' : ''}`);
      }
    }
  }
  if (threads > 0 && store.scanner !== null) {
    assert.equal(store.scanThreadCount(), threads);
    // The threads picked the nearest's candidates slice by slice.
    assert.ok(store.scanner.threads.selects);
    // A dropped copy's threads end; it still answers, from one thread.
    store.close();
    assert.equal(store.scanThreadCount(), 0);
    assert.deepEqual(store.search('memory', queries[0], 7, null).map((h) => h.key), exact(queries[0], 7, null));
  }
}

test('a memory re-embedded or forgotten while the first read of the vectors runs is not undone when that read ends', async (t) => {
  const { Semantic } = require('../lib/memory/semantic');
  const dataDir = tempDir(t);
  const next = numbers(41);
  const dim = 32;
  const written = new VectorStore(dataDir, { empty: true });
  for (let i = 0; i < 3000; i += 1) written.put('memory', String(i), 1, randomVector(next, dim), 'm');
  written.save({ force: true });
  const sem = new Semantic({ dataDir, home: dataDir }, {}, { limits: {} });
  const reading = sem.vectorsReady();
  assert.notEqual(sem.firstRead, null);
  // Meanwhile the builder makes vectors: it reads the file as it is at once.
  const query = randomVector(next, dim);
  const made = sem.latest();
  made.put('memory', '7', 2, query, 'm');
  made.remove('memory', '8');
  const used = await reading;
  assert.equal(used, made);
  assert.equal(sem.vectors(), made);
  assert.equal(used.hashOf('memory', '7'), 2);
  assert.equal(used.has('memory', '8'), false);
  assert.deepEqual(used.search('memory', query, 1).map((h) => h.key), ['7']);
  assert.ok(used.search('memory', written.q.subarray(8 * dim, 9 * dim), 3000).every((h) => h.key !== '8'));
});
