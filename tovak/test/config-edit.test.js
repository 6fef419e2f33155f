'use strict';
// Edits of another program's JSON configuration: the text edit keeps every
// byte it does not change, and the safe-edit rules (parse first, one copy of
// the original, same-folder temp file keeping the mode, links and oversize
// refused, a file changed meanwhile left alone), in a temporary home folder.

const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { tempDir } = require('./helpers');
const { BACKUP_SUFFIX, MAX_CONFIG_BYTES, ConfigEditError, applyChanges, editConfig, readConfig } = require('../lib/config-edit');

const ENTRY = { args: ['/opt/norva/mcp.js'], command: '/usr/bin/node', env: { NORVA_HOME: '/h/.norva', OLLAMA_HOST: 'http://127.0.0.1:11434' } };
const SET = [{ path: ['mcpServers', 'norva'], value: ENTRY }];
const REMOVE = [{ path: ['mcpServers', 'norva'], remove: true }];
const ENTRY_AT_4 = [
  '"norva": {',
  '  "args": [',
  '    "/opt/norva/mcp.js"',
  '  ],',
  '  "command": "/usr/bin/node",',
  '  "env": {',
  '    "NORVA_HOME": "/h/.norva",',
  '    "OLLAMA_HOST": "http://127.0.0.1:11434"',
  '  }',
  '}',
].map((l) => `    ${l}`).join('\n');
const COMPACT_ENTRY = JSON.stringify(ENTRY);

test('the text edit writes only the member it changes, in the file\'s own style', () => {
  const cases = [
    ['another server, odd numbers and escapes kept',
      '{\n  "mcpServers": {\n    "other": {"command": "x", "n": 1.0}\n  },\n  "big": 12345678901234567890,\n  "s": "caf\\u00e9 \\/"\n}\n',
      SET,
      `{\n  "mcpServers": {\n    "other": {"command": "x", "n": 1.0},\n${ENTRY_AT_4}\n  },\n  "big": 12345678901234567890,\n  "s": "caf\\u00e9 \\/"\n}\n`],
    ['no mcpServers yet: appended after the last key',
      '{\n  "theme": "dark",\n  "projects": {}\n}',
      SET,
      `{\n  "theme": "dark",\n  "projects": {},\n  "mcpServers": {\n${ENTRY_AT_4}\n  }\n}`],
    ['an empty file object',
      '{}',
      SET,
      `{\n  "mcpServers": {\n${ENTRY_AT_4}\n  }\n}`],
    ['an empty mcpServers',
      '{\n  "mcpServers": {}\n}\n',
      SET,
      `{\n  "mcpServers": {\n${ENTRY_AT_4}\n  }\n}\n`],
    ['a file written on one line stays on one line',
      '{"b":1,"mcpServers":{"x":{}}}',
      SET,
      `{"b":1,"mcpServers":{"x":{},"norva":${COMPACT_ENTRY}}}`],
    ['spaced one-line members keep their spacing',
      '{"a": 1, "mcpServers": {"x": 1, "y": 2}}',
      SET,
      '{"a": 1, "mcpServers": {"x": 1, "y": 2, "norva": {"args": ["/opt/norva/mcp.js"], "command": "/usr/bin/node", '
        + '"env": {"NORVA_HOME": "/h/.norva", "OLLAMA_HOST": "http://127.0.0.1:11434"}}}}'],
    ['tabs',
      '{\n\t"b": 2\n}',
      SET,
      '{\n\t"b": 2,\n\t"mcpServers": {\n\t\t"norva": {\n\t\t\t"args": [\n\t\t\t\t"/opt/norva/mcp.js"\n\t\t\t],\n\t\t\t"command": "/usr/bin/node",\n'
        + '\t\t\t"env": {\n\t\t\t\t"NORVA_HOME": "/h/.norva",\n\t\t\t\t"OLLAMA_HOST": "http://127.0.0.1:11434"\n\t\t\t}\n\t\t}\n\t}\n}'],
    ['keys that look like numbers keep their order',
      '{\n  "2": "b",\n  "1": "a"\n}\n',
      [{ path: ['z'], value: true }],
      '{\n  "2": "b",\n  "1": "a",\n  "z": true\n}\n'],
    ['an old entry is replaced where it stands',
      '{\n    "mcpServers": {\n        "norva": {"old": true},\n        "k": 1\n    }\n}\n',
      [{ path: ['mcpServers', 'norva'], value: { new: [1] } }],
      '{\n    "mcpServers": {\n        "norva": {\n            "new": [\n                1\n            ]\n        },\n        "k": 1\n    }\n}\n'],
    ['remove the first member',
      '{"mcpServers": {\n  "norva": {"a": 1},\n  "k": 1\n}}',
      REMOVE,
      '{"mcpServers": {\n  "k": 1\n}}'],
    ['remove a middle member',
      '{\n  "mcpServers": {\n    "a": 1,\n    "norva": {"x": [1, 2]},\n    "b": 2\n  }\n}',
      REMOVE,
      '{\n  "mcpServers": {\n    "a": 1,\n    "b": 2\n  }\n}'],
    ['remove the only member: the empty list stays',
      '{\n  "mcpServers": {\n    "norva": {}\n  },\n  "z": 0\n}',
      REMOVE,
      '{\n  "mcpServers": {},\n  "z": 0\n}'],
    ['remove every copy of a repeated key',
      '{"mcpServers": {"norva": 1, "a": 2, "norva": 3}}',
      REMOVE,
      '{"mcpServers": {"a": 2}}'],
    ['remove what is not there: nothing changes',
      '{ "mcpServers" : { "a" : "}" } }',
      REMOVE,
      '{ "mcpServers" : { "a" : "}" } }'],
  ];
  for (const [what, text, changes, expected] of cases) {
    const out = applyChanges(text, changes);
    assert.equal(out, expected, what);
    assert.doesNotThrow(() => JSON.parse(out), what);
  }
});

