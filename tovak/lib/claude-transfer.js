'use strict';
// Moving a Claude setup between computers as a zip: export the chosen items
// and MCP servers, preview a zip against this computer, apply it, and undo an
// apply from its backup.
//
// The zip holds manifest.json and files/<ns>/<rel>: `ns` is "claude" (the
// user's ~/.claude) or "project:<name>" (a project that ~/.claude.json lists,
// found here by its folder name). Writing an import never overwrites what the
// user did not choose, copies every file it replaces to a fresh backup folder
// first, and records what it created, so that undo can put the computer back
// as it was; undo takes only a backup folder that apply made.

const { systemWords } = require('./system-words');
const fs = require('node:fs');
const path = require('node:path');
const crypto = require('node:crypto');
const { isDeepStrictEqual } = require('node:util');
const { UserError, diskError } = require('./errors');
const { readFileBytes, writeJsonAtomic, readJson, sweepDeadScratch, parseStoreText, DIR_MODE } = require('./store');
const { OutsideError, openFolder, createIn, replaceIn, writeAll } = require('./fs-beneath');
const { resolveReal, within } = require('./locations');
const { editConfig, ConfigEditError, refuseKept } = require('./config-edit');
const { writeZip, readZip, safeEntryName, MAX_ENTRIES, MAX_UNPACKED_BYTES } = require('./zip');
const setup = require('./claude-setup');

const FORMAT = 'norva-claude-setup';
const BACKUPS = 'claude-backups';
const RECORD = 'record.json';
const MAX_FILE_BYTES = 16 * 1024 * 1024;
const MAX_ZIP_BYTES = MAX_UNPACKED_BYTES + 16 * 1024 * 1024;
const MAX_SKILL_DEPTH = 6;
const MAX_COMMAND_DEPTH = 8;
const NS_PROJECT_RE = /^project:[^/\\\0]+$/;

const sha256 = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');

function isObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

// A refusal, or a file system failure told as one: the user sees why, never a bare failed call.
function refusal(err) {
  const said = diskError(err);
  if (said instanceof UserError) return { ok: false, error: said.message };
  if (err && typeof err.code === 'string' && err.syscall) return { ok: false, error: `A file could not be read or written: ${systemWords(err)}.` };
  throw err;
}

// --- writing the user's files ----------------------------------------------------------

// Every write goes through its folder opened once, walked beneath the home
// folder: a link on the way is followed only while it stays inside, and a
// folder swapped for a link meanwhile changes nothing.
function outside(target) {
  return new UserError(`${target} leads outside your home folder, so Norva will not write there.`);
}

function homeFolder(dir, target, create) {
  try {
    return openFolder(dir, { create, mode: DIR_MODE });
  } catch (err) {
    if (err instanceof OutsideError) throw outside(target);
    throw err;
  }
}

// A new file: made whole beside its place and linked in, so it never
// replaces anything. False when the name was taken meanwhile.
function createFile(target, bytes, _realHome, mode = 0o644) {
  const folder = homeFolder(path.dirname(target), target, true);
  try {
    return createIn(folder, path.basename(target), (fd) => {
      fs.fchmodSync(fd, mode);
      writeAll(fd, bytes);
    }, mode);
  } finally {
    folder.close();
  }
}

// A copy kept for undo: a new private file, synced before anything is
// written over.
function writeCopy(file, bytes) {
  const folder = homeFolder(path.dirname(file), file, false);
  try {
    const fd = fs.openSync(folder.at(path.basename(file)), fs.constants.O_WRONLY | fs.constants.O_CREAT | fs.constants.O_EXCL | fs.constants.O_NOFOLLOW, 0o600);
    try {
      writeAll(fd, bytes);
      fs.fsyncSync(fd);
    } finally {
      fs.closeSync(fd);
    }
  } finally {
    folder.close();
  }
}

