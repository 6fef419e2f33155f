'use strict';
// What the user corrected or forgot holds for any reading of the note that
// says the same thing, whichever reader made it, and for nothing else.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { tempDir } = require('./helpers');
const { alike, shapeOf, record, corrector } = require('../lib/corrections');

test('two memories of a note say the same thing when one holds the other or nearly all its telling words', () => {
  const cases = [
    ['a sentence inside its paragraph', 'The new office opens in Lisbon next spring.', 'The new office opens in Lisbon next spring. The kitchen gets a coffee machine.', true],
    ['the model\'s wording of it', 'Office opens in Lisbon in spring', 'The new office opens in Lisbon next spring.', true],
    ['case and punctuation aside', 'ANN likes tea!', 'ann likes tea', true],
    ['the same shape, other facts', 'Ann likes window seats on long flights.', 'Ann likes aisle seats on short flights.', false],
    ['another person', 'Ann likes tea.', 'Bob likes coffee.', false],
    ['one telling word alone', 'Tea.', 'Ann drinks tea every morning.', true],
    ['nothing to compare', '', 'Ann drinks tea.', false],
  ];
  for (const [why, a, b, same] of cases) {
    assert.equal(alike(shapeOf(a), shapeOf(b)), same, why);
    assert.equal(alike(shapeOf(b), shapeOf(a)), same, `${why}, the other way`);
  }
});

test('a rewording and a forget hold for another reader\'s memories of the same note, and only of it', (t) => {
  const dataDir = tempDir(t);
  const ctx = { dataDir };
  const note = '/notes/office.md';
  record(ctx, {
    reworded: [{ sourcePath: note, text: 'The new office opens in Lisbon next spring.', newText: 'The new office opens in Madrid next spring.' }],
    forgotten: [{ sourcePath: note, text: 'We keep some savings in Bitcoin for now.' }],
  });
  const c = corrector(ctx);
  const rows = [
    ['the paragraph holding it: reworded where it stands', note, 'The new office opens in Lisbon next spring. Desks arrive in March.',
      { text: 'The new office opens in Madrid next spring. Desks arrive in March.', originalText: 'The new office opens in Lisbon next spring. Desks arrive in March.', forgotten: false }],
    ['another wording of it: the user\'s words', note, 'Office opens in Lisbon in spring',
      { text: 'The new office opens in Madrid next spring.', originalText: 'Office opens in Lisbon in spring', forgotten: false }],
    ['the paragraph holding a forgotten memory', note, 'We keep some savings in Bitcoin for now. Bonds come next.', { text: 'We keep some savings in Bitcoin for now. Bonds come next.', originalText: null, forgotten: true }],
    ['an unrelated memory of the note', note, 'The kitchen gets a coffee machine.', { text: 'The kitchen gets a coffee machine.', originalText: null, forgotten: false }],
    ['the same words in another note', '/notes/other.md', 'The new office opens in Lisbon next spring.', { text: 'The new office opens in Lisbon next spring.', originalText: null, forgotten: false }],
  ];
  for (const [why, p, text, want] of rows) assert.deepEqual(c(p, text), want, why);
  assert.ok(fs.existsSync(path.join(dataDir, 'memory-corrections.json')));
});
