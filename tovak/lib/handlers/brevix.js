'use strict';
// Brevix, the transcript app. It has no Linux build, so the app itself is never
// found here (`available` and `found` false); a folder of transcripts the user
// names can be connected instead, and its .txt, .md and .json files are counted
// as the notes. A sync reads the transcripts that changed into memories with
// the simple extractor (source path "brevix:<file>"); the link, and what each
// file was when read, live in brevix.json.

const fsp = require('node:fs/promises');
const path = require('node:path');
const { sourceState, text, count, time, isObject, fail } = require('../source-state');
const { resolveReal, within } = require('../locations');
const { countTranscripts, listTranscripts } = require('../transcripts');
const { fileText } = require('../file-text');
const { extract } = require('../extractor');
const { memoryMirror } = require('../memory').mirror;
const { UserError } = require('../errors');

const SOURCE_PREFIX = 'brevix:';

// The words of a transcript: a text or Markdown file as it is; a JSON one by
// its `text`, `transcript` or `content`, or the `text` of each of its segments.
function transcriptText(name, raw) {
  if (path.extname(name).toLowerCase() !== '.json') return raw;
  let v;
  try {
    v = JSON.parse(raw);
  } catch {
    throw new UserError('The transcript is not valid JSON.');
  }
  const pick = (o) => (o && typeof o === 'object' ? ['text', 'transcript', 'content'].map((k) => o[k]).find((x) => typeof x === 'string') : undefined);
  const whole = pick(v);
  if (whole !== undefined) return whole;
  const segments = Array.isArray(v) ? v : v && typeof v === 'object' && Array.isArray(v.segments) ? v.segments : null;
  const parts = segments ? segments.map(pick).filter((x) => x !== undefined) : [];
  if (parts.length === 0) throw new UserError('The transcript holds no text Norva can find.');
  return parts.join(' ');
}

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
  const mirror = memoryMirror(ctx);
  let syncing = false;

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
      files: isObject(raw.files) ? raw.files : {},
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
      Object.assign(s, { lastSyncAt: null, processedCount: 0, stats: {}, files: {} });
    }
    Object.assign(s, { connected: true, transcriptsPath: checked.path });
    store.write(s);
    return { ok: true, connected: true, transcriptsPath: checked.path, noteCount: found.count, complete: found.complete };
  }

  // Reads the transcripts that changed since the last sync (all of them with
  // `reextract`), at most `limit` when one is given.
  async function sync(body) {
    if (syncing) return fail('already_syncing');
    const s = readState();
    const folder = await connectedFolder(s);
    if (!folder) return fail('not_found');
    syncing = true;
    try {
      const { files } = await listTranscripts(folder.real);
      const known = body.reextract === true ? {} : s.files;
      const limit = Number.isSafeInteger(body.limit) && body.limit > 0 ? body.limit : Infinity;
      const seen = {};
      const out = { read: 0, unchanged: 0, failed: 0, memoriesInserted: 0 };
      for (const file of files) {
        let st;
        try {
          st = await fsp.lstat(file);
        } catch {
          continue;
        }
        const had = known[file];
        if (isObject(had) && had.size === st.size && had.mtime === st.mtimeMs) {
          seen[file] = had;
          out.unchanged += 1;
          continue;
        }
        if (out.read + out.failed >= limit) continue;
        try {
          const words = transcriptText(file, await fileText(file, 'text'));
          const extraction = extract(words, file);
          out.memoriesInserted += mirror.applyNote(SOURCE_PREFIX + file, extraction, Date.now()).added;
          seen[file] = { size: st.size, mtime: st.mtimeMs };
          out.read += 1;
        } catch (err) {
          if (!(err instanceof UserError)) throw err;
          seen[file] = { size: st.size, mtime: st.mtimeMs, error: err.message };
          out.failed += 1;
        }
      }
      // Transcripts gone take their memories with them.
      const present = new Set(files.map((f) => SOURCE_PREFIX + f));
      mirror.removeWhere((p) => p.startsWith(SOURCE_PREFIX) && !present.has(p));
      await mirror.flush();
      const { memories } = mirror.count((p) => present.has(p));
      mirror.release();
      const now = readState();
      if (now.connected && now.transcriptsPath === s.transcriptsPath) {
        store.write({
          ...now, files: seen, lastSyncAt: Date.now(), processedCount: Object.values(seen).filter((f) => !f.error).length,
          stats: { memoriesInserted: memories, inboxCandidates: 0 },
        });
      }
      return { ok: true, ...out, noteCount: files.length, memoryCount: memories };
    } finally {
      syncing = false;
    }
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
