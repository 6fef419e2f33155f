'use strict';
// Which notes and which of their paragraphs a question to the notes is
// answered from: the rare words of the question count, its stop-words not.

const test = require('node:test');
const assert = require('node:assert/strict');
const { excerpt, weightsOf, noteWeight } = require('../lib/ask');

const WORD_RE = /[\p{L}\p{N}]+/gu;
function note(title, body) {
  const counts = new Map();
  for (const w of body.toLowerCase().match(WORD_RE) || []) counts.set(w, (counts.get(w) || 0) + 1);
  return { title, body, titleWords: new Set(title.toLowerCase().match(WORD_RE) || []), bodyWords: counts };
}

const NOTES = [
  note('Cat sitter', 'When we travel, the cat sitter comes. When does she come? When the cat is alone, the sitter does the feeding.'),
  note('Documents', 'Where the papers are.\n\nThe passport is in the drawer. The passport expires in March.'),
  note('Week', 'What the week holds: the dentist, the gym and the market.'),
];
const rank = (q) => {
  const weights = weightsOf(NOTES, q.toLowerCase().match(WORD_RE));
  return NOTES.map((n) => [n.title, noteWeight(n, weights)]).filter(([, s]) => s > 0).sort((a, b) => b[1] - a[1]).map(([t]) => t);
};

test('a question is matched by its rare words, never by its stop-words', () => {
  for (const [q, first] of [
    ['When does the passport expire?', 'Documents'],
    ['Who cares for the cat?', 'Cat sitter'],
    ['What is on this week?', 'Week'],
  ]) assert.equal(rank(q)[0], first, q);
  assert.deepEqual(rank('When does the'), [], 'a question of stop-words alone matches nothing');
});

test("a note's passage is the paragraph its question's rare words weigh most in", () => {
  const weights = weightsOf(NOTES, ['when', 'does', 'the', 'passport', 'expire']);
  assert.equal(excerpt('When the day ends, the lights go off.\n\nThe passport is blue.', weights), 'The passport is blue.');
});
