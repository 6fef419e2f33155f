'use strict';
// The bots route list: its type language, the checks that stop the start, and
// the server answering every listed route while telling a misspelt route apart.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const routes = require('../lib/bots-routes');
const { startServer, tempDir } = require('./helpers');

const LIB = path.join(__dirname, '..', 'lib');

test('types of the route list parse to what they say', () => {
  const cases = [
    ['text', { kind: 'scalar', name: 'text' }],
    ["'user' | 'bot'", { kind: 'union', of: [{ kind: 'literal', value: 'user' }, { kind: 'literal', value: 'bot' }] }],
    ['text list | null', { kind: 'union', of: [{ kind: 'list', of: { kind: 'scalar', name: 'text' } }, { kind: 'scalar', name: 'null' }] }],
    ['map BotMessage list', { kind: 'map', of: { kind: 'list', of: { kind: 'shape', name: 'BotMessage' } } }],
    ['map (text | null)', { kind: 'map', of: { kind: 'union', of: [{ kind: 'scalar', name: 'text' }, { kind: 'scalar', name: 'null' }] } }],
  ];
  for (const [source, want] of cases) assert.deepEqual(routes.parseType(source), want, source);
  for (const bad of ['string', 'text list list |', "'open", '(text', 'text  | int', '']) {
    assert.throws(() => routes.parseType(bad), /type "/, bad);
  }
});

test('a list with a mistake does not load, and says where', () => {
  const cases = [
    [{ routes: { bots_x: { args: {} } } }, 'bots_x: needs "args" and "reply"'],
    [{ routes: { 'bots-x': { args: {}, reply: null } } }, 'bots-x: not a bots route name'],
    [{ routes: { bots_x: { args: { id: 'txt' }, reply: null } } }, 'bots_x: type "txt"'],
    [{ routes: { bots_x: { args: {}, reply: 'Missing list' } } }, 'no shape named Missing'],
    [{ routes: {}, shapes: { A: { b: ['x', 'y'] } } }, 'shape A: a list is described by an array of one element'],
  ];
  for (const [list, text] of cases) assert.throws(() => routes.load(list), { message: new RegExp(text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')) });
});

test('a reply is checked against its route: integer ids and the three roles', () => {
  const message = { id: 7, bot_id: 'b1', role: 'user', text: 'Hi', created_at: 1, data: { run_id: 'r1' } };
  assert.deepEqual(routes.replyProblems('bots_messages', [message]), []);
  assert.deepEqual(routes.replyProblems('bots_send', { message, run: { id: 'r1' } }), []);
  const cases = [
    [{ ...message, id: '7' }, 'bots_messages[0].id: "7" is not int'],
    [{ ...message, role: 'assistant' }, 'bots_messages[0].role: "assistant" fits none of its types'],
    [{ ...message, text: undefined }, 'bots_messages[0].text: missing'],
  ];
  for (const [bad, want] of cases) assert.deepEqual(routes.replyProblems('bots_messages', [message, bad]).map((p) => p.replace('[1]', '[0]')), [want]);
  assert.deepEqual(routes.replyProblems('bots_nope', {}), ['bots_nope is not a bots route']);
});

// A copy of lib/ with its own route list and one handlers file, so the
// checkout's own files are never touched.
function libWith(t, list, handlers) {
  const lib = path.join(tempDir(t), 'lib');
  fs.cpSync(LIB, lib, { recursive: true });
  fs.writeFileSync(path.join(lib, 'bots-routes.json'), JSON.stringify(list));
  const dir = path.join(lib, 'handlers');
  for (const name of fs.readdirSync(dir)) fs.rmSync(path.join(dir, name));
  const body = handlers.map((r) => `${JSON.stringify(r)}: () => ${JSON.stringify(r)}`).join(', ');
  fs.writeFileSync(path.join(dir, 'bots.js'), `exports.handlers = () => ({ ${body} });\n`);
  return require(path.join(lib, 'ops.js'));
}

test('the route list and the handlers must agree, or the server does not start', async (t) => {
  const route = (notHere = false) => ({ args: {}, reply: null, ...(notHere ? { not_here: true } : {}) });
  const cases = [
    ['a handler for a route the list lacks', { bots_a: route() }, ['bots_a', 'bots_b'], /bots_b is not an operation or a listed bots route/],
    ['a listed route without a handler', { bots_a: route(), bots_b: route() }, ['bots_a'], /without a handler and not marked not_here: bots_b/],
    ['a handler for a route marked not here', { bots_a: route(true) }, ['bots_a'], /bots_a is marked not_here/],
  ];
  for (const [name, list, handlers, error] of cases) {
    await t.test(name, (t) => {
      const ops = libWith(t, { routes: list }, handlers);
      assert.throws(() => ops.createHandlers({}, {}), error);
    });
  }
  await t.test('agreeing: answered, not here, unknown', (t) => {
    const ops = libWith(t, { routes: { bots_a: route(), bots_b: route(true) } }, ['bots_a']);
    const handlers = ops.createHandlers({}, {});
    assert.equal(ops.lookup(handlers, 'bots_a')(), 'bots_a');
    assert.throws(() => ops.lookup(handlers, 'bots_b')(), { message: 'bots_b is not available on this computer.' });
    assert.equal(ops.lookup(handlers, 'bots_c'), null);
    assert.equal(ops.unknownText('bots_c'), 'Unknown bots route bots_c.');
  });
});

test('every listed route answers or says it cannot be done here; a misspelt one is unknown', async (t) => {
  const s = await startServer(t, { env: { PATH: '/nonexistent' } });
  for (const [name, entry] of routes.ROUTES) {
    const r = await s.call(name, {});
    assert.equal(r.status, 200, `${name}: ${r.text}`);
    if (entry.notHere) assert.deepEqual(r.json, { ok: false, error: `${name} is not available on this computer.` });
    else assert.notEqual(r.json.error, `${name} is not available on this computer.`, name);
  }
  for (const name of ['bots_sendd', 'bots_', 'bots_thread_snoze']) {
    const r = await s.call(name, {});
    assert.equal(r.status, 404, name);
    assert.deepEqual(r.json, { ok: false, error: `Unknown bots route ${name}.` });
  }
});
