'use strict';
// The index of the memories' words after an edit is the index before it
// with the edit's notes taken out and put in again: it must answer every
// question as an index made from scratch over the list after the edit. A
// forget is such an edit too, and what else follows it by what it changed
// (the memories by id, the builder's copy of the store) must hold what the
// files read afresh hold.

const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const mem = require('../lib/memory/memories');
const {
  queryTerms, wordRows, rankByWords, rankMemories, indexShape,
} = require('../lib/memory/memory-match');
const { readMemoryStoreFile } = require('../lib/memory/memory-changes');
const { appendChanges } = require('../lib/memory/memory-file');
const { MemoryMirror } = require('../lib/memory/memory-mirror');
const { forgetApply } = require('../lib/handlers/memories');
const { numbers, tempDir } = require('./helpers');

const WORDS = ['plan', 'planned', 'plane', 'planning', 'care', 'cares', 'car', 'café', 'Straße', '東京', '𝒳yz', 'seat', 'seats',
  'budget', 'review', 'garden', 'tulips', 'tulip', 'launch', 'June', '2024', 'x1'];
const QUERIES = ['plan', 'pla', 'plann', 'plan ', 'care', 'car?', 'café', 'strasse', '東京', '𝒳yz', 'seats', 'budget review',
  'tulip', 'tul', 'launch in June', '2024', 'x1', 'garden plan', 'nothing'];

function maker(seed) {
  const next = numbers(seed);
  const word = () => WORDS[Math.floor(next() * WORDS.length)];
  // Memories of one note, every other one made at the same time, so that
  // ties are common.
  return (id, n, extra = {}) => ({
    id,
    text: `${word()} ${word()} ${word()}.`,
    kind: 'fact',
    status: 'active',
    sourcePath: `/notes/n${n}.md`,
    sourceTitle: `${word()} ${n}`,
    entities: [word()],
    createdAt: 1000 + (id % 2),
    updatedAt: 1000 + (id % 2),
    ...extra,
  });
}

// A store written whole: memories of each of `ids`, of `notes` notes, some
// forgotten, each with what `extra` gives it, then those `more` makes:
// {memory, ctx, file}.
function writtenStore(t, seed, ids, notes, more, extra = () => ({})) {
  const memory = maker(seed);
  const dataDir = tempDir(t);
  const ctx = { dataDir, home: dataDir };
  const store = ids.map((i) => memory(i, i % notes, { ...extra(i), ...(i % 9 === 4 ? { status: 'forgotten' } : {}) }));
  mem.writeMemoryStore(ctx, { memories: [...store, ...more(memory)] });
  return { memory, ctx, file: path.join(dataDir, mem.FILE) };
}

// The nearest by meaning: these ids, some repeated, some gone.
function meaningOf(keys) {
  return {
    nearest: async () => keys.map((key, i) => ({ key, score: 0.95 - i * 0.05 })),
    queryVector: async () => null,
    vectors: () => ({}),
  };
}

// What each question finds in `list` (its memories `memories`), by words
// and by meaning.
async function answers(list, memories = list) {
  const out = [];
  const ids = memories.filter((m) => m.id !== undefined && m.id !== null).map((m) => String(m.id));
  const meaning = meaningOf([ids[0], ids[ids.length - 1], ids[ids.length - 1], '3', 'gone', ids[Math.floor(ids.length / 2)]]);
  for (const q of QUERIES) {
    const terms = queryTerms(q);
    out.push([q, wordRows(list, terms).map((r) => [r.m.id, r.matched, r.hits]).sort((a, b) => a[0] - b[0])]);
    out.push([q, rankByWords(list, terms).map((r) => [r.m.id, r.matched, r.hits])]);
    const ranked = await rankMemories(list, q, { meaning, limit: 30 });
    out.push([q, ranked.total, ranked.rows.map((r) => [r.m.id, r.matched, r.hits, r.similarity])]);
  }
  return out;
}