// An existing file replaced whole, its mode kept. A link is followed only
// while it stays inside the home folder; what it points to is changed.
function replaceFile(target, bytes, realHome) {
  const real = resolveReal(target);
  if (!within(real, realHome)) throw outside(target);
  const folder = homeFolder(path.dirname(real), target, false);
  try {
    const st = folder.lstat(path.basename(real));
    if (!st || !st.isFile()) throw new UserError(`${target} is not a regular file, so Norva will not replace it.`);
    const mode = st.mode & 0o7777;
    refuseKept({ mode, links: st.nlink }, target);
    replaceIn(folder, path.basename(real), (fd) => {
      fs.fchmodSync(fd, mode);
      writeAll(fd, bytes);
    }, mode);
  } finally {
    folder.close();
  }
}

// --- export ----------------------------------------------------------------------------

// Where each inventory scope keeps its files in the zip.
// Per-project memory lives in ~/.claude too, so the folder decides, not the scope.
function namespaceOf(artifact, scan) {
  if (within(artifact.path, scan.places.claudeDir)) return { ns: 'claude', root: scan.places.claudeDir };
  const project = scan.projects.find((p) => `project:${p.name}` === artifact.scope && within(artifact.path, p.dir));
  return project ? { ns: artifact.scope, root: project.dir } : null;
}

// Regular files of a skill's folder, links and deep folders left out.
function skillFiles(dir, depth = 0) {
  const out = [];
  for (const e of setup.entries(dir)) {
    const p = path.join(dir, e.name);
    if (e.isDirectory() && depth < MAX_SKILL_DEPTH) out.push(...skillFiles(p, depth + 1));
    else if (e.isFile()) out.push(p);
  }
  return out;
}

function readForZip(file) {
  const read = setup.readArtifact(file, MAX_FILE_BYTES);
  if (read.error) throw new UserError(`${file} could not be read (${read.error}).`);
  return read.bytes;
}

function exportFiles(selection, scan) {
  if (selection === null) return [];
  if (!Array.isArray(selection)) throw new UserError('The selection must be a list of items.');
  const byPath = new Map(scan.artifacts.filter((a) => a.type !== 'mcp-config').map((a) => [a.path, a]));
  const files = new Map();
  let total = 0;
  for (const item of selection) {
    const given = isObject(item) && typeof item.path === 'string' ? item.path : null;
    const artifact = given && path.isAbsolute(given) ? byPath.get(path.resolve(given)) : undefined;
    if (!artifact) throw new UserError(`${given === null ? 'An item' : given} is not part of your Claude setup, so nothing was exported.`);
    const where = namespaceOf(artifact, scan);
    if (!where) throw new UserError(`${artifact.path} is not part of your Claude setup, so nothing was exported.`);
    const paths = artifact.type === 'skill' ? skillFiles(path.dirname(artifact.path)) : [artifact.path];
    for (const file of paths) {
      const rel = path.relative(where.root, file).split(path.sep).join('/');
      const key = `${where.ns}/${rel}`;
      if (files.has(key)) continue;
      const bytes = readForZip(file);
      total += bytes.length;
      // What could not be imported again is not exported.
      if (total > MAX_UNPACKED_BYTES || files.size + 1 >= MAX_ENTRIES) throw new UserError('The selection is too large for one setup zip.');
      files.set(key, { ns: where.ns, rel, type: artifact.type, name: artifact.name, bytes });
    }
  }
  return [...files.values()];
}

function exportServers(includeMcp, ctx) {
  if (includeMcp === null) return [];
  if (!Array.isArray(includeMcp)) throw new UserError('includeMcp must be a list of MCP servers, or null.');
  const servers = setup.mcpServers(ctx);
  const chosen = new Map();
  for (const item of includeMcp) {
    const name = isObject(item) && typeof item.name === 'string' ? item.name : null;
    const target = isObject(item) && typeof item.target === 'string' ? item.target : null;
    const found = servers.find((s) => s.name === name && s.target === target);
    if (!found) throw new UserError(`The MCP server ${name === null ? '' : `${JSON.stringify(name)} `}is not set up here, so nothing was exported.`);
    chosen.set(found.key, { key: found.key, name: found.name, target: found.target, entry: found.entry });
  }
  return [...chosen.values()];
}

