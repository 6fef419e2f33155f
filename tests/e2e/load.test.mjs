// The driver under load: every request written at once still gets exactly one well-formed line.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { makeHome, norvaBin } from './driver.mjs';

const REQUESTS = 10000;

test('10,000 requests written at once get one reply line each', { timeout: 120000 }, async () => {
  const home = makeHome();
  mkdirSync(path.join(home, 'notes'));
  writeFileSync(path.join(home, 'notes', 'a.md'), '# A\n');
  const child = spawn(norvaBin, ['--ipc-stdio', '--headless'], {
    env: { PATH: process.env.PATH, HOME: home },
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  try {
    let out = '';
    child.stdout.setEncoding('utf8');
    child.stdout.on('data', (d) => { out += d; });
    child.stderr.resume();
    const exited = new Promise((resolve) => child.on('close', resolve));

    // Immediate and task commands, good and bad, so that replies come from many threads at once.
    const kinds = [
      (id) => ({ id, cmd: 'take_import_code', args: {} }),
      (id) => ({ id, cmd: 'list_dir', args: { path: path.join(home, 'notes') } }),
      (id) => ({ id, cmd: 'read_file', args: { path: path.join(home, 'notes', 'a.md') } }),
      (id) => ({ id, cmd: 'read_file', args: { path: '/etc/hostname' } }),
      (id) => ({ id, cmd: 'no_such_command', args: {} }),
      (id) => ({ id, cmd: 'roots', args: {} }),
    ];
    const requests = [];
    for (let id = 1; id <= REQUESTS; id += 1) requests.push(JSON.stringify(kinds[id % kinds.length](id)));
    child.stdin.end(`${requests.join('\n')}\n`);
    assert.equal(await exited, 0);

    const lines = out.split('\n');
    assert.equal(lines.pop(), '', 'output ends with a line break');
    const seen = new Map();
    const malformed = [];
    for (const line of lines) {
      let reply;
      try { reply = JSON.parse(line); } catch { malformed.push(line.slice(0, 120)); continue; }
      seen.set(reply.id, (seen.get(reply.id) || 0) + 1);
    }
    assert.deepEqual(malformed, []);
    assert.equal(lines.length, REQUESTS);
    const wrong = [];
    for (let id = 1; id <= REQUESTS; id += 1) if (seen.get(id) !== 1) wrong.push([id, seen.get(id) || 0]);
    assert.deepEqual(wrong, []);
  } finally {
    child.kill('SIGKILL');
    rmSync(home, { recursive: true, force: true });
  }
});