test('after each edit the index made from the one before answers every question as one made from scratch', async (t) => {
  // A repeated id and a memory of no note.
  const { memory, ctx, file } = writtenStore(t, 17, Array.from({ length: 400 }, (_, i) => i), 40, (made) => [made(3, 41), { ...made(401, 0), sourcePath: null }]);
  let next = 1000;
  const group = (n, count, extra = {}) => Array.from({ length: count }, () => memory(next++, n, extra));
  const append = (notes) => appendChanges(file, readMemoryStoreFile(file).seen, new Map(notes));
  const edits = [
    ['a note changed', () => append([['/notes/n3.md', group(3, 4)]])],
    ['a memory forgotten', () => append([['/notes/n5.md', mem.loadMemories(ctx).filter((m) => m.sourcePath === '/notes/n5.md').map((m, i) => (i === 0 ? { ...m, status: 'forgotten' } : m))]])],
    ['a new note', () => append([['/notes/n90.md', group(90, 3)]])],
    ['a note emptied', () => append([['/notes/n7.md', []]])],
    ['the same note changed again', () => append([['/notes/n3.md', group(3, 2)]])],
    ['a note given ids it had', () => append([['/notes/n9.md', [memory(9, 9), memory(49, 9), memory(3, 9)]]])],
    ['many notes in one change', () => append(Array.from({ length: 12 }, (_, k) => [`/notes/n${k + 10}.md`, group(k + 10, 1 + (k % 3))]))],
    ...Array.from({ length: 10 }, (_, k) => [`one of many changes (${k})`, () => append([[`/notes/n${k % 4}.md`, group(k % 4, 2)]])]),
    ['most of the store changed', () => append(Array.from({ length: 40 }, (_, k) => [`/notes/n${k}.md`, group(k, 12)]))],
    ['the store written whole', () => mem.writeMemoryStore(ctx, { memories: [...mem.loadMemories(ctx)].reverse() })],
    ['a note changed after it', () => append([['/notes/n1.md', group(1, 3)]])],
  ];
  // The user has searched before the edits: both lists have their index.
  await answers(mem.activeMemories(ctx));
  await answers(mem.loadMemories(ctx));
  const shapes = [];
  for (const [what, edit] of edits) {
    edit();
    // The lists made from the ones before hold what the files hold.
    const onDisk = readMemoryStoreFile(file).store.memories.filter((m) => m !== null && typeof m === 'object' && !Array.isArray(m));
    assert.deepEqual(JSON.stringify(mem.activeMemories(ctx)), JSON.stringify(onDisk.filter((m) => mem.statusOf(m) === 'active')), what);
    assert.deepEqual(JSON.stringify(mem.loadMemories(ctx)), JSON.stringify(onDisk), what);
    for (const list of [mem.activeMemories(ctx), mem.loadMemories(ctx)]) {
      const followed = await answers(list);
      shapes.push(indexShape(list));
      // A copy of the list follows nothing: its index is made from scratch.
      assert.deepEqual(followed, await answers(list.slice()), what);
    }
  }
  // The edits were followed, not made again: a part each, folded into one
  // past a few, and made whole when most of the store changed.
  assert.deepEqual(shapes.slice(0, 4).map((s) => s.parts), [2, 2, 3, 3]);
  assert.ok(shapes.some((s) => s.parts === 8), JSON.stringify(shapes));
  assert.ok(shapes.slice(8, 32).some((s) => s.parts === 2 && s.gone > 0), JSON.stringify(shapes));
  assert.deepEqual(shapes.slice(-6).map((s) => s.parts), [1, 1, 1, 1, 2, 2]);
});

