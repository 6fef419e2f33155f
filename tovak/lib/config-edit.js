'use strict';
// Changes to another program's JSON configuration file (an AI app's list of
// MCP servers). The file belongs to that program and to the user, so an edit
// touches only the members it changes and nothing else:
//
// - The path is resolved first; a path whose links lead out of the home
//   folder is refused. A link that stays inside it is followed and its target
//   edited, so the user's link is kept. The file is read like a store of the
//   data folder: a regular file, opened without following a link or waiting,
//   of at most 16 MiB, in UTF-8 without a byte-order mark.
// - It is parsed before anything else. A file that is not a JSON object
//   (empty, an array, broken) is refused and left byte for byte as it was.
// - The change is made in the text: the members changed are written, in the
//   file's own indentation and spacing, and every other byte stays where it
//   was (key order, number spellings, escapes, the final newline). The result
//   is parsed again and compared with the intended value before it is written.
// - A file that is read-only or has other names (hard links) is left as it
//   is, with a refusal saying why.
// - Before the first change to a file a copy of it is kept beside it as
//   `<name>.before-norva` (0600). It is made once and never replaced.
// - The new text goes to a temp file in the same folder with the file's mode,
//   is synced and renamed over the file. When the file changed since it was
//   read (the program wrote it meanwhile), nothing is written.
//
//   editConfig(file, (value) => [{ path: ['mcpServers', 'norva'], value: entry }], { home })
//   editConfig(file, () => [{ path: ['mcpServers', 'norva'], remove: true }], { home })
//
// Refusals are ConfigEditError (a UserError: its message is a sentence for
// the user) with a `code` for the caller.

const { systemWords } = require('./system-words');
const fs = require('node:fs');
const path = require('node:path');
const { isDeepStrictEqual } = require('node:util');
const { UserError, diskError } = require('./errors');
const { READ_FLAGS, parseStoreText, isFolder } = require('./store');
const { OutsideError, openFolder, openBeneath, sweepFolder, writeAll, writeScratch: writeScratchIn } = require('./fs-beneath');
const { resolveReal, within } = require('./locations');

const BACKUP_SUFFIX = '.before-norva';
const BACKUP_MODE = 0o600;
const NEW_FILE_MODE = 0o600;
const MAX_CONFIG_BYTES = 16 * 1024 * 1024;
const DEFAULT_INDENT = '  ';

class ConfigEditError extends UserError {
  constructor(code, message) {
    super(message);
    this.code = code;
  }
}

function isObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

// The path as the user knows it: the home folder written as "~".
function shown(file, home) {
  return home && (file === home || file.startsWith(home + path.sep)) ? `~${file.slice(home.length)}` : file;
}

function realOrSelf(p) {
  try {
    return fs.realpathSync(p);
  } catch {
    return p;
  }
}

// --- where the file really is --------------------------------------------------------------

// The file's real path, links followed. Links may lead anywhere inside the
// home folder; a path that leaves it through a link is refused.
function resolveConfig(file, home) {
  if (typeof file !== 'string' || file.includes('\0') || !path.isAbsolute(file)) {
    throw new ConfigEditError('invalid_path', 'The configuration file has no usable path.');
  }
  const lexical = path.resolve(file);
  const name = shown(lexical, home);
  let real;
  try {
    real = fs.realpathSync(lexical);
  } catch (err) {
    if (err.code !== 'ENOENT' && err.code !== 'ENOTDIR') {
      throw new ConfigEditError('unreadable', `${name} cannot be read: ${systemWords(err)}.`);
    }
    let isLink = false;
    try {
      isLink = fs.lstatSync(lexical).isSymbolicLink();
    } catch {
      // Nothing there: the file does not exist yet.
    }
    if (isLink) throw new ConfigEditError('dangling_link', `${name} is a link to nothing, so Norva will not change it.`);
    // Not there yet: the part of its path that exists decides where it would be.
    real = resolveReal(lexical);
  }
  if (real !== lexical && home && !within(real, realOrSelf(home))) {
    throw new ConfigEditError('link_outside_home', `${name} is a link that leads outside your home folder, so Norva will not change it.`);
  }
  return { real, name };
}

