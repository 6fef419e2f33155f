'use strict';
// memories.json read and written in pieces: the same values as JSON.parse and
// JSON.stringify give, whatever the pieces, the same refusals as the other
// stores, and no cap on the size of the store.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { tempDir } = require('./helpers');
const { writeMemoryFile, replaceInSlices, storeSlices, storeBytes } = require('../lib/memory/memory-file');
const { StoreReader, readMemoryFile } = require('../lib/memory/memory-read');
const { openFolder } = require('../lib/fs-beneath');
const { MAX_STORE_BYTES } = require('../lib/store');

const nested = (n) => '['.repeat(n) + ']'.repeat(n);

// Fed in pieces of `size` bytes, so that every token is cut somewhere.
function readInPieces(text, size) {
  const reader = new StoreReader();
  const bytes = Buffer.from(text, 'utf8');
  for (let i = 0; i < bytes.length; i += size) reader.push(bytes.subarray(i, i + size));
  return reader.finish();
}

test('a store read in pieces is what JSON.parse reads, and a store it would refuse is refused', () => {
  const stores = [
    '{}',
    ' {"memories": [ ]}\n',
    '{"a": 1, "memories": [1, {"x": "]},\\"[{"}, [2, [3]], null, "s"], "b": {"c": [1, 2]}, "d": "x"}',
    '{"memories": [{"text": "é ☃ 😀"}], "semantic": {"model": "m"}}',
    '{"memories": [1], "memories": [2, 3]}',
    '{"memories": 5}',
    `{"memories": [${nested(126)}], "other": ${nested(127)}}`,
    // Not stores, but JSON: the caller names what is wrong with them.
    '[]', ' 42\n', '[{"memories": []}]',
    `{"memories": [${Array.from({ length: 50 }, (_, i) => `{"id": ${i}, "text": "memory ${i}"}`).join(', ')}]}`,
  ];
  for (const text of stores) {
    for (const size of [1, 2, 3, 7, 64, 1 << 20]) assert.deepEqual(readInPieces(text, size), JSON.parse(text), `${text.slice(0, 40)} by ${size}`);
  }
  const own = readInPieces('{"__proto__": {"polluted": true}, "memories": []}', 5);
  assert.equal(Object.getPrototypeOf(own), Object.prototype);
  assert.deepEqual(Object.keys(own), ['__proto__', 'memories']);

  const refused = [
    '', '{', '[1,', '\uFEFF{}', '\uFEFF[]', `${nested(129)}`, '{,}', '{"a" 1}', '{"a": 1,}', '{"a": tru}', '{"memories": [1],}',
    '{"memories": [1,]}', '{"memories": [,1]}', '{"memories": [1 2]}', '{"memories": [1,,2]}', '{"memories": [1}]}',
    '{"memories": []} x', '{} {}', `{"memories": [${nested(127)}]}`, `{"other": ${nested(128)}}`,
  ];
  for (const text of refused) {
    for (const size of [1, 3, 1 << 20]) assert.throws(() => readInPieces(text, size), undefined, `${JSON.stringify(text.slice(0, 40))} by ${size}`);
  }
  const badUtf8 = new StoreReader();
  assert.throws(() => {
    badUtf8.push(Buffer.from([0x7b, 0x22, 0x6d, 0x22, 0x3a, 0x5b, 0x22, 0xff, 0x22, 0x5d, 0x7d]));
    badUtf8.finish();
  });
});

test('a store larger than the other stores\' cap is written and read back whole', (t) => {
  const file = path.join(tempDir(t), 'memories.json');
  const text = 'x'.repeat(600);
  const count = Math.ceil(MAX_STORE_BYTES / 600) + 1000;
  const memories = Array.from({ length: count }, (_, i) => ({ id: i + 1, text, status: 'active' }));
  writeMemoryFile(file, { semantic: { model: 'm' }, memories });
  assert.ok(fs.statSync(file).size > MAX_STORE_BYTES);
  const back = readMemoryFile(file, null);
  assert.deepEqual(Object.keys(back), ['semantic', 'memories']);
  assert.equal(back.memories.length, count);
  assert.deepEqual(back.memories[count - 1], { id: count, text, status: 'active' });
  assert.deepEqual(back.semantic, { model: 'm' });
});

