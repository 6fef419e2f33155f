'use strict';
// The count made from a store's bytes must be the count of the store as the
// whole reading parses it, for every store that reading takes, and a refusal
// for every store it refuses, wherever the reads happen to cut the bytes.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { numbers, tempDir } = require('./helpers');
const { StoreReader } = require('../lib/memory/memory-read');
const { ListCounter } = require('../lib/memory/memory-list-count');
const { tally, readCounts } = require('../lib/memory/memory-file');
const { countActive } = require('../lib/memory/memory-changes');
const { MAX_STORE_DEPTH } = require('../lib/store');

// The store read from `bytes` handed over in pieces of `size`, and what
// `counted(store)` makes of it; 'refused' for bytes the reading refuses.
function readCounted(bytes, size, reader, counted) {
  try {
    for (let at = 0; at < bytes.length; at += size) reader.push(bytes.subarray(at, Math.min(bytes.length, at + size)));
    const store = reader.finish();
    if (!store || typeof store !== 'object' || !Array.isArray(store.memories)) return 'refused';
    return counted(store);
  } catch (err) {
    if (err.constructor.name !== 'NotAStore') throw err;
    return 'refused';
  }
}

// The whole reading's count: every element parsed, then counted.
function parsedCount(bytes) {
  return readCounted(bytes, bytes.length || 1, new StoreReader(), (store) => {
    const counts = { active: 0, notes: new Map() };
    tally(counts, store.memories);
    return counts;
  });
}

// The count from the bytes, handed over in pieces of `size`.
function bytesCount(bytes, size) {
  const counter = new ListCounter();
  return readCounted(bytes, size, new StoreReader({ counter }), () => counter.counts);
}

const shown = (c) => (c === 'refused' ? c : { active: c.active, notes: [...c.notes].sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0)) });

function assertSame(text, why) {
  const bytes = Buffer.isBuffer(text) ? text : Buffer.from(text, 'utf8');
  const want = shown(parsedCount(bytes));
  for (const size of [1, 2, 3, 7, 64, bytes.length || 1]) {
    assert.deepEqual(shown(bytesCount(bytes, size)), want, `${why} (pieces of ${size}): ${bytes.toString('latin1').slice(0, 300)}`);
  }
  return want;
}

const deep = (n) => `${'['.repeat(n)}${']'.repeat(n)}`;

const STORES = [
  ['the writer\'s layout', JSON.stringify({ generation: 'ab'.repeat(16), memories: [{ id: 1, text: 'a', status: 'active', sourcePath: '/n/a.md' }, { id: 2, status: 'forgotten', sourcePath: '/n/a.md' }, { id: 3 }] }, null, 2), 2],
  ['one line, no spaces', '{"memories":[{"status":"active","sourcePath":"/a"},{"sourcePath":"/a"},{"status":"merged"}]}', 2],
  ['whitespace of every kind between every token', ' \r\n\t{ \t"memories" \n: \r[ \n{ "status" : "active" , "sourcePath" :\t"/b" } ,\n\t[ ] , { } \r\n] \n}\n ', 2],
  ['the last of a key given twice', '{"memories":[{"status":"active","status":"forgotten"},{"status":"forgotten","status":"active"},{"status":"x","status":7},{"sourcePath":"/a","sourcePath":null},{"sourcePath":1,"sourcePath":"/b"}]}', 4],
  ['keys and values written with escapes', '{"memories":[{"st\\u0061tus":"forgotten"},{"status":"act\\u0069ve","source\\u0050ath":"/n/\\"q\\" \\\\ \\/ \\u2603 \\ud800.md"},{"status":"active\\n"},{"\\u0073tatus":"\\u0061ctive"}]}', 2],
  ['texts that look like the layout', '{"memories":[{"text":"\\"status\\": \\"forgotten\\"}, {\\"x\\": [","status":"active"},{"text":"}],\\"memories\\":[","sourcePath":"/c"}]}', 2],
  ['nested objects with their own status and note', '{"memories":[{"meta":{"status":"forgotten","sourcePath":"/deep"},"list":[{"status":"forgotten"}]},{"status":{"status":"active"}},{"status":null},{"status":["forgotten"]}]}', 4],
  ['elements that are not memories', '{"memories":[null,1,-0.5e+3,"active",true,false,[{"status":"active"}],{}]}', 1],
  ['UTF-8 in texts, keys and notes', '{"memories":[{"tëxt":"ü ☃ 𝄞","sourcePath":"/n/ü ☃.md"},{"status":"forgötten"}]}', 1],
  ['an empty list, and one of spaces', '{"memories":[ \n ]}', 0],
  ['a later memories list replaces an earlier one', '{"memories":[{},{},{}],"version":2,"memories":[{"status":"forgotten"},{}]}', 1],
  ['other keys around the list, of every kind', '{"a":[1,{"memories":[{}]}],"memories":[{}],"b":{"c":"]"},"d":null,"e":-1.5E-7}', 1],
  ['numbers of every form', '{"memories":[{"n":[0,-0,1,-12,3.25,1e5,1E+5,1e-5,0.5e0,12345678901234567890123]}]}', 1],
  ['a key named __proto__', '{"memories":[{"__proto__":{"status":"forgotten"},"status":"active"}]}', 1],
  ['nesting at the reader\'s bound', `{"memories":[${deep(MAX_STORE_DEPTH - 2)}]}`, 0],
  ['nesting beyond the reader\'s bound', `{"memories":[${deep(MAX_STORE_DEPTH - 1)}]}`, null],
  ['a memories value that is not a list', '{"memories":{"status":"active"}}', null],
  ['a later memories value that is not a list', '{"memories":[{}],"memories":"x"}', null],
  ['a trailing comma', '{"memories":[{},]}', null],
  ['a comma alone', '{"memories":[,]}', null],
  ['two commas', '{"memories":[{},,{}]}', null],
  ['a missing comma', '{"memories":[{} {}]}', null],
  ['a member without its colon', '{"memories":[{"status" "active"}]}', null],
  ['a trailing comma in a memory', '{"memories":[{"status":"active",}]}', null],
  ['a key that is not a string', '{"memories":[{status:"active"}]}', null],
  ['a raw line break in a text', '{"memories":[{"text":"a\nb"}]}', null],
  ['a raw control character in a note', '{"memories":[{"sourcePath":"/a\u0001"}]}', null],
  ['an unknown escape', '{"memories":[{"text":"\\x41"}]}', null],
  ['a short unicode escape', '{"memories":[{"text":"\\u12G4"}]}', null],
  ['a leading zero', '{"memories":[{"n":01}]}', null],
  ['a bare minus', '{"memories":[{"n":-}]}', null],
  ['a dot without digits', '{"memories":[{"n":1.}]}', null],
  ['an exponent without digits', '{"memories":[{"n":1e+}]}', null],
  ['a misspelt word', '{"memories":[{"n":tru}]}', null],
  ['a word run on', '{"memories":[{"n":nulll}]}', null],
  ['an unclosed memory', '{"memories":[{"status":"active"]}', null],
  ['a memory closed twice', '{"memories":[{"status":"active"}}]}', null],
  ['the list closed by a brace', '{"memories":[{}}', null],
  ['a list never closed', '{"memories":[{}', null],
  ['a string never closed', '{"memories":[{"text":"abc}]}', null],
  ['bytes after the store', '{"memories":[{}]} x', null],
  ['a non-breaking space between tokens', '{"memories":[{}\u00a0]}', null],
];

