'use strict';
// The user's public LinkedIn profile. Which username is linked and the import
// cadence live in linkedin.json; reading the profile and its posts needs the
// network, which this server does not reach, so imports, syncs and building
// the user profile from it answer `unreachable` and nothing is ever counted.
// Outcomes travel in the data, as for every source (see websites.js).

const { sourceState, text, count, time, isDays, isObject, fail } = require('../source-state');

const FILE = 'linkedin.json';

// A public profile name: letters of any script, digits, "-" and "_".
const USERNAME_RE = /^[\p{L}\p{N}_-]{1,100}$/u;
const PROFILE_HOST_RE = /(^|\.)linkedin\.com$/i;
const HAS_SCHEME_RE = /^[a-z][a-z0-9+.-]*:\/\//i;

// A username, or a profile address whose path ends in /in/<name> (a final "/",
// a query and a fragment allowed), trimmed of white space.
function usernameOf(value) {
  if (value !== null && value !== undefined && typeof value !== 'string') return { error: 'invalid_username' };
  const trimmed = (value ?? '').trim();
  if (trimmed === '') return { error: 'username_required' };
  let name = trimmed;
  if (trimmed.includes('/')) {
    let url;
    try {
      url = new URL(HAS_SCHEME_RE.test(trimmed) ? trimmed : `https://${trimmed}`);
    } catch {
      return { error: 'invalid_username' };
    }
    const m = /^\/in\/([^/]+)\/?$/.exec(url.pathname);
    if (!m || !PROFILE_HOST_RE.test(url.hostname) || (url.protocol !== 'https:' && url.protocol !== 'http:')) {
      return { error: 'invalid_username' };
    }
    try {
      name = decodeURIComponent(m[1]);
    } catch {
      return { error: 'invalid_username' };
    }
  }
  return USERNAME_RE.test(name) ? { username: name } : { error: 'invalid_username' };
}

function handlers(ctx) {
  const store = sourceState(ctx, FILE);

  function readState() {
    const raw = store.read();
    const username = text(raw.username);
    return {
      username: username !== null && USERNAME_RE.test(username) ? username : null,
      connectedAt: time(raw.connectedAt),
      lastSyncAt: time(raw.lastSyncAt),
      memoryCount: count(raw.memoryCount),
      processedCount: count(raw.processedCount),
      stats: isObject(raw.stats) ? raw.stats : {},
      // Null: no automatic import.
      cadenceDays: isDays(raw.cadenceDays) ? raw.cadenceDays : null,
    };
  }

  function status() {
    const s = readState();
    const connected = s.username !== null;
    return {
      cadenceDays: s.cadenceDays,
      connected,
      lastSyncAt: s.lastSyncAt,
      memoryCount: s.memoryCount,
      processedCount: s.processedCount,
      ready: connected,
      stats: s.stats,
      username: s.username,
    };
  }

  // Another username replaces the one linked; what was counted for it goes.
  function connect(body) {
    const given = usernameOf(body.username);
    if (given.error) return fail(given.error);
    const s = readState();
    if (s.username !== given.username) {
      Object.assign(s, { username: given.username, connectedAt: Date.now(), lastSyncAt: null, memoryCount: 0, processedCount: 0, stats: {} });
      store.write(s);
    }
    return { ok: true, connected: true, username: s.username };
  }

  function setCadence(body) {
    const days = body.days ?? null;
    if (days !== null && !isDays(days)) return fail('invalid_days');
    const s = readState();
    s.cadenceDays = days;
    store.write(s);
    return { ok: true, cadenceDays: days };
  }

  function disconnect() {
    store.remove();
    return { ok: true };
  }

  return {
    linkedin_status: status,
    linkedin_connect: connect,
    linkedin_disconnect: disconnect,
    linkedin_set_cadence: setCadence,
    linkedin_import_now: () => fail('unreachable'),
    linkedin_sync: () => fail('unreachable'),
    user_profile_build_from_linkedin: () => fail('unreachable'),
  };
}

module.exports = { handlers, FILE, usernameOf };
