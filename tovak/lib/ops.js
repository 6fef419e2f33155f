'use strict';
// Every operation the native core may call, by name, and what answers it:
// the few the first screen asks are answered here, every other one by its
// area's file under handlers/. An operation of the table that no file answers
// (it needs a language model or the network) answers the one `notAvailable`
// failure, so filling one in later means adding its handler to an area's file.

const fs = require('node:fs');
const path = require('node:path');

const { UserError } = require('./errors');

// Modules loaded on their first use: the first answer after the start needs
// few of them, and loading them all is most of the start.
function lazy(name) {
  let loaded = null;
  return () => {
    loaded ??= require(name);
    return loaded;
  };
}
const locations = lazy('./locations');
const memory = require('./memory');
const memories = () => memory.store;
const recall = () => memory.recall;
const agents = lazy('./agents');
const modelSettings = lazy('./model-settings');
const localAI = lazy('./local-ai');
// The bots route list is parsed and checked as it loads; the table needs it, the first answer not.
const botsRoutes = lazy('./bots-routes');

// The operation list is one data file shared with the native core, which
// builds its timeout table from the same file.
const OPERATIONS = Object.freeze(Object.keys(require('./operations.json')));

const KNOWN = new Set(OPERATIONS);

// Bots routes are the closed list of bots-routes.json; a name of this form
// that the list lacks is a misspelt route, told apart from a route that
// cannot be done here.
const BOTS_ROUTE_RE = /^bots_[a-z_]*$/;
const botsRoute = (op) => botsRoutes().ROUTES.get(op);

function unknownText(op) {
  return BOTS_ROUTE_RE.test(op) ? `Unknown bots route ${op}.` : `unknown operation: ${op}`;
}

function notAvailable(op) {
  return new UserError(`${op} is not available on this computer.`);
}

async function status(ctx) {
  let memory;
  try {
    memory = { active: await memories().activeCountReady(ctx) };
  } catch (err) {
    // A broken memory file must not make the whole brain look offline.
    memory = { active: 0, error: err.message };
  }
  let aiMode = 'local';
  let engine;
  try {
    aiMode = modelSettings().readSettings(ctx).aiMode;
    engine = await localAI().localAI(ctx).statusView();
  } catch (err) {
    engine = { running: false, chatModel: null, embedModel: null, error: err.message };
  }
  return {
    aiMode,
    // The local model server that builds memories and answers, as found now.
    ollama: engine,
    // No cloud account here: a cloud model is never ready.
    cloud: { ready: false, cloudModel: null },
    memory,
    version: ctx.appVersion,
  };
}

// A folder the user adds to what Norva reads is read at once: its build
// starts, and the progress follows it. The scope change stands when the build
// cannot start (the failure is on the progress, and the next build retries).
async function buildingNewFolders(ctx, change) {
  const scopeFolders = () => {
    const scope = locations().readScope(ctx);
    return scope.confirmed ? scope.folders : [];
  };
  const before = new Set(scopeFolders());
  const view = await change();
  const added = scopeFolders().filter((f) => !before.has(f));
  const build = ctx.operations?.memories_build;
  for (const root of added) {
    if (!build) break;
    try {
      await build({ root });
    } catch (err) {
      process.stderr.write(`tovak: the build of ${root} did not start: ${err.message}\n`);
    }
  }
  return view;
}

// Each area of operations lives in a file of its own under handlers/, exporting
// `handlers(ctx, index)` that answers an object of operation -> function. An
// operation answered by two files, or a name outside the table, is a mistake
// that stops the server at start rather than one handler silently winning.
const AREAS = path.join(__dirname, 'handlers');

function areaFiles() {
  try {
    return fs.readdirSync(AREAS).filter((name) => name.endsWith('.js')).sort();
  } catch (err) {
    if (err.code !== 'ENOENT') throw err;
    return [];
  }
}

function areaHandlers(ctx, index) {
  const merged = {};
  for (const file of areaFiles()) {
    const area = require(path.join(AREAS, file)).handlers(ctx, index);
    for (const [op, fn] of Object.entries(area)) {
      if (!KNOWN.has(op) && !botsRoute(op)) {
        throw new Error(`handlers/${file}: ${op} is not an operation or a listed bots route`);
      }
      if (botsRoute(op)?.notHere) {
        throw new Error(`handlers/${file}: ${op} is marked not_here in bots-routes.json`);
      }
      if (Object.hasOwn(merged, op)) throw new Error(`handlers/${file}: ${op} is answered twice`);
      merged[op] = fn;
    }
  }
  return merged;
}

