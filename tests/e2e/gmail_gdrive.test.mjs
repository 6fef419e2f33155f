// Gmail, Google Drive and the Google sign-in through the headless driver, with the checkout's stand-in
// as the brain server: what each command sends, what it answers when the server is down or fails,
// and the stand-in's own Drive on a fixture folder.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { until } from './driver.mjs';
import { invalidArgs as why, noServer as skip, readText, scripted, serverPids, up, valueText } from './standin.mjs';

const driveStatusLines = (stderr) => stderr.split('\n').filter((l) => l.startsWith('[gdrive] '));

const REFUSAL = '{"error":"brain_offline","ok":false}';
const GMAIL_OFFLINE = '{"address":null,"confirmation":null,"connected":false,"forwardingActive":false,'
  + '"lastSyncAt":null,"memoryCount":0,"processedCount":0,"stats":{}}';
const MAILBOX_OFFLINE = '{"connected":false,"email":null,"lastSyncAt":null,"memoryCount":0,"mode":"imap",'
  + '"processedCount":0,"queued":0,"stats":{}}';
const driveOffline = (reason) => '{"available":false,"connected":false,"fileCount":0,"folders":[],'
  + '"lastSyncAt":null,"memoryCount":0,"nativeDocCount":0,"processedCount":0,"stats":{},"unavailable":true,'
  + `"unavailableReason":${JSON.stringify(reason)}}`;

// Every command with a full set of arguments, the body it sends for them, and its reply when the
// server is down or the call fails (the Drive status: made from the reason).
const PASSWORD = 'pw-Xq7!vLm2 9zz';
const COMMANDS = [
  ['gmail_status', { remote: true }, { remote: true }, GMAIL_OFFLINE],
  ['gmail_connect', { x: 1 }, {}, REFUSAL],
  ['gmail_disconnect', { deleteMemories: true }, { deleteMemories: true }, REFUSAL],
  ['gmail_check_now', {}, {}, REFUSAL],
  ['gmail_imap_status', {}, {}, MAILBOX_OFFLINE],
  ['gmail_imap_connect', { email: 'me@example.com', appPassword: PASSWORD }, { appPassword: '[redacted]', email: 'me@example.com' }, REFUSAL],
  ['gmail_imap_disconnect', { deleteMemories: true }, { deleteMemories: true }, REFUSAL],
  ['gmail_imap_check_now', {}, {}, REFUSAL],
  ['gdrive_status', { fresh: true }, { fresh: true }, driveOffline],
  ['gdrive_connect', { folder: '/nowhere', mode: 'manual' }, { folder: '/nowhere', mode: 'manual' }, REFUSAL],
  ['gdrive_set_mode', { mode: 'auto' }, { mode: 'auto' }, REFUSAL],
  ['gdrive_list_files', { query: ' Q ', page: 3, fresh: true }, { fresh: true, page: 3, query: ' Q ' }, REFUSAL],
  ['gdrive_pick_files', { ids: ['b', 'a', 'b'] }, { ids: ['b', 'a', 'b'] }, REFUSAL],
  ['gdrive_remove_folder', { folder: '/nowhere' }, { folder: '/nowhere' }, REFUSAL],
  ['gdrive_disconnect', { deleteMemories: true }, { deleteMemories: true }, REFUSAL],
  ['gdrive_sync_now', {}, {}, REFUSAL],
  ['gdrive_google_start', {}, {}, REFUSAL],
  ['gdrive_google_cancel', {}, {}, REFUSAL],
  ['gdrive_google_disconnect', { deleteMemories: true }, { deleteMemories: true }, REFUSAL],
];
const fallback = (expected, reason) => (typeof expected === 'function' ? expected(reason) : expected);

test('with the server down every command answers its fixed reply and sends nothing', { skip }, async (t) => {
  // Backoff so long that the killed server stays down for the rest of the test.
  const s = scripted(t, {}, { NORVA_TOVAK_TEST_BACKOFF_MS: '600000' });
  const norva = s.start();
  assert.equal(await up(norva), true);
  const [pid] = await until('the starting line', () => serverPids(readText(s.log)).length && serverPids(readText(s.log)));
  process.kill(pid, 'SIGKILL');
  await until('the server to be seen down', async () => !(await up(norva)));
  const sent = s.journal().length;
  for (const [command, args, , expected] of COMMANDS) {
    assert.equal(valueText(await norva.call(command, args)), fallback(expected, 'tovak is not running'), command);
  }
  assert.equal(s.journal().length, sent, 'no request while down');
  await norva.close();
  assert.deepEqual(driveStatusLines(norva.stderr), ['[gdrive] status check failed: tovak is not running']);
});

