'use strict';
// The handlers folder: each file there answers the operations of one area, and
// createHandlers gathers them. Each case runs a copy of lib/ with its own
// handlers folder, so the checkout's own files are never touched.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { tempDir } = require('./helpers');

const LIB = path.join(__dirname, '..', 'lib');

// A copy of lib/ whose handlers folder holds only `files` (name -> source), and
// whose bots route list holds only `routes`.
function libWith(t, files, routes = {}) {
  const lib = path.join(tempDir(t), 'lib');
  fs.cpSync(LIB, lib, { recursive: true });
  fs.writeFileSync(path.join(lib, 'bots-routes.json'), JSON.stringify({ routes }));
  const dir = path.join(lib, 'handlers');
  for (const name of fs.readdirSync(dir)) fs.rmSync(path.join(dir, name));
  for (const [name, source] of Object.entries(files)) fs.writeFileSync(path.join(dir, name), source);
  return require(path.join(lib, 'ops.js'));
}

const area = (ops) =>
  `exports.handlers = () => ({ ${ops.map((op) => `${JSON.stringify(op)}: () => ${JSON.stringify(op)}`).join(', ')} });\n`;

test('a mistake in the handlers folder stops createHandlers and names the file', async (t) => {
  const cases = [
    ['an operation in two files', { 'a.js': area(['memory_graph']), 'b.js': area(['memory_graph']) },
      { message: 'handlers/b.js: memory_graph is answered twice' }],
    ['an operation the core answers too', { 'a.js': area(['status']) }, { message: 'status is answered twice' }],
    ['a name outside the table', { 'a.js': area(['memory_graph', 'no_such_op']) },
      { message: 'handlers/a.js: no_such_op is not an operation or a listed bots route' }],
    ['a name that is neither an operation nor a bots route', { 'a.js': area(['bots-broker']) },
      { message: 'handlers/a.js: bots-broker is not an operation or a listed bots route' }],
    ['a file that exports no handlers', { 'a.js': 'exports.other = 1;\n' }, TypeError],
  ];
  for (const [name, files, error] of cases) {
    await t.test(name, (t) => {
      const ops = libWith(t, files);
      assert.throws(() => ops.createHandlers({}, {}), error);
    });
  }
});

test('the areas are gathered beside the core operations; other files are left alone', (t) => {
  const ops = libWith(t, {
    'graph.js': area(['memory_graph', 'cloud/sync']),
    'bots.js': area(['bots_custom']),
    'README.md': 'not code',
    'notes.txt': area(['no_such_op']),
  }, { bots_custom: { args: {}, reply: null } });
  const handlers = ops.createHandlers({}, {});
  for (const op of ['memory_graph', 'cloud/sync', 'bots_custom']) {
    assert.equal(ops.lookup(handlers, op)(), op);
  }
  assert.equal(typeof ops.lookup(handlers, 'status'), 'function');
  assert.throws(() => ops.lookup(handlers, 'website_scan')(), { message: 'website_scan is not available on this computer.' });
  assert.equal(ops.lookup(handlers, 'no_such_op'), null);
  assert.equal(ops.lookup(handlers, 'toString'), null);
});
