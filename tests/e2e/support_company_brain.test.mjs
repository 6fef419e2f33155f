// Support chat, capabilities, access requests and company brains through the headless driver: the
// replies while the brain server is down, the bodies each command sends, the replies to each way a
// call can fail, the chat's longer wait, and the checkout's stand-in answering as it does for a user.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { makeHome, Norva, until } from './driver.mjs';
import { invalidArgs as why, noServer as skip, scripted as scriptedHome, up, valueText } from './standin.mjs';

// A scripted home whose server the core watches at its own pace.
const scripted = (t, hooks = {}, extraEnv = {}, options = {}) =>
  scriptedHome(t, hooks, extraEnv, { quickRestart: false, ...options });

// A call whose arguments are written as JSON text, so that numbers reach the core as written.
function callWritten(norva, cmd, argsText) {
  const id = norva.nextId++;
  return new Promise((resolve) => {
    norva.waiting.set(id, resolve);
    norva.sendRaw(`{"id":${id},"window":"main","cmd":"${cmd}","args":${argsText}}`);
  });
}

const STARTING = '{"code":"unavailable","error":"Norva is still starting up. Try again in a moment.","ok":false}';
const NO_ACCESS = '{"error":"Access requests are available inside the Norva app.","ok":false,"unavailable":true}';
const OFFLINE_CAPABILITIES = '{"featureRequests":{},"features":[],"flags":{"marketplaceMode":"requestable",'
  + '"openaiMode":"requestable","teamMode":"requestable"},"signedIn":false,"teamFeatures":false}';
const UNAVAILABLE = '{"ok":false,"unavailable":true}';
const NO_MEMORIES = '{"memories":[],"ok":false,"unavailable":true}';
const NOT_PUBLISHED = '{"error":"Norva brain is unavailable","ok":false,"unavailable":true}';
const CHAT = new Set(['support_chat', 'support_chat_escalate']);
const unreachable = (text) => JSON.stringify({ code: 'unreachable', error: text, ok: false });

// Every command, with arguments, the body it sends for them as the journal keeps it (keys in the
// order they arrived, secrets redacted) and its reply while the server is down, which is also what
// it answers when a call fails, but for the chat.
const PUBLISH = { name: 'n', memories: [], selection: {}, includeMcp: null, destZip: 'b.zip' };
const COMMANDS = [
  ['support_chat_status', { x: 1 }, '{}', '{"enabled":false,"ok":false}'],
  ['support_chat', { body: { platform: 'other', message: 'Hi', appVersion: '1.0' } },
    '{"appVersion":"1.0","message":"Hi","platform":"other"}', STARTING],
  ['support_chat_escalate', { body: { chatId: 'c1', email: 'a@b.c', note: '', appVersion: '', platform: 'macos' } },
    '{"appVersion":"","chatId":"c1","email":"a@b.c","note":"","platform":"macos"}', STARTING],
  ['feature_request', { featureKey: 'claude_mode' }, '{"featureKey":"[redacted]","message":""}', NO_ACCESS],
  ['capabilities', { flags: {} }, '{}', OFFLINE_CAPABILITIES],
  ['company_brain_publishable_memories', {}, '{"q":""}', NO_MEMORIES],
  ['company_brain_publish', PUBLISH,
    '{"description":"","destZip":"b.zip","includeMcp":null,"memories":[],"name":"n","selection":{},"version":1}', NOT_PUBLISHED],
  ['company_brain_preview', { url: 'https://brains.example/acme' }, '{"url":"https://brains.example/acme"}', UNAVAILABLE],
  ['company_brain_subscribe', { url: 'u', decisions: null }, '{"decisions":null,"url":"u"}', UNAVAILABLE],
  ['company_brain_list', { url: 'x' }, '{}', '{"ok":false,"subscriptions":[],"unavailable":true}'],
  ['company_brain_check_updates', { url: null }, '{"url":""}', '{"ok":false,"unavailable":true,"updates":[]}'],
  ['company_brain_unsubscribe', { url: 'u' }, '{"rollbackSetup":true,"url":"u"}', UNAVAILABLE],
  ['company_brain_memories', {}, '{"url":""}', NO_MEMORIES],
];
const failedReply = (command, text) => {
  if (CHAT.has(command)) return unreachable(text);
  return COMMANDS.find(([c]) => c === command)[3];
};