test('forgets and rewordings mixed with edits: the lists, their index, the count, the memories by id and the builder\'s copy follow each as the files read afresh', async (t) => {
  const { memory, ctx, file } = writtenStore(t, 29, Array.from({ length: 300 }, (_, i) => i + 1), 30, (made) => [{ ...made(301, 0), sourcePath: null }]);
  const onDisk = () => readMemoryStoreFile(file).store.memories;
  const active = (m) => mem.statusOf(m) === 'active';
  const idsOf = (n) => onDisk().filter((m) => m.sourcePath === `/notes/n${n}.md` && active(m)).map((m) => m.id);
  const mirror = new MemoryMirror(ctx);
  mirror.ensure();
  // A forget through its route, and what the files must hold after it: the first memory of
  // each id in store order changed, every other one as it was.
  const forget = (ids, newText = null) => {
    const before = onDisk();
    const expected = before.slice();
    for (const id of ids) {
      const at = expected.findIndex((m) => m.id === id);
      expected[at] = newText === null ? { ...expected[at], status: 'forgotten' } : { ...expected[at], text: newText };
    }
    const entries = ids.map((id) => (newText === null ? { id } : { id, newText }));
    const out = forgetApply(ctx, { topic: 'qqq', mode: newText === null ? 'forget' : 'update', memories: entries, files: [] });
    assert.equal(out.deleted + out.updated, ids.length);
    const shape = (list) => list.map((m) => JSON.stringify([m.id, m.sourcePath, m.text, mem.statusOf(m)])).sort();
    assert.deepEqual(shape(onDisk()), shape(expected));
  };
  const read = (n, texts) => mirror.applyNote(`/notes/n${n}.md`, { sourceTitle: `n${n}`, noteDate: null, memories: texts.map((text) => ({ text, entities: ['garden'] })) }, 5000);
  const textsOf = (n) => onDisk().filter((m) => m.sourcePath === `/notes/n${n}.md`).map((m) => m.originalText ?? m.text);
  let repeated = null;
  let forgottenText = null;
  const steps = [
    ['a memory forgotten, the store read again at once', true, true, () => {
      forget([idsOf(3)[0]]);
      // While the memories by id are being made.
      mem.loadMemories(ctx);
    }],
    ['its note read again by the builder', true, true, async () => {
      forgottenText = onDisk().find((m) => m.sourcePath === '/notes/n3.md' && !active(m) && m.updatedAt > 5000).text;
      read(3, [...textsOf(3), 'tulips in June.']);
      await mirror.flush();
    }],
    ['a memory reworded', true, true, () => forget([idsOf(4)[1]], 'budget review in June.')],
    ['memories of three notes forgotten at once, the reworded one among them', true, true, () => forget([idsOf(5)[0], idsOf(6)[0], idsOf(6)[1], onDisk().find((m) => m.text === 'budget review in June.').id])],
    ['a note changed by another writer', true, true, () => appendChanges(file, readMemoryStoreFile(file).seen, new Map([['/notes/n7.md', [memory(700, 7), memory(701, 7)]]]))],
    ['a new note built, then a memory of it forgotten', true, true, async () => {
      read(40, ['garden plan.', 'café seats.']);
      await mirror.flush();
      forget([idsOf(40)[1]]);
    }],
    ['a forget in a note whose changes wait in the builder\'s copy: both kept', false, true, async () => {
      read(12, [...textsOf(12), 'plane seats.']);
      forget([idsOf(12)[0]]);
      read(13, [...textsOf(13), 'seats review.']);
      await mirror.flush();
      assert.ok(onDisk().some((m) => m.sourcePath === '/notes/n12.md' && m.text === 'plane seats.'));
    }],
    ['a memory given the id of another note\'s', true, false, () => {
      [repeated] = idsOf(2);
      appendChanges(file, readMemoryStoreFile(file).seen, new Map([['/notes/n20.md', [memory(repeated, 20), memory(720, 20)]]]));
    }],
    ['a memory of that id forgotten: the first in store order', true, false, () => forget([repeated])],
    ['the store written whole, ids once each', false, false, () => mem.writeMemoryStore(ctx, { memories: onDisk().filter((m) => !(m.id === repeated && m.sourcePath === '/notes/n20.md')) })],
    ['a memory forgotten after it', true, true, () => forget([idsOf(8)[0], idsOf(20)[0]])],
    ['a note emptied by another writer, then one of another forgotten', true, true, () => {
      appendChanges(file, readMemoryStoreFile(file).seen, new Map([['/notes/n10.md', []]]));
      forget([idsOf(11)[0]]);
    }],
    ['a memory of no note forgotten: the store written whole', false, false, () => forget([301])],
  ];
  await answers(mem.activeMemories(ctx));
  await answers(mem.loadMemories(ctx));
  let searchedBefore = 0;
  for (const [what, follows, byId, step] of steps) {
    const copy = mirror.state;
    await step();
    const disk = onDisk();
    // A question asked before the list is made searches what stands for it.
    const searched = mem.activeToSearch(ctx);
    if (!Array.isArray(searched)) searchedBefore += 1;
    assert.equal(searched.length, disk.filter(active).length, what);
    const idsOfList = (list) => list.map((m) => m.id);
    for (const from of [0, searched.length >> 1, searched.length - 3]) assert.deepEqual(idsOfList(searched.slice(from)), idsOfList(disk.filter(active).slice(from)), what);
    assert.deepEqual(await answers(searched, disk.filter(active)), await answers(disk.filter(active)), what);
    assert.equal(JSON.stringify(mem.activeMemories(ctx)), JSON.stringify(disk.filter(active)), what);
    assert.equal(JSON.stringify(mem.loadMemories(ctx)), JSON.stringify(disk), what);
    assert.equal(mem.activeCount(ctx), disk.filter(active).length, what);
    for (const list of [mem.activeMemories(ctx), mem.loadMemories(ctx)]) assert.deepEqual(await answers(list), await answers(list.slice()), what);
    // The builder's copy holds the files' memories, by note, each note's count on disk.
    mirror.ensure();
    const { state } = mirror;
    assert.equal(JSON.stringify(state.list.filter((m) => !state.removed.has(m))), JSON.stringify(disk), what);
    const byNote = new Map();
    for (const m of disk) if (typeof m.sourcePath === 'string') byNote.set(m.sourcePath, [...(byNote.get(m.sourcePath) ?? []), m.id]);
    assert.deepEqual(new Map([...state.byPath].map(([p, group]) => [p, group.map((m) => m.id)])), byNote, what);
    assert.deepEqual(new Map([...state.onDisk].filter(([, n]) => n > 0)), new Map([...byNote].map(([p, ids]) => [p, ids.length])), what);
    // Followed, not read again whole.
    if (follows) assert.equal(mirror.state, copy, what);
    // The memories by id: made after the first forget and kept up with each change, given up
    // while an id stands twice, made again at the first forget after the store was written whole.
    for (let i = 0; i < 200 && byId && mem.idsIndexed(ctx) === null; i += 1) await new Promise((resolve) => { setTimeout(resolve, 5); });
    assert.equal(mem.idsIndexed(ctx), byId ? onDisk().length : null, what);
  }
  assert.ok(searchedBefore >= 6, `${searchedBefore} questions before the list was made`);
  // What the user forgot stays forgotten when its note is read again.
  assert.equal(onDisk().find((m) => m.text === forgottenText && m.sourcePath === '/notes/n3.md').status, 'forgotten');
});