// The bytes and mode of the file, or null when it does not exist. Its folder
// is walked beneath the home folder (or `folder`, already open, is used), so
// a folder swapped for a link meanwhile is never read through.
function readConfigBytes(real, name, maxBytes, folder = null) {
  let fd;
  try {
    fd = folder ? fs.openSync(folder.at(path.basename(real)), READ_FLAGS) : openBeneath(real, READ_FLAGS, 0, { followLast: false });
  } catch (err) {
    if (err.code === 'ENOENT' || err.code === 'ENOTDIR') return null;
    if (err instanceof OutsideError) {
      throw new ConfigEditError('link_outside_home', `${name} is a link that leads outside your home folder, so Norva will not change it.`);
    }
    if (err.code === 'ELOOP') throw new ConfigEditError('not_regular', `${name} is not a regular file, so Norva will not change it.`);
    throw new ConfigEditError('unreadable', `${name} cannot be read: ${systemWords(err)}.`);
  }
  try {
    const st = fs.fstatSync(fd);
    if (!st.isFile()) throw new ConfigEditError('not_regular', `${name} is not a regular file, so Norva will not change it.`);
    if (st.size > maxBytes) throw new ConfigEditError('too_large', `${name} is too large to change safely.`);
    const chunks = [];
    let total = 0;
    const buffer = Buffer.alloc(65536);
    for (;;) {
      let got;
      try {
        got = fs.readSync(fd, buffer, 0, buffer.length, null);
      } catch (err) {
        throw new ConfigEditError('unreadable', `${name} cannot be read: ${systemWords(err)}.`);
      }
      if (got === 0) break;
      total += got;
      if (total > maxBytes) throw new ConfigEditError('too_large', `${name} is too large to change safely.`);
      chunks.push(Buffer.from(buffer.subarray(0, got)));
    }
    return { bytes: Buffer.concat(chunks, total), mode: st.mode & 0o7777, uid: st.uid, links: st.nlink };
  } finally {
    fs.closeSync(fd);
  }
}

function parseConfig(bytes, name) {
  const value = parseStoreText(bytes);
  if (value === undefined) throw new ConfigEditError('invalid_json', `${name} is not valid JSON, so Norva left it as it is.`);
  if (!isObject(value)) throw new ConfigEditError('not_object', `${name} does not hold a JSON object, so Norva left it as it is.`);
  return value;
}

// The file as it stands: { path (the real one), exists, value ({} when it does
// not exist), text }. Throws ConfigEditError when it cannot be used.
function readConfig(file, { home, maxBytes = MAX_CONFIG_BYTES } = {}) {
  const { real, name } = resolveConfig(file, home);
  const read = readConfigBytes(real, name, maxBytes);
  if (read === null) return { path: real, name, exists: false, value: {}, text: null, read };
  const value = parseConfig(read.bytes, name);
  return { path: real, name, exists: true, value, text: read.bytes.toString('utf8'), read };
}

// --- the change, made in the text ----------------------------------------------------------

const WS = new Set([' ', '\t', '\n', '\r']);

function skipWs(text, i) {
  let j = i;
  while (j < text.length && WS.has(text[j])) j += 1;
  return j;
}

function stringEnd(text, i) {
  let j = i + 1;
  while (text[j] !== '"') j += text[j] === '\\' ? 2 : 1;
  return j + 1;
}

// The spans of a value in text that JSON.parse accepted: objects with their
// members (key, where the key starts and ends, where the value starts and
// ends). Nesting is bounded by the reader, so recursion is safe.
function scanValue(text, start) {
  const c = text[start];
  if (c === '{' || c === '[') {
    const members = [];
    const close = c === '{' ? '}' : ']';
    let i = skipWs(text, start + 1);
    if (text[i] === close) return { kind: c === '{' ? 'object' : 'array', start, end: i + 1, members };
    for (;;) {
      let key = null;
      let keyStart = i;
      let keyEnd = i;
      if (c === '{') {
        keyEnd = stringEnd(text, i);
        key = JSON.parse(text.slice(keyStart, keyEnd));
        i = skipWs(text, skipWs(text, keyEnd) + 1);
      } else {
        keyStart = i;
      }
      const value = scanValue(text, i);
      members.push({ key, keyStart, keyEnd, valueStart: i, valueEnd: value.end, value });
      i = skipWs(text, value.end);
      if (text[i] === ',') {
        i = skipWs(text, i + 1);
      } else {
        return { kind: c === '{' ? 'object' : 'array', start, end: i + 1, members };
      }
    }
  }
  if (c === '"') return { kind: 'string', start, end: stringEnd(text, start) };
  let j = start;
  while (j < text.length && !WS.has(text[j]) && text[j] !== ',' && text[j] !== '}' && text[j] !== ']') j += 1;
  return { kind: 'literal', start, end: j };
}

