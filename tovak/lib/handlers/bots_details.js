'use strict';
// The routes of a bot's details, its routines and the diagnostics page. The
// details and the bot's folder are ../bots/bot-files.js, the routines'
// changes ../bots/routine-edits.js (running them and turning them on
// ../bots/routines.js and ../bots/routine-runs.js), the memory panel
// ../bots/memory-rules.js, the diagnostics ../bots/diagnostics.js and the
// user's own apps ../bots/connectors.js.
//
// Forgetting or editing one of the brain's memories from a bot's panel goes
// through the memory screens' forget_apply, handed down from here.

const { UserError } = require('../errors');
const botFiles = require('../bots/bot-files');
const routineEdits = require('../bots/routine-edits');
const routineRuns = require('../bots/routines');
const { runRoutine } = require('../bots/routine-runs');
const memoryRules = require('../bots/memory-rules');
const diagnostics = require('../bots/diagnostics');
const connectors = require('../bots/connectors');
const liveSession = require('../bots/live-session');
const { forgetApply } = require('./memories');

const NOT_HERE = 'Not available on this computer.';

function notHere() {
  throw new UserError(NOT_HERE);
}

function handlers(ctx, _index, env = process.env) {
  return {
    bots_get: (body) => liveSession.withLiveState(ctx, botFiles.getBot(ctx, body), env),
    bots_files: (body) => botFiles.files(ctx, body),
    bots_strategy_refresh: (body) => botFiles.strategyRefresh(ctx, body),
    bots_project_set: (body) => botFiles.projectSet(ctx, body),
    bots_jobs: () => routineEdits.listRoutines(ctx),
    bots_runs: (body) => routineEdits.runsOf(ctx, body),
    bots_routine_costs: (body) => routineEdits.routineCosts(ctx, body),
    bots_job_pause: (body) => {
      routineRuns.setPaused(ctx, body.id, body.paused);
      routineRuns.replan();
      return {};
    },
    bots_job_run_now: (body) => {
      runRoutine(ctx, body.id, env);
      return {};
    },
    bots_job_move_here: (body) => routineEdits.moveHere(ctx, body),
    bots_job_delete: (body) => routineEdits.removeRoutine(ctx, body),
    bots_job_save: (body) => routineEdits.saveRoutine(ctx, body),
    bots_helper_status: () => ({ installed: false, running: false, supported: false }),
    bots_helper_install: notHere,
    bots_helper_uninstall: notHere,
    bots_memory: (body) => memoryRules.memory(ctx, body),
    bots_memory_edit: (body) => memoryRules.memoryEdit(ctx, body, forgetApply),
    bots_memory_delete: (body) => memoryRules.memoryDelete(ctx, body, forgetApply),
    bots_memory_md_save: (body) => memoryRules.memoryMdSave(ctx, body),
    bots_diagnostics: () => diagnostics.diagnostics(ctx, env),
    bots_agents_status: (body) => diagnostics.agentsStatus(ctx, body, env),
    bots_diagnostics_cloud: () => ({ state: 'signed_out' }),
    bots_diagnostics_save: (body) => diagnostics.saveReport(ctx, body),
    bots_connectors: (body) => connectors.listConnectors(ctx, body, env),
    bots_connectors_imported: () => connectors.imported(ctx, env),
    bots_connectors_import_scan: () => connectors.importScan(ctx, env),
    bots_connectors_import_run: (body) => connectors.importRun(ctx, body, env),
    bots_connectors_set_keys: (body) => connectors.setKeys(ctx, body, env),
    bots_connectors_remove: (body) => connectors.removeConnector(ctx, body, env),
    bots_bridge_test: notHere,
  };
}

module.exports = { handlers };