function claudeExport(ctx, body) {
  try {
    const dest = setup.confinedZipPath(ctx, body.destZip, 'The zip path', { mustEndInZip: true });
    const scan = setup.scanSetup(ctx);
    const files = exportFiles(body.selection === undefined ? null : body.selection, scan);
    const mcp = exportServers(body.includeMcp === undefined ? null : body.includeMcp, ctx);
    if (files.length === 0 && mcp.length === 0) throw new UserError('Nothing was chosen to export.');
    const manifest = {
      format: FORMAT,
      version: 1,
      createdAt: new Date().toISOString(),
      files: files.map(({ ns, rel, type, name }) => ({ ns, rel, type, name })),
      mcp,
    };
    const zip = writeZip([
      { name: 'manifest.json', data: Buffer.from(JSON.stringify(manifest, null, 2)) },
      ...files.map((f) => ({ name: `files/${f.ns}/${f.rel}`, data: f.bytes })),
    ]);
    let folder;
    try {
      folder = homeFolder(path.dirname(dest), dest, false);
    } catch (err) {
      if (err.code === 'ENOENT' || err.code === 'ENOTDIR') throw new UserError('The folder for the zip does not exist.');
      throw err;
    }
    try {
      replaceIn(folder, path.basename(dest), zip, 0o600);
    } finally {
      folder.close();
    }
    return { ok: true, count: files.length, mcpCount: mcp.length, zipPath: dest };
  } catch (err) {
    return refusal(err);
  }
}

// --- reading a zip against this computer -------------------------------------------------

// What a file of a setup zip is, told by where it goes and never by what the
// zip says of it: {type, name, runs} for a kind a setup holds, null for
// anything else. `runs` marks files Claude executes or that change what it
// executes; those come in only when picked one by one.
function kindOf(ns, rel) {
  const parts = rel.split('/');
  const md = rel.endsWith('.md');
  if (ns === 'claude') {
    if (rel === 'CLAUDE.md') return { type: 'claude-md', name: 'CLAUDE.md', runs: false };
    if (parts.length === 4 && parts[0] === 'projects' && parts[2] === 'memory' && parts[3] === 'MEMORY.md') {
      return { type: 'memory', name: `MEMORY.md of ${parts[1]}`, runs: false };
    }
  } else {
    if (rel === 'CLAUDE.md') return { type: 'claude-md', name: 'CLAUDE.md', runs: false };
    if (rel === '.mcp.json') return { type: 'mcp-config', name: '.mcp.json', runs: true };
    if (parts[0] !== '.claude') return null;
    parts.shift();
  }
  const [top, ...rest] = parts;
  if (parts.length === 1 && (top === 'settings.json' || top === 'settings.local.json')) return { type: 'settings', name: top, runs: true };
  if (top === 'hooks' && rest.length > 0) return { type: 'hook', name: rest.join('/'), runs: true };
  if (top === 'agents' && rest.length === 1 && md && rest[0] !== '.md') return { type: 'agent', name: rest[0].slice(0, -3), runs: false };
  if (top === 'commands' && rest.length >= 1 && rest.length <= MAX_COMMAND_DEPTH + 1 && md && rest[rest.length - 1] !== '.md') {
    return { type: 'command', name: rest.join(':').slice(0, -3), runs: false };
  }
  if (top === 'skills' && rest.length >= 2 && rest.length <= MAX_SKILL_DEPTH + 2) {
    // A skill's notes are text Claude reads; anything else in its folder is a
    // script it may run.
    if (md) return { type: 'skill', name: rest[1] === 'SKILL.md' && rest.length === 2 ? rest[0] : `${rest[0]}/${rest.slice(1).join('/')}`, runs: false };
    return { type: 'script', name: `${rest[0]}/${rest.slice(1).join('/')}`, runs: true };
  }
  return null;
}

