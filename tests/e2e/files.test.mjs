// File operations, bookmarks, ignore commands, previews and the norvafile protocol, end to end
// through the headless driver.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { Norva, makeHome, until } from './driver.mjs';

const OUTSIDE = 'Path is outside your home folder and your memory locations.';
const APP_ORIGIN = 'norva-app://localhost';

// A home with a fixture, a `gio` and `xdg-open` that only write down what they were asked, and
// no session bus, so nothing on the machine is opened.
function start() {
  const home = makeHome();
  const bin = path.join(home, 'fake-bin');
  mkdirSync(bin);
  const log = path.join(home, 'opened.log');
  for (const name of ['gio', 'xdg-open']) {
    writeFileSync(path.join(bin, name), `#!/bin/sh\necho "${name} $*" >> '${log}'\n`);
    chmodSync(path.join(bin, name), 0o755);
  }
  mkdirSync(path.join(home, 'notes'), { recursive: true });
  mkdirSync(path.join(home, 'archive'), { recursive: true });
  writeFileSync(path.join(home, 'notes', 'a.md'), '# A\n');
  writeFileSync(path.join(home, 'notes', 'report.pdf'), 'PDF');
  const norva = new Norva({
    home,
    env: {
      PATH: `${bin}:${process.env.PATH}`,
      XDG_CACHE_HOME: path.join(home, '.cache'),
      XDG_DATA_HOME: path.join(home, '.local', 'share'),
      DBUS_SESSION_BUS_ADDRESS: `unix:path=${path.join(home, 'no-bus')}`,
    },
  });
  return { norva, home, log, p: (...parts) => path.join(home, ...parts) };
}

async function finish(norva, home) {
  await norva.close();
  rmSync(home, { recursive: true, force: true });
}

// One `norvafile` request through the driver: {status, headers, body (Buffer)}.
function fetchNorvafile(norva, url, { method = 'GET', headers = {} } = {}) {
  const id = norva.nextId++;
  return new Promise((resolve) => {
    norva.waiting.set(id, (msg) => {
      const r = msg.norvafile;
      resolve({ status: r.status, headers: r.headers, body: Buffer.from(r.body_base64, 'base64') });
    });
    norva.send({ id, norvafile: { method, url, headers } });
  });
}

const fileUrl = (p) => 'norvafile://localhost' + p.split('/').map(encodeURIComponent).join('/');

test('each file operation on a fixture', async () => {
  const { norva, home, p } = start();
  try {
    const written = await norva.invoke('write_file', { path: p('notes', 'a.md'), content: 'new text' });
    assert.deepEqual(Object.keys(written), ['path', 'size', 'mtime', 'ok']);
    assert.equal(written.path, p('notes', 'a.md'));
    assert.equal(written.size, 8);
    assert.equal(readFileSync(p('notes', 'a.md'), 'utf8'), 'new text');

    const note = await norva.invoke('create_entry', { args: { dir: p('notes'), name: ' Ideas ' } });
    assert.deepEqual(note, { path: p('notes', 'Ideas.md'), type: 'file', name: 'Ideas.md', ok: true });
    assert.equal(readFileSync(p('notes', 'Ideas.md'), 'utf8'), '# Ideas\n\n');
    const folder = await norva.invoke('create_entry', { args: { dir: p('notes'), name: 'Old', type: 'folder' } });
    assert.equal(folder.type, 'folder');
    assert.ok(statSync(p('notes', 'Old')).isDirectory());
    assert.equal((await norva.call('create_entry', { args: { dir: p('notes'), name: 'Ideas.md' } })).error,
      'A file or folder with that name already exists.');

    const renamed = await norva.invoke('file_op', { args: { action: 'rename', path: p('notes', 'Ideas.md'), name: 'Plans' } });
    assert.deepEqual(renamed, { path: p('notes', 'Plans.md'), name: 'Plans.md', ok: true });
    const moved = await norva.invoke('file_op', { args: { action: 'move', path: p('notes', 'Plans.md'), dir: p('archive') } });
    assert.deepEqual(moved, { path: p('archive', 'Plans.md'), name: 'Plans.md', ok: true });
    const copy = await norva.invoke('file_op', { args: { action: 'duplicate', path: p('notes', 'report.pdf') } });
    assert.equal(copy.name, 'report copy.pdf');
    assert.equal(readFileSync(p('notes', 'report copy.pdf'), 'utf8'), 'PDF');

    writeFileSync(p('notes', 'clash.md'), 'keep me');
    writeFileSync(p('archive', 'clash.md'), 'keep me too');
    assert.equal((await norva.call('file_op', { args: { action: 'move', path: p('notes', 'clash.md'), dir: p('archive') } })).error,
      'A file or folder with that name already exists there.');
    assert.equal(readFileSync(p('archive', 'clash.md'), 'utf8'), 'keep me too');

    const deleted = await norva.invoke('file_op', { args: { action: 'delete', path: p('notes', 'report copy.pdf') } });
    assert.deepEqual(deleted, { path: p('notes', 'report copy.pdf'), name: null, ok: true });
    assert.ok(!existsSync(p('notes', 'report copy.pdf')));
    assert.equal(readFileSync(p('.local', 'share', 'Trash', 'files', 'report copy.pdf'), 'utf8'), 'PDF');

    assert.equal((await norva.call('file_op', { args: { action: 'copy', path: p('notes', 'a.md') } })).error, 'Unknown action.');
    assert.equal((await norva.call('write_file', { path: p('notes', 'a.md') })).error,
      'invalid args `content` for command `write_file`: command write_file missing required key content');
  } finally {
    await finish(norva, home);
  }
});