test('with the server down each of the 13 answers its own reply and sends nothing', { skip }, async (t) => {
  // The server exits before its ready line, and the long backoff keeps it from coming back.
  const s = scripted(t, {}, { NORVA_TOVAK_TEST_EXIT: '3', NORVA_TOVAK_TEST_BACKOFF_MS: '600000' });
  const norva = s.start();
  assert.equal(await up(norva), false);
  assert.equal(COMMANDS.length, 13);
  const replies = await Promise.all(COMMANDS.map(([command, args]) => norva.call(command, args)));
  assert.deepEqual(COMMANDS.map(([command], i) => [command, valueText(replies[i])]),
    COMMANDS.map(([command, , , down]) => [command, down]));
  assert.deepEqual(s.journal(), [], 'no request was made');
  await norva.close();
});

test('each command sends its body to its own operation', { skip }, async (t) => {
  const s = scripted(t, Object.fromEntries(COMMANDS.map(([c]) => [c, { data: { from: c, b: { y: 2, X: 1 } } }])));
  const norva = s.start();
  assert.equal(await up(norva), true);
  const sent = async (command, args) => {
    const before = s.journal().length;
    const reply = await norva.call(command, args);
    const calls = s.journal().slice(before);
    assert.equal(calls.length, 1, `${command}: one request`);
    assert.equal(calls[0].path, `/${command}`);
    assert.equal(calls[0].refused, undefined, 'the bearer token was accepted');
    assert.equal(valueText(reply), `{"b":{"X":1,"y":2},"from":"${command}"}`, command);
    return JSON.stringify(calls[0].body);
  };
  for (const [command, args, body] of COMMANDS) assert.equal(await sent(command, args), body, command);
  const more = [
    // The chat's argument is the whole body: null, a text, a list.
    ['support_chat', { body: null }, 'null'],
    ['support_chat', { body: 'hello' }, '"hello"'],
    ['support_chat_escalate', { body: [1, 'a'] }, '[1,"a"]'],
    ['feature_request', { featureKey: 'team_mode', message: null }, '{"featureKey":"[redacted]","message":""}'],
    ['feature_request', { featureKey: '', message: ' please ' }, '{"featureKey":"[redacted]","message":" please "}'],
    ['company_brain_publishable_memories', { q: 'Tea' }, '{"q":"Tea"}'],
    ['company_brain_publish', { ...PUBLISH, version: 0, includeMcp: ['github'], description: null },
      '{"description":"","destZip":"b.zip","includeMcp":["github"],"memories":[],"name":"n","selection":{},"version":0}'],
    ['company_brain_publish', { ...PUBLISH, version: -2, includeMcp: false, memories: null },
      '{"description":"","destZip":"b.zip","includeMcp":false,"memories":null,"name":"n","selection":{},"version":-2}'],
    ['company_brain_preview', { url: '' }, '{"url":""}'],
    ['company_brain_unsubscribe', { url: 'u', rollbackSetup: false }, '{"rollbackSetup":false,"url":"u"}'],
    ['company_brain_unsubscribe', { url: 'u', rollbackSetup: null }, '{"rollbackSetup":true,"url":"u"}'],
    ['company_brain_check_updates', {}, '{"url":""}'],
    ['company_brain_memories', { url: 'https://brains.example/acme' }, '{"url":"https://brains.example/acme"}'],
  ];
  for (const [command, args, body] of more) assert.equal(await sent(command, args), body, `${command} ${JSON.stringify(args)}`);
  await norva.close();
});

