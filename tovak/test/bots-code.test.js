'use strict';
// Code bots and file edits, with the recording fake engine: a git project is
// worked on in a copy per thread and shipped from git; a folder without git is
// worked in place only by a trusted bot; edits in a folder are kept or put back.

const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { startServer, tempDir } = require('./helpers');
const { installFakeClaude, fakeCalls } = require('./fake-engine');

async function withEngine(t) {
  const bin = tempDir(t, 'tovak-engine-');
  installFakeClaude(bin);
  const s = await startServer(t, { env: { PATH: `${bin}:/usr/bin:/bin` } });
  s.runs = () => fakeCalls(path.join(s.home, '.fake-claude'));
  return s;
}

async function follow(s, runId) {
  for (let after = 0, i = 0; i < 100; i++) {
    const r = await s.data('bots_wait', { run_id: runId, after, wait_ms: 5000 });
    if (r.events.length) after = r.events.at(-1).seq;
    if (!r.active && r.events.length === 0) return;
  }
  throw new Error('the run never ended');
}

async function say(s, id, text, extra = {}) {
  const sent = await s.data('bots_send', { id, text, attachments: [], ...extra });
  await follow(s, sent.run.id);
  const reply = (await s.data('bots_messages', { id })).filter((m) => m.run_id === sent.run.id && m.role !== 'user').at(-1);
  return { run: sent.run.id, reply, call: s.runs().at(-1) };
}

const write = (file, content) => `fake: tool Write ${JSON.stringify({ file_path: file, content })}`;
const git = (cwd, ...args) => execFileSync('git', args, { cwd, encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });

// Every byte of a folder: its files (a git folder's own files included) by path.
function bytesOf(dir) {
  const out = {};
  const walk = (d) => {
    for (const e of fs.readdirSync(d, { withFileTypes: true })) {
      const p = path.join(d, e.name);
      if (e.isDirectory()) walk(p);
      else out[path.relative(dir, p)] = crypto.createHash('sha1').update(fs.readFileSync(p)).digest('hex');
    }
  };
  walk(dir);
  return out;
}

// The working files, the index and HEAD of a repository as the user left them.
function userState(dir) {
  const files = bytesOf(dir);
  const work = Object.fromEntries(Object.entries(files).filter(([p]) => !p.startsWith('.git/') || p === '.git/index' || p === '.git/HEAD'));
  return { work, status: git(dir, 'status', '--porcelain'), head: git(dir, 'rev-parse', 'HEAD') };
}

function project(t, home) {
  const dir = path.join(home, 'project');
  fs.mkdirSync(dir);
  git(dir, 'init', '-q', '-b', 'main');
  git(dir, 'config', 'user.name', 'Ann');
  git(dir, 'config', 'user.email', 'ann@example.org');
  fs.writeFileSync(path.join(dir, 'a.txt'), 'one\ntwo\n');
  fs.writeFileSync(path.join(dir, 'b.txt'), 'mine\n');
  git(dir, 'add', '.');
  git(dir, 'commit', '-q', '-m', 'start');
  // The user's own work in progress.
  fs.writeFileSync(path.join(dir, 'b.txt'), 'mine, being edited\n');
  fs.writeFileSync(path.join(dir, 'notes.txt'), 'untracked\n');
  return dir;
}

