'use strict';
// OpenClaw, an agent app that connects to the brain by a sign-in in the
// user's browser through OpenClaw's own service on the internet. Whether it
// is on this computer is whether its folder (~/.openclaw) exists; whether it
// is connected is this server's own record, openclaw.json of the data folder.
//
// The sign-in cannot run here, for want of the internet: both of its
// operations fail, and the connection is made by no other way, so a
// connection can only be ended here.

const fs = require('node:fs');
const path = require('node:path');
const { readJson, writeJsonAtomic } = require('../store');
const { UserError } = require('../errors');

const FILE = 'openclaw.json';
const NEEDS_INTERNET = 'OpenClaw sign-in needs an internet connection.';

function isObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

function readRecord(ctx) {
  const raw = readJson(path.join(ctx.dataDir, FILE), {});
  if (!isObject(raw)) throw new UserError(`${FILE} could not be read: it is not an object.`);
  return raw;
}

function openclawFolder(ctx) {
  return path.join(ctx.home, '.openclaw');
}

function isInstalled(ctx) {
  try {
    return fs.statSync(openclawFolder(ctx)).isDirectory();
  } catch {
    return false;
  }
}

function openclawState(ctx) {
  const installed = isInstalled(ctx);
  return { connected: readRecord(ctx).connected === true, detected: installed, installed };
}

// Ends the connection; the rest of the record is kept.
function disconnectOpenclaw(ctx) {
  const raw = readRecord(ctx);
  if (raw.connected === true) writeJsonAtomic(path.join(ctx.dataDir, FILE), { ...raw, connected: false, updatedAt: Date.now() });
}

function openclawSet(ctx, body) {
  if (typeof body.connected !== 'boolean') throw new UserError('connected must be true or false.');
  if (body.connected) return { ...openclawState(ctx), ok: false, error: 'remote_signin_required' };
  disconnectOpenclaw(ctx);
  return { ...openclawState(ctx), ok: true };
}

function handlers(ctx) {
  return {
    openclaw_state: () => openclawState(ctx),
    openclaw_set: (body) => openclawSet(ctx, body),
    openclaw_windows_connect_start: () => {
      throw new UserError(NEEDS_INTERNET);
    },
    openclaw_windows_connect_finish: () => {
      throw new UserError(NEEDS_INTERNET);
    },
  };
}

module.exports = { handlers, openclawState, disconnectOpenclaw, openclawFolder, NEEDS_INTERNET };
