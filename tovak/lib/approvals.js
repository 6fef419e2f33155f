'use strict';
// Suggestions that wait for the user: items appended to `approvals` of the
// inbox store, inbox.json in the data folder ({"approvals": [...],
// "questions": [...]}), the list that the inbox shows. An AI app never changes
// a memory itself; it can only leave an item here for the user to approve.

const path = require('node:path');
const { readJson, writeJsonAtomic } = require('./store');
const { withStoreLockAsync } = require('./store-lock');
const { UserError } = require('./errors');

const INBOX_FILE = 'inbox.json';
const UNREADABLE = 'Your Norva inbox could not be read, so the suggestion was not saved.';

function isObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

// Appends one item to `approvals`, keeping every other item and key. A store
// that is not an inbox (not JSON, not an object, `approvals` not a list) is
// left exactly as it is and the item refused: rewriting it would lose whatever
// it holds. Every AI app runs its own MCP server and the brain settles items
// in the same file, so the read and the write are one step under the inbox's
// lock, which the MCP server waits for without holding up its other requests:
// answers a promise of the item.
function appendApproval(ctx, item) {
  const file = path.join(ctx.dataDir, INBOX_FILE);
  return withStoreLockAsync(file, () => appendLocked(file, item));
}

function appendLocked(file, item) {
  let raw;
  try {
    raw = readJson(file, { approvals: [], questions: [] });
  } catch {
    throw new UserError(UNREADABLE);
  }
  if (!isObject(raw)) throw new UserError(UNREADABLE);
  const approvals = raw.approvals === undefined || raw.approvals === null ? [] : raw.approvals;
  if (!Array.isArray(approvals)) throw new UserError(UNREADABLE);
  writeJsonAtomic(file, { ...raw, approvals: [...approvals, item] });
  return item;
}

module.exports = { INBOX_FILE, appendApproval };