test('each command sends its body to its own operation with the token, for full and for empty arguments', { skip }, async (t) => {
  // Every operation answers a fixed success, so that only the native side is looked at here.
  const hooks = Object.fromEntries(COMMANDS.map(([c]) => [c, { data: { from: c, B: 1, a: [] } }]));
  const s = scripted(t, hooks);
  const norva = s.start();
  assert.equal(await up(norva), true);
  const empty = {
    gmail_status: { remote: false },
    gmail_disconnect: { deleteMemories: false },
    gmail_imap_disconnect: { deleteMemories: false },
    gdrive_status: { fresh: false },
    gdrive_connect: { folder: null, mode: null },
    gdrive_list_files: { fresh: false, page: 1, query: null },
    gdrive_disconnect: { deleteMemories: false },
    gdrive_google_disconnect: { deleteMemories: false },
  };
  const required = {
    gmail_imap_connect: 'email', gdrive_set_mode: 'mode', gdrive_pick_files: 'ids', gdrive_remove_folder: 'folder',
  };
  for (const [command, args, body] of COMMANDS) {
    for (const [name, sentArgs, sentBody] of [['full', args, body], ['empty', {}, empty[command] ?? {}]]) {
      const before = s.journal().length;
      const reply = await norva.call(command, sentArgs);
      if (name === 'empty' && required[command]) {
        const key = required[command];
        assert.equal(valueText(reply), `reject invalid args \`${key}\` for command \`${command}\`: command ${command} missing required key ${key}`);
        assert.equal(s.journal().length, before, `${command}: nothing sent`);
        continue;
      }
      assert.equal(valueText(reply), `{"B":1,"a":[],"from":"${command}"}`, `${command} ${name}`);
      const calls = s.journal().slice(before);
      assert.equal(calls.length, 1, `${command} ${name}: one request`);
      const [call] = calls;
      assert.equal(call.path, `/${command}`);
      assert.equal(call.method, 'POST');
      assert.equal(call.refused, undefined, 'the bearer token was accepted');
      assert.equal(call.headers.authorization, '[redacted]');
      assert.equal(call.headers['content-type'], 'application/json');
      // The journal keeps the keys in the order they arrived: byte order.
      assert.equal(JSON.stringify(call.body), JSON.stringify(sentBody), `${command} ${name}`);
    }
  }

  // Payloads that are not objects carry no keys; bytes name the key the command wanted.
  const odd = [
    ['gdrive_status', [1, 2], {}, '{"B":1,"a":[],"from":"gdrive_status"}'],
    ['gmail_imap_connect', 'x', {}, 'reject invalid args `email` for command `gmail_imap_connect`: command gmail_imap_connect missing required key email'],
    ['gdrive_pick_files', null, { bytes: true }, 'reject invalid args `ids` for command `gdrive_pick_files`: command gdrive_pick_files expected a value for key ids but the IPC call used a bytes payload'],
  ];
  for (const [command, args, opts, expected] of odd) {
    assert.equal(valueText(await norva.call(command, args, opts)), expected, command);
  }
  assert.equal(JSON.stringify(s.journal().at(-1).body), '{"fresh":false}');
  await norva.close();
  assert.deepEqual(driveStatusLines(norva.stderr), [], 'a successful status logs nothing');
});