const FILE_ENTRY_RE = /^files\/(claude|project:[^/\\\0]+)\/(.+)$/;

function openSetupZip(ctx, zipPath) {
  const file = setup.confinedZipPath(ctx, zipPath, 'The zip path');
  let bytes;
  try {
    bytes = readFileBytes(file, MAX_ZIP_BYTES);
  } catch (err) {
    if (err instanceof UserError) throw new UserError('This zip cannot be used: it could not be read.');
    throw err;
  }
  if (bytes === null) throw new UserError('The zip file does not exist.');
  const entries = readZip(bytes);
  const raw = entries.get('manifest.json');
  if (!raw) throw new UserError('This zip cannot be used: it has no manifest.');
  // Bounded in depth before it is parsed, as a store is: the zip may come from anywhere.
  const manifest = parseStoreText(raw) ?? null;
  if (!isObject(manifest) || manifest.format !== FORMAT || !Array.isArray(manifest.files)) {
    throw new UserError('This zip cannot be used: its manifest is not a Norva setup manifest.');
  }
  for (const f of manifest.files) {
    const ok = isObject(f) && typeof f.ns === 'string' && typeof f.rel === 'string'
      && (f.ns === 'claude' || NS_PROJECT_RE.test(f.ns)) && safeEntryName(f.rel) && !f.rel.endsWith('/');
    if (!ok) throw new UserError('This zip cannot be used: its manifest names a file outside the setup folders.');
  }
  // The files are the zip's entries themselves: a manifest could name a file
  // one way and carry another, so its names and types are never shown.
  const files = [];
  for (const [name] of entries) {
    if (name === 'manifest.json' || name.endsWith('/')) continue;
    const m = FILE_ENTRY_RE.exec(name);
    if (!m || !safeEntryName(m[2])) {
      files.push({ ns: null, rel: name, entry: name, kind: null });
      continue;
    }
    files.push({ ns: m[1], rel: m[2], entry: name, kind: kindOf(m[1], m[2]) });
  }
  const mcp = (Array.isArray(manifest.mcp) ? manifest.mcp : []).filter((m) => isObject(m)
    && typeof m.name === 'string' && m.name !== '__proto__' && (m.target === 'claude-code' || m.target === 'desktop'));
  return { entries, files, mcp };
}

function targetOf(file, scan) {
  if (file.ns === 'claude') return path.join(scan.places.claudeDir, ...file.rel.split('/'));
  const project = scan.projects.find((p) => `project:${p.name}` === file.ns);
  return project ? path.join(project.dir, ...file.rel.split('/')) : null;
}

// What is there now: null when nothing is, undefined when it cannot be read.
// Read only where links keep it inside the home folder.
function currentBytes(target, realHome) {
  try {
    fs.lstatSync(target);
  } catch {
    return null;
  }
  if (!within(resolveReal(target), realHome)) return undefined;
  const read = setup.readArtifact(target, MAX_FILE_BYTES, { followLast: true });
  return read.error ? undefined : read.bytes;
}

function mcpConfigFile(scan, target) {
  return target === 'desktop' ? scan.places.desktopConfig : scan.places.claudeJson;
}

const fileKey = (f) => `${f.ns}/${f.rel}`;

