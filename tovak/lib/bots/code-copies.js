'use strict';
// A code bot's own copies of its project: each thread works in a git worktree
// of its own, on a branch of its own, in a folder beside the data folder
// (`<data folder>-worktrees/<bot id>/<thread>`), never in the user's working
// tree. What a copy holds is read from git (files, lines, diffs, commits
// ahead of the base) and shipped by git: commit, merge into the base branch,
// push for a pull request, or throw the copy away.
//
// The copies of a bot are kept in bots-copies/<bot id>.json of the data
// folder: { <thread key>: {path, branch, base, runs, created_at} }.

const { systemWords } = require('../system-words');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { UserError } = require('../errors');
const { readJson, writeJsonAtomic, READ_FLAGS } = require('../store');
const beneath = require('../fs-beneath');
const { readFdWhole } = beneath;
const { readUnifiedDiff, compareTexts } = require('../line-diff');

const GIT_MS = 60_000;
const PUSH_MS = 60_000;
const SAFE_ID = /^[A-Za-z0-9_-]{1,80}$/;
const MAX_DIFF_BYTES = 8 * 1024 * 1024;
const MAX_SHOWN_LINES = 5000;
const MAX_UNTRACKED_BYTES = 1024 * 1024;

function isObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

class GitError extends Error {}

// Norva's own git calls run none of the project's hooks and no file-system
// monitor it names: those are programs of the project, and a background
// refresh of the ship panel must not start them. The hooks folder git is
// pointed at is an empty private folder of this process's own.
let noHooks = null;

function emptyOwnFolder(dir) {
  try {
    const st = fs.lstatSync(dir);
    return st.isDirectory() && st.uid === process.getuid() && (st.mode & 0o077) === 0 && fs.readdirSync(dir).length === 0;
  } catch {
    return false;
  }
}

function hooksOff() {
  if (noHooks !== null && emptyOwnFolder(noHooks)) return noHooks;
  const made = fs.mkdtempSync(path.join(os.tmpdir(), 'norva-git-no-hooks-'));
  if (noHooks === null) process.on('exit', () => fs.rmSync(noHooks, { recursive: true, force: true }));
  else fs.rmSync(noHooks, { recursive: true, force: true });
  noHooks = made;
  return noHooks;
}

function gitArgs(args) {
  return ['-c', `core.hooksPath=${hooksOff()}`, '-c', 'core.fsmonitor=false', ...args];
}