test('bad arguments are refused with the reader\'s text before anything is sent', { skip }, async (t) => {
  const s = scripted(t);
  const norva = s.start();
  assert.equal(await up(norva), true);
  const cases = [
    ['gmail_status', { remote: 1 }, why('remote', 'gmail_status', 'invalid type: integer, expected a boolean')],
    ['gmail_imap_connect', { email: 5 }, why('email', 'gmail_imap_connect', 'invalid type: integer, expected a string')],
    ['gmail_imap_connect', { email: 'a@b' }, why('appPassword', 'gmail_imap_connect', 'command gmail_imap_connect missing required key appPassword')],
    ['gdrive_status', { fresh: 'true' }, why('fresh', 'gdrive_status', 'invalid type: string, expected a boolean')],
    ['gdrive_list_files', { page: 1.5 }, why('page', 'gdrive_list_files', 'invalid type: floating point, expected i64')],
    ['gdrive_list_files', { page: '2' }, why('page', 'gdrive_list_files', 'invalid type: string, expected i64')],
    ['gdrive_set_mode', { mode: null }, why('mode', 'gdrive_set_mode', 'invalid type: null, expected a string')],
    ['gdrive_pick_files', { ids: null }, why('ids', 'gdrive_pick_files', 'invalid type: null, expected a sequence')],
    ['gdrive_pick_files', { ids: ['a', 2] }, why('ids', 'gdrive_pick_files', 'invalid type: integer, expected a string')],
    ['gdrive_google_disconnect', { deleteMemories: 'true' }, why('deleteMemories', 'gdrive_google_disconnect', 'invalid type: string, expected a boolean')],
  ];
  for (const [command, args, expected] of cases) assert.equal(valueText(await norva.call(command, args)), expected, command);
  // 2^63 cannot be written as a JavaScript number: the line is sent as text.
  norva.sendRaw('{"id":9001,"window":"main","cmd":"gdrive_list_files","args":{"page":9223372036854775808}}');
  const big = await new Promise((resolve) => { norva.waiting.set(9001, resolve); });
  assert.equal(valueText(big), why('page', 'gdrive_list_files', 'invalid value: integer out of range, expected i64'));
  assert.equal(s.journal().filter((e) => e.op !== 'status').length, 0);
  await norva.close();
});

test('scripted failures: each class answers its failed reply, the Drive status names the reason', { skip }, async (t) => {
  const kinds = [
    ['error text', { error: 'model is busy' }, 'model is busy'],
    ['empty error text', { error: '' }, ''],
    ['not JSON', { raw: '<html>oops</html>', status: 502, contentType: 'text/html' }, 'error decoding response body'],
    ['ok as 1', { raw: { ok: 1, data: { connected: true } } }, 'tovak error'],
    ['ok as "true"', { raw: { ok: 'true', data: {} } }, 'tovak error'],
  ];
  const s = scripted(t);
  const norva = s.start();
  assert.equal(await up(norva), true);
  for (const [name, hook, reason] of kinds) {
    s.setHooks(Object.fromEntries(COMMANDS.map(([c]) => [c, hook])));
    const replies = await Promise.all(COMMANDS.map(([command, args]) => norva.call(command, args)));
    COMMANDS.forEach(([command, , , expected], i) => {
      assert.equal(valueText(replies[i]), fallback(expected, reason), `${name}: ${command}`);
    });
  }
  // A success without data answers null; data that is not an object passes unchanged.
  s.setHooks(Object.fromEntries(COMMANDS.map(([c], i) => [c, i % 2 ? { raw: { ok: true } } : { data: [c] }])));
  for (const [i, [command, args]] of COMMANDS.entries()) {
    assert.equal(valueText(await norva.call(command, args)), i % 2 ? 'null' : JSON.stringify([command]), command);
  }
  assert.equal(await up(norva), true, 'failed calls never mark the server down');
  await norva.close();
  assert.deepEqual(driveStatusLines(norva.stderr), kinds.map(([, , reason]) => `[gdrive] status check failed: ${reason}`));
});

test('a server slower than the 20 s operations answers each one\'s failed reply', { skip, timeout: 90000 }, async (t) => {
  const slow = ['gmail_status', 'gmail_imap_status', 'gdrive_status', 'gdrive_set_mode', 'gdrive_google_start', 'gdrive_google_cancel'];
  const s = scripted(t, Object.fromEntries(slow.map((c) => [c, { delayMs: 21000, data: { late: true } }])));
  const norva = s.start();
  assert.equal(await up(norva), true);
  const rows = COMMANDS.filter(([c]) => slow.includes(c));
  // The server would answer with data after 21 s: a fallback means the call gave up first.
  const replies = await Promise.all(rows.map(([command, args]) => norva.call(command, args)));
  const port = /listening on 127\.0\.0\.1:(\d+)/.exec(readText(s.log))[1];
  const timedOut = `error sending request for url (http://127.0.0.1:${port}/gdrive_status)`;
  rows.forEach(([command, , , expected], i) => {
    assert.equal(valueText(replies[i]), fallback(expected, timedOut), command);
  });
  await norva.close();
  assert.deepEqual(driveStatusLines(norva.stderr), [`[gdrive] status check failed: ${timedOut}`]);
});

