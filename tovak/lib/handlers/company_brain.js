'use strict';
// Company brains: memories one user publishes and others subscribe to by URL.
// Sharing and subscribing go through the team service, which can't be reached
// from here, so nothing is previewed or subscribed to and no URL is fetched.
// Publishing writes the company brain's archive at `destZip` (a path ending in
// ".zip" inside the home folder or the memory locations, never over another
// file, written whole), for the user to hand on; it is not shared by a link.

const fs = require('node:fs');
const path = require('node:path');
const { activeMemories, textOf, timeOf } = require('../memory').store;
const { confinedZipPath } = require('../claude-setup');
const { replaceFile } = require('../store');
const { storeBytes } = require('../memory').file;
const { writeZip } = require('../zip');
const { UserError } = require('../errors');

const FORMAT = 'norva-company-brain';

const TEAM_SERVICE_NEEDED =
  "Company brains need the Norva team service, which can't be reached from this computer.";
const NO_SUBSCRIPTION = 'There is no subscription to that company brain.';

const teamServiceNeeded = () => ({ code: 'offline', error: TEAM_SERVICE_NEEDED, ok: false });
const noSubscription = (emptyList = {}) => ({ error: NO_SUBSCRIPTION, ok: false, ...emptyList });
const textField = (body, key) => (typeof body[key] === 'string' ? body[key] : '');

// The active memories whose text holds `q`, ignoring case; all of them for an
// empty `q`. Newest first, as the memory list answers them.
function publishableMemories(ctx, body) {
  const q = textField(body, 'q').toLowerCase();
  const memories = activeMemories(ctx)
    .filter((m) => q === '' || textOf(m).toLowerCase().includes(q))
    .map((m, i) => ({ m, i, time: timeOf(m) }))
    .sort((a, b) => b.time - a.time || a.i - b.i)
    .map((r) => r.m);
  return { memories, ok: true };
}

// Without subscriptions, an empty URL (every subscription) has nothing to
// answer, and any other URL names none.
function ofSubscription(body, list) {
  return textField(body, 'url') === '' ? { ok: true, [list]: [] } : noSubscription({ [list]: [] });
}

function isObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

// A memory id as stores hold them: a whole number, or a text in a store made elsewhere.
const isId = (v) => Number.isInteger(v) || (typeof v === 'string' && v !== '');

// The ids a list names: ids, or objects with an `id`.
function idsIn(list) {
  if (!Array.isArray(list)) return [];
  return list.flatMap((x) => (isId(x) ? [x] : isObject(x) && isId(x.id) ? [x.id] : []));
}

// The memories to publish: those `memories` names, and those `selection`
// names (a list, or an object with `ids`); "all" (or {all: true}) is every
// active memory.
function chosenMemories(ctx, body) {
  const active = activeMemories(ctx);
  const sel = body.selection;
  if (sel === 'all' || (isObject(sel) && sel.all === true)) return { chosen: active, missing: [] };
  const ids = new Set([...idsIn(body.memories), ...idsIn(Array.isArray(sel) ? sel : isObject(sel) ? sel.ids : null)]);
  const byId = new Map(active.map((m) => [m.id, m]));
  const chosen = [...ids].filter((id) => byId.has(id)).map((id) => byId.get(id));
  return { chosen, missing: [...ids].filter((id) => !byId.has(id)) };
}

function publish(ctx, body) {
  try {
    if (typeof body.name !== 'string' || body.name.trim() === '') throw new UserError('The company brain needs a name.');
    const version = body.version === undefined || body.version === null ? 1 : body.version;
    if (!Number.isSafeInteger(version)) throw new UserError('The version must be a whole number.');
    const dest = confinedZipPath(ctx, body.destZip, 'The zip path', { mustEndInZip: true });
    let folder;
    try {
      folder = fs.statSync(path.dirname(dest));
    } catch {
      folder = null;
    }
    if (!folder || !folder.isDirectory()) throw new UserError('The folder for the zip does not exist.');
    // Another file is never replaced: the user names a new one.
    if (fs.lstatSync(dest, { throwIfNoEntry: false })) throw new UserError('Something is already at the zip path; choose a new name.');
    const { chosen, missing } = chosenMemories(ctx, body);
    if (chosen.length === 0) throw new UserError('No memory was chosen to publish.');
    const memories = chosen.map((m) => ({
      id: m.id, text: textOf(m), kind: typeof m.kind === 'string' ? m.kind : 'fact',
      entities: Array.isArray(m.entities) ? m.entities.filter((e) => typeof e === 'string') : [],
      ...(typeof m.sourceTitle === 'string' ? { sourceTitle: m.sourceTitle } : {}),
    }));
    // The MCP setup travels only as the publisher described it; a plain "yes"
    // names no setup to copy.
    const mcp = isObject(body.includeMcp) || Array.isArray(body.includeMcp) ? body.includeMcp : null;
    const manifest = {
      format: FORMAT, version, name: body.name.trim(), description: typeof body.description === 'string' ? body.description : '',
      publishedAt: new Date().toISOString(), memoryCount: memories.length, mcp,
    };
    const zip = writeZip([
      { name: 'manifest.json', data: Buffer.from(`${JSON.stringify(manifest, null, 2)}\n`) },
      { name: 'memories.json', data: storeBytes('memories.json', { memories }) },
    ]);
    replaceFile(dest, zip);
    return { ok: true, destZip: dest, name: manifest.name, version, memoryCount: memories.length, missing, bytes: zip.length, url: null, shared: false };
  } catch (err) {
    if (!(err instanceof UserError)) throw err;
    return { ok: false, error: err.message };
  }
}

function handlers(ctx) {
  return {
    company_brain_publishable_memories: (body) => publishableMemories(ctx, body),
    company_brain_publish: (body) => publish(ctx, body),
    company_brain_preview: teamServiceNeeded,
    company_brain_subscribe: teamServiceNeeded,
    company_brain_list: () => ({ ok: true, subscriptions: [] }),
    company_brain_check_updates: (body) => ofSubscription(body, 'updates'),
    company_brain_memories: (body) => ofSubscription(body, 'memories'),
    company_brain_unsubscribe: () => noSubscription(),
  };
}

module.exports = { handlers, TEAM_SERVICE_NEEDED, NO_SUBSCRIPTION };
