'use strict';
// The histories of two dictation apps, Wispr Flow ("wisprflow") and Willow
// Voice ("willow"). Neither has a Linux build, so neither is ever found here:
// detection and the status report both as not found with no notes, and an
// import answers `not_found`. The automatic import switch and its cadence are
// kept in dictation.json and shown by the status.

const { sourceState, time, isDays, fail } = require('../source-state');

const FILE = 'dictation.json';
const DAY_MS = 24 * 60 * 60 * 1000;
const DEFAULT_CADENCE_DAYS = 1;
const SOURCES = Object.freeze({ willow: 'Willow Voice', wisprflow: 'Wispr Flow' });

function handlers(ctx) {
  const store = sourceState(ctx, FILE);

  function readState() {
    const raw = store.read();
    return {
      auto: raw.auto === true,
      cadenceDays: isDays(raw.cadenceDays) ? raw.cadenceDays : DEFAULT_CADENCE_DAYS,
      lastSyncAt: time(raw.lastSyncAt),
    };
  }

  function status() {
    const s = readState();
    const sources = {};
    for (const [id, label] of Object.entries(SOURCES)) {
      sources[id] = { found: false, label, noteCount: 0, processedCount: 0, stats: {} };
    }
    return {
      auto: s.auto,
      available: false,
      cadenceDays: s.cadenceDays,
      lastSyncAt: s.lastSyncAt,
      // Nothing is due while automatic import is off or nothing was ever imported.
      nextDueAt: s.auto && s.lastSyncAt !== null ? s.lastSyncAt + s.cadenceDays * DAY_MS : null,
      sources,
    };
  }

  function detect() {
    const found = {};
    for (const [id, label] of Object.entries(SOURCES)) found[id] = { found: false, label, noteCount: 0 };
    return found;
  }

  function setAuto(body) {
    if (typeof body.enabled !== 'boolean') return fail('invalid_value');
    const s = readState();
    s.auto = body.enabled;
    store.write(s);
    return { ok: true, auto: s.auto };
  }

  function setCadence(body) {
    if (!isDays(body.days)) return fail('invalid_days');
    const s = readState();
    s.cadenceDays = body.days;
    store.write(s);
    return { ok: true, cadenceDays: s.cadenceDays };
  }

  // Neither app is here, and any other id names no app at all.
  const importNow = () => fail('not_found');

  return {
    dictation_status: status,
    dictation_detect: detect,
    dictation_set_auto: setAuto,
    dictation_set_cadence: setCadence,
    dictation_import: importNow,
  };
}

module.exports = { handlers, FILE, SOURCES };