test('paths outside the memory locations are refused and nothing changes', async () => {
  const { norva, home, p } = start();
  const outside = makeHome();
  try {
    writeFileSync(path.join(outside, 'x.md'), 'outside');
    const refusals = [
      ['write_file', { path: path.join(outside, 'x.md'), content: 'overwritten' }],
      ['write_file', { path: p('notes', '..', '..', path.basename(outside), 'x.md'), content: 'overwritten' }],
      ['create_entry', { args: { dir: outside, name: 'n' } }],
      ['file_op', { args: { action: 'delete', path: path.join(outside, 'x.md') } }],
      ['file_op', { args: { action: 'move', path: p('notes', 'a.md'), dir: outside } }],
      ['add_bookmark', { path: outside }],
    ];
    for (const [cmd, args] of refusals) {
      const reply = await norva.call(cmd, args);
      assert.equal(reply.error, OUTSIDE, cmd);
    }
    assert.equal(readFileSync(path.join(outside, 'x.md'), 'utf8'), 'outside');
    assert.ok(existsSync(p('notes', 'a.md')));
    assert.equal((await norva.call('write_file', { path: '', content: 'x' })).error, 'path required');
  } finally {
    rmSync(outside, { recursive: true, force: true });
    await finish(norva, home);
  }
});

test('reveal and open go to the desktop opener, and programs are only revealed', async () => {
  const { norva, home, log, p } = start();
  try {
    const shown = await norva.invoke('reveal_path', { path: p('notes', 'a.md') });
    assert.deepEqual(shown, { ok: true, revealed: p('notes', 'a.md') });
    await until('reveal', () => existsSync(log) && readFileSync(log, 'utf8').includes(`gio open ${p('notes')}`));
    const missing = await norva.invoke('reveal_path', { path: p('nothing') });
    assert.equal(missing.ok, false);
    assert.match(missing.error, /^No such file or directory/);

    mkdirSync(p('Norva'), { recursive: true });
    writeFileSync(p('Norva', 'doc.pdf'), 'PDF');
    writeFileSync(p('Norva', 'run.sh'), '#!/bin/sh\necho ran > ran.txt\n');
    chmodSync(p('Norva', 'run.sh'), 0o755);
    assert.deepEqual(await norva.invoke('preview_open', { path: p('Norva', 'doc.pdf') }), { ok: true });
    await until('open', () => readFileSync(log, 'utf8').includes(`gio open ${p('Norva', 'doc.pdf')}`));
    assert.deepEqual(await norva.invoke('preview_open', { path: p('Norva', 'run.sh') }), { ok: true });
    await until('reveal of a program', () => readFileSync(log, 'utf8').includes(`gio open ${p('Norva')}\n`));
    assert.ok(!readFileSync(log, 'utf8').includes('run.sh'), 'the program was never handed to the opener');
    assert.deepEqual(await norva.invoke('preview_open', { path: p('notes', 'a.md') }),
      { ok: false, error: 'Norva can only open files your bots made.' });
  } finally {
    await finish(norva, home);
  }
});

test('bookmarks and ignore rules', async () => {
  const { norva, home, p } = start();
  try {
    assert.deepEqual(await norva.invoke('get_bookmarks'), { bookmarks: [] });
    const added = await norva.invoke('add_bookmark', { path: p('notes') });
    assert.deepEqual(added, { bookmarks: [{ name: 'notes', path: p('notes') }] });
    assert.deepEqual(await norva.invoke('add_bookmark', { path: p('notes') }), added);
    assert.equal((await norva.call('add_bookmark', { path: p('notes', 'a.md') })).error, 'Bookmarks must be folders.');
    assert.deepEqual(await norva.invoke('get_bookmarks'), added);
    assert.deepEqual(await norva.invoke('remove_bookmark', { path: p('notes') }), { bookmarks: [] });

    const lists = await norva.invoke('add_ignore', { path: p('archive') });
    assert.deepEqual(lists, { aiSuggested: [], files: [], folders: [p('archive')], globs: [] });
    const withFile = await norva.invoke('add_ignore', { path: p('notes', 'a.md'), kind: 'file', ai: true });
    assert.deepEqual(withFile.files, [p('notes', 'a.md')]);
    assert.deepEqual(withFile.aiSuggested, [p('notes', 'a.md')]);
    assert.deepEqual(await norva.invoke('get_ignore'), withFile);
    const removed = await norva.invoke('remove_ignore', { path: p('notes', 'a.md') });
    assert.deepEqual(removed, { aiSuggested: [], files: [], folders: [p('archive')], globs: [] });
  } finally {
    await finish(norva, home);
  }
});