test('the newest active memories after each change, made from the rows of a list before it, are those of the files read afresh', async (t) => {
  const SHOWN = 2000;
  // More active memories than the rows kept, few times among them: ties everywhere.
  const { memory, ctx, file } = writtenStore(t, 41, Array.from({ length: 5000 }, (_, i) => i), 500, () => [], (i) => ({ updatedAt: 1000 + (i % 7) }));
  const onDisk = () => readMemoryStoreFile(file).store.memories;
  const active = (m) => mem.statusOf(m) === 'active';
  const append = (notes) => appendChanges(file, readMemoryStoreFile(file).seen, new Map(notes));
  let next = 10000;
  const group = (n, times) => times.map((time) => memory(next++, n, { updatedAt: time }));
  const steps = [
    ['a note changed, its memories among the newest', () => append([['/notes/n6.md', group(6, [1006, 1006, 2000])]])],
    ['a note changed, its memories as old as the oldest', () => append([['/notes/n13.md', group(13, [1000, 1000])]])],
    ['a memory forgotten', () => forgetApply(ctx, { topic: 'qqq', mode: 'forget', memories: [{ id: onDisk().find((m) => m.sourcePath === '/notes/n20.md' && active(m)).id }], files: [] })],
    ['a memory reworded: the newest now', () => forgetApply(ctx, { topic: 'qqq', mode: 'update', memories: [{ id: onDisk().find((m) => m.sourcePath === '/notes/n27.md' && active(m)).id, newText: 'garden plan.' }], files: [] })],
    ['a note emptied', () => append([['/notes/n6.md', []]])],
    ['most of the newest rows\' notes changed to old ones', () => append(Array.from({ length: 420 }, (_, k) => [`/notes/n${k}.md`, group(k, [999])]))],
    ['a note changed after it', () => append([['/notes/n430.md', group(430, [1003, 1004])]])],
    ['the store written whole', () => mem.writeMemoryStore(ctx, { memories: onDisk().reverse() })],
    ['a note changed after that', () => append([['/notes/n431.md', group(431, [1005])]])],
  ];
  const fromScratch = () => {
    const rows = onDisk().filter(active);
    const order = Array.from(rows.keys()).sort((a, b) => mem.timeOf(rows[b]) - mem.timeOf(rows[a]) || a - b);
    return { ids: order.slice(0, SHOWN).map((i) => rows[i].id), total: rows.length };
  };
  const listed = () => {
    const { memories, total } = mem.memoriesList(ctx, { limit: SHOWN });
    return { ids: memories.map((m) => m.id), total };
  };
  assert.deepEqual(listed(), fromScratch());
  for (const [k, [what, step]] of steps.entries()) {
    step();
    // Asked at once, or made a slice at a time first, as the memories page asks.
    if (k % 2 === 1) await mem.newestReady(ctx, {});
    assert.deepEqual(listed(), fromScratch(), what);
  }
});
