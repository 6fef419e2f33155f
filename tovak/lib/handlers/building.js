'use strict';
// Memory building from the user's notes, its progress, the ignore cascade and
// re-embedding. One worker per server holds the queue and the records.

const { BuildWorker } = require('../memory').build;
const { absPath, checkRoot } = require('../locations');
const { addRule, removeRule, readRules, suggestFolders } = require('../ignore-rules');
const { UserError } = require('../errors');
const { entityProgress } = require('../entities');
const { localAI } = require('../local-ai');
const { NoteReader } = require('../note-reader');
const { NoteWatcher } = require('../note-watcher');
const { semantic } = require('../memory').semantic;

function kindOf(body) {
  if (body.kind === undefined || body.kind === null) return 'file';
  if (typeof body.kind !== 'string') throw new UserError('Kind must be text.');
  return body.kind;
}

function removeMemoriesOf(body) {
  if (body.removeMemories === undefined || body.removeMemories === null) return true;
  if (typeof body.removeMemories !== 'boolean') throw new UserError('removeMemories must be true or false.');
  return body.removeMemories;
}

// A path the cascade may act on: absolute, and inside the home folder or a
// memory location, since a folder's cascade removes every memory under it.
function pathArg(ctx, value) {
  return checkRoot(ctx, absPath(value, 'Path'));
}

// NORVA_TOVAK_TEST_NOTE_DELAY_MS paces a build (test hooks only).
function pacing(env) {
  if (!env.NORVA_TOVAK_TEST) return {};
  const ms = Number(env.NORVA_TOVAK_TEST_NOTE_DELAY_MS);
  return Number.isInteger(ms) && ms > 0 ? { noteDelayMs: ms } : {};
}

function handlers(ctx) {
  const worker = new BuildWorker(ctx, { ...pacing(process.env), reader: new NoteReader(ctx) });
  // New and changed notes of the memory locations are read without being asked for.
  new NoteWatcher(ctx, worker).start();
  const control = (op) => () => worker.control(op);

  async function ignoreCascade(body) {
    const p = pathArg(ctx, body.path);
    const kind = kindOf(body);
    const removeMemories = removeMemoriesOf(body);
    addRule(ctx, p, kind);
    const reply = { ok: true, kind, path: p, removedMemories: false, memoriesRemoved: 0, indexRemoved: 0 };
    try {
      const { indexRemoved, memoriesRemoved } = await worker.forgetPath(p, kind, removeMemories);
      return { ...reply, removedMemories: removeMemories, memoriesRemoved, indexRemoved };
    } catch (err) {
      // The rule stands; the interface says which clean-up did not finish.
      if (!(err instanceof UserError)) throw err;
      return { ...reply, ok: false, memError: err.message };
    }
  }

  async function unignoreReprocess(body) {
    const p = pathArg(ctx, body.path);
    const kind = kindOf(body);
    if (body.root !== undefined && body.root !== null && typeof body.root !== 'string') throw new UserError('Root must be text.');
    removeRule(ctx, p);
    const queued = await worker.requeuePath(p, kind);
    return { ok: true, kind, path: p, ...queued };
  }

  async function ignoreSuggest(body) {
    const root = await worker.existingRoot(body.root);
    const rules = readRules(ctx);
    const suggested = await suggestFolders(root, rules, (dir) => worker.holdsNotes(dir));
    return { root, suggested, ignore: rules };
  }

  function ignoreMemoryCount(body) {
    const p = absPath(body.path, 'Path');
    const kind = kindOf(body);
    return { kind, path: p, ...worker.countMemories(p, kind) };
  }

  return {
    memories_build: (body) => worker.build(body),
    build_rebuild_all: (body) => worker.rebuildAll(body),
    build_retry_failed: (body) => worker.retryFailed(body),
    build_scan_new: (body) => worker.scanNew(body),
    memories_build_pause: control('pause'),
    memories_build_resume: control('resume'),
    memories_build_cancel: control('cancel'),
    memories_build_status: control('status'),
    memories_build_snooze: control('snooze'),
    memories_build_approve: control('approve'),
    memories_build_mode_ask: control('mode_ask'),
    memories_build_mode_auto: control('mode_auto'),
    build_coverage: (body) => worker.coverage(body),
    files_status: (body) => worker.filesStatus(body),
    source_states: (body) => worker.sourceStates(body),
    // `download`: the brain's model download, which the status pill follows.
    progress: () => ({ ...worker.progress(), entities: entityProgress(ctx), download: localAI(ctx).downloadState() }),
    reextract_status: () => ({ localCount: worker.localModelMemories(), total: worker.activeMemories() }),
    ignore_cascade: ignoreCascade,
    unignore_reprocess: unignoreReprocess,
    ignore_suggest: ignoreSuggest,
    ignore_memory_count: ignoreMemoryCount,
    // Re-embedding: every vector made anew with the embedding model in use.
    // The status comes wrapped in `data`, which the native core unwraps.
    reembed_start: async () => ({ data: await semantic(ctx).startReembed() }),
    reembed_status: () => ({ data: semantic(ctx).reembedStatus() }),
  };
}

module.exports = { handlers };