// Each file and server of the zip with what this computer has of it.
function compare(ctx, zip) {
  const scan = setup.scanSetup(ctx);
  const realHome = resolveReal(ctx.home);
  const files = zip.files.map((f) => {
    const data = zip.entries.get(f.entry);
    const target = f.kind ? targetOf(f, scan) : null;
    const one = {
      ns: f.ns || '', rel: f.rel, type: f.kind ? f.kind.type : 'other', name: f.kind ? f.kind.name : f.rel,
      runs: f.kind ? f.kind.runs : false, target, data, note: null,
    };
    if (!f.kind) return { ...one, status: 'unavailable', note: 'A setup zip does not carry this kind of file, so it is never placed.' };
    if (!data) return { ...one, status: 'unreadable-source' };
    if (!target) return { ...one, status: 'unavailable', note: 'That project is not set up on this computer.' };
    if (!within(resolveReal(target), realHome)) return { ...one, status: 'unavailable', note: 'Its place leads outside your home folder.' };
    const now = currentBytes(target, realHome);
    if (now === null) return { ...one, status: 'missing' };
    return { ...one, status: now !== undefined && now.equals(data) ? 'identical' : 'differs' };
  });
  const configs = {};
  const mcp = zip.mcp.map((m) => {
    const file = mcpConfigFile(scan, m.target);
    const key = `${m.target}:${m.name}`;
    if (m.target === 'desktop' && !fs.existsSync(path.dirname(file))) return { key, name: m.name, target: m.target, status: 'unavailable', entry: m.entry, file };
    if (!configs[file]) configs[file] = setup.readJsonConfig(file, ctx.home);
    const config = configs[file];
    if (config.error) return { key, name: m.name, target: m.target, status: 'unavailable', entry: m.entry, file };
    const servers = isObject(config.value.mcpServers) ? config.value.mcpServers : {};
    let status = 'missing';
    if (Object.hasOwn(servers, m.name)) status = isDeepStrictEqual(servers[m.name], m.entry) ? 'identical' : 'differs';
    return { key, name: m.name, target: m.target, status, entry: m.entry, file };
  });
  const count = (list, s) => list.filter((x) => x.status === s).length;
  const summary = {
    missing: count(files, 'missing'),
    differs: count(files, 'differs'),
    identical: count(files, 'identical'),
    mcpMissing: count(mcp, 'missing'),
    mcpDiffers: count(mcp, 'differs'),
  };
  return { files, mcp, summary, realHome };
}

function serverLaunch(entry) {
  const e = isObject(entry) ? entry : {};
  if (typeof e.command === 'string') {
    const args = Array.isArray(e.args) ? e.args.filter((a) => typeof a === 'string') : [];
    return { command: e.command, args };
  }
  return typeof e.url === 'string' ? { url: e.url } : {};
}

function claudeImportPreview(ctx, body) {
  try {
    const c = compare(ctx, openSetupZip(ctx, body.zipPath));
    return {
      ok: true,
      // Each file with the place it would be written, so the user sees where before choosing.
      files: c.files.map(({ ns, rel, type, name, status, target, runs, note }) => ({ ns, rel, type, name, status, target, runs, note })),
      // What each server would run (or where it connects) is shown before anything is merged.
      mcp: c.mcp.map(({ key, name, target, status, entry }) => ({ key, name, target, status, ...serverLaunch(entry) })),
      summary: c.summary,
    };
  } catch (err) {
    return refusal(err);
  }
}

// --- apply and undo ----------------------------------------------------------------------

function decisionOf(map, keys) {
  if (!isObject(map)) return undefined;
  for (const k of keys) if (typeof k === 'string' && Object.hasOwn(map, k)) return map[k];
  return undefined;
}

function backupsRoot(ctx) {
  return path.join(ctx.dataDir, BACKUPS);
}

function newBackupDir(ctx) {
  const root = backupsRoot(ctx);
  const folder = homeFolder(root, root, true);
  try {
    const stamp = new Date().toISOString().replace(/[:.]/g, '-');
    for (let n = 0; ; n += 1) {
      const name = n === 0 ? stamp : `${stamp}-${n}`;
      try {
        fs.mkdirSync(folder.at(name), { mode: DIR_MODE });
      } catch (err) {
        if (err.code !== 'EEXIST') throw err;
        continue;
      }
      const made = folder.openChild(name);
      try {
        fs.mkdirSync(made.at('copies'), { mode: DIR_MODE });
      } finally {
        made.close();
      }
      return path.join(root, name);
    }
  } finally {
    folder.close();
  }
}

