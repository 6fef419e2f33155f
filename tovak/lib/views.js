'use strict';
// Read-only views the native core asks for again and again: the inbox, the
// discover suggestions, one pack of the library and the user's profile. Each
// is kept in a file of the data folder; filling those files takes a language
// model or the network, which this server does not have, so here they are only
// read. A file that is not valid JSON, or holds the wrong kind of value, is
// reported: the native side then answers its own offline view.

const path = require('node:path');
const { readJson } = require('./store');
const { UserError } = require('./errors');

const INBOX_FILE = 'inbox.json';
const DISCOVER_FILE = 'discover.json';
const LIBRARY_FILE = 'pack-library.json';
const PROFILE_FILE = 'user-profile.json';

function isObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

function readObject(ctx, file) {
  const raw = readJson(path.join(ctx.dataDir, file), {});
  if (!isObject(raw)) throw new UserError(`${file} could not be read: it is not an object.`);
  return raw;
}

// A list member: absent is empty; anything but a list is a broken file.
function listOf(raw, key, file) {
  if (!Object.hasOwn(raw, key) || raw[key] === null) return [];
  if (!Array.isArray(raw[key])) throw new UserError(`${file} could not be read: ${key} is not a list.`);
  return raw[key];
}

// inbox.json: {"approvals": [item, ...], "questions": [item, ...]}. `items`
// holds every waiting item, approvals first.
function inboxList(ctx) {
  const raw = readObject(ctx, INBOX_FILE);
  const approvals = listOf(raw, 'approvals', INBOX_FILE).filter(isObject);
  const questions = listOf(raw, 'questions', INBOX_FILE).filter(isObject);
  return {
    items: [...approvals, ...questions],
    approvals,
    questions,
    counts: { approvals: approvals.length, questions: questions.length, total: approvals.length + questions.length },
  };
}

// discover.json is the same store the native core keeps as its offline copy
// (and edits when the user reacts while this server is down).
function discoverGet(ctx) {
  const raw = readObject(ctx, DISCOVER_FILE);
  return {
    niches: listOf(raw, 'niches', DISCOVER_FILE).filter((n) => typeof n === 'string'),
    suggestions: listOf(raw, 'suggestions', DISCOVER_FILE).filter(isObject),
    summary: typeof raw.summary === 'string' ? raw.summary : '',
  };
}

// pack-library.json: {"packs": [record, ...]}, records in the library's own
// shape (forks, memories with `fact`, files), which the native side maps to
// its pack view. packs.json beside it is the native side's offline copy in
// the view shape and is not read here.
function packGet(ctx, body) {
  if (typeof body.id !== 'string' || body.id === '') throw new UserError('Pack id required.');
  const raw = readObject(ctx, LIBRARY_FILE);
  const pack = listOf(raw, 'packs', LIBRARY_FILE).find((p) => isObject(p) && p.id === body.id);
  if (!pack) throw new UserError('Unknown pack.');
  return { pack };
}

const PROFILE_TEXTS = ['name', 'headline', 'summary', 'source'];
const PROFILE_LISTS = ['ownCompanies', 'ownProducts', 'employers', 'usesTools'];

// The profile with every field present: a missing or mistyped field reads as
// empty, so the interface never has to guess.
function userProfileGet(ctx) {
  const raw = readObject(ctx, PROFILE_FILE);
  const profile = {};
  for (const k of PROFILE_TEXTS) profile[k] = typeof raw[k] === 'string' ? raw[k] : '';
  for (const k of PROFILE_LISTS) profile[k] = Array.isArray(raw[k]) ? raw[k].filter((x) => typeof x === 'string') : [];
  profile.updatedAt = Number.isSafeInteger(raw.updatedAt) && raw.updatedAt >= 0 ? raw.updatedAt : 0;
  return profile;
}

module.exports = { inboxList, discoverGet, packGet, userProfileGet };