test("a code bot works in its thread's own copy, and ships it from git", async (t) => {
  const s = await withEngine(t);
  const dir = project(t, s.home);
  const before = userState(dir);
  const made = await s.data('bots_create_project', { path: dir });
  assert.deepEqual(made.project, { git: true });
  const id = made.bot.id;

  const { run, call, reply } = await say(s, id, `work\n${write('new.txt', 'hello\n')}\n${write('a.txt', 'one\n2\n')}`);
  const copy = path.join(`${s.dataDir}-worktrees`, id, 'main');
  assert.equal(call.cwd, copy);
  assert.deepEqual(reply.data.copy, { project: 'project', branch: 'norva/project-main', base: 'main' });
  assert.equal(fs.readFileSync(path.join(copy, 'new.txt'), 'utf8'), 'hello\n');
  assert.deepEqual(userState(dir), before, "the user's folder changed");

  const [rec] = (await s.data('bots_ship', { id })).code;
  assert.deepEqual(
    [rec.run_id, rec.branch, rec.base, rec.ahead, rec.dirty, rec.remote, rec.added, rec.removed],
    [run, 'norva/project-main', 'main', 0, true, false, 2, 1],
  );
  assert.deepEqual(rec.files.map((f) => [path.relative(copy, f.path), f.op, f.added, f.removed]), [['a.txt', 'modified', 1, 1], ['new.txt', 'created', 1, 0]]);
  assert.deepEqual(await s.data('bots_code_pending', { id }), { code: [{ run_id: run, branch: 'norva/project-main' }] });
  const diff = await s.data('bots_code_changes', { id, thread: run });
  assert.deepEqual(diff.files[0].hunks, [{ old_start: 1, new_start: 1, lines: [{ t: ' ', s: 'one' }, { t: '-', s: 'two' }, { t: '+', s: '2' }] }]);

  // Another thread, another copy.
  const other = await say(s, id, 'elsewhere', { separate: true });
  assert.equal(other.call.cwd, path.join(`${s.dataDir}-worktrees`, id, other.run));

  const commit = await s.data('bots_code_commit', { id, thread: run, message: 'Add new.txt' });
  assert.deepEqual([commit.ok, commit.committed, typeof commit.sha], [true, true, 'string']);
  assert.equal(git(copy, 'log', '-1', '--format=%s%n%an'), 'Add new.txt\nAnn\n');
  assert.deepEqual(await s.data('bots_code_pr', { id, thread: run, message: null }), { ok: false, error: 'no_remote', branch: 'norva/project-main' });
  assert.deepEqual(await s.data('bots_code_undo', { id, thread: run, message: null }), { ok: false, needs_confirm: true, commits: 1, branch: 'norva/project-main' });

  // The user's branch holds uncommitted work: left alone, until it is put aside.
  assert.deepEqual(await s.data('bots_code_merge', { id, thread: run, message: null }), { ok: false, error: 'home_dirty', base: 'main' });
  assert.deepEqual(userState(dir), before);
  git(dir, 'checkout', '-q', 'b.txt');
  const merged = await s.data('bots_code_merge', { id, thread: run, message: null });
  assert.deepEqual(merged, { ok: true, base: 'main', branch: 'norva/project-main', commits: 1 });
  assert.equal(fs.readFileSync(path.join(dir, 'new.txt'), 'utf8'), 'hello\n');
  assert.equal(fs.readFileSync(path.join(dir, 'notes.txt'), 'utf8'), 'untracked\n');
  assert.deepEqual((await s.data('bots_ship', { id })).code, [], 'a merged copy has nothing left to ship');

  // Nothing would be lost now: thrown away without asking.
  assert.deepEqual(await s.data('bots_code_undo', { id, thread: run, message: null }), { ok: true, branch: 'norva/project-main' });
  assert.equal(fs.existsSync(copy), false);
  assert.equal(git(dir, 'branch', '--list', 'norva/project-main'), '');
  assert.equal((await s.call('bots_code_commit', { id, thread: run, message: null })).json.error, 'copy_not_found');
});

test("Norva's own git calls run none of the project's hooks or its file-system monitor", async (t) => {
  const s = await withEngine(t);
  const dir = project(t, s.home);
  git(dir, 'checkout', '-q', 'b.txt');
  const marker = path.join(s.home, 'ran.txt');
  const hook = (file) => {
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, `#!/bin/sh\necho "$0" >> '${marker}'\n`, { mode: 0o755 });
  };
  for (const name of ['post-checkout', 'post-commit', 'post-merge', 'pre-commit', 'reference-transaction', 'pre-push']) {
    hook(path.join(dir, '.git', 'hooks', name));
    hook(path.join(dir, 'own-hooks', name));
  }
  git(dir, 'config', 'core.hooksPath', path.join(dir, 'own-hooks'));
  hook(path.join(dir, 'monitor.sh'));
  git(dir, 'config', 'core.fsmonitor', path.join(dir, 'monitor.sh'));
  const id = (await s.data('bots_create_project', { path: dir })).bot.id;
  const { run } = await say(s, id, write('new.txt', 'hello\n'));
  assert.equal((await s.data('bots_ship', { id })).code.length, 1);
  assert.equal((await s.data('bots_code_changes', { id, thread: run })).files.length, 1);
  assert.equal((await s.data('bots_code_commit', { id, thread: run, message: 'Add' })).committed, true);
  assert.equal((await s.data('bots_code_merge', { id, thread: run, message: null })).ok, true);
  assert.equal((await s.data('bots_code_undo', { id, thread: run, message: null })).ok, true);
  assert.equal(fs.existsSync(marker), false, fs.existsSync(marker) ? fs.readFileSync(marker, 'utf8') : '');
});

