'use strict';
// The state of one outside source, one JSON object in a file of the data
// folder (websites.json, linkedin.json, ...), read and replaced whole. A file
// that does not hold an object is reported, never answered as empty: the next
// write would replace what the user had.

const fs = require('node:fs');
const path = require('node:path');
const { readJson, writeJsonAtomic } = require('./store');
const { UserError } = require('./errors');

function isObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

const text = (v) => (typeof v === 'string' ? v : null);
const count = (v) => (Number.isSafeInteger(v) && v >= 0 ? v : 0);
const time = (v) => (Number.isSafeInteger(v) && v >= 0 ? v : null);
// A number of days between automatic runs: a whole number of at least 1.
const isDays = (v) => Number.isSafeInteger(v) && v >= 1;

const fail = (error) => ({ ok: false, error });

function sourceState(ctx, name) {
  const file = path.join(ctx.dataDir, name);
  return {
    read() {
      const raw = readJson(file, {});
      if (!isObject(raw)) throw new UserError(`${name} could not be read: it is not an object.`);
      return raw;
    },
    write(state) {
      writeJsonAtomic(file, state);
    },
    // A store that does not read is reported rather than silently removed.
    remove() {
      this.read();
      fs.rmSync(file, { force: true });
    },
  };
}

module.exports = { sourceState, isObject, text, count, time, isDays, fail };
