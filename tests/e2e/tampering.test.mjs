// What a hostile local program or a crash can do to the files under Norva, tried from outside
// through the headless driver: folders swapped for links while the file commands run, scratch
// files of a killed writer, links inside granted preview folders, stores that are not files.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import {
  existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, readlinkSync, rmSync, statSync, symlinkSync, writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { makeHome, Norva } from './driver.mjs';
import { noServer, standInEnv, waitForServer } from './standin.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const SECRET = 'OUTSIDE-SECRET-4f1c';

// Every file and folder below `root` with its bytes (folders as null), for a before/after look.
function snapshot(root) {
  const out = {};
  const walk = (dir) => {
    for (const name of readdirSync(dir).sort()) {
      const p = path.join(dir, name);
      const rel = path.relative(root, p);
      if (statSync(p).isDirectory()) {
        out[rel] = null;
        walk(p);
      } else {
        out[rel] = readFileSync(p, 'utf8');
      }
    }
  };
  walk(root);
  return out;
}

function buildSwapper() {
  const dir = mkdtempSync(path.join(tmpdir(), 'norva-swapper-'));
  const binary = path.join(dir, 'swapper');
  execFileSync('cc', ['-O2', '-o', binary, path.join(here, 'swapper.c')]);
  return { binary, cleanup: () => rmSync(dir, { recursive: true, force: true }) };
}

test('a folder swapped for a link while the file commands run never lets one reach outside', { timeout: 300000 }, async (t) => {
  const home = makeHome();
  const outside = mkdtempSync(path.join(tmpdir(), 'norva-outside-'));
  const swapper = buildSwapper();
  const notes = path.join(home, 'notes');
  const d = path.join(notes, 'd');
  mkdirSync(path.join(d, 'sub'), { recursive: true });
  mkdirSync(path.join(outside, 'sub'));
  for (const name of ['a.md', 'r.md', 'dup.md', 'm.md', 'gone.md']) writeFileSync(path.join(d, name), `# inside ${name}\n`);
  for (const name of ['a.md', 'r.md', 'dup.md', 'm.md', 'gone.md', 'secret.md']) {
    writeFileSync(path.join(outside, name), `${SECRET} ${name}\n`);
  }
  writeFileSync(path.join(outside, 'sub', 'deep.md'), `${SECRET} deep\n`);
  symlinkSync(outside, path.join(notes, 'swap'));
  const before = snapshot(outside);

  const norva = new Norva({ home });
  const swap = spawn(swapper.binary, [d, path.join(notes, 'swap')], { stdio: ['ignore', 'pipe', 'inherit'] });
  t.after(() => {
    swap.kill('SIGKILL');
    swapper.cleanup();
    rmSync(outside, { recursive: true, force: true });
    rmSync(home, { recursive: true, force: true });
  });
  await new Promise((resolve) => swap.stdout.once('data', resolve));

  const p = (name) => path.join(d, name);
  const replies = [];
  let round = 0;
  // Four seconds of rounds, and on a busy machine more until a call has done its work inside (the
  // last assertion), for two minutes at most.
  const deadline = Date.now() + 4000;
  const lastChance = Date.now() + 120000;
  while (Date.now() < deadline || (!replies.some((r) => r.ok) && Date.now() < lastChance)) {
    round += 1;
    const calls = [
      norva.call('read_file', { path: p('a.md') }),
      norva.call('read_file', { path: p('secret.md') }),
      norva.call('list_dir', { path: d }),
      norva.call('list_dir', { path: p('sub') }),
      norva.call('count_markdown', { path: d }),
      norva.call('build_index', { root: d, force: true }),
      norva.call('write_file', { path: p('a.md'), content: `# written ${round}\n` }),
      norva.call('write_file', { path: p(`new-${round}.md`), content: 'new' }),
      norva.call('create_entry', { args: { dir: d, name: `made-${round}` } }),
      norva.call('create_entry', { args: { dir: d, name: `folder-${round}`, type: 'folder' } }),
      norva.call('file_op', { args: { action: 'rename', path: p('r.md'), name: `r-${round}` } }),
      norva.call('file_op', { args: { action: 'rename', path: p(`r-${round - 1}.md`), name: 'r' } }),
      norva.call('file_op', { args: { action: 'duplicate', path: p('dup.md') } }),
      norva.call('file_op', { args: { action: 'move', path: p('m.md'), dir: p('sub') } }),
      norva.call('file_op', { args: { action: 'move', path: p('sub/m.md'), dir: d } }),
      norva.call('file_op', { args: { action: 'delete', path: p(`made-${round - 1}.md`) } }),
    ];
    replies.push(...await Promise.all(calls));
  }
  swap.kill('SIGKILL');
  await norva.close();

  const text = JSON.stringify(replies);
  assert.equal(text.includes(SECRET), false, 'an outside file was read');
  assert.equal(/secret\.md|deep\.md/.test(text), false, 'the outside folder was listed');
  assert.deepEqual(snapshot(outside), before, 'something outside was written, created, renamed or removed');
  // The commands did their work inside most of the time: the race makes calls fail, not vanish.
  // The commands still work inside whenever the folder is in its place: the race makes calls fail,
  // never reach outside.
  assert.ok(replies.some((r) => r.ok), 'no call succeeded');
});