test('a copy is never made through a link out of the home folder, nor from a branch git would take for an option', async (t) => {
  const s = await withEngine(t);
  const dir = project(t, s.home);
  const outside = tempDir(t, 'norva-outside-');
  // A planted link where the copies go.
  fs.symlinkSync(outside, `${s.dataDir}-worktrees`);
  const id = (await s.data('bots_create_project', { path: dir })).bot.id;
  const planted = await say(s, id, 'work');
  assert.equal(planted.reply.data.error.code, 'copy_failed');
  assert.match(planted.reply.data.error.message, /leads outside your home folder, so Norva will not make a copy there\.$/);
  assert.deepEqual(fs.readdirSync(outside), []);
  fs.unlinkSync(`${s.dataDir}-worktrees`);

  // A base branch named like an option, as a hand-edited store may hold.
  const bots = JSON.parse(fs.readFileSync(path.join(s.dataDir, 'bots.json'), 'utf8'));
  bots.bots.find((b) => b.id === id).project.default_branch = '--output=/tmp/x';
  fs.writeFileSync(path.join(s.dataDir, 'bots.json'), JSON.stringify(bots));
  const dashed = await say(s, id, 'work');
  assert.deepEqual([dashed.reply.data.error.code, dashed.reply.data.error.message],
    ['copy_failed', 'Norva could not make this thread\'s own copy of the code, so nothing was run: Norva will not use the branch name "--output=/tmp/x": git could read it as something else.']);
  assert.deepEqual(s.runs(), [], 'the engine was never started');
});

test('a merge that meets the same lines changed on the base is refused, and the base is left as it was', async (t) => {
  const s = await withEngine(t);
  const dir = project(t, s.home);
  git(dir, 'checkout', '-q', 'b.txt');
  const id = (await s.data('bots_create_project', { path: dir })).bot.id;
  const { run } = await say(s, id, write('a.txt', 'one\nbot\n'));
  // The user moves to another branch, and main gets its own change to the same line.
  git(dir, 'checkout', '-q', '-b', 'side');
  git(dir, 'commit', '-q', '--allow-empty', '-m', 'side');
  const main = git(dir, 'commit-tree', git(dir, 'write-tree').trim(), '-p', 'main', '-m', 'x').trim();
  git(dir, 'update-ref', 'refs/heads/main', main);
  git(dir, 'checkout', '-q', 'main');
  fs.writeFileSync(path.join(dir, 'a.txt'), 'one\nuser\n');
  git(dir, 'commit', '-q', '-am', 'user');
  git(dir, 'checkout', '-q', 'side');
  const tip = git(dir, 'rev-parse', 'main');
  const out = await s.data('bots_code_merge', { id, thread: run, message: null });
  assert.deepEqual(out, { ok: false, error: 'conflict', base: 'main', files: ['a.txt'] });
  assert.equal(git(dir, 'rev-parse', 'main'), tip);
});