test('previews: stat grants, the protocol serves ranges, refuses and sets the page policy', async () => {
  const { norva, home, p } = start();
  try {
    mkdirSync(p('Documents', 'site'), { recursive: true });
    writeFileSync(p('Documents', 'site', 'index.html'), '<h1>Report</h1>');
    writeFileSync(p('Documents', 'site', 'style.css'), 'h1{}');
    writeFileSync(p('Documents', 'data.bin'), '0123456789');
    writeFileSync(p('Documents', 'private.txt'), 'not for previews');

    const stated = await norva.invoke('preview_stat', {
      paths: [` \`${p('Documents', 'site', 'index.html')}\` `, 'data.bin', p('.ssh', 'id_rsa')],
      bases: [p('Documents')],
    });
    assert.equal(stated.length, 3);
    assert.equal(stated[0].exists, true);
    assert.equal(stated[0].name, 'index.html');
    assert.equal(stated[1].path, p('Documents', 'data.bin'));
    assert.deepEqual(stated[2], { exists: false, input: p('.ssh', 'id_rsa') });

    const page = await fetchNorvafile(norva, fileUrl(p('Documents', 'site', 'index.html')));
    assert.equal(page.status, 200);
    assert.equal(page.body.toString(), '<h1>Report</h1>');
    assert.equal(page.headers['content-type'], 'text/html; charset=utf-8');
    assert.match(page.headers['content-security-policy'], /^default-src 'none'; script-src 'unsafe-inline'/);
    assert.match(page.headers['content-security-policy'], /connect-src 'none'/);
    assert.equal(page.headers['access-control-allow-origin'], APP_ORIGIN);
    assert.equal(page.headers['x-content-type-options'], 'nosniff');
    const style = await fetchNorvafile(norva, fileUrl(p('Documents', 'site', 'style.css')));
    assert.equal(style.status, 200, 'the page folder was granted');
    assert.equal(style.headers['content-security-policy'], undefined);

    const part = await fetchNorvafile(norva, fileUrl(p('Documents', 'data.bin')), { headers: { Range: 'bytes=2-5' } });
    assert.equal(part.status, 206);
    assert.equal(part.headers['content-range'], 'bytes 2-5/10');
    assert.equal(part.headers['content-length'], '4');
    assert.equal(part.body.toString(), '2345');
    const tail = await fetchNorvafile(norva, fileUrl(p('Documents', 'data.bin')), { headers: { range: 'bytes=-3' } });
    assert.equal(tail.headers['content-range'], 'bytes 7-9/10');
    assert.equal(tail.body.toString(), '789');
    const beyond = await fetchNorvafile(norva, fileUrl(p('Documents', 'data.bin')), { headers: { range: 'bytes=10-' } });
    assert.equal(beyond.status, 416);
    assert.equal(beyond.headers['content-range'], 'bytes */10');

    const refused = await fetchNorvafile(norva, fileUrl(p('Documents', 'private.txt')));
    assert.equal(refused.status, 403);
    assert.equal(refused.body.length, 0);
    assert.equal((await fetchNorvafile(norva, fileUrl(p('.ssh', 'id_rsa')))).status, 403);
    assert.equal((await fetchNorvafile(norva, fileUrl('/etc/passwd'))).status, 403);
    const traversal = fileUrl(p('Documents', 'site')) + '/%2e%2e/private.txt';
    assert.equal((await fetchNorvafile(norva, traversal)).status, 403);
    const folder = await fetchNorvafile(norva, fileUrl(p('Documents', 'site')));
    assert.equal(folder.status, 404, 'a granted folder is not a file');

    const preflight = await fetchNorvafile(norva, fileUrl('/etc/passwd'), { method: 'OPTIONS' });
    assert.equal(preflight.status, 204);
    assert.deepEqual(preflight.headers, { 'access-control-allow-headers': 'range', 'access-control-allow-origin': APP_ORIGIN });

    for (const r of [page, part, refused, preflight]) {
      assert.notEqual(r.headers['access-control-allow-origin'], '*');
    }

    mkdirSync(p('Downloads'), { recursive: true });
    const saved = await norva.invoke('preview_save_as', { from: p('Documents', 'data.bin'), to: p('Downloads', 'data.bin') });
    assert.deepEqual(saved, { ok: true, path: p('Downloads', 'data.bin') });
    assert.equal(readFileSync(p('Downloads', 'data.bin'), 'utf8'), '0123456789');
    assert.deepEqual(await norva.invoke('preview_save_as', { from: p('Documents', 'private.txt'), to: p('Downloads', 'x') }),
      { ok: false, error: 'Norva can only save files your bots made.' });

    assert.deepEqual(await norva.invoke('preview_thumb', { path: p('Documents', 'private.txt') }),
      { ok: false, error: 'not allowed' });
  } finally {
    await finish(norva, home);
  }
});