function lineIndent(text, pos) {
  const lineStart = text.lastIndexOf('\n', pos - 1) + 1;
  let j = lineStart;
  while (j < pos && (text[j] === ' ' || text[j] === '\t')) j += 1;
  return text.slice(lineStart, j);
}

function multiLine(text, node) {
  const upTo = node.members.length > 0 ? node.members[0].keyStart : node.end;
  return text.slice(node.start, upTo).includes('\n');
}

// How the file writes itself: its indentation step, what stands between a key
// and its value, and whether it is spread over lines.
function styleOf(text, root) {
  const style = { indent: DEFAULT_INDENT, colon: ': ', comma: ',', multi: root.members.length === 0 || multiLine(text, root) };
  let indentFound = false;
  let colonFound = false;
  let commaFound = false;
  const visit = (node) => {
    if (indentFound && colonFound && commaFound) return;
    if (node.kind !== 'object' && node.kind !== 'array') return;
    if (!commaFound && node.members.length > 1 && !multiLine(text, node)) {
      style.comma = text.slice(node.members[0].valueEnd, node.members[1].keyStart);
      commaFound = true;
    }
    if (node.kind === 'object' && node.members.length > 0 && !colonFound) {
      const m = node.members[0];
      style.colon = text.slice(m.keyEnd, m.valueStart);
      colonFound = true;
    }
    if (!indentFound && node.members.length > 0 && multiLine(text, node)) {
      const outer = lineIndent(text, node.start);
      const inner = lineIndent(text, node.members[0].keyStart);
      if (inner.startsWith(outer) && inner.length > outer.length) {
        style.indent = inner.slice(outer.length);
        indentFound = true;
      }
    }
    for (const m of node.members) visit(m.value);
  };
  visit(root);
  return style;
}

// A value written in the file's style, its first line placed at `indent`.
function render(value, indent, style, multi) {
  if (value === null || typeof value !== 'object') return JSON.stringify(value);
  const isArray = Array.isArray(value);
  const entries = isArray ? value.map((v) => [null, v]) : Object.entries(value).filter(([, v]) => v !== undefined);
  const [open, close] = isArray ? ['[', ']'] : ['{', '}'];
  if (entries.length === 0) return open + close;
  const keyOf = (k) => (k === null ? '' : JSON.stringify(k) + style.colon);
  if (!multi) return open + entries.map(([k, v]) => keyOf(k) + render(v, indent, style, false)).join(style.comma) + close;
  const inner = indent + style.indent;
  const lines = entries.map(([k, v]) => inner + keyOf(k) + render(v, inner, style, true));
  return `${open}\n${lines.join(',\n')}\n${indent}${close}`;
}

function splice(text, from, to, insert) {
  return text.slice(0, from) + insert + text.slice(to);
}

function lastMember(node, key) {
  for (let i = node.members.length - 1; i >= 0; i -= 1) if (node.members[i].key === key) return node.members[i];
  return null;
}

function nested(keys, value) {
  return keys.reduceRight((inner, key) => ({ [key]: inner }), value);
}

function notAnObject(keys, name) {
  const where = keys.map((k) => JSON.stringify(k)).join(' > ');
  return new ConfigEditError('not_object', `${where} in ${name} is not an object, so Norva left the file as it is.`);
}

function insertMember(text, node, key, value, style) {
  const { members } = node;
  if (members.length === 0) {
    const multi = style.multi;
    const outer = lineIndent(text, node.start);
    const member = JSON.stringify(key) + style.colon + render(value, outer + style.indent, style, multi);
    const body = multi ? `{\n${outer}${style.indent}${member}\n${outer}}` : `{${member}}`;
    return splice(text, node.start, node.end, body);
  }
  const last = members[members.length - 1];
  const multi = multiLine(text, node);
  const indent = multi ? lineIndent(text, last.keyStart) : '';
  const gap = members.length >= 2
    ? text.slice(members[members.length - 2].valueEnd, last.keyStart)
    : (multi ? `,\n${indent}` : ',');
  const member = JSON.stringify(key) + style.colon + render(value, indent, style, multi);
  return splice(text, last.valueEnd, last.valueEnd, gap + member);
}

function removeMember(text, node, member) {
  const { members } = node;
  const i = members.indexOf(member);
  if (members.length === 1) return splice(text, node.start + 1, node.end - 1, '');
  if (i > 0) return splice(text, members[i - 1].valueEnd, member.valueEnd, '');
  return splice(text, member.keyStart, members[1].keyStart, '');
}

