'use strict';
// Puts the recording fake engine (tests/fakes/claude.js) on a PATH as `claude`, and
// reads what it recorded.

const fs = require('node:fs');
const path = require('node:path');

// Kept outside the test folders: the test runner would run it as a test.
const FAKE = path.join(__dirname, '..', '..', 'tests', 'fakes', 'claude.js');

/** Writes `<binDir>/claude`, which runs the fake with this Node. */
function installFakeClaude(binDir) {
  fs.mkdirSync(binDir, { recursive: true });
  fs.writeFileSync(path.join(binDir, 'claude'), `#!/bin/sh\nexec "${process.execPath}" "${FAKE}" "$@"\n`, { mode: 0o755 });
}

/** The fake's calls so far: [{argv, cwd, pid}], runs (with -p) only unless `all`. */
function fakeCalls(stateDir, { all = false } = {}) {
  let text = '';
  try {
    text = fs.readFileSync(path.join(stateDir, 'calls.jsonl'), 'utf8');
  } catch {
    return [];
  }
  const calls = text.split('\n').filter(Boolean).map((l) => JSON.parse(l));
  return all ? calls : calls.filter((c) => c.argv[0] === '-p');
}

/** The system prompt each run of the fake used, oldest first: [{session, system}]. */
function fakeSystems(stateDir) {
  try {
    return fs.readFileSync(path.join(stateDir, 'systems.jsonl'), 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l));
  } catch {
    return [];
  }
}

/** The value after `flag` in an argument vector, or undefined. */
function flagValue(argv, flag) {
  const i = argv.indexOf(flag);
  return i >= 0 ? argv[i + 1] : undefined;
}

/** Every value of a list option (`--allowedTools A B`), up to the next option. */
function flagList(argv, flag) {
  const i = argv.indexOf(flag);
  if (i < 0) return [];
  const out = [];
  for (let j = i + 1; j < argv.length && !argv[j].startsWith('-'); j++) out.push(argv[j]);
  return out;
}

module.exports = { FAKE, installFakeClaude, fakeCalls, fakeSystems, flagValue, flagList };
