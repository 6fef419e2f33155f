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

module.exports = { onPath };
