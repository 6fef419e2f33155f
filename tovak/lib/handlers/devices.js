'use strict';
// This computer is the user's one device here: with no cloud service there
// are no other computers to share memories with. device.json in the data
// folder keeps the answer to the device question and the onboarding stage
// reached; the interface's event and source reports are acknowledged and kept
// nowhere, sent nowhere.

const os = require('node:os');
const path = require('node:path');
const { readJson, writeJsonAtomic } = require('../store');
const { UserError } = require('../errors');
const { cloudRefusal } = require('./cloud_sync');

const FILE = 'device.json';
const MAX_STAGE = 200;

function isObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

function readDevice(ctx) {
  const raw = readJson(path.join(ctx.dataDir, FILE), {});
  if (!isObject(raw)) throw new UserError(`${FILE} could not be read: it is not an object.`);
  return raw;
}

// Every other key of the file is kept as it was.
function writeDevice(ctx, device) {
  writeJsonAtomic(path.join(ctx.dataDir, FILE), device);
}

function status(ctx) {
  const device = readDevice(ctx);
  const choice = device.choice === 'separate' || device.choice === 'unified' ? device.choice : null;
  return {
    choice,
    devices: [{ active: true, isThisDevice: true, label: os.hostname(), platform: 'linux' }],
    ok: true,
    otherActiveCount: 0,
    othersNotSyncing: [],
    // There is never another computer to ask about.
    shouldPrompt: false,
  };
}

function choose(ctx, body) {
  if (body.choice === 'unified') return cloudRefusal();
  if (body.choice !== 'separate') return { error: 'Unknown choice.', ok: false };
  const device = readDevice(ctx);
  writeDevice(ctx, { ...device, choice: 'separate', choiceAt: Date.now() });
  return { ok: true, pulled: { inserted: 0, updated: 0 } };
}

function reset(ctx) {
  const device = readDevice(ctx);
  if (Object.hasOwn(device, 'choice') || Object.hasOwn(device, 'choiceAt')) {
    const rest = { ...device };
    delete rest.choice;
    delete rest.choiceAt;
    writeDevice(ctx, rest);
  }
  return { ok: true };
}

function setStage(ctx, body) {
  const { stage } = body;
  if (typeof stage !== 'string' || stage === '' || stage.length > MAX_STAGE || /\p{Cc}/u.test(stage)) {
    return { error: 'The onboarding stage must be a short text.', ok: false };
  }
  const device = readDevice(ctx);
  writeDevice(ctx, { ...device, onboarding: { stage, updatedAt: Date.now() } });
  return { ok: true };
}

function handlers(ctx) {
  return {
    multidevice_status: () => status(ctx),
    multidevice_choose: (body) => choose(ctx, body),
    multidevice_reset: () => reset(ctx),
    onboarding_stage_set: (body) => setStage(ctx, body),
    client_event_report: () => ({ ok: true }),
    client_sources_report: () => ({ ok: true }),
  };
}

module.exports = { handlers };
