'use strict';
// Brevix, the transcript app. It has no Linux build, so the app itself is never
// found here (`available` and `found` false); a folder of transcripts the user
// names can be connected instead, and its .txt, .md and .json files are counted
// as the notes. Reading them into memories takes a language model, which this
// server does not have: a sync of a connected folder answers
// `no_language_model`. The link lives in brevix.json.

const fsp = require('node:fs/promises');
const path = require('node:path');
const { sourceState, text, count, time, isObject, fail } = require('../source-state');
const { resolveReal, within } = require('../locations');
const { countTranscripts } = require('../transcripts');

const FILE = 'brevix.json';

const usablePath = (p) => typeof p === 'string' && path.isAbsolute(p) && !p.includes('\0');

async function isFolder(p) {
  try {
    return (await fsp.stat(p)).isDirectory();
  } catch {
    return false;
  }
}

function handlers(ctx) {
  const store = sourceState(ctx, FILE);

  // A folder the user names: absolute, existing, and inside the home folder
  // once symbolic links are followed, so that a link cannot bring in a folder
  // from elsewhere. Only a path that leads out is `invalid_path`; one that
  // names no folder (relative, with a NUL, missing) is `not_found`.
  async function checkFolder(value) {
    if (!usablePath(value)) return { error: 'not_found' };
    const given = path.resolve(value);
    const real = resolveReal(given);
    if (!within(real, resolveReal(ctx.home))) return { error: 'invalid_path' };
    if (!(await isFolder(real))) return { error: 'not_found' };
    return { path: given, real };
  }

  function readState() {
    const raw = store.read();
    const folder = usablePath(raw.transcriptsPath) ? path.resolve(raw.transcriptsPath) : null;
    return {
      connected: raw.connected === true && folder !== null,
      transcriptsPath: folder,
      lastSyncAt: time(raw.lastSyncAt),
      processedCount: count(raw.processedCount),
      stats: isObject(raw.stats) ? raw.stats : {},
    };
  }

  // The connected folder as it is now, checked again: it may have gone or been
  // replaced by a link leading out since it was connected.
  async function connectedFolder(s) {
    if (!s.connected) return null;
    const checked = await checkFolder(s.transcriptsPath);
    return checked.error ? null : checked;
  }

  async function status() {
    const s = readState();
    const folder = await connectedFolder(s);
    return {
      available: false,
      connected: s.connected,
      lastSyncAt: s.lastSyncAt,
      noteCount: folder ? (await countTranscripts(folder.real)).count : 0,
      processedCount: s.processedCount,
      stats: s.stats,
      transcriptsPath: s.transcriptsPath,
    };
  }

  async function connect(body) {
    const checked = await checkFolder(text(body.transcriptsPath));
    if (checked.error) return fail(checked.error);
    const found = await countTranscripts(checked.real);
    const s = readState();
    if (s.transcriptsPath !== checked.path) {
      Object.assign(s, { lastSyncAt: null, processedCount: 0, stats: {} });
    }
    Object.assign(s, { connected: true, transcriptsPath: checked.path });
    store.write(s);
    return { ok: true, connected: true, transcriptsPath: checked.path, noteCount: found.count, complete: found.complete };
  }

  async function sync() {
    const folder = await connectedFolder(readState());
    return fail(folder ? 'no_language_model' : 'not_found');
  }

  return {
    brevix_status: status,
    brevix_detect: () => ({ found: false, noteCount: 0 }),
    brevix_connect: connect,
    brevix_disconnect: () => {
      store.remove();
      return { ok: true };
    },
    brevix_sync: sync,
  };
}

module.exports = { handlers, FILE };