// The object that holds the last key of `keys`, walked from the root; null
// when a key on the way is missing (and `missing` is told which).
function parentOf(text, keys, name) {
  let node = scanValue(text, skipWs(text, 0));
  for (let k = 0; k < keys.length - 1; k += 1) {
    const m = lastMember(node, keys[k]);
    if (!m) return { node, depth: k };
    if (m.value.kind !== 'object') throw notAnObject(keys.slice(0, k + 1), name);
    node = m.value;
  }
  return { node, depth: keys.length - 1 };
}

function setIn(text, keys, value, name) {
  const root = scanValue(text, skipWs(text, 0));
  const style = styleOf(text, root);
  const { node, depth } = parentOf(text, keys, name);
  if (depth < keys.length - 1) return insertMember(text, node, keys[depth], nested(keys.slice(depth + 1), value), style);
  const key = keys[keys.length - 1];
  const m = lastMember(node, key);
  if (!m) return insertMember(text, node, key, value, style);
  const multi = multiLine(text, node);
  return splice(text, m.valueStart, m.valueEnd, render(value, multi ? lineIndent(text, m.keyStart) : '', style, multi));
}

// Every occurrence of the key goes: an earlier duplicate would come back.
function removeIn(text, keys, name) {
  let out = text;
  for (;;) {
    const { node, depth } = parentOf(out, keys, name);
    if (depth < keys.length - 1) return out;
    const m = lastMember(node, keys[keys.length - 1]);
    if (!m) return out;
    out = removeMember(out, node, m);
  }
}

function checkChange(change) {
  const ok = isObject(change) && Array.isArray(change.path) && change.path.length > 0
    && change.path.every((k) => typeof k === 'string' && k !== '__proto__')
    && (change.remove === true || Object.hasOwn(change, 'value'));
  if (!ok) throw new TypeError('a change is {path: [keys], value} or {path: [keys], remove: true}');
}

// The value the changes should give, made on the parsed value: what the
// changed text must parse back to.
function applyToValue(value, changes, name) {
  const out = structuredClone(value);
  for (const change of changes) {
    const keys = change.path;
    let node = out;
    let reached = true;
    for (let k = 0; k < keys.length - 1 && reached; k += 1) {
      if (!Object.hasOwn(node, keys[k])) {
        if (change.remove) reached = false;
        else node[keys[k]] = {};
      } else if (!isObject(node[keys[k]])) {
        throw notAnObject(keys.slice(0, k + 1), name);
      }
      if (reached) node = node[keys[k]];
    }
    const last = keys[keys.length - 1];
    if (!reached) continue;
    if (change.remove) delete node[last];
    else node[last] = structuredClone(change.value);
  }
  return out;
}

// The text with the changes made. `text` must be a JSON object that
// JSON.parse accepts; `name` names the file in refusals.
function applyChanges(text, changes, name = 'The file') {
  let parsed;
  try {
    parsed = JSON.parse(text);
  } catch {
    throw new ConfigEditError('invalid_json', `${name} is not valid JSON, so Norva left it as it is.`);
  }
  if (!isObject(parsed)) throw new ConfigEditError('not_object', `${name} does not hold a JSON object, so Norva left it as it is.`);
  let out = text;
  for (const change of changes) {
    checkChange(change);
    out = change.remove ? removeIn(out, change.path, name) : setIn(out, change.path, change.value, name);
  }
  return out;
}

// --- writing ---------------------------------------------------------------------------------

function writeScratch(folder, real, bytes, mode) {
  return writeScratchIn(folder, path.basename(real), (fd) => {
    fs.fchmodSync(fd, mode);
    writeAll(fd, bytes);
  }, mode);
}

// Put in place without replacing anything: false when the name was taken.
function linkNew(folder, tmp, name) {
  try {
    fs.linkSync(folder.at(tmp), folder.at(name));
    return true;
  } catch (err) {
    if (err.code === 'EEXIST') return false;
    throw err;
  } finally {
    fs.rmSync(folder.at(tmp), { force: true });
  }
}

// The original, once: a copy that exists already is the first one and stays.
function keepOriginal(folder, real, bytes) {
  const backup = path.basename(real) + BACKUP_SUFFIX;
  if (folder.lstat(backup) !== null) return null;
  const made = linkNew(folder, writeScratch(folder, real, bytes, BACKUP_MODE), backup);
  return made ? real + BACKUP_SUFFIX : null;
}