test('bad arguments are refused before anything is sent, without their values', { skip }, async (t) => {
  const s = scripted(t);
  const norva = s.start();
  assert.equal(await up(norva), true);
  const missing = (key, command) => why(key, command, `command ${command} missing required key ${key}`);
  const publish = '"name":"n","memories":[],"selection":{},"includeMcp":true,"destZip":"b.zip"';
  const version = (reason) => why('version', 'company_brain_publish', reason);
  const cases = [
    ['support_chat', '{"message":"918273645"}', missing('body', 'support_chat')],
    ['feature_request', '{"message":"let me in"}', missing('featureKey', 'feature_request')],
    ['feature_request', '{"featureKey":"team_mode","message":5}', why('message', 'feature_request', 'invalid type: integer, expected a string')],
    ['company_brain_publish', '{}', missing('name', 'company_brain_publish')],
    ['company_brain_publish', '{"name":"n"}', missing('memories', 'company_brain_publish')],
    ['company_brain_publish', `{${publish},"version":2.5}`, version('invalid type: floating point, expected i64')],
    ['company_brain_publish', `{${publish},"version":2.0}`, version('invalid type: floating point, expected i64')],
    ['company_brain_publish', `{${publish},"version":1e0}`, version('invalid type: floating point, expected i64')],
    ['company_brain_publish', `{${publish},"version":"2"}`, version('invalid type: string, expected i64')],
    ['company_brain_publish', `{${publish},"version":9223372036854775808}`, version('invalid value: integer out of range, expected i64')],
    ['company_brain_unsubscribe', '{"url":"u","rollbackSetup":"no"}', why('rollbackSetup', 'company_brain_unsubscribe', 'invalid type: string, expected a boolean')],
    ['company_brain_preview', '{"url":null}', why('url', 'company_brain_preview', 'invalid type: null, expected a string')],
    ['company_brain_subscribe', '{"url":"u"}', missing('decisions', 'company_brain_subscribe')],
    ['company_brain_publishable_memories', '{"q":918273645}', why('q', 'company_brain_publishable_memories', 'invalid type: integer, expected a string')],
  ];
  for (const [command, written, expected] of cases) {
    const reply = valueText(await callWritten(norva, command, written));
    assert.equal(reply, expected, `${command} ${written}`);
    assert.equal(reply.includes('918273645'), false);
  }
  assert.deepEqual(s.journal().filter((e) => e.op !== 'status'), [], 'nothing was sent');
  await norva.close();
});

test('each way a call can fail: the chat keeps the text, the others answer their own reply', { skip }, async (t) => {
  const kinds = [
    ['error text', { error: 'support is closed' }, 'support is closed'],
    ['empty error text', { error: '' }, ''],
    ['not JSON', { raw: '<html>oops</html>', status: 502, contentType: 'text/html' }, 'error decoding response body'],
    ['ok as 1', { raw: { ok: 1, data: { reply: 'hi' } } }, 'tovak error'],
    ['ok false, error not a string', { raw: { ok: false, error: { text: 'x' } } }, 'tovak error'],
  ];
  const s = scripted(t);
  const norva = s.start();
  assert.equal(await up(norva), true);
  for (const [name, hook, text] of kinds) {
    s.setHooks(Object.fromEntries(COMMANDS.map(([c]) => [c, hook])));
    const replies = await Promise.all(COMMANDS.map(([command, args]) => norva.call(command, args)));
    assert.deepEqual(COMMANDS.map(([command], i) => [command, valueText(replies[i])]),
      COMMANDS.map(([command]) => [command, failedReply(command, text)]), name);
  }
  // A success is passed on as it came: no data is null, and a partial capabilities answer is not
  // filled in from the offline one.
  s.setHooks(Object.fromEntries(COMMANDS.map(([c]) => [c, { raw: { ok: true } }])));
  for (const [command, args] of COMMANDS) assert.equal(valueText(await norva.call(command, args)), 'null', command);
  s.setHooks({ capabilities: { data: { teamFeatures: true, flags: { teamMode: 'enabled' } } } });
  assert.equal(valueText(await norva.call('capabilities')), '{"flags":{"teamMode":"enabled"},"teamFeatures":true}');
  assert.equal(await up(norva), true, 'failed calls never mark the server down');
  await norva.close();
});