// --- stores and scratch files, with the stand-in brain server --------------------------------------

async function startWithServer(home) {
  return waitForServer(new Norva({ home, env: standInEnv }));
}

// The pid of a driver that has been killed: what a writer that died leaves its scratch files under.
// The part of a scratch file's name after its writer's pid that names the writer beyond it: its
// process-id namespace, its start time and a counter, as both sides name their scratch files.
function ownerMark(pid, counter) {
  const ns = BigInt(/\d+/.exec(readlinkSync('/proc/self/ns/pid'))[0]) & 0xffffffffn;
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const start = BigInt(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[19]);
  return `${ns.toString(16).padStart(8, '0')}${start.toString(16).padStart(12, '0')}${counter.toString(16).padStart(8, '0')}`;
}

// A writer that was killed: its pid and the mark its scratch files carried.
async function deadWriter() {
  const norva = new Norva();
  const pid = norva.child.pid;
  const mark = ownerMark(pid, 3);
  norva.child.kill('SIGKILL');
  await norva.close();
  return { pid, mark };
}

test('an agents store nested too deep is kept aside, whichever side answers the edit', { skip: noServer, timeout: 60000 }, async (t) => {
  const home = makeHome();
  t.after(() => rmSync(home, { recursive: true, force: true }));
  mkdirSync(path.join(home, '.norva'), { mode: 0o700 });
  const deep = `{"agents": {"keeper": {"enabled": true}}, "x": ${'['.repeat(199)}${']'.repeat(199)}}`;
  writeFileSync(path.join(home, '.norva', 'agents.json'), deep);
  const norva = await startWithServer(home);
  const view = await norva.invoke('set_agent', { id: 'keeper', on: false });
  await norva.close();
  assert.equal(view.agents.find((a) => a.id === 'keeper').enabled, false);
  const kept = readdirSync(path.join(home, '.norva')).filter((f) => f.startsWith('agents.json.corrupt-'));
  assert.equal(kept.length, 1);
  assert.equal(readFileSync(path.join(home, '.norva', kept[0]), 'utf8'), deep);
  assert.equal(JSON.parse(readFileSync(path.join(home, '.norva', 'agents.json'), 'utf8')).agents.keeper.enabled, false);
});

test('a FIFO in place of a store does not hold the brain server', { skip: noServer, timeout: 60000 }, async (t) => {
  const home = makeHome();
  t.after(() => rmSync(home, { recursive: true, force: true }));
  mkdirSync(path.join(home, '.norva'), { mode: 0o700 });
  execFileSync('mkfifo', [path.join(home, '.norva', 'agents.json')]);
  const norva = await startWithServer(home);
  // The call's own timeout is 20 s; a reader stuck on the FIFO would hold every call that long. The
  // calls take milliseconds, a few seconds on a busy machine.
  const started = Date.now();
  const listed = await norva.call('list_agents');
  const status = await norva.call('brain_status');
  const took = Date.now() - started;
  await norva.close();
  assert.equal(listed.ok, true);
  assert.equal(status.value.tovak, true);
  assert.ok(took < 10000, `took ${took} ms`);
});

test('the next write removes scratch files that killed writers left, and no live writer\'s', { skip: noServer, timeout: 60000 }, async (t) => {
  const home = makeHome();
  t.after(() => rmSync(home, { recursive: true, force: true }));
  const notes = path.join(home, 'notes');
  const data = path.join(home, '.norva');
  mkdirSync(notes);
  mkdirSync(data, { mode: 0o700 });
  const dead = await deadWriter();
  const leftovers = {
    note: path.join(notes, `.n.md.tmp-${dead.pid}-${dead.mark}`),
    store: path.join(data, `.agents.json.tmp-${dead.pid}-${dead.mark}`),
  };
  const mine = ownerMark(process.pid, 1);
  const live = {
    note: path.join(notes, `.other.md.tmp-${process.pid}-${mine}`),
    store: path.join(data, `.agents.json.tmp-${process.pid}-${mine}`),
  };
  for (const file of [...Object.values(leftovers), ...Object.values(live)]) writeFileSync(file, 'half a write');

  const norva = await startWithServer(home);
  await norva.invoke('write_file', { path: path.join(notes, 'n.md'), content: '# n\n' });
  assert.equal(existsSync(leftovers.note), false);
  await norva.invoke('set_agent', { id: 'tidier', on: true });
  await norva.close();
  assert.equal(existsSync(leftovers.store), false);
  for (const file of Object.values(live)) assert.equal(readFileSync(file, 'utf8'), 'half a write');
  assert.deepEqual(readdirSync(notes).sort(), [path.basename(live.note), 'n.md'].sort());
});
