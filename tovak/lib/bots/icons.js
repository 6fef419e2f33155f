'use strict';
// A bot's icon: a picture the user picked (only from the home folder, only
// what its first bytes say is a picture), a PNG the interface sends, or an
// icon record (a pack's picture, an emoji or a cut, with its tint).

const fs = require('node:fs');
const path = require('node:path');
const { UserError } = require('../errors');
const { readBots, changeBots, findBot, botFolder } = require('./store');
const { replaceFile, READ_FLAGS } = require('../store');
const { openBeneath, OutsideError, readFdWhole } = require('../fs-beneath');
const { isObject } = require('./thread-marks');

const MAX_ICON_BYTES = 10 * 1024 * 1024;

function sniff(bytes) {
  const b = bytes;
  if (b.length >= 8 && b.subarray(0, 8).equals(Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]))) return 'image/png';
  if (b.length >= 3 && b[0] === 0xff && b[1] === 0xd8 && b[2] === 0xff) return 'image/jpeg';
  if (b.length >= 6 && /^GIF8[79]a$/.test(b.subarray(0, 6).toString('latin1'))) return 'image/gif';
  if (b.length >= 12 && b.subarray(0, 4).toString('latin1') === 'RIFF' && b.subarray(8, 12).toString('latin1') === 'WEBP') return 'image/webp';
  const head = b.subarray(0, 1024).toString('utf8').replace(/^\uFEFF/, '').trimStart();
  if (/^(<\?xml[^>]*>\s*)?(<!--[\s\S]*?-->\s*)*(<!DOCTYPE svg[^>]*>\s*)?<svg[\s>]/i.test(head)) return 'image/svg+xml';
  return null;
}

function within(child, parent) {
  const rel = path.relative(parent, child);
  return rel === '' || (!rel.startsWith('..') && !path.isAbsolute(rel));
}

// A picture the user picked or dropped: a regular file under the home, small
// enough, whose first bytes say it is a picture.
function iconSource(ctx, body) {
  const p = body.path;
  if (typeof p !== 'string' || !path.isAbsolute(p) || p.includes('\0')) throw new UserError('That picture could not be opened.');
  let real;
  try {
    real = fs.realpathSync(p);
  } catch {
    throw new UserError('That picture could not be opened.');
  }
  if (!within(real, fs.realpathSync(ctx.home))) throw new UserError('Only pictures in your home folder can be used.');
  let fd;
  try {
    // Walked from the home folder a name at a time: a folder swapped for a
    // link out of it meanwhile is refused, never read through.
    fd = openBeneath(real, READ_FLAGS, 0, { followLast: false });
  } catch (err) {
    if (err instanceof OutsideError) throw new UserError('Only pictures in your home folder can be used.');
    throw new UserError('That picture could not be opened.');
  }
  try {
    const st = fs.fstatSync(fd);
    if (!st.isFile()) throw new UserError('That picture could not be opened.');
    if (st.size > MAX_ICON_BYTES) throw new UserError('That picture is larger than 10 MB.');
    const bytes = readFdWhole(fd, st.size);
    const mime = sniff(bytes);
    if (!mime) throw new UserError('Pick a PNG, JPG, WebP, GIF or SVG picture.');
    return { mime, data: bytes.toString('base64') };
  } finally {
    fs.closeSync(fd);
  }
}

const TINTS = ['blue', 'teal', 'green', 'amber', 'orange', 'rose', 'violet', 'ink'];
const WORD = /^[a-z0-9_-]{1,40}$/;

function readIcon(icon) {
  if (!isObject(icon)) throw new UserError('icon must be an object.');
  const tint = icon.tint === undefined || icon.tint === null ? null : icon.tint;
  if (tint !== null && !TINTS.includes(tint)) throw new UserError('Unknown tint.');
  const withTint = (o) => (tint ? { ...o, tint } : o);
  if (typeof icon.pack === 'string' && typeof icon.pic === 'string' && WORD.test(icon.pack) && WORD.test(icon.pic)) return { pack: icon.pack, pic: icon.pic };
  if (typeof icon.emoji === 'string' && icon.emoji.length > 0 && icon.emoji.length <= 16) return withTint({ emoji: icon.emoji });
  if (typeof icon.cut === 'string' && WORD.test(icon.cut)) return withTint({ cut: icon.cut });
  throw new UserError('Unknown icon.');
}

function setIcon(ctx, body) {
  const id = typeof body.id === 'string' ? body.id : '';
  if (!findBot(readBots(ctx), id)) throw new UserError('Unknown bot.');
  let avatar = null;
  if (body.image !== undefined) {
    if (typeof body.image !== 'string') throw new UserError('image must be base64 PNG data.');
    const bytes = Buffer.from(body.image.replace(/^data:image\/png;base64,/, ''), 'base64');
    if (sniff(bytes) !== 'image/png') throw new UserError('image must be base64 PNG data.');
    if (bytes.length > MAX_ICON_BYTES) throw new UserError('That picture is larger than 10 MB.');
    const folder = botFolder(ctx, id);
    const file = path.join(folder, 'icon.png');
    // The picture replaces the old one whole.
    replaceFile(file, bytes, { create: true });
    avatar = { src: file, v: Date.now() };
  } else if (body.icon !== undefined) {
    avatar = readIcon(body.icon);
  }
  return changeBots(ctx, (store) => {
    const bot = findBot(store, id);
    if (!bot) throw new UserError('Unknown bot.');
    if (avatar) bot.avatar = avatar;
    else delete bot.avatar;
    bot.updated_at = Date.now();
    return { ok: true };
  });
}

module.exports = { sniff, iconSource, setIcon };
