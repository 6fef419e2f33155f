'use strict';
// Gmail, by forwarding or by mailbox access with an app password. Both need
// the network (the forwarding service, the mail server), which this server
// does not reach, so connecting never succeeds here and nothing is collected.
// What it does keep is the state in gmail.json, which the status operations
// report and the disconnects clear. The app password of gmail_imap_connect is
// never stored, logged or echoed: it is not even read.

const path = require('node:path');
const { readJson, writeJsonAtomic } = require('../store');
const { UserError } = require('../errors');

const FILE = 'gmail.json';

function isObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

const text = (v) => (typeof v === 'string' ? v : null);
const count = (v) => (Number.isSafeInteger(v) && v >= 0 ? v : 0);
const time = (v) => (Number.isSafeInteger(v) && v >= 0 ? v : null);

function readState(ctx) {
  const raw = readJson(path.join(ctx.dataDir, FILE), {});
  if (!isObject(raw)) throw new UserError(`${FILE} could not be read: it is not an object.`);
  return raw;
}

function part(raw, key) {
  return isObject(raw[key]) ? raw[key] : {};
}

// Only the keys below are ever read back, so a file written elsewhere with
// more in it (a secret included) never reaches a reply.
function forwardingStatus(ctx) {
  const s = part(readState(ctx), 'forwarding');
  return {
    address: text(s.address),
    confirmation: isObject(s.confirmation) ? s.confirmation : null,
    connected: s.connected === true,
    forwardingActive: s.forwardingActive === true,
    lastSyncAt: time(s.lastSyncAt),
    memoryCount: count(s.memoryCount),
    // The forwarding service would offer an address; it is not reachable from here.
    offered: false,
    processedCount: count(s.processedCount),
    stats: isObject(s.stats) ? s.stats : {},
  };
}

function mailboxStatus(ctx) {
  const s = part(readState(ctx), 'imap');
  return {
    connected: s.connected === true,
    email: text(s.email),
    lastSyncAt: time(s.lastSyncAt),
    memoryCount: count(s.memoryCount),
    mode: 'imap',
    processedCount: count(s.processedCount),
    queued: count(s.queued),
    stats: isObject(s.stats) ? s.stats : {},
  };
}

// A check on a connection that exists cannot reach the mail here; without one
// there is nothing to check.
function checkNow(ctx, key) {
  const connected = part(readState(ctx), key).connected === true;
  return { ok: false, error: connected ? 'unreachable' : 'not_connected' };
}

// No memories are made from mail here, so none are deleted either.
function disconnect(ctx, key) {
  const file = path.join(ctx.dataDir, FILE);
  const raw = readState(ctx);
  if (Object.hasOwn(raw, key)) {
    const rest = { ...raw };
    delete rest[key];
    writeJsonAtomic(file, rest);
  }
  return { ok: true, memoriesDeleted: 0 };
}

// Connecting is refused as every feature that needs an outside service is
// here (`offline` and a sentence saying why), not as an outage: trying again
// would never help. It stays in the data: the native core turns a failed
// call into "brain_offline", which would say Norva itself is busy.
const GMAIL_UNREACHABLE = "Gmail needs Google's mail servers, which can't be reached from this computer.";

function refuseConnect() {
  return { code: 'offline', error: GMAIL_UNREACHABLE, ok: false };
}

function handlers(ctx) {
  return {
    gmail_status: () => forwardingStatus(ctx),
    gmail_connect: refuseConnect,
    gmail_check_now: () => checkNow(ctx, 'forwarding'),
    gmail_disconnect: () => disconnect(ctx, 'forwarding'),
    gmail_imap_status: () => mailboxStatus(ctx),
    gmail_imap_connect: refuseConnect,
    gmail_imap_check_now: () => checkNow(ctx, 'imap'),
    gmail_imap_disconnect: () => disconnect(ctx, 'imap'),
  };
}

module.exports = { handlers, FILE, GMAIL_UNREACHABLE };
