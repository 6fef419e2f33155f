'use strict';
// The open-model providers this server offers, read from model-providers.json
// beside it. Nothing is fetched: the list ships with the server, prices are
// left out because only a provider's own live list can say them.

const fs = require('node:fs');
const path = require('node:path');

const FILE = path.join(__dirname, 'model-providers.json');
let cached = null;

function catalogue() {
  if (!cached) cached = JSON.parse(fs.readFileSync(FILE, 'utf8'));
  return cached;
}

function provider(id) {
  return catalogue().providers.find((p) => p.id === id) || null;
}

// The providers as the model view lists them: all allowed, none of them the
// user's own, no key saved (this server keeps no keys).
function viewProviders() {
  return catalogue().providers.map((p) => ({
    id: p.id, name: p.name, own: false, here: false, local: false, custom: false, gpu: false, kind: 'openai',
    origin: null, allowed: true, blocked_by: null, group: p.group, country: p.country, country_name: p.country_name,
    city: p.city, training: p.training, retention: p.retention_short, retention_short: p.retention_short,
    keyless: p.keyless, setup_url: p.setup_url, key_url: p.key_url, params: [], window: null,
    models: p.models.map((m) => ({ id: m.id, label: m.label, allowed: true, recommended: m.recommended === true, origin: m.origin })),
    chat_only: [],
  }));
}

// Where the chosen provider sends the data, or null when none is chosen.
function destination(presetId) {
  const p = provider(presetId);
  if (!p) return null;
  const line = [p.name, p.city, p.country_name].filter(Boolean).join(', ');
  return { line, dpa_url: p.dpa_url };
}

module.exports = { catalogue, provider, viewProviders, destination };