function claudeImportApply(ctx, body) {
  try {
    const zip = openSetupZip(ctx, body.zipPath);
    const c = compare(ctx, zip);
    const decisions = isObject(body.decisions) ? body.decisions : {};
    const { realHome } = c;
    const fileWork = c.files.filter((f) => {
      if (f.status !== 'missing' && f.status !== 'differs') return false;
      const d = decisionOf(decisions.files, [fileKey(f)]);
      // What Claude would run comes in only when picked by name, as servers do.
      if (f.runs || f.status === 'differs') return d === 'take-theirs';
      return d !== 'keep-mine' && d !== 'skip';
    });
    const mcpWork = c.mcp.filter((m) => {
      // A server is a command Claude will run: it comes in only when it was chosen by name.
      const d = decisionOf(decisions.mcp, [m.key, m.name]);
      return (m.status === 'missing' || m.status === 'differs') && d === 'take-theirs';
    });
    const skipped = c.files.length - fileWork.length + c.mcp.length - mcpWork.length;
    if (fileWork.length === 0 && mcpWork.length === 0) {
      return { ok: true, placed: 0, mcpMerged: 0, skipped, backedUp: 0, backupDir: null };
    }
    // Copies first: nothing is written over before its copy is safe.
    const backupDir = newBackupDir(ctx);
    const record = { format: FORMAT, createdAt: new Date().toISOString(), undoneAt: null, overwritten: [], created: [], folders: [] };
    const folderOf = (target) => {
      // The folders this import will make, outermost first, so undo can take them away again.
      const made = [];
      for (let dir = path.dirname(target); within(dir, realHome) && dir !== realHome && !fs.existsSync(dir); dir = path.dirname(dir)) made.unshift(dir);
      for (const dir of made) if (!record.folders.includes(dir)) record.folders.push(dir);
    };
    const keepCopy = (target, bytes) => {
      const copy = `copies/${record.overwritten.length}`;
      writeCopy(path.join(backupDir, copy), bytes);
      record.overwritten.push({ target, copy });
    };
    for (const f of fileWork) {
      if (f.status === 'differs') keepCopy(resolveReal(f.target), currentBytes(f.target, realHome) || Buffer.alloc(0));
      // Every file this import may create is on the record before the first
      // one is: an import stopped anywhere can still be undone whole.
      else {
        const target = resolveReal(f.target);
        folderOf(target);
        record.created.push({ target, sha256: sha256(f.data) });
      }
    }
    const configFiles = [...new Set(mcpWork.map((m) => m.file))];
    for (const file of configFiles) {
      const bytes = currentBytes(file, realHome);
      if (bytes) keepCopy(resolveReal(file), bytes);
      else {
        const servers = Object.fromEntries(mcpWork.filter((m) => m.file === file).map((m) => [m.name, m.entry]));
        record.created.push({ target: resolveReal(file), config: { mcpServers: servers } });
      }
    }
    writeJsonAtomic(path.join(backupDir, RECORD), record);
    let placed = 0;
    let mcpMerged = 0;
    const notMade = new Set();
    try {
      for (const f of fileWork) {
        if (f.status === 'differs') replaceFile(f.target, f.data, realHome);
        else if (!createFile(f.target, f.data, realHome)) {
          notMade.add(resolveReal(f.target));
          continue;
        }
        placed += 1;
      }
      for (const m of mcpWork) {
        try {
          editConfig(m.file, () => [{ path: ['mcpServers', m.name], value: m.entry }], { home: ctx.home, createIfMissing: true });
          mcpMerged += 1;
        } catch (err) {
          if (!(err instanceof ConfigEditError)) throw err;
        }
      }
    } catch (err) {
      // Stopped half way: what was written so far can still be undone from this backup.
      return { ...refusal(err), backupDir };
    }
    // A name someone else took meanwhile is theirs: undo must not remove it.
    if (notMade.size > 0) {
      record.created = record.created.filter((e) => !notMade.has(e.target));
      writeJsonAtomic(path.join(backupDir, RECORD), record);
    }
    return { ok: true, placed, mcpMerged, skipped, backedUp: record.overwritten.length, backupDir };
  } catch (err) {
    return refusal(err);
  }
}