test('the written store is the text JSON.stringify gives, and a broken store is named, never answered empty', (t) => {
  const dir = tempDir(t);
  const file = path.join(dir, 'memories.json');
  const store = { version: 2, memories: [{ id: 1, text: 'a "quoted"\ntext', entities: ['A'] }, 'odd', null, undefined, [1, 2]], meta: { a: [1] } };
  writeMemoryFile(file, store);
  assert.equal(fs.readFileSync(file, 'utf8'), `${JSON.stringify(store, null, 2)}\n`);
  assert.equal((fs.statSync(file).mode & 0o777), 0o600);
  // The store and its counts beside it, no scratch file left.
  assert.deepEqual(fs.readdirSync(dir).sort(), ['memories.counts', 'memories.json']);
  fs.rmSync(path.join(dir, 'memories.counts'));

  assert.equal(readMemoryFile(path.join(dir, 'none.json'), 'fallback'), 'fallback');
  fs.writeFileSync(file, '{"memories": [');
  assert.throws(() => readMemoryFile(file, null), { message: 'memories.json could not be read: it is not valid JSON.' });
  fs.rmSync(file);
  fs.symlinkSync(path.join(dir, 'elsewhere.json'), file);
  assert.throws(() => readMemoryFile(file, null), { message: 'memories.json could not be read: it is not a regular file.' });
  fs.rmSync(file);
  fs.mkdirSync(file);
  assert.throws(() => readMemoryFile(file, null), { message: 'memories.json could not be read: it is not a regular file.' });
  fs.rmdirSync(file);

  const deep = JSON.parse(nested(127));
  assert.throws(() => writeMemoryFile(file, { memories: [deep] }), { message: 'memories.json was not changed: the value is nested more than 128 deep.' });
  assert.ok(!fs.existsSync(file));
  assert.deepEqual(fs.readdirSync(dir), []);
});

test('the store is written in runs of elements exactly as JSON.stringify lays it out, at once or in slices, and read back as JSON.parse reads it', async (t) => {
  const dir = tempDir(t);
  const file = path.join(dir, 'memories.json');
  // As deep as a memory may be, with a boxed number in the deepest list: an
  // object to a walk of the values, a number in the text.
  const boxedAtLimit = JSON.parse(nested(126));
  let deepest = boxedAtLimit;
  while (deepest.length > 0) [deepest] = deepest;
  deepest.push(new Number(5)); // eslint-disable-line no-new-wrappers
  const tricky = [
    { id: 1, text: 'é ☃ 😀 \u2028\u2029 \u0000\u001f "q" \\ / \t\n\r', entities: [] },
    { id: Number.MAX_SAFE_INTEGER, big: 1e21, small: 5e-324, neg: -0, frac: 0.1 + 0.2, nan: NaN, inf: -Infinity },
    { text: '\ud800 lone \udfff', list: [[], {}, [[]], [{}]], nested: { a: { b: { c: [] } } } },
    { sparse: [1, , 3], gone: undefined, fn: () => 1, date: new Date(0), json: { toJSON: () => ({ made: [1] }) } }, // eslint-disable-line no-sparse-arrays
    'a string', 7, null, undefined, [], {}, [1, 'two', null],
    { '': 'empty key', '__proto__ ': 1, 'key "quoted"': 'ü'.repeat(3000) },
    JSON.parse(nested(126)), boxedAtLimit,
  ];
  const many = Array.from({ length: 3000 }, (_, i) => (i % 7 === 0 ? tricky[i % tricky.length] : { id: i, text: `memory ${i} ${'ñ'.repeat(i % 40)}` }));
  // A piece larger than the writer's buffer: a key beside the list holding megabytes.
  const wide = { big: 'é'.repeat(1_500_000), memories: many.slice(0, 50) };
  for (const store of [{ memories: tricky }, { a: [1], memories: many, z: { y: 'é' } }, { memories: [] }, { memories: [{}] }, wide]) {
    writeMemoryFile(file, store);
    const text = fs.readFileSync(file, 'utf8');
    assert.equal(text, `${JSON.stringify(store, null, 2)}\n`);
    // The builder's writes in slices (a turn for other requests after every
    // piece here) and a copy sent elsewhere lay it out byte for byte the same.
    const folder = openFolder(dir);
    try {
      const { replaced, bytes } = await replaceInSlices(folder, 'sliced.json', storeSlices(file, store, 0), { current: () => true, then: () => {} });
      assert.ok(replaced);
      assert.equal(bytes, Buffer.byteLength(text));
    } finally {
      folder.close();
    }
    assert.equal(fs.readFileSync(path.join(dir, 'sliced.json'), 'utf8'), text);
    fs.rmSync(path.join(dir, 'sliced.json'));
    assert.equal(storeBytes(file, store).toString('utf8'), text);
    assert.deepEqual(readMemoryFile(file, null), JSON.parse(text));
    for (const size of text.length < 100_000 ? [1, 5, 4096] : [4093]) assert.deepEqual(readInPieces(text, size), JSON.parse(text));
  }
  // One level more, through a toJSON or a plain value, is refused either way.
  const tooDeep = [JSON.parse(nested(127)), { toJSON: () => JSON.parse(nested(127)) }];
  for (const m of tooDeep) {
    assert.throws(() => writeMemoryFile(file, { memories: [...many.slice(0, 100), m] }), { message: 'memories.json was not changed: the value is nested more than 128 deep.' });
  }
  assert.deepEqual(fs.readdirSync(dir).sort(), ['memories.counts', 'memories.json']);
});

