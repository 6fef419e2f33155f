'use strict';
// The stand-in's floors: server.js, the route handlers (lib/handlers/) and the
// MCP server (mcp/) on top, the bots (lib/bots/) below them, the shared pieces
// (lib/) and the memory wing (lib/memory/) at the bottom. The memory wing is
// entered through its front (lib/memory/index.js) only. A file requires files of its own floor or below, never
// above, the two top rooms never require each other, and no files of one floor
// require each other round in a circle (Node hands the one that closes it a
// half-built module, whose missing names show up only when called). Every
// require names its file plainly, and in lib/ stands at the top of its file, so
// this reading of the sources is the whole picture; the two loaders that take a
// path at run time are named here with what they load.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const ROOT = path.join(__dirname, '..');

// [room, floor, does the path belong to it]; the first that matches wins.
const ROOMS = [
  ['server', 2, (p) => p === 'server.js'],
  ['dispatcher', 2, (p) => p === 'lib/ops.js'],
  ['handlers', 2, (p) => p.startsWith('lib/handlers/')],
  ['mcp', 2, (p) => p.startsWith('mcp/')],
  ['bots', 1, (p) => p.startsWith('lib/bots/')],
  ['memory', 0, (p) => p.startsWith('lib/memory/')],
  ['lib', 0, (p) => p.startsWith('lib/')],
];

// Top rooms that may not reach into each other.
const APART = [['handlers', 'mcp'], ['mcp', 'handlers'], ['mcp', 'dispatcher']];

// The files that load a module named at run time or at its first use: the
// dispatcher loads each handler file, the worker runs the module its caller
// names, the memory wing's front loads each of its parts when first asked.
const LOADERS = new Set(['lib/ops.js', 'lib/off-loop-worker.js', 'lib/memory/index.js']);

// Rooms entered from outside through one front file only.
const FRONTS = new Map([['memory', 'lib/memory/index.js']]);