test('a chat message waits up to 50 s, its hand-over only 20 s', { skip, timeout: 120000 }, async (t) => {
  const late = { delayMs: 25000, data: { chatId: 'c1', ok: true, reply: 'late but here' } };
  const s = scripted(t, { support_chat: late, support_chat_escalate: late });
  const norva = s.start();
  assert.equal(await up(norva), true);
  const [chat, escalate] = await Promise.all([
    norva.call('support_chat', { body: { message: 'Hi' } }),
    norva.call('support_chat_escalate', { body: { chatId: 'c1' } }),
  ]);
  assert.equal(valueText(chat), '{"chatId":"c1","ok":true,"reply":"late but here"}');
  const port = /listening on 127\.0\.0\.1:(\d+)/.exec(readFileSync(path.join(s.home, '.norva', 'tovak.log'), 'utf8'))[1];
  assert.equal(valueText(escalate), unreachable(`error sending request for url (http://127.0.0.1:${port}/support_chat_escalate)`));
  await norva.close();
});

// A brain server of a few lines that keeps each request's bytes, for what the journal cannot show:
// it reads numbers as JavaScript numbers and hides the values of keys named like secrets.
function fakeServer(home) {
  const script = path.join(home, 'fake-brain.cjs');
  const log = path.join(home, 'fake-brain.jsonl');
  writeFileSync(script, `'use strict';
const fs = require('node:fs');
const http = require('node:http');
const server = http.createServer((req, res) => {
  const chunks = [];
  req.on('data', (c) => chunks.push(c));
  req.on('end', () => {
    fs.appendFileSync(${JSON.stringify(log)}, JSON.stringify({ path: req.url, body: Buffer.concat(chunks).toString('utf8') }) + '\\n');
    const reply = '{"ok":true,"data":{"seen":true}}';
    res.writeHead(200, { 'Content-Type': 'application/json', 'Content-Length': reply.length });
    res.end(reply);
  });
});
server.listen(0, '127.0.0.1', () => process.stdout.write('NORVA_TOVAK_READY ' + server.address().port + ' fake-token\\n'));
`);
  return {
    env: { NORVA_TOVAK_NODE: process.execPath, NORVA_TOVAK_ENTRY: script },
    bodies: (op) => (existsSync(log) ? readFileSync(log, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l)) : [])
      .filter((r) => r.path === `/${op}`).map((r) => r.body),
  };
}

test('the widest versions and the feature key reach the server byte for byte', async (t) => {
  const home = makeHome();
  t.after(() => rmSync(home, { recursive: true, force: true }));
  const fake = fakeServer(home);
  const norva = new Norva({ t, home, env: fake.env });
  assert.equal(await up(norva), true);
  const publish = '"name":"n","memories":[],"selection":{},"includeMcp":{"b":1,"A":2},"destZip":"b.zip"';
  for (const v of ['9223372036854775807', '-9223372036854775808']) {
    assert.equal(valueText(await callWritten(norva, 'company_brain_publish', `{${publish},"version":${v}}`)), '{"seen":true}');
  }
  await norva.call('feature_request', { featureKey: 'openai_mode' });
  await norva.call('support_chat', { body: null });
  assert.deepEqual(fake.bodies('company_brain_publish'), [
    '{"description":"","destZip":"b.zip","includeMcp":{"A":2,"b":1},"memories":[],"name":"n","selection":{},"version":9223372036854775807}',
    '{"description":"","destZip":"b.zip","includeMcp":{"A":2,"b":1},"memories":[],"name":"n","selection":{},"version":-9223372036854775808}',
  ]);
  assert.deepEqual(fake.bodies('feature_request'), ['{"featureKey":"openai_mode","message":""}']);
  assert.deepEqual(fake.bodies('support_chat'), ['null']);
  await norva.close();
});

// The stand-in as it runs for a user, through each command, keys in byte order.
const CHAT_REFUSED = '{"code":"offline","error":"Support chat needs the Norva support service, which can\'t be reached from this computer.","ok":false}';
const TEAM_REFUSED = '{"code":"offline","error":"The Norva team service can\'t be reached from this computer, so accounts and teams are not available here.","ok":false}';
const NEEDS_TEAM = '{"code":"offline","error":"Company brains need the Norva team service, which can\'t be reached from this computer.","ok":false}';
const NO_SUBSCRIPTION = 'There is no subscription to that company brain.';

