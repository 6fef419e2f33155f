'use strict';
// A bot's details as its page shows them: the record with its folder, its
// instructions and its routines; the files of its folder; the files every bot
// starts with, made again where they went missing; and its project folder.

const fs = require('node:fs');
const path = require('node:path');
const { UserError } = require('../errors');
const { changeBots, findBot, botOrFail, folderOfBot } = require('./store');
const { createFile, isFolder } = require('../store');
const { allRoutines, shown } = require('./routine-store');

const FILES_SHOWN = 500;

function isObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

function readText(file) {
  try {
    return fs.readFileSync(file, 'utf8');
  } catch {
    return null;
  }
}

function getBot(ctx, body) {
  const bot = botOrFail(ctx, body.id);
  const folder = folderOfBot(ctx, bot);
  const instructions = readText(path.join(folder, 'instructions.md'));
  const jobs = allRoutines(ctx).filter((r) => r.bot.id === bot.id).map((r) => shown(r.job));
  return { bot: { ...bot, folder, instructions: instructions ?? '', permissions: isObject(bot.permissions) ? bot.permissions : { level: 'standard', trusted_apps: [], allowed_tools: [] } }, jobs };
}

function files(ctx, body) {
  const bot = botOrFail(ctx, body.id);
  const root = folderOfBot(ctx, bot);
  const out = [];
  const walk = (dir, depth) => {
    let entries = [];
    try {
      entries = fs.readdirSync(dir, { withFileTypes: true });
    } catch {
      return;
    }
    for (const e of entries) {
      if (out.length >= FILES_SHOWN || e.name.startsWith('.')) continue;
      const p = path.join(dir, e.name);
      if (e.isDirectory() && depth < 4) walk(p, depth + 1);
      else if (e.isFile()) {
        const st = fs.statSync(p);
        out.push({ path: p, name: path.relative(root, p), modified: st.mtimeMs, size: st.size });
      }
    }
  };
  walk(root, 0);
  return { files: out.sort((a, b) => b.modified - a.modified) };
}

// The files every bot starts with, made again where they went missing.
function strategyRefresh(ctx, body) {
  const bot = botOrFail(ctx, body.id);
  const folder = folderOfBot(ctx, bot);
  const made = [];
  for (const [name, text] of [['instructions.md', ''], ['memory.md', '']]) {
    if (createFile(path.join(folder, name), text, { create: true, mode: 0o600 })) made.push(name);
  }
  return { ok: true, made };
}

function projectSet(ctx, body) {
  if (typeof body.path !== 'string' || !path.isAbsolute(body.path.trim()) || !isFolder(body.path.trim())) throw new UserError('That folder could not be opened.');
  const home = path.resolve(body.path.trim());
  const git = isFolder(path.join(home, '.git'));
  return changeBots(ctx, (store) => {
    const bot = findBot(store, body.id);
    if (!bot) throw new UserError('Unknown bot.');
    bot.project = { ...(isObject(bot.project) ? bot.project : {}), home, git };
    bot.updated_at = Date.now();
    return { project: bot.project };
  });
}

module.exports = {
  botOrFail, readText, getBot, files, strategyRefresh, projectSet,
};