// A branch name read from a store or from the project: one that git would
// take for an option, or that is no branch name at all, is never handed on.
function checkedRef(name) {
  if (typeof name !== 'string' || name === '' || name.startsWith('-') || /[\u0000-\u0020\u007f~^:?*[\\]|\.\.|@\{/.test(name)) {
    throw new GitError(`Norva will not use the branch name ${JSON.stringify(String(name).slice(0, 80))}: git could read it as something else.`);
  }
  return name;
}

// `use(cwd)` with the folder `dir` opened by the descriptor walk and handed
// to git as its working folder by that descriptor: a folder swapped for a
// link meanwhile is never where git works, and one whose path leads out of
// the home folder is refused.
function inFolder(dir, use) {
  let folder;
  try {
    folder = beneath.openFolder(dir);
  } catch (err) {
    if (err instanceof beneath.OutsideError) throw new GitError(`${dir} leads outside your home folder, so Norva will not work there.`);
    throw new GitError(`${dir} could not be opened: ${systemWords(err)}.`);
  }
  try {
    return use(`/proc/self/fd/${folder.fd}`, folder);
  } finally {
    folder.close();
  }
}

// {status, stdout, stderr} of one git call in `cwd`.
function runGit(cwd, args, { timeout = GIT_MS, env = {} } = {}) {
  return inFolder(cwd, (here) => spawnSync('git', gitArgs(args), {
    cwd: here, encoding: 'utf8', timeout, maxBuffer: MAX_DIFF_BYTES * 2, stdio: ['ignore', 'pipe', 'pipe'],
    env: { ...process.env, GIT_TERMINAL_PROMPT: '0', GIT_OPTIONAL_LOCKS: '0', LC_ALL: 'C', ...env },
  }));
}

function firstSaid(r) {
  const said = String(r.stderr || (r.error && r.error.message) || '').split('\n').map((l) => l.replace(/^(fatal|error): /, '').trim()).filter(Boolean);
  return said[0] || 'git did not finish.';
}

function git(cwd, args, { timeout = GIT_MS, env = {}, allowFail = false } = {}) {
  let r;
  try {
    r = runGit(cwd, args, { timeout, env });
  } catch (err) {
    if (allowFail && err instanceof GitError) return null;
    throw err;
  }
  if (!r.error && r.status === 0) return r.stdout;
  if (allowFail) return null;
  throw new GitError(firstSaid(r));
}

function copiesRoot(ctx) {
  const data = path.resolve(ctx.dataDir);
  return path.join(path.dirname(data), `${path.basename(data)}-worktrees`);
}

function storeFile(ctx, botId) {
  if (!SAFE_ID.test(botId)) throw new UserError('Unknown bot.');
  return path.join(ctx.dataDir, 'bots-copies', `${botId}.json`);
}

function readCopies(ctx, botId) {
  try {
    const raw = readJson(storeFile(ctx, botId), {});
    return isObject(raw) ? raw : {};
  } catch {
    return {};
  }
}

function changeCopies(ctx, botId, fn) {
  const all = readCopies(ctx, botId);
  const answer = fn(all);
  writeJsonAtomic(storeFile(ctx, botId), all);
  return answer;
}

function slug(text) {
  return String(text || 'bot').toLowerCase().replace(/[^a-z0-9]+/g, '-').replace(/^-+|-+$/g, '').slice(0, 30) || 'bot';
}

function currentBranch(dir) {
  const name = git(dir, ['symbolic-ref', '--quiet', '--short', 'HEAD'], { allowFail: true });
  return name ? name.trim() : null;
}

function isWorktree(dir) {
  return fs.existsSync(path.join(dir, '.git'));
}

/**
 * The copy a thread works in, made on its first run: a new worktree of the
 * project on a branch of its own, from the project's base branch. Answers
 * {path, branch, base}; throws a GitError saying why when it cannot be made.
 */
function ensureCopy(ctx, bot, key, runId = null) {
  const home = bot.project.home;
  const known = readCopies(ctx, bot.id)[key];
  if (isObject(known) && isWorktree(known.path)) {
    if (runId) noteRun(ctx, bot.id, key, runId);
    return known;
  }
  if (!SAFE_ID.test(key)) throw new GitError('this thread has no usable name.');
  const base = checkedRef((typeof bot.project.default_branch === 'string' && bot.project.default_branch) || currentBranch(home) || '');
  if (!git(home, ['rev-parse', '--verify', '--quiet', `refs/heads/${base}^{commit}`], { allowFail: true })) {
    throw new GitError(`the project has no commit on ${base} yet.`);
  }
  const branch = `norva/${slug(bot.name)}-${key === 'main' ? 'main' : key.slice(-10).toLowerCase()}`;
  // The bot's copies folder is opened once by the descriptor walk, and git is
  // given the new copy's place through that descriptor: a folder on the way
  // swapped for a link (or a planted link out of the home folder) never
  // receives a copy. Git records the copy under its real path.
  const botDir = path.join(copiesRoot(ctx), bot.id);
  let folder;
  try {
    folder = beneath.openFolder(botDir, { create: true, mode: 0o700 });
  } catch (err) {
    if (err instanceof beneath.OutsideError) throw new GitError(`${botDir} leads outside your home folder, so Norva will not make a copy there.`);
    throw new GitError(`${botDir} could not be made: ${systemWords(err)}.`);
  }
  let where;
  try {
    where = path.join(fs.readlinkSync(`/proc/self/fd/${folder.fd}`), key);
    if (folder.lstat(key) === null) forgetStaleCopy(home, where);
    const target = `/proc/${process.pid}/fd/${folder.fd}/${key}`;
    const hasBranch = git(home, ['rev-parse', '--verify', '--quiet', `refs/heads/${branch}`], { allowFail: true });
    git(home, hasBranch ? ['worktree', 'add', '--', target, branch] : ['worktree', 'add', '-b', branch, '--', target, base]);
  } finally {
    folder.close();
  }
  const copy = { path: where, branch, base, runs: runId ? [runId] : [], created_at: Date.now() };
  changeCopies(ctx, bot.id, (all) => {
    all[key] = copy;
  });
  return copy;
}

// A copy of ours whose folder went away is still registered with the
// project's git, which then refuses a new worktree there. Only that one
// registration is dropped: a plain `git worktree prune` would also drop the
// user's own worktrees that are missing just now (on a drive not mounted).
function forgetStaleCopy(home, where) {
  // Answered relative to the project folder, or absolute.
  const common = git(home, ['rev-parse', '--git-common-dir'], { allowFail: true });
  if (!common) return;
  // Git keeps a copy's real path; ours may be reached through a link.
  const gitFiles = new Set([path.join(where, '.git')]);
  try {
    gitFiles.add(path.join(fs.realpathSync(path.dirname(where)), path.basename(where), '.git'));
  } catch {
    // Its folder is gone too: the path as kept is all there is to compare.
  }
  let admin;
  try {
    admin = beneath.openFolder(path.join(path.resolve(home, common.trim()), 'worktrees'));
  } catch {
    return;
  }
  try {
    for (const name of admin.names()) {
      let points = '';
      try {
        const sub = admin.openChild(name);
        try {
          points = readSmall(sub, 'gitdir');
        } finally {
          sub.close();
        }
      } catch {
        continue;
      }
      if (gitFiles.has(path.resolve(points))) beneath.removeTreeIn(admin, name);
    }
  } finally {
    admin.close();
  }
}

// A small file of an open folder, its own name never followed.
function readSmall(folder, name) {
  const fd = fs.openSync(folder.at(name), READ_FLAGS);
  try {
    const st = fs.fstatSync(fd);
    if (!st.isFile() || st.size > 64 * 1024) return '';
    const bytes = Buffer.alloc(st.size);
    const got = fs.readSync(fd, bytes, 0, st.size, 0);
    return bytes.subarray(0, got).toString('utf8').trim();
  } finally {
    fs.closeSync(fd);
  }
}

function noteRun(ctx, botId, key, runId) {
  changeCopies(ctx, botId, (all) => {
    if (!isObject(all[key])) return;
    const runs = Array.isArray(all[key].runs) ? all[key].runs : [];
    if (!runs.includes(runId)) all[key].runs = [...runs, runId].slice(-200);
  });
}

// The copy a thread of the ship panel names: by any run that worked in it, or its key.
function copyOf(ctx, bot, thread) {
  if (!isObject(bot.project) || !bot.project.git) throw new UserError('copy_not_found');
  const all = readCopies(ctx, bot.id);
  for (const [key, c] of Object.entries(all)) {
    if (!isObject(c)) continue;
    if (key === thread || (Array.isArray(c.runs) && c.runs.includes(thread))) {
      if (!isWorktree(c.path)) break;
      try {
        checkedRef(c.base);
        checkedRef(c.branch);
      } catch (err) {
        throw new UserError(err.message);
      }
      return { key, ...c };
    }
  }
  throw new UserError('copy_not_found');
}

// ---- what a copy holds -------------------------------------------------------------

function forkPoint(copy) {
  return git(copy.path, ['merge-base', '--end-of-options', copy.base, 'HEAD'], { allowFail: true })?.trim() || copy.base;
}

function untracked(copy) {
  return git(copy.path, ['ls-files', '--others', '--exclude-standard', '-z']).split('\0').filter(Boolean);
}

// Every file the copy changed since it left its base, committed or not.
function changedFiles(copy, withHunks) {
  const from = forkPoint(copy);
  const files = [];
  const other = [];
  const diff = git(copy.path, ['diff', '--no-color', '--no-ext-diff', '-U3', '--end-of-options', from, '--']);
  for (const f of readUnifiedDiff(diff)) {
    const where = path.join(copy.path, f.path || '');
    if (f.binary) other.push({ path: where, why: 'binary' });
    else files.push({ path: where, op: f.op, added: f.added, removed: f.removed, state: 'ok', undone: false, ...(withHunks ? { hunks: f.hunks, truncated: false } : {}) });
  }
  const news = untracked(copy);
  const texts = news.length > 0 ? inFolder(copy.path, (_cwd, folder) => news.map((rel) => untrackedText(folder, rel))) : [];
  news.forEach((rel, i) => {
    const where = path.join(copy.path, rel);
    const text = texts[i];
    if (typeof text !== 'string') {
      other.push({ path: where, why: text.why });
      return;
    }
    const d = compareTexts('', text);
    files.push({ path: where, op: 'created', added: d.added, removed: 0, state: 'ok', undone: false, ...(withHunks ? { hunks: d.hunks, truncated: false } : {}) });
  });
  if (withHunks) {
    let shown = 0;
    for (const f of files) {
      const n = f.hunks.reduce((s, h) => s + h.lines.length, 0);
      if (shown + n > MAX_SHOWN_LINES) {
        f.hunks = [];
        f.truncated = true;
      }
      shown += n;
    }
  }
  files.sort((a, b) => a.path.localeCompare(b.path));
  return { files, other };
}

// The text of an untracked file of the copy, or {why} when it is shown as a
// file only: read relative to the copy's folder without following a link,
// so a link a run left there is never read through.
function untrackedText(folder, rel) {
  let fd;
  try {
    const dir = path.posix.dirname(rel);
    const sub = dir === '.' ? null : folder.openSub(dir);
    try {
      fd = fs.openSync((sub || folder).at(path.posix.basename(rel)), READ_FLAGS);
    } finally {
      if (sub) sub.close();
    }
  } catch {
    return { why: 'binary' };
  }
  try {
    const st = fs.fstatSync(fd);
    if (!st.isFile()) return { why: 'binary' };
    if (st.size > MAX_UNTRACKED_BYTES) return { why: 'large' };
    const bytes = readFdWhole(fd, st.size);
    const used = bytes;
    if (used.includes(0)) return { why: 'binary' };
    return new TextDecoder('utf-8', { fatal: true }).decode(used);
  } catch {
    return { why: 'binary' };
  } finally {
    fs.closeSync(fd);
  }
}

function aheadOf(copy) {
  return Number(git(copy.path, ['rev-list', '--count', '--end-of-options', `${copy.base}..HEAD`, '--'], { allowFail: true }) || 0);
}

function isDirty(copy) {
  return git(copy.path, ['status', '--porcelain']).trim() !== '';
}

function hasRemote(home) {
  return (git(home, ['remote'], { allowFail: true }) || '').trim() !== '';
}

/** The ship panel's code records of a bot: copies with changes or commits to ship. */
function shipRecords(ctx, bot) {
  if (!isObject(bot.project) || !bot.project.git) return [];
  const out = [];
  for (const [key, c] of Object.entries(readCopies(ctx, bot.id))) {
    if (!isObject(c) || !isWorktree(c.path)) continue;
    const copy = { key, ...c };
    try {
      const { files, other } = changedFiles(copy, false);
      const ahead = aheadOf(copy);
      if (files.length === 0 && other.length === 0 && ahead === 0) continue;
      const runs = Array.isArray(c.runs) ? c.runs : [];
      out.push({
        run_id: runs[runs.length - 1] || key,
        files: files.map(({ path: p, op, added, removed }) => ({ path: p, op, added, removed })),
        other,
        ahead,
        branch: c.branch,
        base: c.base,
        added: files.reduce((n, f) => n + f.added, 0),
        removed: files.reduce((n, f) => n + f.removed, 0),
        dirty: isDirty(copy),
        remote: hasRemote(bot.project.home),
        suggest: `Changes by ${bot.name}`,
      });
    } catch {
      // a copy git cannot read right now is left out of the panel
    }
  }
  return out;
}

function pending(ctx, bot) {
  return { code: shipRecords(ctx, bot).map((r) => ({ run_id: r.run_id, branch: r.branch })) };
}

function codeChanges(ctx, bot, thread) {
  const copy = copyOf(ctx, bot, thread);
  return changedFiles(copy, true);
}

// ---- shipping ------------------------------------------------------------------------

// A commit needs a name: the user's own from git's settings, else the bot's.
function identityEnv(dir, bot) {
  const has = (k) => (git(dir, ['config', '--get', k], { allowFail: true }) || '').trim() !== '';
  if (has('user.name') && has('user.email')) return {};
  return { GIT_AUTHOR_NAME: bot.name, GIT_AUTHOR_EMAIL: 'bot@norva.invalid', GIT_COMMITTER_NAME: bot.name, GIT_COMMITTER_EMAIL: 'bot@norva.invalid' };
}

function commitAll(copy, bot, message) {
  if (!isDirty(copy)) return null;
  git(copy.path, ['add', '-A']);
  git(copy.path, ['commit', '--no-verify', '-q', '-m', message || `Changes by ${bot.name}`], { env: identityEnv(copy.path, bot) });
  return git(copy.path, ['rev-parse', '--short', 'HEAD']).trim();
}

const failed = (error, extra = {}) => ({ ok: false, error, ...extra });

function guarded(work) {
  try {
    return work();
  } catch (err) {
    if (err instanceof GitError) return failed('git', { detail: err.message });
    throw err;
  }
}

function commit(ctx, bot, body) {
  const copy = copyOf(ctx, bot, body.thread);
  return guarded(() => {
    const sha = commitAll(copy, bot, body.message);
    return sha ? { ok: true, committed: true, sha, branch: copy.branch } : { ok: true, committed: false, branch: copy.branch };
  });
}

// Where the base branch is checked out, if anywhere: the user's folder or another worktree.
function checkoutOf(home, branch) {
  const list = git(home, ['worktree', 'list', '--porcelain']);
  let at = null;
  for (const line of list.split('\n')) {
    if (line.startsWith('worktree ')) at = line.slice(9);
    else if (line === `branch refs/heads/${branch}`) return at;
  }
  return null;
}

function merge(ctx, bot, body) {
  const copy = copyOf(ctx, bot, body.thread);
  const home = bot.project.home;
  return guarded(() => {
    if (!git(home, ['rev-parse', '--verify', '--quiet', `refs/heads/${copy.base}`], { allowFail: true })) {
      return failed('no_base', { base: copy.base, detail: `There is no local ${copy.base} branch.` });
    }
    if (!isDirty(copy) && aheadOf(copy) === 0) return failed('nothing_to_ship', { base: copy.base });
    const where = checkoutOf(home, copy.base);
    if (where && git(where, ['status', '--porcelain', '--untracked-files=no']).trim() !== '') {
      return failed('home_dirty', { base: copy.base });
    }
    commitAll(copy, bot, body.message);
    const commits = aheadOf(copy);
    const message = `Merge ${copy.branch} (${bot.name})`;
    if (where) {
      // The base is checked out: merged there, and left as it was on a conflict.
      const ok = git(where, ['merge', '--no-ff', '--no-verify', '-m', message, '--', copy.branch], { allowFail: true, env: identityEnv(where, bot) });
      if (ok === null) {
        const files = git(where, ['diff', '--name-only', '--diff-filter=U'], { allowFail: true }) || '';
        git(where, ['merge', '--abort'], { allowFail: true });
        return failed('conflict', { base: copy.base, files: files.split('\n').filter(Boolean) });
      }
    } else {
      // Nobody has the base checked out: the merge is made without a working tree.
      const tried = runGit(home, ['merge-tree', '--write-tree', '--name-only', '--no-messages', '--end-of-options', copy.base, copy.branch]);
      const lines = String(tried.stdout || '').split('\n').filter(Boolean);
      if (!tried.error && tried.status === 1) return failed('conflict', { base: copy.base, files: lines.slice(1) });
      if (tried.error || tried.status !== 0 || lines.length === 0) throw new GitError(tried.error || tried.stderr ? firstSaid(tried) : 'git could not merge.');
      const oldTip = git(home, ['rev-parse', '--verify', '--end-of-options', `refs/heads/${copy.base}`]).trim();
      const made = git(home, ['commit-tree', '-p', oldTip, '-p', `refs/heads/${copy.branch}`, '-m', message, lines[0]], { env: identityEnv(home, bot) }).trim();
      git(home, ['update-ref', `refs/heads/${copy.base}`, made, oldTip]);
    }
    // The copy goes on from the merged base, so its next changes show alone.
    git(copy.path, ['merge', '--ff-only', '-q', '--', copy.base], { allowFail: true });
    return { ok: true, base: copy.base, branch: copy.branch, commits };
  });
}

function pullRequest(ctx, bot, body) {
  const copy = copyOf(ctx, bot, body.thread);
  const home = bot.project.home;
  return guarded(() => {
    const remotes = (git(home, ['remote'], { allowFail: true }) || '').split('\n').filter(Boolean);
    if (remotes.length === 0) return failed('no_remote', { branch: copy.branch });
    if (!isDirty(copy) && aheadOf(copy) === 0) return failed('nothing_to_ship', { base: copy.base });
    commitAll(copy, bot, body.message);
    const remote = remotes.includes('origin') ? 'origin' : remotes[0];
    const pushed = (() => {
      try {
        git(copy.path, ['push', '-q', '-u', '--', remote, `${copy.branch}:${copy.branch}`], { timeout: PUSH_MS });
        return null;
      } catch (err) {
        return err.message;
      }
    })();
    if (pushed !== null) {
      return failed('push_failed', { branch: copy.branch, detail: `No remote service could be reached to push ${copy.branch} (${pushed}).` });
    }
    return { ok: true, branch: copy.branch, via: 'git' };
  });
}

function undo(ctx, bot, body) {
  const copy = copyOf(ctx, bot, body.thread);
  const home = bot.project.home;
  return guarded(() => {
    // Commits that are nowhere else would be lost: asked first.
    const lost = Number(git(copy.path, ['rev-list', '--count', 'HEAD', '--not', `--exclude=${copy.branch}`, '--branches', '--remotes'], { allowFail: true }) || 0);
    if (lost > 0 && body.confirm !== true) return { ok: false, needs_confirm: true, commits: lost, branch: copy.branch };
    removeCopyFolder(copy.path);
    forgetStaleCopy(home, copy.path);
    git(home, ['branch', '-D', '--', copy.branch], { allowFail: true });
    changeCopies(ctx, bot.id, (all) => {
      delete all[copy.key];
    });
    return { ok: true, branch: copy.branch };
  });
}

// The copy's folder taken away through its parent opened by the descriptor
// walk: nothing is removed through a folder swapped for a link.
function removeCopyFolder(where) {
  let parent;
  try {
    parent = beneath.openFolder(path.dirname(where));
  } catch (err) {
    if (err.code === 'ENOENT') return;
    if (err instanceof beneath.OutsideError) throw new GitError(`${where} leads outside your home folder, so Norva will not remove it.`);
    throw new GitError(`${where} could not be removed: ${systemWords(err)}.`);
  }
  try {
    beneath.removeTreeIn(parent, path.basename(where));
  } finally {
    parent.close();
  }
}

/** The branch a project has checked out, its copies' base; null when none. */
function baseBranchOf(home) {
  try {
    return currentBranch(home);
  } catch {
    return null;
  }
}

module.exports = { baseBranchOf, ensureCopy, shipRecords, pending, codeChanges, commit, merge, pullRequest, undo, copiesRoot };