test('connecting then disconnecting gives back the very bytes the file had', () => {
  const texts = [
    '{\n  "mcpServers": {\n    "github": {\n      "command": "gh-mcp"\n    }\n  },\n  "zeta": [1, 2.50, -0.0e1]\n}\n',
    '{"mcpServers":{"a":{}},"b":"\\ud83d\\ude00"}',
    '  {\r\n   "mcpServers" : {\r\n      "x" : null\r\n   }\r\n}  ',
  ];
  for (const text of texts) {
    const connected = applyChanges(text, SET);
    assert.deepEqual(JSON.parse(connected).mcpServers.norva, ENTRY);
    assert.equal(applyChanges(connected, REMOVE), text);
  }
});

test('a member on the way that is not an object refuses the change', () => {
  for (const text of ['{"mcpServers": []}', '{"mcpServers": null}', '{"mcpServers": "x"}']) {
    assert.throws(() => applyChanges(text, SET), (err) => err instanceof ConfigEditError && err.code === 'not_object', text);
  }
});

// --- the safe-edit rules, on files ----------------------------------------------------------

function home(t) {
  const dir = tempDir(t, 'config-edit-');
  fs.mkdirSync(path.join(dir, '.app'));
  return dir;
}

function listing(dir) {
  return fs.readdirSync(dir).sort();
}

function refusedWith(code) {
  return (err) => err instanceof ConfigEditError && err.code === code;
}

test('a file that is not a JSON object is refused and left byte for byte, with no copy and no temp file', (t) => {
  const h = home(t);
  const file = path.join(h, '.app', 'mcp.json');
  const cases = [
    ['empty', Buffer.from(''), 'invalid_json'],
    ['blank', Buffer.from(' \n'), 'invalid_json'],
    ['an array', Buffer.from('[{"mcpServers": {}}]\n'), 'not_object'],
    ['a string', Buffer.from('"x"'), 'not_object'],
    ['null', Buffer.from('null'), 'not_object'],
    ['cut short', Buffer.from('{"mcpServers": {"a": 1}'), 'invalid_json'],
    ['a comment', Buffer.from('{\n  // mine\n  "a": 1\n}\n'), 'invalid_json'],
    ['a trailing comma', Buffer.from('{"a": 1,}'), 'invalid_json'],
    ['a byte-order mark', Buffer.concat([Buffer.from([0xef, 0xbb, 0xbf]), Buffer.from('{}')]), 'invalid_json'],
    ['not UTF-8', Buffer.from([0x7b, 0x22, 0xff, 0x22, 0x3a, 0x31, 0x7d]), 'invalid_json'],
    ['nested too deep', Buffer.from(`{"a":${'['.repeat(200)}${']'.repeat(200)}}`), 'invalid_json'],
  ];
  for (const [what, bytes, code] of cases) {
    fs.writeFileSync(file, bytes);
    for (const changes of [SET, REMOVE]) {
      assert.throws(() => editConfig(file, () => changes, { home: h, createIfMissing: true }), refusedWith(code), what);
    }
    assert.throws(() => readConfig(file, { home: h }), refusedWith(code), what);
    assert.ok(fs.readFileSync(file).equals(bytes), what);
    assert.deepEqual(listing(path.join(h, '.app')), ['mcp.json'], what);
  }
});