test('the count from the bytes is the count of the parsed store, or a refusal where the reading refuses', () => {
  for (const [why, text, active] of STORES) {
    const got = assertSame(text, why);
    assert.equal(got === 'refused' ? null : got.active, active, why);
  }
  // Bytes that are not UTF-8, inside a text and inside a note.
  for (const bad of [[0xff], [0xc3], [0xed, 0xa0, 0x80], [0xc0, 0xaf], [0xf4, 0x90, 0x80, 0x80]]) {
    for (const key of ['text', 'sourcePath']) {
      const bytes = Buffer.concat([Buffer.from(`{"memories":[{"${key}":"a`), Buffer.from(bad), Buffer.from('b"},{}]}')]);
      assert.equal(assertSame(bytes, `bytes ${bad} in ${key}`), 'refused');
    }
  }
});

// Bytes a store's text is made of, and some it must not hold.
const PIECES = ['{', '}', '[', ']', '"', ',', ':', '\\', 'u', '0', '7', 'a', 'e', '-', '+', '.', ' ', '\n', '\t', 'true', 'null', '"status"', '"active"', '"sourcePath"', '"memories"', '\u0001', 'ü', '☃'];

test('stores changed at random read the same by the count and by the whole reading', () => {
  const next = numbers(83);
  const pick = (n) => Math.floor(next() * n);
  const bases = STORES.slice(0, 14).map(([, text]) => text);
  let taken = 0;
  for (let round = 0; round < 3000; round += 1) {
    let text = bases[pick(bases.length)];
    for (let edits = 1 + pick(3); edits > 0; edits -= 1) {
      const at = pick(text.length + 1);
      const kind = pick(3);
      const piece = PIECES[pick(PIECES.length)];
      if (kind === 0) text = text.slice(0, at) + piece + text.slice(at);
      else if (kind === 1) text = text.slice(0, at) + text.slice(at + 1 + pick(3));
      else text = text.slice(0, at) + piece + text.slice(at + 1);
    }
    if (assertSame(text, `round ${round}`) !== 'refused') taken += 1;
  }
  // Enough of them still stores, so that the counts were compared too.
  assert.ok(taken > 300, `${taken} changed stores were still stores`);
});

test('a store of many reads is counted as parsed, its counts left beside it only when the reading takes it', (t) => {
  const dir = tempDir(t);
  const file = path.join(dir, 'memories.json');
  const counts = path.join(dir, 'memories.counts');
  // Elements cut by the reads anywhere, one far longer than a read, texts
  // with escapes and UTF-8 on both sides of the cuts.
  const memories = [];
  for (let i = 0; i < 6000; i += 1) {
    memories.push({ id: i, text: `${'ü☃ "x" \\ '.repeat(i % 50)}${i}`, status: i % 3 === 0 ? 'forgotten' : 'active', sourcePath: `/n/${i % 70} ☃.md` });
    if (i === 3000) memories.push({ id: 'long', text: 'a\n"b"'.repeat(600000), sourcePath: '/n/long.md' });
  }
  const text = JSON.stringify({ memories }, null, 1);
  assert.ok(text.length > 3 * 1024 * 1024);
  fs.writeFileSync(file, text);
  const want = parsedCount(Buffer.from(text));
  assert.equal(countActive(file), want.active);
  assert.deepEqual(shown({ active: want.active, notes: readCounts(file, fs.lstatSync(file, { bigint: true }), true).notes }), shown(want));

  // Broken past the first reads: refused, and no counts left for it.
  fs.rmSync(counts);
  fs.writeFileSync(file, `${text.slice(0, -40)}\u0001${text.slice(-39)}`);
  assert.throws(() => countActive(file), /memories.json could not be read: it is not valid JSON/);
  assert.equal(fs.existsSync(counts), false);
});
