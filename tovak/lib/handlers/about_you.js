'use strict';
// About you and the user's profile. The about-you facts come from the user's
// own first-person memories (../about-you.js); the profile is what the user
// saved, kept in user-profile.json.

const path = require('node:path');
const { readJson, writeJsonAtomic } = require('../store');
const { UserError } = require('../errors');
const { aboutYouList, aboutYouEdit, aboutYouRemove } = require('../about-you');

const PROFILE_FILE = 'user-profile.json';
const PROFILE_TEXTS = ['name', 'headline', 'summary', 'source'];
const PROFILE_LISTS = ['ownCompanies', 'ownProducts', 'employers', 'usesTools'];
const NOT_VALID = 'The profile is not valid.';

function isObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

// The profile with every field present: a missing or mistyped field reads as
// empty, so the interface never has to guess.
function userProfileGet(ctx) {
  const raw = readJson(path.join(ctx.dataDir, PROFILE_FILE), {});
  if (!isObject(raw)) throw new UserError(`${PROFILE_FILE} could not be read: it is not an object.`);
  const profile = {};
  for (const k of PROFILE_TEXTS) profile[k] = typeof raw[k] === 'string' ? raw[k] : '';
  for (const k of PROFILE_LISTS) profile[k] = Array.isArray(raw[k]) ? raw[k].filter((x) => typeof x === 'string') : [];
  profile.updatedAt = Number.isSafeInteger(raw.updatedAt) && raw.updatedAt >= 0 ? raw.updatedAt : 0;
  return profile;
}

// The user's own profile: the known fields, each of its type (texts, lists of
// texts), saved as given by the user. Anything else is refused whole; keys the
// profile does not know are not kept.
function userProfileSet(ctx, body) {
  const given = body.profile;
  if (!isObject(given)) throw new UserError(NOT_VALID);
  const profile = {};
  for (const k of ['name', 'headline', 'summary']) {
    if (!Object.hasOwn(given, k)) continue;
    if (typeof given[k] !== 'string') throw new UserError(NOT_VALID);
    profile[k] = given[k];
  }
  for (const k of PROFILE_LISTS) {
    if (!Object.hasOwn(given, k)) continue;
    if (!Array.isArray(given[k]) || !given[k].every((x) => typeof x === 'string')) throw new UserError(NOT_VALID);
    profile[k] = given[k];
  }
  profile.source = 'user';
  profile.updatedAt = Date.now();
  writeJsonAtomic(path.join(ctx.dataDir, PROFILE_FILE), profile);
  return userProfileGet(ctx);
}

function handlers(ctx) {
  return {
    about_you_list: () => aboutYouList(ctx),
    about_you_edit: (body) => aboutYouEdit(ctx, body),
    about_you_remove: (body) => aboutYouRemove(ctx, body),
    user_profile_get: () => userProfileGet(ctx),
    user_profile_set: (body) => userProfileSet(ctx, body),
  };
}

module.exports = { handlers, userProfileGet };
