'use strict';

const fs = require('node:fs');
const path = require('node:path');

// Where an AI engine or tool is installed: an executable regular file in an
// absolute folder of PATH, or null. Relative entries (the empty one means the
// current folder) are skipped: what is installed must not depend on where the
// server started. Nothing found is ever run here.
function onPath(name, env = process.env) {
  for (const dir of String(env.PATH || '').split(path.delimiter)) {
    if (!path.isAbsolute(dir)) continue;
    const file = path.join(dir, name);
    try {
      if (!fs.statSync(file).isFile()) continue;
      fs.accessSync(file, fs.constants.X_OK);
      return file;
    } catch {
      // look on
    }
  }
  return null;
}

// Claude Code is on this computer when its command is on PATH or its own
// folder or settings file is in the home. One rule for every screen that
// says whether it was found: the AI choice of the onboarding and the AI apps
// that reach Norva's memory.
function claudeCodeFound(home, env = process.env) {
  if (onPath('claude', env) !== null) return true;
  for (const p of [path.join(home, '.claude'), path.join(home, '.claude.json')]) {
    try {
      fs.lstatSync(p);
      return true;
    } catch {
      // look on
    }
  }
  return false;
}

module.exports = { onPath, claudeCodeFound };