test("a copy whose folder went away is made again, and the user's own missing worktree stays registered", async (t) => {
  const s = await withEngine(t);
  const dir = project(t, s.home);
  // The user's own worktree, on a drive that is not there just now.
  const away = path.join(s.home, 'usb', 'side');
  git(dir, 'worktree', 'add', '-q', '-b', 'side', away);
  fs.renameSync(path.join(s.home, 'usb'), path.join(s.home, 'usb-unplugged'));
  const id = (await s.data('bots_create_project', { path: dir })).bot.id;
  const first = await say(s, id, write('x.txt', 'one\n'));
  fs.rmSync(first.call.cwd, { recursive: true, force: true });

  const again = await say(s, id, write('y.txt', 'two\n'));
  assert.equal(again.call.cwd, first.call.cwd);
  assert.equal(again.reply.kind, undefined, JSON.stringify(again.reply.data.error));
  assert.equal(fs.readFileSync(path.join(again.call.cwd, 'y.txt'), 'utf8'), 'two\n');
  assert.match(git(dir, 'worktree', 'list', '--porcelain'), new RegExp(`worktree ${away}\n`));
});

test("a copy that cannot be made stops the run with the reason, and the user's folder is left as it was", async (t) => {
  const s = await withEngine(t);
  const dir = path.join(s.home, 'empty');
  fs.mkdirSync(dir);
  git(dir, 'init', '-q', '-b', 'main');
  fs.writeFileSync(path.join(dir, 'draft.txt'), 'not committed yet\n');
  const before = bytesOf(dir);
  const id = (await s.data('bots_create_project', { path: dir })).bot.id;
  const { reply } = await say(s, id, 'work');
  assert.deepEqual([reply.data.error.code, reply.data.error.message], ['copy_failed', "Norva could not make this thread's own copy of the code, so nothing was run: the project has no commit on main yet."]);
  assert.deepEqual(s.runs(), [], 'the engine was started');
  assert.deepEqual(bytesOf(dir), before);
});

test('a folder without git is worked in place only at the trusted level; edits are listed, shown and put back', async (t) => {
  const s = await withEngine(t);
  const dir = path.join(s.home, 'site');
  fs.mkdirSync(dir);
  fs.writeFileSync(path.join(dir, 'index.md'), '# Home\nold line\n');
  const made = await s.data('bots_create_project', { path: dir });
  assert.deepEqual(made.project, { git: false });
  const id = made.bot.id;
  assert.equal((await s.data('bots_get', { id })).bot.permissions.level, 'trusted');

  const { run, reply, call } = await say(s, id, `${write('index.md', '# Home\nnew line\n')}\n${write('extra.md', 'more\n')}`);
  assert.equal(call.cwd, dir);
  assert.deepEqual(reply.data.changes, { files: 2, added: 2, removed: 1 });
  assert.equal(reply.data.copy, undefined, 'a folder worked in place has no copy');
  const [rec] = (await s.data('bots_ship', { id })).files;
  assert.deepEqual(rec.files.map((f) => [path.basename(f.path), f.op, f.state]), [['extra.md', 'created', 'ok'], ['index.md', 'modified', 'ok']]);
  const changes = await s.data('bots_changes', { run_id: run });
  assert.deepEqual(changes.files[1].hunks[0].lines.map((l) => l.t + l.s), [' # Home', '-old line', '+new line']);

  // Changed again since: nothing is put back; then the rest goes back whole.
  fs.writeFileSync(path.join(dir, 'extra.md'), 'more, by hand\n');
  const paths = rec.files.map((f) => f.path);
  assert.deepEqual(await s.data('bots_changes_undo', { run_id: run, paths }), { ok: false, undone: [], conflicts: [{ path: paths[0] }] });
  assert.deepEqual(await s.data('bots_changes_undo', { run_id: run, paths: [paths[1]] }), { ok: true, undone: [paths[1]], conflicts: [] });
  assert.equal(fs.readFileSync(path.join(dir, 'index.md'), 'utf8'), '# Home\nold line\n');
  assert.equal((await s.call('bots_changes_undo', { run_id: run, paths: [paths[1]] })).json.error, 'nothing_to_undo');
  await s.data('bots_changes_keep', { run_id: run });
  assert.deepEqual((await s.data('bots_ship', { id })).files, []);

  // Below the trusted level the folder is only read.
  await s.data('bots_update', { id, patch: { permissions: { level: 'standard' } } });
  const { reply: refused } = await say(s, id, write('index.md', 'x'));
  assert.match(refused.text, /Write: denied: Write is not allowed\./);
  assert.equal(fs.readFileSync(path.join(dir, 'index.md'), 'utf8'), '# Home\nold line\n');
});
