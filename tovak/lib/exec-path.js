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

// Where Claude Code's own installers put its command in the home: the native
// installer's, and the older one that kept it inside its folder. An app started
// from the desktop often has neither on its PATH.
function claudeInstallPlaces(home) {
  return [path.join(home, '.local', 'bin', 'claude'), path.join(home, '.claude', 'local', 'claude')];
}

function isRunnable(file) {
  try {
    if (!fs.statSync(file).isFile()) return false;
    fs.accessSync(file, fs.constants.X_OK);
    return true;
  } catch {
    return false;
  }
}

/**
 * The one rule for "Claude Code is on this computer", which every screen and
 * route that says so, and every run of it, goes by: `command` is what Norva
 * runs (on PATH, else where its installers put it), `found` also holds when
 * only its own folder or settings file is there (it is installed, but Norva
 * has no command to run), `via` says how it was found.
 */
function claudeCode(home, env = process.env) {
  const onThePath = onPath('claude', env);
  if (onThePath) return { found: true, command: onThePath, via: 'PATH' };
  const placed = claudeInstallPlaces(home).find(isRunnable);
  if (placed) return { found: true, command: placed, via: 'install' };
  for (const p of [path.join(home, '.claude'), path.join(home, '.claude.json')]) {
    try {
      fs.lstatSync(p);
      return { found: true, command: null, via: 'folder' };
    } catch {
      // look on
    }
  }
  return { found: false, command: null, via: null };
}

function claudeCodeFound(home, env = process.env) {
  return claudeCode(home, env).found;
}

module.exports = { onPath, claudeCode, claudeCodeFound, claudeInstallPlaces };