test('status calls are answered while a read held by the server is still pending', { skip }, async (t) => {
  const s = scripted(t, { gdrive_sync_now: { delayMs: 60000, data: { ok: true } } });
  const norva = s.start();
  assert.equal(await up(norva), true);
  let syncReply = null;
  const sync = norva.call('gdrive_sync_now').then((r) => { syncReply = r; });
  await until('the read to reach the server', () => s.journal().some((e) => e.op === 'gdrive_sync_now'));
  const statuses = await Promise.all(Array.from({ length: 5 }, (_, i) => norva.call('gdrive_status', { fresh: i === 0 })));
  for (const reply of statuses) {
    assert.equal(reply.ok, true);
    assert.equal(reply.value.connected, false);
    assert.equal(reply.value.unavailable, undefined);
  }
  assert.equal(syncReply, null, 'the read is still held');
  assert.equal(s.journal().filter((e) => e.op === 'gdrive_status').length, 5);
  // The server going away ends the held read, which then answers the refusal.
  process.kill(serverPids(readText(s.log))[0], 'SIGKILL');
  await sync;
  assert.equal(valueText(syncReply), REFUSAL);
  await norva.close();
});

test('the app password reaches the server once and no log, crash record, reply or file', { skip }, async (t) => {
  const s = scripted(t, {}, { NORVA_TEST_PANIC: 'gmail_imap_check_now=dying with no secret' });
  const norva = s.start();
  assert.equal(await up(norva), true);
  const args = { email: 'me@example.com', appPassword: PASSWORD };
  // The stand-in answers for itself; a failing server may even repeat what it got.
  assert.deepEqual(await norva.invoke('gmail_imap_connect', args),
    { code: 'offline', error: "Gmail needs Google's mail servers, which can't be reached from this computer.", ok: false });
  s.setHooks({ gmail_imap_connect: { error: `login refused for ${PASSWORD}` } });
  assert.equal(valueText(await norva.call('gmail_imap_connect', args)), REFUSAL);
  s.setHooks({ gmail_imap_connect: { raw: `not json ${PASSWORD}` } });
  assert.equal(valueText(await norva.call('gmail_imap_connect', args)), REFUSAL);
  assert.equal(valueText(await norva.call('gmail_imap_connect', { email: PASSWORD, appPassword: 7 })),
    'reject invalid args `appPassword` for command `gmail_imap_connect`: invalid type: integer, expected a string');
  // A body that dies is recorded in the crash log and answered with the worker failure object.
  const died = await norva.invoke('gmail_imap_check_now');
  assert.match(died.error, /^background task failed: task \d+ panicked with message "dying with no secret"$/);
  assert.equal(died.unavailable, true);
  await until('the crash record', () => readText(s.crashLog).includes('dying with no secret'));
  const calls = s.journal().filter((e) => e.op === 'gmail_imap_connect');
  assert.equal(calls.length, 3);
  for (const call of calls) assert.deepEqual(call.body, { appPassword: '[redacted]', email: 'me@example.com' });
  await norva.close();
  s.setHooks({});

  const files = [];
  const walk = (dir) => {
    for (const name of readdirSync(dir)) {
      const full = path.join(dir, name);
      if (statSync(full).isDirectory()) walk(full); else files.push(full);
    }
  };
  walk(s.home);
  assert.ok(files.includes(s.log) && files.includes(s.crashLog));
  for (const file of files) assert.equal(readFileSync(file, 'utf8').includes(PASSWORD), false, file);
  assert.equal(norva.stderr.includes(PASSWORD), false);
});