test('the first change keeps a private copy of the original that later changes never replace', (t) => {
  const h = home(t);
  const file = path.join(h, '.app', 'mcp.json');
  const original = '{\n  "mcpServers": {\n    "x": {"command": "y"}\n  }\n}\n';
  fs.writeFileSync(file, original, { mode: 0o640 });
  fs.chmodSync(file, 0o640);
  const inode = fs.statSync(file).ino;

  const first = editConfig(file, () => SET, { home: h });
  assert.deepEqual([first.changed, first.created, first.backup], [true, false, file + BACKUP_SUFFIX]);
  assert.equal(fs.readFileSync(file + BACKUP_SUFFIX, 'utf8'), original);
  assert.equal(fs.statSync(file + BACKUP_SUFFIX).mode & 0o777, 0o600);
  assert.equal(fs.statSync(file).mode & 0o777, 0o640, 'the file keeps its mode');
  assert.notEqual(fs.statSync(file).ino, inode, 'replaced by rename, not written in place');

  // Asked again for what is already there: nothing is written.
  const written = fs.statSync(file).ino;
  assert.equal(editConfig(file, () => SET, { home: h }).changed, false);
  assert.equal(fs.statSync(file).ino, written);

  const second = editConfig(file, () => REMOVE, { home: h });
  assert.equal(second.backup, null);
  assert.equal(fs.readFileSync(file, 'utf8'), original);
  assert.equal(fs.readFileSync(file + BACKUP_SUFFIX, 'utf8'), original, 'the copy is the first original');

  fs.writeFileSync(file, '{"later": true}');
  editConfig(file, () => SET, { home: h });
  assert.equal(fs.readFileSync(file + BACKUP_SUFFIX, 'utf8'), original, 'never overwritten');
  assert.deepEqual(listing(path.join(h, '.app')), ['mcp.json', `mcp.json${BACKUP_SUFFIX}`]);
});

test('no change asked, no write: the file, its inode and the folder stay as they were', (t) => {
  const h = home(t);
  const file = path.join(h, '.app', 'mcp.json');
  fs.writeFileSync(file, '{"mcpServers": {}}');
  const before = fs.statSync(file);
  const result = editConfig(file, () => [], { home: h });
  assert.equal(result.changed, false);
  assert.equal(fs.statSync(file).ino, before.ino);
  assert.deepEqual(listing(path.join(h, '.app')), ['mcp.json']);
  // A remove of what is not there changes no byte either.
  assert.equal(editConfig(file, () => REMOVE, { home: h }).changed, false);
  assert.equal(fs.statSync(file).ino, before.ino);
});

test('a missing file is made only when asked and only in a folder that exists', (t) => {
  const h = home(t);
  const file = path.join(h, '.app', 'new.json');
  assert.throws(() => editConfig(file, () => SET, { home: h }), refusedWith('missing'));
  assert.equal(editConfig(file, () => REMOVE, { home: h }).changed, false, 'nothing to remove from a missing file');
  const gone = path.join(h, '.gone', 'mcp.json');
  assert.throws(() => editConfig(gone, () => SET, { home: h, createIfMissing: true }), refusedWith('missing'));
  assert.equal(fs.existsSync(path.join(h, '.gone')), false, 'no folder is made');

  const made = editConfig(file, () => SET, { home: h, createIfMissing: true });
  assert.deepEqual([made.changed, made.created, made.backup], [true, true, null]);
  assert.equal(fs.readFileSync(file, 'utf8'), `${JSON.stringify({ mcpServers: { norva: ENTRY } }, null, 2)}\n`);
  assert.equal(fs.statSync(file).mode & 0o777, 0o600);
  assert.deepEqual(listing(path.join(h, '.app')), ['new.json']);
});

test('links: one leading out of the home folder is refused, one inside it is followed and kept', (t) => {
  const h = home(t);
  const outside = tempDir(t, 'config-edit-outside-');
  const theirs = path.join(outside, 'mcp.json');
  fs.writeFileSync(theirs, '{"mcpServers": {}}');
  const link = path.join(h, '.app', 'mcp.json');
  fs.symlinkSync(theirs, link);
  assert.throws(() => editConfig(link, () => SET, { home: h }), refusedWith('link_outside_home'));
  assert.throws(() => readConfig(link, { home: h }), refusedWith('link_outside_home'));
  // A folder on the way that leads out counts the same.
  fs.symlinkSync(outside, path.join(h, '.elsewhere'));
  assert.throws(() => editConfig(path.join(h, '.elsewhere', 'mcp.json'), () => SET, { home: h }), refusedWith('link_outside_home'));
  assert.equal(fs.readFileSync(theirs, 'utf8'), '{"mcpServers": {}}');
  assert.deepEqual(listing(outside), ['mcp.json']);

  fs.rmSync(link);
  const dotfiles = path.join(h, 'dotfiles');
  fs.mkdirSync(dotfiles);
  fs.writeFileSync(path.join(dotfiles, 'mcp.json'), '{"mcpServers": {}}');
  fs.symlinkSync(path.join(dotfiles, 'mcp.json'), link);
  const result = editConfig(link, () => SET, { home: h });
  assert.equal(result.path, fs.realpathSync(path.join(dotfiles, 'mcp.json')));
  assert.ok(fs.lstatSync(link).isSymbolicLink(), 'the user\'s link stays a link');
  assert.deepEqual(JSON.parse(fs.readFileSync(link, 'utf8')).mcpServers.norva, ENTRY);
  assert.ok(fs.existsSync(path.join(dotfiles, `mcp.json${BACKUP_SUFFIX}`)));

  fs.rmSync(link);
  fs.symlinkSync(path.join(h, 'nothing-here.json'), link);
  assert.throws(() => editConfig(link, () => SET, { home: h, createIfMissing: true }), refusedWith('dangling_link'));
  assert.equal(fs.existsSync(path.join(h, 'nothing-here.json')), false);
});

