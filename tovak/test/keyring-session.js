'use strict';
// A system keyring of a test's own: a D-Bus session with GNOME Keyring
// unlocked by a password on its standard input, in a home of its own, ended
// with the test. Never the user's keyring.

const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { spawnOwned, tempDir } = require('./helpers');
const { onPath } = require('../lib/exec-path');

const TOOLS = ['dbus-run-session', 'gnome-keyring-daemon', 'secret-tool'];
const missing = TOOLS.filter((tool) => onPath(tool, process.env) === null);
// A reason to skip where the tools are not installed, else false.
const keyringMissing = missing.length > 0 ? `needs ${missing.join(', ')} (scripts/packages.txt)` : false;

// A keyring of the test's own; answers the environment that reaches it.
async function startKeyring(t) {
  const dir = tempDir(t, 'tovak-keyring-');
  const env = { PATH: process.env.PATH, HOME: path.join(dir, 'home'), XDG_DATA_HOME: path.join(dir, 'data'), XDG_RUNTIME_DIR: path.join(dir, 'run') };
  for (const d of [env.HOME, env.XDG_DATA_HOME, env.XDG_RUNTIME_DIR]) fs.mkdirSync(d, { mode: 0o700 });
  const script = 'gnome-keyring-daemon --unlock --components=secrets >/dev/null && echo "BUS $DBUS_SESSION_BUS_ADDRESS" && exec sleep 3600';
  const { child } = spawnOwned(t, 'dbus-run-session', ['--', 'sh', '-c', script], { env, stdio: ['pipe', 'pipe', 'ignore'] });
  child.stdin.end('keyring-test-password\n');
  const bus = await new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error('the test keyring did not start')), 20000);
    child.stdout.on('data', (d) => {
      out += d;
      const m = /^BUS (\S+)$/m.exec(out);
      if (m) {
        clearTimeout(timer);
        resolve(m[1]);
      }
    });
  });
  const keyringEnv = { ...env, DBUS_SESSION_BUS_ADDRESS: bus };
  // What the keyring holds for a key of Norva's, or null.
  const lookup = (kind, id) => {
    const r = spawnSync('secret-tool', ['lookup', 'application', 'norva', 'kind', kind, 'id', id], { env: keyringEnv, encoding: 'utf8', timeout: 20000 });
    return r.status === 0 ? r.stdout : null;
  };
  return { env: { DBUS_SESSION_BUS_ADDRESS: bus }, lookup };
}

module.exports = { startKeyring, keyringMissing };
