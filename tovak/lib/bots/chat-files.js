'use strict';
// The files of a bot's chat: what the user attaches, copied into the bot's
// files/ folder, and what its runs left in its folder, for the gallery; each
// file with its kind.

const fs = require('node:fs');
const path = require('node:path');
const { outsideToUser, READ_FLAGS } = require('../store');
const beneath = require('../fs-beneath');
const { botFolder, botOrFail } = require('./store');

// The most files one message carries.
const MAX_ATTACH = 10;
const MAX_ATTACH_BYTES = 25 * 1024 * 1024;

function isObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

const KINDS = [
  ['image', ['png', 'jpg', 'jpeg', 'gif', 'webp', 'heic', 'bmp', 'tif', 'tiff', 'svg']],
  ['video', ['mp4', 'mov', 'webm', 'mkv']],
  ['audio', ['mp3', 'wav', 'm4a', 'ogg', 'flac']],
  ['html', ['html', 'htm']],
  ['pdf', ['pdf']],
  ['markdown', ['md', 'markdown']],
  ['table', ['csv', 'tsv', 'xlsx', 'xls']],
  ['doc', ['doc', 'docx', 'odt', 'rtf', 'pages']],
  ['json', ['json']],
  ['code', ['js', 'ts', 'tsx', 'py', 'rb', 'go', 'rs', 'c', 'cpp', 'h', 'java', 'sh', 'css']],
  ['text', ['txt', 'log']],
];

function kindOf(name) {
  const ext = path.extname(name).slice(1).toLowerCase();
  for (const [kind, exts] of KINDS) if (exts.includes(ext)) return kind;
  return 'other';
}

// ---- attachments -------------------------------------------------------------

function cleanName(name, fallback) {
  const base = path.basename(String(name || '')).replace(/[\u0000-\u001f/\\]/g, '').trim();
  return base && base !== '.' && base !== '..' ? base.slice(0, 120) : fallback;
}

// The user's file at `p`, opened once by the descriptor walk (a link that
// leads out of the home folder is refused, a link in its own place is not
// followed) and checked on the open descriptor: what is copied is what was
// checked. Answers {fd} or {error}.
function openAttachment(p, name) {
  let fd;
  try {
    fd = beneath.openBeneath(p, READ_FLAGS, 0, { followLast: false });
  } catch (err) {
    if (err instanceof beneath.OutsideError) return { error: `${name} leads outside your home folder, so Norva will not read it` };
    if (err.code === 'ELOOP') return { error: `${name} is not a regular file` };
    return { error: `${name} was not found` };
  }
  let st;
  try {
    st = fs.fstatSync(fd);
  } catch {
    st = null;
  }
  const error = !st || !st.isFile() ? `${name} is not a regular file` : st.size > MAX_ATTACH_BYTES ? `${name} is larger than 25 MB` : null;
  if (error) {
    fs.closeSync(fd);
    return { error };
  }
  return { fd };
}

// The bot's files folder, opened by the descriptor walk and made when
// missing; every attachment is made relative to it, so a folder swapped for
// a link meanwhile never takes one.
function filesFolder(ctx, bot) {
  const dir = path.join(botFolder(ctx, bot.id), 'files');
  try {
    return beneath.openFolder(dir, { create: true, mode: 0o700 });
  } catch (err) {
    throw outsideToUser(err, dir);
  }
}

function attach(ctx, body) {
  const bot = botOrFail(ctx, body.id);
  const paths = Array.isArray(body.paths) ? body.paths : [];
  const datas = Array.isArray(body.files) ? body.files : [];
  const files = [];
  const errors = [];
  let folder = null;
  const keep = (data, name) => {
    folder ??= filesFolder(ctx, bot);
    const made = beneath.createUniqueIn(folder, name, data, 0o600);
    files.push({ path: path.join(folder.where, made), name: made, kind: kindOf(made) });
  };
  try {
    for (const p of paths) {
      if (files.length >= MAX_ATTACH) break;
      if (typeof p !== 'string' || !path.isAbsolute(p) || p.includes('\0')) {
        errors.push(`${String(p)} is not a full file path`);
        continue;
      }
      const name = cleanName(p, 'file');
      const opened = openAttachment(p, name);
      if (opened.error) {
        errors.push(opened.error);
        continue;
      }
      try {
        keep((to) => beneath.copyFd(opened.fd, to, MAX_ATTACH_BYTES), name);
      } catch (err) {
        if (err.code !== 'EFBIG') throw err;
        errors.push(`${name} is larger than 25 MB`);
      } finally {
        fs.closeSync(opened.fd);
      }
    }
    for (const f of datas) {
      if (files.length >= MAX_ATTACH) break;
      const m = isObject(f) && typeof f.data === 'string' ? /^data:([^;,]*)(;base64)?,(.*)$/s.exec(f.data) : null;
      if (!m) {
        errors.push('A pasted file could not be read');
        continue;
      }
      let bytes;
      try {
        bytes = m[2] ? Buffer.from(m[3], 'base64') : Buffer.from(decodeURIComponent(m[3]), 'utf8');
      } catch {
        errors.push('A pasted file could not be read');
        continue;
      }
      if (bytes.length > MAX_ATTACH_BYTES) {
        errors.push('A pasted file is larger than 25 MB');
        continue;
      }
      const ext = m[1] === 'image/png' ? '.png' : m[1] === 'image/jpeg' ? '.jpg' : '';
      keep(bytes, cleanName(f.name, `pasted-${Date.now().toString(36)}${ext || '.bin'}`));
    }
  } finally {
    if (folder) folder.close();
  }
  return { files, errors };
}

// ---- what the runs made ---------------------------------------------------------

const OUTPUTS_MAX = 600;
const OUTPUTS_WALK = 5000;

// Regular files in the bot's folder changed within [since, until) (0 = open
// end), newest first. Links are not followed, so nothing outside the folder
// is ever listed. `counts` and `total` cover every file found, also those
// past the limit, so the gallery can say how many it did not get.
function outputs(ctx, body) {
  const bot = botOrFail(ctx, body.id);
  const root = botFolder(ctx, bot.id);
  const since = Number.isFinite(body.since) ? body.since : 0;
  const until = Number.isFinite(body.until) && body.until > 0 ? body.until : Infinity;
  const limit = Number.isInteger(body.limit) && body.limit > 0 ? Math.min(body.limit, OUTPUTS_MAX) : OUTPUTS_MAX;
  const found = [];
  const stack = [root];
  let seen = 0;
  while (stack.length > 0 && seen < OUTPUTS_WALK) {
    const dir = stack.pop();
    let entries;
    try {
      entries = fs.readdirSync(dir, { withFileTypes: true });
    } catch {
      continue;
    }
    for (const e of entries) {
      seen += 1;
      if (e.name.startsWith('.')) continue;
      const full = path.join(dir, e.name);
      if (e.isDirectory()) stack.push(full);
      else if (e.isFile()) {
        const st = fs.lstatSync(full);
        if (st.mtimeMs >= since && st.mtimeMs < until) {
          found.push({ path: full, name: path.relative(root, full), kind: kindOf(e.name), size: st.size, modified: Math.round(st.mtimeMs) });
        }
      }
    }
  }
  found.sort((a, b) => b.modified - a.modified);
  const counts = {};
  for (const f of found) counts[f.kind] = (counts[f.kind] || 0) + 1;
  return { files: found.slice(0, limit), counts, total: found.length };
}

module.exports = { MAX_ATTACH, kindOf, attach, outputs };