function claudeImportUndo(ctx, body) {
  try {
    const given = body.backupDir;
    if (typeof given !== 'string' || given === '' || given.includes('\0') || !path.isAbsolute(given)) {
      throw new UserError('That is not a backup folder that an import made.');
    }
    const root = resolveReal(backupsRoot(ctx));
    const dir = resolveReal(path.resolve(given));
    if (path.dirname(dir) !== root || !fs.existsSync(path.join(dir, RECORD))) {
      throw new UserError('That is not a backup folder that an import made.');
    }
    const record = readJson(path.join(dir, RECORD), null);
    if (!isObject(record) || record.format !== FORMAT || !Array.isArray(record.overwritten) || !Array.isArray(record.created)) {
      throw new UserError('That is not a backup folder that an import made.');
    }
    if (record.undoneAt) throw new UserError('This import was undone already.');
    const realHome = resolveReal(ctx.home);
    let restored = 0;
    let removed = 0;
    const skipped = [];
    // One file that may not be written is told and passed over; the rest are still put back.
    const each = (target, work) => {
      try {
        if (!within(resolveReal(target), realHome)) throw new UserError('It leads outside your home folder, so Norva will not write there.');
        work();
      } catch (err) {
        const r = refusal(err);
        skipped.push({ target, reason: r.error });
      }
    };
    for (const entry of record.overwritten) {
      if (!isObject(entry) || typeof entry.target !== 'string' || typeof entry.copy !== 'string' || !/^copies\/\d+$/.test(entry.copy)) continue;
      each(entry.target, () => {
        const bytes = readFileBytes(path.join(dir, entry.copy), MAX_FILE_BYTES);
        if (bytes === null) throw new UserError('Its copy is missing from the backup.');
        if (fs.existsSync(entry.target)) replaceFile(entry.target, bytes, realHome);
        else if (!createFile(entry.target, bytes, realHome)) throw new UserError('A file of that name was made since, so it was left as it is.');
        restored += 1;
      });
    }
    for (const entry of record.created) {
      if (!isObject(entry) || typeof entry.target !== 'string') continue;
      each(entry.target, () => {
        const now = currentBytes(entry.target, realHome);
        if (now === null) return;
        if (now === undefined) throw new UserError('It could not be read, so it was left as it is.');
        // A file changed since the import is the user's now and stays.
        let ours;
        if (isObject(entry.config)) {
          let value;
          try {
            value = JSON.parse(now.toString('utf8'));
          } catch {
            value = undefined;
          }
          ours = isDeepStrictEqual(value, entry.config);
        } else {
          ours = sha256(now) === entry.sha256;
        }
        if (!ours) throw new UserError('It was changed since the import, so it was left as it is.');
        fs.rmSync(entry.target, { force: true });
        removed += 1;
      });
    }
    // Scratch files of an import that was killed part way, then the folders it made, if nothing else is in them.
    const touched = new Set(record.created.filter((e) => isObject(e) && typeof e.target === 'string').map((e) => path.dirname(e.target)));
    for (const dir of touched) if (within(resolveReal(dir), realHome)) sweepDeadScratch(dir);
    const folders = Array.isArray(record.folders) ? record.folders.filter((d) => typeof d === 'string') : [];
    for (const dir of [...folders].reverse()) {
      try {
        if (within(resolveReal(dir), realHome) && fs.lstatSync(dir).isDirectory()) fs.rmdirSync(dir);
      } catch {
        // Not empty, or gone: what is left there is not the import's.
      }
    }
    writeJsonAtomic(path.join(dir, RECORD), { ...record, undoneAt: new Date().toISOString() });
    return { ok: true, restored, removed, skipped, backupDir: dir };
  } catch (err) {
    return refusal(err);
  }
}

module.exports = { claudeExport, claudeImportPreview, claudeImportApply, claudeImportUndo, createFile, refusal, kindOf };
