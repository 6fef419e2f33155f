'use strict';
// What counts as a secret in imported text, by kind, and what must stay.

const test = require('node:test');
const assert = require('node:assert/strict');
const { SecretTally, stripSecrets, MARK } = require('../lib/secret-strip');

// Made-up values of the real shapes.
const ANTHROPIC = `sk-ant-api03-${'a1B2'.repeat(12)}`;
const OPENAI = `sk-proj-${'Zx9_'.repeat(10)}`;
const GITHUB = `ghp_${'Q7w'.repeat(12)}`;
const GITHUB_PAT = `github_pat_${'11AB'.repeat(12)}`;
const GITLAB = `glpat-${'xY3-'.repeat(6)}`;
const GOOGLE = `AIza${'SyD-'.repeat(9)}`;
const JWT = `eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0In0.${'s1gN'.repeat(8)}`;

test('each kind of secret is removed and counted; ordinary text stays as it was', () => {
  const cases = [
    // [what, text, expected text, expected kinds]
    ['a provider key in prose', `Use ${ANTHROPIC} for calls.`, `Use ${MARK} for calls.`, { 'provider key': 1 }],
    ['an OpenAI project key', `key ${OPENAI}`, `key ${MARK}`, { 'provider key': 1 }],
    ['a Google key', `(${GOOGLE})`, `(${MARK})`, { 'provider key': 1 }],
    ['code-host tokens', `${GITHUB} ${GITHUB_PAT} ${GITLAB}`, `${MARK} ${MARK} ${MARK}`, { 'code-host token': 3 }],
    ['a token in a setting counts by its own kind', `GITHUB_TOKEN=${GITHUB}`, `GITHUB_TOKEN=${MARK}`, { 'code-host token': 1 }],
    ['a secret setting keeps its name', 'DB_PASSWORD=hunter2x\nPORT=8080', `DB_PASSWORD=${MARK}\nPORT=8080`, { 'secret setting': 1 }],
    ['quoted and spaced settings', `apiKey = "abc def ghi"\nSTRIPE_SECRET='whsec_1'`, `apiKey = ${MARK}\nSTRIPE_SECRET=${MARK}`, { 'secret setting': 2 }],
    ['a bearer token keeps its word', 'Authorization: Bearer abc.DEF-123_456~xyz', `Authorization: Bearer ${MARK}`, { 'bearer token': 1 }],
    ['a JWT', `session ${JWT} ok`, `session ${MARK} ok`, { JWT: 1 }],
    ['references to a secret are not secrets', 'API_KEY=$API_KEY\nTOKEN=<your token>\nSECRET={{vault}}', null, {}],
    ['names that only look alike', 'monkey=banana\nKEYBOARD=us\nexit_code=1\ntask-force', null, {}],
    ['short or prose bearer', 'The bearer of this note. Bearer abc', null, {}],
    ['a word that starts like a key', 'ask-anything-you-like and desk-ant-colony', null, {}],
  ];
  for (const [what, text, want, kinds] of cases) {
    const out = stripSecrets(text);
    assert.equal(out.text, want ?? text, what);
    assert.deepEqual(out.kinds, kinds, what);
    assert.equal(out.count, Object.values(kinds).reduce((a, b) => a + b, 0), what);
  }
});

test('one tally adds up the texts of one import and says what it removed', () => {
  const tally = new SecretTally();
  assert.equal(tally.note(), null);
  tally.strip(`Call with ${ANTHROPIC}.`);
  tally.strip(`Push with ${GITHUB} and ${GITLAB}.`);
  assert.equal(tally.strip(null), null);
  assert.deepEqual([tally.count, tally.kinds], [3, { 'provider key': 1, 'code-host token': 2 }]);
  assert.equal(tally.note(), 'Removed 3 secrets (1 provider key, 2 code-host tokens). Add a fresh key by hand where it is needed.');
  const both = new SecretTally().add(tally).add(tally);
  assert.deepEqual([both.count, both.kinds], [6, { 'provider key': 2, 'code-host token': 4 }]);
});

test('long runs that a pattern could retry from every position are read once, as what they are', () => {
  const cases = [
    ['sk-'.repeat(100_000), 1],
    ['eyJa.'.repeat(60_000), 0],
    [`${'A'.repeat(300_000)}=x`, 0],
    ['Bearer '.repeat(50_000), 0],
    ['ghp_'.repeat(70_000), 0],
  ];
  for (const [text, count] of cases) assert.equal(stripSecrets(text).count, count, text.slice(0, 8));
});