test('the stand-in answers honestly, and publishing writes only its archive at destZip', { skip }, async (t) => {
  const s = scripted(t, {}, {}, { testMode: false });
  const memories = [
    { id: 'm1', text: 'Ann prefers green Tea', updatedAt: 2000 },
    { id: 'm2', text: 'Bob moved to Lisbon', updatedAt: 3000 },
    { id: 'm3', fact: 'TEA tastings on Fridays', updatedAt: 1000 },
    { id: 'm4', text: 'Old tea supplier', status: 'replaced', updatedAt: 4000 },
  ];
  mkdirSync(path.join(s.home, '.norva'), { recursive: true });
  writeFileSync(path.join(s.home, '.norva', 'memories.json'), JSON.stringify({ memories }));
  const norva = s.start();
  assert.equal(await up(norva), true);
  const destZip = path.join(s.home, 'acme.zip');
  const cases = [
    ['support_chat_status', {}, '{"enabled":false,"ok":true}'],
    ['support_chat', { body: { message: 'Hi', email: 'a@b.c', appVersion: '', platform: 'other' } }, CHAT_REFUSED],
    ['support_chat_escalate', { body: { chatId: 'c1', email: 'a@b.c', note: '', appVersion: '', platform: 'other' } }, CHAT_REFUSED],
    ['feature_request', { featureKey: 'team_mode', message: 'please' }, TEAM_REFUSED],
    ['company_brain_publishable_memories', { q: 'tea' },
      JSON.stringify({ memories: [memories[0], { fact: memories[2].fact, id: 'm3', updatedAt: 1000 }], ok: true })],
    ['company_brain_publishable_memories', {}, JSON.stringify({ memories: [memories[1], memories[0], { fact: memories[2].fact, id: 'm3', updatedAt: 1000 }], ok: true })],
    ['company_brain_list', {}, '{"ok":true,"subscriptions":[]}'],
    ['company_brain_check_updates', {}, '{"ok":true,"updates":[]}'],
    ['company_brain_check_updates', { url: 'https://brains.example/acme' }, JSON.stringify({ error: NO_SUBSCRIPTION, ok: false, updates: [] })],
    ['company_brain_memories', {}, '{"memories":[],"ok":true}'],
    ['company_brain_memories', { url: 'https://brains.example/acme' }, JSON.stringify({ error: NO_SUBSCRIPTION, memories: [], ok: false })],
    ['company_brain_unsubscribe', { url: 'https://brains.example/acme' }, JSON.stringify({ error: NO_SUBSCRIPTION, ok: false })],
    ['company_brain_preview', { url: 'https://brains.example/acme' }, NEEDS_TEAM],
    ['company_brain_subscribe', { url: 'https://brains.example/acme', decisions: {} }, NEEDS_TEAM],
  ];
  for (const [command, args, expected] of cases) {
    assert.equal(valueText(await norva.call(command, args)), expected, `${command} ${JSON.stringify(args)}`);
  }
  const { flags, ...rest } = await norva.invoke('capabilities');
  assert.deepEqual(rest, { featureRequests: {}, features: [], signedIn: false, teamFeatures: false });
  assert.deepEqual(Object.keys(flags), ['brainPagesMode', 'claudeMode', 'googleSourcesMode', 'marketplaceMode', 'openaiMode', 'teamMode']);
  assert.equal(flags.teamMode, 'hidden');
  assert.equal(flags.marketplaceMode, 'hidden');
  for (const flag of ['brainPagesMode', 'claudeMode', 'googleSourcesMode', 'openaiMode']) assert.match(flags[flag], /^(enabled|hidden)$/, flag);
  const published = await norva.invoke('company_brain_publish', { ...PUBLISH, memories: ['m1', 'm4'], destZip });
  assert.deepEqual([published.ok, published.destZip, published.memoryCount, published.missing, published.shared], [true, destZip, 1, ['m4'], false]);
  const zip = readFileSync(destZip);
  assert.equal(zip.readUInt32LE(0), 0x04034b50, 'a zip archive');
  assert.ok(zip.includes(Buffer.from('memories.json')) && zip.includes(Buffer.from('manifest.json')));
  // Never over another file.
  const again = await norva.invoke('company_brain_publish', { ...PUBLISH, memories: ['m1'], destZip });
  assert.deepEqual(again, { ok: false, error: 'Something is already at the zip path; choose a new name.' });
  await until('the server to answer', () => up(norva));
  await norva.close();
});
