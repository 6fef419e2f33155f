// The checkout's stand-in brain server under the driver: where it is, the hooks file that scripts
// its replies with the journal where it writes each request it received, a home set up for both,
// and the wait until it answers.
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { Norva, makeHome, repoRoot, until } from './driver.mjs';

export const serverJs = path.join(repoRoot, 'tovak', 'server.js');
export const noServer = existsSync(serverJs) ? false : 'no tovak/server.js in this checkout';
// The driver's environment that starts the checkout's stand-in with this same node.
export const standInEnv = { NORVA_TOVAK_NODE: process.execPath, NORVA_TOVAK_ENTRY: serverJs };
// The driver's environment that cannot start a brain server at all.
export const serverDown = { NORVA_TOVAK_NODE: '/nonexistent/norva-node', NORVA_TOVAK_ENTRY: '/nonexistent/server.js' };

export const readText = (file) => (existsSync(file) ? readFileSync(file, 'utf8') : '');
// Every request in a journal, in the order the server received them.
export const readJournal = (file) => readText(file).split('\n').filter(Boolean).map((l) => JSON.parse(l));
// The pids of every stand-in the driver started, from its log.
export const serverPids = (log) => [...log.matchAll(/tovak: starting \(pid (\d+)/g)].map((m) => Number(m[1]));
export const up = async (norva) => (await norva.invoke('tovak_up')).up;
// The value exactly as the reply line carried it, key order included.
export const valueText = (reply) => (reply.ok ? JSON.stringify(reply.value) : `reject ${reply.error}`);
// What a call answers when its argument `key` is refused before anything is sent.
export const invalidArgs = (key, command, reason) =>
  `reject invalid args \`${key}\` for command \`${command}\`: ${reason}`;

// A hooks file (written with `hooks`) and a journal in `dir`, with the environment that turns both on.
export function hooksAndJournal(dir, hooks = {}) {
  const hooksFile = path.join(dir, 'hooks.json');
  const journalFile = path.join(dir, 'journal.jsonl');
  writeFileSync(hooksFile, JSON.stringify(hooks));
  return {
    hooksFile,
    journalFile,
    env: { NORVA_TOVAK_TEST: hooksFile, NORVA_TOVAK_JOURNAL: journalFile },
    setHooks: (h) => writeFileSync(hooksFile, JSON.stringify(h)),
    journal: () => readJournal(journalFile),
    journalText: () => readText(journalFile),
  };
}

// A home with a hooks file and a journal (test mode), removed after the test together with the
// drivers it started, which a failed assertion may have left running. `testMode: false` starts
// the stand-in as it runs for a user; `quickRestart` makes the core notice a lost server and
// start it again within milliseconds.
export function scripted(t, hooks = {}, extraEnv = {}, { testMode = true, quickRestart = true } = {}) {
  const home = makeHome();
  const started = [];
  t.after(async () => {
    for (const norva of started) await norva.stop();
    rmSync(home, { recursive: true, force: true });
  });
  const scripting = hooksAndJournal(home, hooks);
  const quick = quickRestart ? { NORVA_TOVAK_TEST_WATCH_MS: '60', NORVA_TOVAK_TEST_BACKOFF_MS: '10' } : {};
  const env = testMode ? { ...scripting.env, ...quick, ...extraEnv } : { ...extraEnv };
  return {
    ...scripting,
    home,
    dataDir: path.join(home, '.norva'),
    log: path.join(home, '.norva', 'tovak.log'),
    crashLog: path.join(home, '.norva', 'logs', 'crash.log'),
    start: () => {
      const norva = new Norva({ home, env });
      started.push(norva);
      return norva;
    },
  };
}

// Waits until the driver's brain server answers. One that does not come up within the limit (a
// safety net far above its start) closes the driver and fails with what the driver wrote.
export async function waitForServer(norva, timeoutMs = 20000) {
  try {
    await until('the brain server to come up', async () => {
      const reply = await norva.call('tovak_up');
      if (!reply.ok) throw new Error(JSON.stringify(reply));
      return reply.value.up;
    }, timeoutMs);
  } catch (err) {
    await norva.close();
    throw new Error(`brain server did not come up: ${err.message} ${norva.stderr}`);
  }
  return norva;
}

// The driver with the checkout's stand-in on `home` (a fresh one when absent), its hooks file and
// journal in a folder of their own; waits until the server answers. `close` ends the driver and
// removes that folder.
export async function startStandIn({ home, hooks = {} } = {}) {
  const dir = mkdtempSync(path.join(tmpdir(), 'norva-standin-'));
  const removeDir = () => rmSync(dir, { recursive: true, force: true });
  const scripting = hooksAndJournal(dir, hooks);
  const norva = new Norva({ home, env: { ...standInEnv, ...scripting.env } });
  try {
    await waitForServer(norva);
  } catch (err) {
    removeDir();
    throw err;
  }
  return {
    ...scripting,
    norva,
    close: async () => {
      await norva.close();
      removeDir();
    },
  };
}