test('the stand-in\'s own Drive through the commands: connect, status, list, pick, remove, disconnect', { skip }, async (t) => {
  const s = scripted(t);
  const drive = path.join(s.home, 'Google Drive');
  const extra = path.join(s.home, 'Shared');
  const put = (file) => { mkdirSync(path.dirname(file), { recursive: true }); writeFileSync(file, 'x'); };
  for (let i = 0; i < 55; i += 1) put(path.join(drive, 'notes', `n${String(i).padStart(2, '0')}.md`));
  for (const f of ['a.pdf', 'b.docx', 'c.pptx', 'd.xlsx', 'e.txt', 'f.gdoc', 'g.gsheet', 'h.gslides', 'skip.png', '.hidden/x.md']) put(path.join(drive, f));
  put(path.join(extra, 'z.pdf'));
  const norva = s.start();
  assert.equal(await up(norva), true);

  assert.equal((await norva.invoke('gdrive_status', { fresh: true })).available, true);
  assert.equal((await norva.invoke('gdrive_connect', { folder: null, mode: 'auto' })).ok, true);
  let status = await norva.invoke('gdrive_status', { fresh: true });
  assert.deepEqual([status.connected, status.mode, status.fileCount, status.nativeDocCount], [true, 'auto', 63, 3]);
  assert.deepEqual(status.folders, [{ account: null, custom: false, path: drive, present: true }]);
  assert.deepEqual(status.google, { configured: false, connected: false, email: null, lastError: null, signingIn: false });

  const first = await norva.invoke('gdrive_list_files', { fresh: true });
  assert.deepEqual([first.page, first.pages, first.files.length, first.complete], [1, 2, 50, true]);
  const second = await norva.invoke('gdrive_list_files', { page: 2 });
  assert.equal(second.files.length, 13);
  const all = [...first.files, ...second.files];
  const types = Object.fromEntries(all.filter((f) => !f.name.startsWith('n')).map((f) => [f.name, [f.type, f.kind ?? null]]));
  assert.deepEqual(types, {
    'a.pdf': ['pdf', null], 'b.docx': ['docx', null], 'c.pptx': ['pptx', null], 'd.xlsx': ['xlsx', null],
    'e.txt': ['text', null], 'f.gdoc': ['native', 'document'], 'g.gsheet': ['native', 'spreadsheet'],
    'h.gslides': ['native', 'presentation'],
  });
  const found = await norva.invoke('gdrive_list_files', { query: 'N5' });
  assert.deepEqual(found.files.map((f) => f.name), ['n50.md', 'n51.md', 'n52.md', 'n53.md', 'n54.md']);

  const ids = found.files.map((f) => f.id);
  assert.deepEqual(await norva.invoke('gdrive_pick_files', { ids: [...ids, ids[0]] }), { added: 5, ok: true, pickedCount: 5, unknown: 0 });
  const many = Array.from({ length: 100000 }, (_, i) => `id-${i}`);
  assert.deepEqual(await norva.invoke('gdrive_pick_files', { ids: many }), { added: 0, ok: true, pickedCount: 5, unknown: 100000 });
  assert.equal(s.journal().at(-1).body.ids.length, 100000);

  assert.equal((await norva.invoke('gdrive_connect', { folder: extra })).ok, true);
  status = await norva.invoke('gdrive_status', { fresh: true });
  assert.deepEqual(status.folders.map((f) => [f.path, f.custom]), [[drive, false], [extra, true]]);
  assert.equal(status.fileCount, 64);
  assert.deepEqual(await norva.invoke('gdrive_remove_folder', { folder: extra }), { memoriesDeleted: 0, ok: true });
  assert.deepEqual(await norva.invoke('gdrive_set_mode', { mode: 'manual' }), { mode: 'manual', ok: true });
  // Adding a folder started a read in the background; "read now" waits for it to end.
  let read = await norva.invoke('gdrive_sync_now');
  for (let i = 0; i < 200 && read.error === 'already_syncing'; i += 1) {
    await new Promise((resolve) => { setTimeout(resolve, 25); });
    read = await norva.invoke('gdrive_sync_now');
  }
  // The chosen notes hold one letter each: read (or read once, as copies), too short for a memory.
  assert.deepEqual([read.ok, read.aiUnavailable, read.memoriesInserted], [true, false, 0]);
  assert.deepEqual(await norva.invoke('gdrive_disconnect', {}), { memoriesDeleted: 0, ok: true });
  assert.equal((await norva.invoke('gdrive_status')).connected, false);
  assert.deepEqual(await norva.invoke('gdrive_google_start'), { error: 'google_not_configured', ok: false });
  await norva.close();
});
