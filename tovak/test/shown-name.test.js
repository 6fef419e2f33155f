'use strict';
// How a file name that may not be UTF-8 is shown (the Drive list): the same
// rule as the notes index's, held together by one table of cases both run.

const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { shownName } = require('../lib/shown-name');

test('names are shown by the rule the notes index follows, case for case', () => {
  const { cases } = require(path.join(__dirname, '..', '..', 'tests', 'cases', 'shown_names.json'));
  assert.ok(cases.length > 0);
  for (const c of cases) assert.equal(shownName(Buffer.from(c.bytes, 'hex')), c.shown, c.bytes);
});
