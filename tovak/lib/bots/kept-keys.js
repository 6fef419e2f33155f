'use strict';
// Which access keys of the bots' settings are kept in the system keyring (a
// model server's, a provider's, the Grok Bot webhook's), with the last
// characters the screens show instead of the key. The keys themselves live
// only in the keyring (../keyring.js); bots.json holds, under `kept_keys`,
// an entry an id: { kind, hint, saved_at }.

const { changeBots, readBots } = require('./store');
const { createKeyring, hintOf } = require('../keyring');

// Keys shorter than this show no last characters: they would give away too much of it.
const MIN_HINTED = 12;

function isObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

function keptOf(store) {
  return isObject(store.kept_keys) ? store.kept_keys : {};
}

// The model view's `keys`: an id to `saved` and `hint`.
function keysView(store) {
  const out = {};
  for (const [id, k] of Object.entries(keptOf(store))) {
    if (isObject(k)) out[id] = { saved: true, hint: typeof k.hint === 'string' ? k.hint : null };
  }
  return out;
}

// Provider `id`'s kept key as the cloud status tells of it: { hint } when one
// is kept, else null. It reads the store's note only, never the keyring, so the
// key itself is never in hand here.
function providerKey(store, id) {
  const k = keptOf(store)[id];
  return isObject(k) && k.kind === 'provider' ? { hint: typeof k.hint === 'string' ? k.hint : null } : null;
}

function keptKeys(ctx, env = process.env) {
  const keyring = createKeyring(ctx, env);

  // Keeps `key` in the keyring, then notes it; a keyring that does not take
  // it throws a KeyringError and nothing is noted.
  async function keep(kind, id, label, key) {
    await keyring.save(kind, id, label, key);
    changeBots(ctx, (store) => {
      store.kept_keys = { ...keptOf(store), [id]: { kind, hint: key.length >= MIN_HINTED ? hintOf(key) : null, saved_at: Date.now() } };
    });
  }

  // The key kept for `id`, or null when none was.
  async function keyOf(id) {
    const k = keptOf(readBots(ctx))[id];
    if (!isObject(k) || typeof k.kind !== 'string') return null;
    return keyring.read(k.kind, id);
  }

  // Forgets the key of `id`, in the keyring and in the store.
  async function forget(id) {
    const k = keptOf(readBots(ctx))[id];
    if (!isObject(k)) return;
    if (typeof k.kind === 'string') await keyring.remove(k.kind, id);
    changeBots(ctx, (store) => {
      const kept = { ...keptOf(store) };
      delete kept[id];
      store.kept_keys = kept;
    });
  }

  const isKept = (id) => isObject(keptOf(readBots(ctx))[id]);

  return { keep, keyOf, forget, isKept };
}

module.exports = { keptKeys, keysView, providerKey };
