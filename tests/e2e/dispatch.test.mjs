import assert from 'node:assert/strict';
import { readFileSync, existsSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { Norva } from './driver.mjs';

test('unknown and near-miss names are refused with the name as sent', async (t) => {
  const norva = new Norva({ t });
  for (const name of ['take_import_codes', 'Take_import_code', 'take_import_code ', 'take-import-code', 'nope']) {
    const reply = await norva.call(name);
    assert.deepEqual(reply, { id: reply.id, ok: false, error: `Command ${name} not found` });
  }
  assert.equal((await norva.close()).code, 0);
});

test('garbage lines get an error line and the driver keeps answering', async (t) => {
  const norva = new Norva({ t });
  const bad = [];
  norva.errors = bad;
  norva.sendRaw('this is not json');
  norva.sendRaw('[1,2,3]');
  norva.sendRaw('{"id":5}');
  norva.sendRaw('['.repeat(100000));
  norva.sendRaw('{"id":6,"cmd":"take_import_code","args":' + '{"a":'.repeat(5000) + '1' + '}'.repeat(5000) + '}');
  norva.sendRaw('{"id":7,"cmd":"bad\xff"}');
  const reply = await norva.call('take_import_code');
  assert.equal(reply.ok, true);
  assert.equal(reply.value, null);
  await norva.close();
  const lines = bad.map((l) => (typeof l === 'string' ? JSON.parse(l) : l));
  assert.equal(lines.length, 6);
  for (const line of lines) assert.equal(line.ok, false);
  assert.equal(lines.find((l) => l.id === 5).error, 'request line has no "cmd" text');
});

test('deep links wait in their states until taken, and are announced', async (t) => {
  const norva = new Norva({ t });
  norva.send({ deeplink: ['NORVA://import?x=1&code=ab_c-D9#frag', 'norva://invite?code=short'] });
  const event = await norva.nextEvent('deep-link://import');
  assert.equal(event.payload, 'ab_c-D9');
  assert.equal(await norva.invoke('take_import_code'), 'ab_c-D9');
  assert.equal(await norva.invoke('take_import_code'), null);
  assert.equal(await norva.invoke('take_invite_code'), null);

  norva.send({ deeplink: ['norva://openclaw-callback?state=abcd&code=efgh'] });
  assert.deepEqual((await norva.nextEvent('deep-link://openclaw-callback')).payload, { code: 'efgh', state: 'abcd' });
  assert.deepEqual(await norva.invoke('take_openclaw_callback'), { code: 'efgh', state: 'abcd' });

  norva.send({ deeplink: ['  norvaai://auth/callback?token=x  '] });
  assert.equal((await norva.nextEvent('auth://callback')).payload, 'norvaai://auth/callback?token=x');
  assert.equal(await norva.invoke('take_auth_callback_url', {}, { window: 'spine' }), 'norvaai://auth/callback?token=x');

  // One bad URL drops the whole batch.
  norva.send({ deeplink: ['norva://import?code=good1', 'not a url'] });
  norva.send({ deeplink: 'norva://import?code=good2' });
  assert.equal(await norva.invoke('take_import_code'), null);
  await norva.close();
});

test('a task command whose body dies is answered in its runner shape and recorded', async (t) => {
  // list_agents runs through off_thread, set_mcp_policy through off_thread_result.
  const [objectCommand, resultCommand] = ['list_agents', 'set_mcp_policy'];
  const norva = new Norva({ t, env: { NORVA_TEST_PANIC: `${objectCommand}=disk "on" fire;${resultCommand}=plain` } });
  const objectReply = await norva.call(objectCommand);
  assert.equal(objectReply.ok, true);
  assert.deepEqual(Object.keys(objectReply.value), ['error', 'unavailable']);
  assert.match(objectReply.value.error, /^background task failed: task \d+ panicked with message "disk \\"on\\" fire"$/);
  assert.equal(objectReply.value.unavailable, true);
  const resultReply = await norva.call(resultCommand, { args: {} });
  assert.equal(resultReply.ok, false);
  assert.match(resultReply.error, /^background task failed: task \d+ panicked with message "plain"$/);
  const home = norva.home;
  const log = readFileSync(path.join(home, '.norva', 'logs', 'crash.log'), 'utf8');
  assert.equal((log.match(/^=== panic at unix \d+ \| v1\.0\.10 \| thread 'unnamed'$/gm) || []).length, 2);
  assert.ok(log.includes('\ndisk "on" fire\nat '));
  assert.ok(existsSync(path.join(home, '.norva', 'logs', 'crash.log')));
  await norva.close();
});