test('a store laid out as the writer lays it out, but for one element, is still read as JSON.parse reads it or refused', (t) => {
  const file = path.join(tempDir(t), 'memories.json');
  const many = (n, from = 0) => Array.from({ length: n }, (_, i) => ({ id: from + i, text: `memory ${from + i} ${'ñ'.repeat(i % 30)}`, entities: ['a', 'b'] }));
  const laidOut = (memories) => `${JSON.stringify({ memories }, null, 2)}\n`;
  // An element whose own lines end as the writer ends an element: a cut there
  // falls inside it.
  const lookalike = '{\n      "inner": [{\n    },\n    {"z": 1}]\n    }';
  const withLookalikes = laidOut(many(400)).replace(/\n {4}\},\n {4}\{/g, (m, at) => (at % 3 === 0 ? `\n    },\n    ${lookalike},\n    {` : m));
  const cases = [
    ['the writer\'s own layout', laidOut(many(2000)), 'same'],
    ['elements that look like the end of one', withLookalikes, 'same'],
    ['an element longer than a run is held', laidOut([...many(300), { id: 'long', text: 'x'.repeat(5 * 1024 * 1024) }, ...many(300, 300)]), 'same'],
    ['an element nested one deeper than a store may be', laidOut([...many(500), JSON.parse(nested(127)), ...many(500, 500)]), 'refused'],
    ['a comma after the last element', laidOut(many(500)).replace(/\n {2}\]\n\}\n$/, ',\n  ]\n}\n'), 'refused'],
    ['cut short', laidOut(many(2000)).slice(0, 100_000), 'refused'],
  ];
  for (const [name, text, expected] of cases) {
    fs.writeFileSync(file, text);
    for (const read of [() => readMemoryFile(file, null), () => readInPieces(text, 4096)]) {
      if (expected === 'same') assert.deepEqual(read(), JSON.parse(text), name);
      else assert.throws(read, undefined, name);
    }
  }
  // A byte that is not UTF-8 in the middle of a run of elements.
  const bytes = Buffer.from(laidOut(many(2000)));
  bytes[200_000] = 0xff;
  fs.writeFileSync(file, bytes);
  assert.throws(() => readMemoryFile(file, null), { message: 'memories.json could not be read: it is not valid JSON.' });
});
