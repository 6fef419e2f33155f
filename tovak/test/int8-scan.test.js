'use strict';
// Recall's scan scores every row exactly: the sum of the products of its
// bytes with the 16-bit query, at the extremes of both and for any number
// of rows and any width it takes.

const test = require('node:test');
const assert = require('node:assert/strict');
const { rowsMemory, usable, MAX_STRIDE } = require('../lib/memory/int8-scan');
const { numbers } = require('./helpers');

test('every row\'s score is the exact sum of its products, at any count and width, at the extremes', (t) => {
  if (!usable(16)) {
    t.skip('this node has no vector instructions in WebAssembly');
    return;
  }
  const next = numbers(29);
  for (const [dim, count] of [[16, 1], [16, 7], [32, 3], [48, 5], [768, 9], [MAX_STRIDE, 4]]) {
    const m = rowsMemory(count, dim);
    for (let i = 0; i < count * dim; i += 1) m.rows[i] = Math.floor(next() * 256) - 128;
    // The first row all -128 against a query all -32767 (the store makes
    // queries within ±32767): the largest sum there is.
    m.rows.fill(-128, 0, dim);
    for (const fill of ['random', 'lowest']) {
      for (let i = 0; i < dim; i += 1) m.query[i] = fill === 'lowest' ? -32767 : Math.floor(next() * 65535) - 32767;
      m.out.fill(NaN);
      m.scan(count);
      for (let r = 0; r < count; r += 1) {
        let sum = 0;
        for (let i = 0; i < dim; i += 1) sum += m.rows[r * dim + i] * m.query[i];
        assert.equal(m.out[r], sum, `dim ${dim}, row ${r} of ${count}, ${fill} query`);
      }
    }
    // Fewer rows than the memory holds: the rest are left as they were.
    m.out.fill(NaN);
    m.scan(count - 1);
    assert.ok(Number.isNaN(m.out[count - 1]), `dim ${dim}`);
  }
});