// A require inside a function or block of lib/ is a circle hidden from this
// reading (two modules that need each other, each loading the other late) or a
// module that half-loads depending on which route came first. The sources
// keep their top level unindented, so a require on an indented line, or after
// `=>` or `function` on its line, is one. A module of Node's own (`node:` named)
// may load late: it closes no circle with ours and loads whole, and loading it
// at its first use keeps it off the start.
const BUILT_IN_RE = /^(['"])node:[a-z_/]+\1$/;

function insideFunction(line, at) {
  return /^\s/.test(line) || /=>|\bfunction\b/.test(line.slice(0, at));
}

function roomOf(rel) {
  const found = ROOMS.find(([, , has]) => has(rel));
  return found ? { room: found[0], floor: found[1] } : null;
}

function withoutComments(source) {
  return source
    .replace(/\/\*[\s\S]*?\*\//g, (block) => block.replace(/[^\n]/g, ' '))
    .replace(/(^|[^:'"`\\])\/\/.*$/gm, '$1');
}

function sources(dir, root = dir) {
  const out = [];
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory() && entry.name !== 'node_modules' && entry.name !== 'test') out.push(...sources(full, root));
    else if (entry.isFile() && entry.name.endsWith('.js')) out.push(path.relative(root, full).split(path.sep).join('/'));
  }
  return out.sort();
}

function resolved(root, from, spec) {
  const base = path.resolve(root, path.dirname(from), spec);
  for (const file of [base, `${base}.js`, `${base}.json`, path.join(base, 'index.js')]) {
    if (fs.existsSync(file) && fs.statSync(file).isFile()) return path.relative(root, file).split(path.sep).join('/');
  }
  return null;
}

// Each circle among the requires, as the files it passes from its first file
// (by name) back to that file: one circle a strongly connected group, found
// with Tarjan's walk, then the shortest way round from its first file.
function circles(edges) {
  const index = new Map();
  const low = new Map();
  const stack = [];
  const onStack = new Set();
  const groups = [];
  const next = (file) => [...(edges.get(file) ?? [])].sort();
  const visit = (file) => {
    index.set(file, index.size);
    low.set(file, index.get(file));
    stack.push(file);
    onStack.add(file);
    for (const to of next(file)) {
      if (!index.has(to)) {
        visit(to);
        low.set(file, Math.min(low.get(file), low.get(to)));
      } else if (onStack.has(to)) {
        low.set(file, Math.min(low.get(file), index.get(to)));
      }
    }
    if (low.get(file) !== index.get(file)) return;
    const group = new Set();
    let member;
    do {
      member = stack.pop();
      onStack.delete(member);
      group.add(member);
    } while (member !== file);
    if (group.size > 1 || next(file).includes(file)) groups.push(group);
  };
  for (const file of [...edges.keys()].sort()) if (!index.has(file)) visit(file);

  return groups.map((group) => {
    const first = [...group].sort()[0];
    const cameFrom = new Map();
    const queue = [first];
    while (queue.length > 0) {
      const file = queue.shift();
      if (next(file).includes(first)) {
        const way = [first];
        for (let at = file; at !== first; at = cameFrom.get(at)) way.splice(1, 0, at);
        return [...way, first];
      }
      for (const to of next(file)) {
        if (group.has(to) && to !== first && !cameFrom.has(to)) {
          cameFrom.set(to, file);
          queue.push(to);
        }
      }
    }
    return [first, first];
  }).sort((a, b) => (a[0] < b[0] ? -1 : 1));
}

/**
 * Every require under `root` that breaks the floors, as "file:line: what".
 * An empty list is a tree whose requires all go down or sideways in a room.
 */
function floorFindings(root) {
  const out = [];
  const edges = new Map();
  for (const rel of sources(root)) {
    const mine = roomOf(rel);
    if (!mine) continue;
    withoutComments(fs.readFileSync(path.join(root, rel), 'utf8')).split('\n').forEach((line, i) => {
      const where = `${rel}:${i + 1}`;
      for (const m of line.matchAll(/\brequire\(\s*([^)]*?)\s*\)/g)) {
        const arg = m[1];
        if (rel.startsWith('lib/') && !LOADERS.has(rel) && !BUILT_IN_RE.test(arg) && insideFunction(line, m.index)) {
          out.push(`${where}: a require inside a function`);
          continue;
        }
        const literal = /^(['"])([^'"]*)\1$/.exec(arg);
        if (!literal) {
          if (!LOADERS.has(rel)) out.push(`${where}: a require of a path made at run time`);
          continue;
        }
        const spec = literal[2];
        if (!spec.startsWith('.')) continue;
        const target = resolved(root, rel, spec);
        if (!target) {
          out.push(`${where}: ${spec} is no file`);
          continue;
        }
        const theirs = roomOf(target);
        // A circle through two floors goes up somewhere, which is named below;
        // the circles left to find are those inside one floor.
        if (theirs && theirs.floor === mine.floor) {
          if (!edges.has(rel)) edges.set(rel, new Set());
          edges.get(rel).add(target);
        }
        if (!theirs) {
          out.push(`${where}: ${spec} is outside every floor`);
        } else if (theirs.room !== mine.room && FRONTS.has(theirs.room) && target !== FRONTS.get(theirs.room)) {
          out.push(`${where}: ${mine.room} reaches into ${target}, past its front ${FRONTS.get(theirs.room)}`);
        } else if (theirs.floor > mine.floor) {
          out.push(`${where}: ${mine.room} requires ${target}, a floor above (${theirs.room})`);
        } else if (APART.some(([a, b]) => a === mine.room && b === theirs.room)) {
          out.push(`${where}: ${mine.room} requires ${target} in ${theirs.room}, a room beside it`);
        }
      }
    });
  }
  for (const way of circles(edges)) out.push(`a circle: ${way.join(' -> ')}`);
  return out;
}

test("the stand-in's requires go down its floors only", () => {
  assert.deepEqual(floorFindings(ROOT), []);
});

test('the floors check finds a require that goes up or sideways or round a circle, and passes a tree that goes down', (t) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tovak-floors-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const write = (rel, text) => {
    fs.mkdirSync(path.dirname(path.join(dir, rel)), { recursive: true });
    fs.writeFileSync(path.join(dir, rel), `'use strict';\n${text}\n`);
  };
  write('server.js', "const ops = require('./lib/ops');\nconst home = require('./lib/bots/home');");
  write('lib/ops.js', "const store = require('./store');\nconst area = (f) => require(f);");
  write('lib/store.js', "const errors = require('./errors');\nconst random = () => require('node:crypto').randomBytes(4);");
  write('lib/errors.js', '');
  write('lib/lock.js', "const store = require('./store');");
  write('lib/bots/home.js', "const store = require('../store');\nconst runner = require('./runner');");
  write('lib/bots/runner.js', "const { readJson } = require('../store');");
  write('lib/handlers/bots_home.js', "const home = require('../bots/home');\nconst errors = require('../errors');\nconst { store } = require('../memory');");
  write('lib/memory/index.js', "module.exports = { get store() { return require('./memories'); } };");
  write('lib/memory/memories.js', "const store = require('../store');");
  write('mcp/tools.js', "const store = require('../lib/store');\n// require('../lib/handlers/bots_home') in a comment is no require");
  assert.deepEqual(floorFindings(dir), []);

  // The same tree with one wrong require planted at a time.
  const planted = [
    ['lib/bots/runner.js', "const home = require('../handlers/bots_home');", 'lib/bots/runner.js:2: bots requires lib/handlers/bots_home.js, a floor above (handlers)'],
    ['lib/bots/runner.js', "const home = () => require('./home');", 'lib/bots/runner.js:2: a require inside a function'],
    ['lib/store.js', "function errors() {\n  return require('./errors');\n}", 'lib/store.js:3: a require inside a function'],
    ['lib/handlers/bots_home.js', "const later = function () { return require('../store'); };", 'lib/handlers/bots_home.js:2: a require inside a function'],
    ['lib/store.js', "const home = require('./handlers/bots_home');", 'lib/store.js:2: lib requires lib/handlers/bots_home.js, a floor above (handlers)'],
    ['lib/store.js', "const runner = require('./bots/runner');", 'lib/store.js:2: lib requires lib/bots/runner.js, a floor above (bots)'],
    ['lib/bots/runner.js', "const tools = require('../../mcp/tools');", 'lib/bots/runner.js:2: bots requires mcp/tools.js, a floor above (mcp)'],
    ['mcp/tools.js', "const home = require('../lib/handlers/bots_home');", 'mcp/tools.js:2: mcp requires lib/handlers/bots_home.js in handlers, a room beside it'],
    ['lib/bots/runner.js', "const x = require(path.join(__dirname, 'home'));", 'lib/bots/runner.js:2: a require of a path made at run time'],
    ['lib/store.js', "const gone = require('./gone');", 'lib/store.js:2: ./gone is no file'],
    ['lib/errors.js', "const store = require('./store');", 'a circle: lib/errors.js -> lib/store.js -> lib/errors.js'],
    ['lib/bots/runner.js', "const home = require('./home');", 'a circle: lib/bots/home.js -> lib/bots/runner.js -> lib/bots/home.js'],
    ['lib/errors.js', "const lock = require('./lock');", 'a circle: lib/errors.js -> lib/lock.js -> lib/store.js -> lib/errors.js'],
    ['lib/errors.js', "const self = require('./errors');", 'a circle: lib/errors.js -> lib/errors.js'],
    ['lib/bots/runner.js', "const mem = require('../memory/memories');", 'lib/bots/runner.js:2: bots reaches into lib/memory/memories.js, past its front lib/memory/index.js'],
    ['lib/lock.js', "const mem = require('./memory/memories');", 'lib/lock.js:2: lib reaches into lib/memory/memories.js, past its front lib/memory/index.js'],
    ['lib/memory/memories.js', "const home = require('../bots/home');", 'lib/memory/memories.js:2: memory requires lib/bots/home.js, a floor above (bots)'],
  ];
  for (const [rel, line, finding] of planted) {
    const before = fs.readFileSync(path.join(dir, rel), 'utf8');
    write(rel, line);
    assert.deepEqual(floorFindings(dir), [finding], line);
    fs.writeFileSync(path.join(dir, rel), before);
  }
});