// A file the user made read-only, or that has other names (hard links), is
// theirs to change: a new file renamed over it would drop the one and split
// the others off.
function refuseKept(read, name) {
  if ((read.mode & 0o200) === 0) throw new ConfigEditError('read_only', `${name} is read-only, so Norva left it as it is.`);
  if (read.links > 1) {
    throw new ConfigEditError('hard_linked', `${name} has other names (hard links), so Norva left it as it is: a new copy would split it from them.`);
  }
}

function sameBytes(a, b) {
  if (a === null || b === null) return a === b;
  return a.bytes.equals(b.bytes);
}

// Makes the changes that `changesOf(value)` asks for (an array, empty for
// none). Answers { path, changed, created, backup }: `backup` is the copy made
// by this edit, if any. Options: `home` (required for the link rule),
// `createIfMissing` (a missing file is made, as `{}` plus the changes, only
// then; its folder must exist), `maxBytes`.
function editConfig(file, changesOf, { home, createIfMissing = false, maxBytes = MAX_CONFIG_BYTES } = {}) {
  const current = readConfig(file, { home, maxBytes });
  const { path: real, name } = current;
  const changes = changesOf(structuredClone(current.value)) || [];
  for (const change of changes) checkChange(change);
  const unchanged = { path: real, changed: false, created: false, backup: null };
  const before = current.exists ? current.text : '{}';
  let after = applyChanges(before, changes, name);
  if (after === before) return unchanged;
  if (!current.exists) {
    if (!createIfMissing) throw new ConfigEditError('missing', `${name} does not exist.`);
    if (!isFolder(path.dirname(real))) throw new ConfigEditError('missing', `The folder of ${name} does not exist.`);
    after = JSON.stringify(JSON.parse(after), null, DEFAULT_INDENT) + '\n';
  } else if (current.read.uid !== process.getuid()) {
    throw new ConfigEditError('not_owner', `${name} belongs to another user, so Norva will not change it.`);
  } else {
    refuseKept(current.read, name);
  }
  let written;
  try {
    written = JSON.parse(after);
  } catch {
    written = undefined;
  }
  if (!isDeepStrictEqual(written, applyToValue(current.value, changes, name))) {
    throw new ConfigEditError('internal', `Norva could not change ${name} without disturbing the rest of it, so it left the file as it is.`);
  }
  try {
    return writeOver(current, after);
  } catch (err) {
    if (err instanceof ConfigEditError) throw err;
    const disk = diskError(err, name);
    if (disk instanceof UserError) throw new ConfigEditError('write_failed', disk.message);
    throw new ConfigEditError('write_failed', `${name} could not be written: ${systemWords(err)}.`);
  }
}

// The copy of the original, then the new text in place of the file as it was
// read; refused when the file is no longer that.
function writeOver(current, after) {
  const { path: real, name } = current;
  let folder;
  try {
    folder = openFolder(path.dirname(real));
  } catch (err) {
    if (err instanceof OutsideError) {
      throw new ConfigEditError('link_outside_home', `${name} is a link that leads outside your home folder, so Norva will not change it.`);
    }
    throw err;
  }
  try {
    const base = path.basename(real);
    const tmp = writeScratch(folder, real, Buffer.from(after, 'utf8'), current.exists ? current.read.mode : NEW_FILE_MODE);
    let now;
    try {
      now = readConfigBytes(real, name, MAX_CONFIG_BYTES, folder);
    } catch {
      now = undefined;
    }
    const changed = new ConfigEditError('changed', `${name} changed while Norva was editing it, so nothing was written. Try again.`);
    if (now === undefined || !sameBytes(now, current.read)) {
      fs.rmSync(folder.at(tmp), { force: true });
      throw changed;
    }
    let backup = null;
    if (current.exists) {
      try {
        backup = keepOriginal(folder, real, current.read.bytes);
        fs.renameSync(folder.at(tmp), folder.at(base));
      } catch (err) {
        fs.rmSync(folder.at(tmp), { force: true });
        throw err;
      }
    } else if (!linkNew(folder, tmp, base)) {
      throw changed;
    }
    folder.sync();
    sweepFolder(folder);
    return { path: real, changed: true, created: !current.exists, backup };
  } finally {
    folder.close();
  }
}

module.exports = {
  BACKUP_SUFFIX, MAX_CONFIG_BYTES, ConfigEditError, readConfig, editConfig, applyChanges, resolveConfig, refuseKept,
};
