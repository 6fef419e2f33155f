'use strict';
// The bots store: bots.json in the data folder, one JSON object holding the
// user's bots and the bots features' small settings. Every area of bots
// routes reads it with `readBots` and changes it only through `changeBots`,
// which reads, applies one synchronous change and replaces the file whole
// (temp file, sync, rename). Nothing awaits between the read and the write,
// so two requests never interleave their changes: that is the lock.
//
// Shape (other keys, and other keys of every bot, are kept as they are):
//   { "bots": [ { "id", "name", "role", "is_standard", "created_at", "updated_at", ... } ],
//     "meta": { "name_prompt_done": false, "icon_pack": "default", ... },
//     "model": { "mode", "preset", "model", "region", "backup" } }

const crypto = require('node:crypto');
const path = require('node:path');
const { UserError } = require('../errors');
const { readJson, writeJsonAtomic } = require('../store');

const FILE = 'bots.json';
const SAFE_ID = /^[A-Za-z0-9_-]{1,80}$/;

function isObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

function botsFile(ctx) {
  return path.join(ctx.dataDir, FILE);
}

// A file that is JSON but not a bots store is reported, never replaced: the
// next write would lose whatever the user had in it.
function checked(raw) {
  if (!isObject(raw) || (raw.bots !== undefined && !Array.isArray(raw.bots)) || (raw.meta !== undefined && !isObject(raw.meta))) {
    throw new UserError(`${FILE} could not be read: it is not a bots store.`);
  }
  return {
    ...raw,
    // A malformed entry is kept as it is (the user may mend it); readers
    // skip what is not a bot.
    bots: raw.bots || [],
    meta: raw.meta || {},
  };
}

// The whole store; a missing file is the empty store.
function readBots(ctx) {
  return checked(readJson(botsFile(ctx), {}));
}

const UNCHANGED = Symbol('unchanged');

// Applies `change(store)` to a fresh read and writes the store back whole,
// answering what `change` answered. `change` edits the store in place and
// must not be async: a promise would let another request's change slip in
// between the read and the write. Throwing inside `change` leaves the file
// as it was; answering `unchanged(result)` says there was nothing to write.
function changeBots(ctx, change) {
  const store = readBots(ctx);
  const answer = change(store);
  if (answer && typeof answer.then === 'function') throw new Error('changeBots: the change must be synchronous');
  if (isObject(answer) && answer[UNCHANGED] === true) return answer.result;
  writeJsonAtomic(botsFile(ctx), checked(store));
  return answer;
}

// Answered by a change that found nothing to do: the file is left alone.
function unchanged(result) {
  return { [UNCHANGED]: true, result };
}

// A fresh id: a prefix, the time in base 36 and random hex, so ids sort
// roughly by creation and never repeat across restarts.
function newId(prefix = 'b') {
  return `${prefix}_${Date.now().toString(36)}${crypto.randomBytes(4).toString('hex')}`;
}

// A bot's own folder in the data folder; an id that could leave it is no bot's.
function safeId(id) {
  if (!isSafeId(id)) throw new UserError('Unknown bot.');
  return id;
}

function botFolder(ctx, id) {
  return path.join(ctx.dataDir, 'bots', safeId(id));
}

// The folder a bot works in: the one its record names (a project's), else its own.
function folderOfBot(ctx, bot) {
  return typeof bot.folder === 'string' && path.isAbsolute(bot.folder) ? bot.folder : botFolder(ctx, bot.id);
}

function findBot(store, id) {
  return store.bots.find((b) => isObject(b) && b.id === id) || null;
}

// The bot a route names, or the route's refusal.
function botOrFail(ctx, id) {
  const bot = findBot(readBots(ctx), typeof id === 'string' ? id : '');
  if (!bot) throw new UserError('Unknown bot.');
  return bot;
}

// An id that names a file or folder of its own: the only bots whose logs are read.
function isSafeId(id) {
  return typeof id === 'string' && SAFE_ID.test(id);
}

// A new bot record with the fields every bot has; `fields` adds the others.
function makeBot(fields) {
  const now = Date.now();
  return { id: newId('b'), name: '', role: '', is_standard: false, created_at: now, updated_at: now, ...fields };
}

// The entries of the store that are bots (an object with a text id).
function botsOf(store) {
  return store.bots.filter((b) => isObject(b) && typeof b.id === 'string');
}

// The icon pack the bots' marks are drawn from. Settings writes it and the
// bots list reads it, both here, so a choice is read back from where it was
// written.
const ICON_PACK_RE = /^[a-z0-9][a-z0-9_-]{0,39}$/;
const DEFAULT_ICON_PACK = 'default';

function iconPackOf(store) {
  const pack = store.meta.icon_pack;
  return typeof pack === 'string' && ICON_PACK_RE.test(pack) ? pack : DEFAULT_ICON_PACK;
}

function setIconPack(ctx, pack) {
  if (typeof pack !== 'string' || !ICON_PACK_RE.test(pack)) throw new UserError('Unknown icon pack.');
  return changeBots(ctx, (store) => {
    if (store.meta.icon_pack === pack) return unchanged(pack);
    store.meta.icon_pack = pack;
    return pack;
  });
}

module.exports = {
  botFolder, folderOfBot, FILE, readBots, botsOf, changeBots, unchanged, newId, findBot, botOrFail, isSafeId, makeBot, iconPackOf, setIconPack,
};