// A listed route that nobody answers would answer "not available" while the
// list says it works: that is a mistake to mend, so it stops the start.
function checkRoutesAnswered(all) {
  const missing = [...botsRoutes().ROUTES.values()].filter((r) => !r.notHere && !Object.hasOwn(all, r.name)).map((r) => r.name);
  if (missing.length) {
    throw new Error(`bots routes without a handler and not marked not_here: ${missing.join(', ')}`);
  }
}

// The operations this file answers itself. `indexOf()` answers the notes index.
function coreHandlers(ctx, indexOf) {
  return {
    status: () => status(ctx),
    build_index: (body) => indexOf().buildIndex(body),
    search_notes: (body) => indexOf().searchNotes(body),
    memories_list: (body) => recall().memoriesList(ctx, body),
    search_semantic: (body) => recall().searchNotes(ctx, indexOf(), body),
    memory_scope_get: () => locations().scopeView(ctx),
    memory_scope_set: (body) => buildingNewFolders(ctx, () => locations().scopeSet(ctx, body)),
    memory_scope_add: (body) => buildingNewFolders(ctx, () => locations().scopeAdd(ctx, body)),
    memory_scope_remove: (body) => locations().scopeRemove(ctx, body),
    memory_store_get: () => locations().storeGet(ctx),
    memory_store_set: (body) => locations().storeSet(ctx, body),
    agents_list: () => agents().agentsList(ctx),
    agent_set: (body) => agents().agentSet(ctx, body),
    agent_set_rules: (body) => agents().agentSetRules(ctx, body),
    agent_toggle_rule: (body) => agents().agentToggleRule(ctx, body),
    agent_delete_rule: (body) => agents().agentDeleteRule(ctx, body),
  };
}

// Every operation's handler: each area's file loaded and the whole table
// checked.
function createHandlers(ctx, index) {
  const core = coreHandlers(ctx, () => index);
  const areas = areaHandlers(ctx, index);
  for (const op of Object.keys(areas)) {
    if (Object.hasOwn(core, op)) throw new Error(`${op} is answered twice`);
  }
  const all = { ...core, ...areas };
  checkRoutesAnswered(all);
  // One area may use another's operation (the inbox offers the entity store's
  // merges) through the same table the server answers from.
  ctx.operations = all;
  return all;
}

// The table made on first need: an operation of this file is answered
// without loading the areas; any other, or `all()`, loads and checks them
// all. `makeIndex()` makes the notes index, also on first need. Until the
// table is made, `ctx.operations` makes it when read.
function createRouter(ctx, makeIndex) {
  let index = null;
  const indexOf = () => {
    index ??= makeIndex();
    return index;
  };
  const core = coreHandlers(ctx, indexOf);
  let table = null;
  let making = false;
  const all = () => {
    if (table === null && !making) {
      making = true;
      try {
        table = createHandlers(ctx, indexOf());
      } finally {
        making = false;
      }
    }
    return table;
  };
  Object.defineProperty(ctx, 'operations', {
    configurable: true,
    enumerable: true,
    get: () => (making ? table ?? undefined : all()),
    set: (value) => {
      table = value;
    },
  });
  // Loads the areas' files one at a time, answering the requests that come
  // meanwhile between them, then makes the table.
  const warm = async () => {
    for (const file of areaFiles()) {
      if (table !== null) break;
      require(path.join(AREAS, file));
      await new Promise((resolve) => {
        setImmediate(resolve);
      });
    }
    return all();
  };
  return {
    all,
    warm,
    // The handler of `op` when it can answer before the table is made, else null.
    early: (op) => (table === null && Object.hasOwn(core, op) ? core[op] : null),
  };
}

// Answers the handler for an operation name, or null when the name is
// neither an operation nor a listed bots route (see unknownText).
function lookup(handlers, op) {
  if (Object.hasOwn(handlers, op)) return handlers[op];
  if (KNOWN.has(op) || botsRoute(op)) {
    return () => {
      throw notAvailable(op);
    };
  }
  return null;
}

module.exports = { OPERATIONS, BOTS_ROUTE_RE, createHandlers, createRouter, lookup, notAvailable, unknownText };