test('a file too large, a folder, a FIFO or an unreadable file is refused at once and left alone', (t) => {
  const h = home(t);
  const big = path.join(h, '.app', 'big.json');
  fs.writeFileSync(big, '{}');
  fs.truncateSync(big, MAX_CONFIG_BYTES + 1);
  assert.throws(() => editConfig(big, () => SET, { home: h }), refusedWith('too_large'));
  assert.equal(fs.statSync(big).size, MAX_CONFIG_BYTES + 1);

  const folder = path.join(h, '.app', 'folder.json');
  fs.mkdirSync(folder);
  assert.throws(() => editConfig(folder, () => SET, { home: h }), refusedWith('not_regular'));

  const fifo = path.join(h, '.app', 'fifo.json');
  const made = require('node:child_process').spawnSync('mkfifo', [fifo]);
  if (made.status === 0) assert.throws(() => editConfig(fifo, () => SET, { home: h }), refusedWith('not_regular'));

  if (process.getuid() !== 0) {
    const locked = path.join(h, '.app', 'locked.json');
    fs.writeFileSync(locked, '{}', { mode: 0o000 });
    fs.chmodSync(locked, 0o000);
    assert.throws(() => editConfig(locked, () => SET, { home: h }), refusedWith('unreadable'));
    fs.chmodSync(locked, 0o600);
    assert.equal(fs.readFileSync(locked, 'utf8'), '{}');
  }
  assert.equal(fs.readdirSync(path.join(h, '.app')).filter((n) => n.includes('.tmp-') || n.endsWith(BACKUP_SUFFIX)).length, 0);
});

test('a read-only file, or one with other names, is left as it is with the reason', (t) => {
  const h = home(t);
  const dir = path.join(h, '.app');
  const readOnly = path.join(dir, 'read-only.json');
  fs.writeFileSync(readOnly, '{"a": 1}\n');
  fs.chmodSync(readOnly, 0o444);
  const linked = path.join(dir, 'linked.json');
  fs.writeFileSync(linked, '{"b": 2}\n');
  fs.linkSync(linked, path.join(dir, 'other-name.json'));
  for (const [file, code, said] of [[readOnly, 'read_only', /is read-only/], [linked, 'hard_linked', /has other names/]]) {
    const before = fs.statSync(file);
    assert.throws(() => editConfig(file, () => SET, { home: h }), (err) => refusedWith(code)(err) && said.test(err.message), code);
    const after = fs.statSync(file);
    assert.deepEqual([after.ino, after.mode, after.nlink, after.mtimeMs], [before.ino, before.mode, before.nlink, before.mtimeMs], code);
  }
  assert.equal(fs.readFileSync(path.join(dir, 'other-name.json'), 'utf8'), '{"b": 2}\n');
  assert.deepEqual(listing(dir), ['linked.json', 'other-name.json', 'read-only.json']);
});

test('a file the other program rewrote during the edit keeps what it wrote', (t) => {
  const h = home(t);
  const file = path.join(h, '.app', 'mcp.json');
  fs.writeFileSync(file, '{"mcpServers": {}}');
  const theirs = '{"mcpServers": {"theirs": {}}}';
  assert.throws(() => editConfig(file, () => {
    fs.writeFileSync(file, theirs);
    return SET;
  }, { home: h }), refusedWith('changed'));
  assert.equal(fs.readFileSync(file, 'utf8'), theirs);
  assert.deepEqual(listing(path.join(h, '.app')), ['mcp.json'], 'no copy, no temp file');

  // A file that appears while Norva was about to create it is not replaced either.
  const fresh = path.join(h, '.app', 'fresh.json');
  assert.throws(() => editConfig(fresh, () => {
    fs.writeFileSync(fresh, theirs);
    return SET;
  }, { home: h, createIfMissing: true }), refusedWith('changed'));
  assert.equal(fs.readFileSync(fresh, 'utf8'), theirs);
});
