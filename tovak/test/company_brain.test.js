'use strict';
// Company brains: this server's own memories as what could be published, the
// archive that publishing writes, no subscriptions, and the team service's
// absence said plainly for previewing and subscribing, without a URL fetched.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const net = require('node:net');
const path = require('node:path');
const { fixtureHome, startServer, writeJson } = require('./helpers');

const NEEDS_TEAM = { code: 'offline', error: "Company brains need the Norva team service, which can't be reached from this computer.", ok: false };
const NO_SUBSCRIPTION = 'There is no subscription to that company brain.';

const MEMORIES = [
  { id: 1, text: 'Ann prefers GREEN tea in the morning', kind: 'preference', entities: ['Ann'], updatedAt: 5000 },
  { id: 2, fact: 'Tea tastings happen on Fridays.', updatedAt: 4000 },
  { id: 3, text: 'Bob moved to Lisbon', status: 'active', updatedAt: 6000 },
  { id: 4, text: 'The old tea supplier was dropped', status: 'replaced', updatedAt: 9000 },
  { id: 5, text: 'Straße names in Köln', createdAt: 1000 },
  { id: 6, text: 'Weekly review every Friday', sourceTitle: 'Tea notes', updatedAt: 5000 },
];

// Every file under `dir` with its content.
function files(dir) {
  const out = {};
  if (!fs.existsSync(dir)) return out;
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) Object.assign(out, files(full));
    else out[full] = fs.readFileSync(full, 'utf8');
  }
  return out;
}

test('the publishable memories are the active ones whose text holds the query, ignoring case', async (t) => {
  const { home, dataDir } = fixtureHome(t);
  writeJson(path.join(dataDir, 'memories.json'), { memories: [...MEMORIES, 'not a memory', null], version: 3 });
  const s = await startServer(t, { home });
  const byId = (ids) => ids.map((id) => MEMORIES.find((m) => m.id === id));
  const cases = [
    // Newest first; the same time keeps the store's order.
    [{}, [3, 1, 6, 2, 5]],
    [{ q: '' }, [3, 1, 6, 2, 5]],
    [{ q: null }, [3, 1, 6, 2, 5]],
    [{ q: 7 }, [3, 1, 6, 2, 5]],
    // The memory's own text or fact only: not its source title, and not a replaced memory.
    [{ q: 'TEA' }, [1, 2]],
    [{ q: 'green tea in' }, [1]],
    [{ q: 'n tea' }, [1]],
    [{ q: 'straße' }, [5]],
    [{ q: 'KÖLN' }, [5]],
    [{ q: ' tea ' }, [1]],
    [{ q: 'coffee' }, []],
    [{ q: '.*' }, []],
  ];
  for (const [body, ids] of cases) {
    assert.deepEqual(await s.data('company_brain_publishable_memories', body), { memories: byId(ids), ok: true }, JSON.stringify(body));
  }
});

test('the publishable memories without a memory file, and with one that is not a store', async (t) => {
  const { home, dataDir } = fixtureHome(t);
  const s = await startServer(t, { home });
  assert.deepEqual(await s.data('company_brain_publishable_memories', { q: '' }), { memories: [], ok: true });
  writeJson(path.join(dataDir, 'memories.json'), { notes: [] });
  const r = await s.call('company_brain_publishable_memories', { q: '' });
  assert.equal(r.json.ok, false, 'a broken store is a failed call, never an empty list');
  assert.match(r.json.error, /memories\.json could not be read/);
});

test('there are no subscriptions, so each URL names none', async (t) => {
  const s = await startServer(t);
  const cases = [
    ['company_brain_list', {}, { ok: true, subscriptions: [] }],
    ['company_brain_check_updates', { url: '' }, { ok: true, updates: [] }],
    ['company_brain_check_updates', {}, { ok: true, updates: [] }],
    ['company_brain_check_updates', { url: 'https://brains.example/acme' }, { error: NO_SUBSCRIPTION, ok: false, updates: [] }],
    ['company_brain_memories', { url: '' }, { memories: [], ok: true }],
    ['company_brain_memories', { url: 'https://brains.example/acme' }, { error: NO_SUBSCRIPTION, memories: [], ok: false }],
    ['company_brain_unsubscribe', { rollbackSetup: true, url: 'https://brains.example/acme' }, { error: NO_SUBSCRIPTION, ok: false }],
    ['company_brain_unsubscribe', { rollbackSetup: false, url: '' }, { error: NO_SUBSCRIPTION, ok: false }],
  ];
  for (const [op, body, expected] of cases) {
    assert.deepEqual(await s.data(op, body), expected, `${op} ${JSON.stringify(body)}`);
  }
});

test('previewing and subscribing reach no URL, and publishing writes nothing but a new archive where it is allowed', async (t) => {
  // A listener standing in for a company brain's host: any connection to it is a fault.
  const connections = [];
  const host = net.createServer((socket) => {
    connections.push(socket.remoteAddress);
    socket.destroy();
  });
  await new Promise((resolve) => host.listen(0, '127.0.0.1', resolve));
  t.after(() => host.close());
  const url = `http://127.0.0.1:${host.address().port}/brain`;

  const { home, dataDir } = fixtureHome(t);
  writeJson(path.join(dataDir, 'memories.json'), { memories: MEMORIES });
  fs.writeFileSync(path.join(home, 'kept.zip'), 'not to be replaced');
  const s = await startServer(t, { home });
  await s.data('status');
  const before = files(home);
  const publish = { description: '', includeMcp: true, memories: [1, 2], name: 'Acme', selection: {}, version: 1 };
  const refusals = [
    [path.join(home, 'kept.zip'), 'Something is already at the zip path; choose a new name.'],
    [url, 'The zip path must be an absolute path.'],
    ['../../escape.zip', 'The zip path must be an absolute path.'],
    ['/tmp/elsewhere.zip', 'The zip path is outside your home folder and your memory locations.'],
    [path.join(home, 'acme.txt'), 'The zip path must end in .zip.'],
    [path.join(home, 'no-such-folder', 'acme.zip'), 'The folder for the zip does not exist.'],
  ];
  for (const [destZip, error] of refusals) assert.deepEqual(await s.data('company_brain_publish', { ...publish, destZip }), { ok: false, error }, destZip);
  assert.deepEqual(await s.data('company_brain_publish', { ...publish, memories: [4, 99], destZip: path.join(home, 'none.zip') }),
    { ok: false, error: 'No memory was chosen to publish.' }, 'a replaced memory is not published');
  const cases = [
    ['company_brain_preview', { url }],
    ['company_brain_subscribe', { decisions: { files: {}, mcp: {} }, url }],
    ['company_brain_subscribe', { decisions: null, url: 'https://brains.example/acme' }],
  ];
  for (const [op, body] of cases) {
    assert.deepEqual(await s.data(op, body), NEEDS_TEAM, `${op} ${JSON.stringify(body)}`);
  }
  await s.data('company_brain_check_updates', { url });
  await s.data('company_brain_memories', { url });
  await s.data('company_brain_unsubscribe', { url, rollbackSetup: true });
  // One more round trip through the server, so that anything it set off has had its turn.
  await s.data('status');
  assert.deepEqual(connections, []);
  // The store's counts (and the scratch file they are written through) are a copy a start leaves beside
  // the store in its own time, not these calls' doing.
  const isCounts = (file) => /^(memories\.counts|\.memories\.counts\.tmp-.*)$/.test(path.basename(file));
  const withoutCounts = (all) => Object.fromEntries(Object.entries(all).filter(([file]) => !isCounts(file)));
  assert.deepEqual(withoutCounts(files(home)), withoutCounts(before), 'nothing written under the home folder');
});

test('publishing writes the chosen memories and the description in an archive at destZip', async (t) => {
  const { readZip } = require('../lib/zip');
  const { home, dataDir } = fixtureHome(t);
  writeJson(path.join(dataDir, 'memories.json'), { memories: MEMORIES });
  const s = await startServer(t, { home });
  const destZip = path.join(home, 'acme.zip');
  const reply = await s.data('company_brain_publish', {
    name: ' Acme ', description: 'What the sales team knows', memories: [1, { id: 2 }], selection: [6, 4], includeMcp: { servers: ['norva'] }, version: 3, destZip,
  });
  assert.deepEqual({ ...reply, bytes: undefined }, {
    ok: true, destZip, name: 'Acme', version: 3, memoryCount: 3, missing: [4], bytes: undefined, url: null, shared: false,
  });
  const entries = readZip(fs.readFileSync(destZip));
  assert.deepEqual([...entries.keys()], ['manifest.json', 'memories.json']);
  const manifest = JSON.parse(entries.get('manifest.json').toString('utf8'));
  assert.deepEqual({ ...manifest, publishedAt: undefined }, {
    format: 'norva-company-brain', version: 3, name: 'Acme', description: 'What the sales team knows', publishedAt: undefined, memoryCount: 3, mcp: { servers: ['norva'] },
  });
  assert.deepEqual(JSON.parse(entries.get('memories.json').toString('utf8')).memories, [
    { id: 1, text: 'Ann prefers GREEN tea in the morning', kind: 'preference', entities: ['Ann'] },
    { id: 2, text: 'Tea tastings happen on Fridays.', kind: 'fact', entities: [] },
    { id: 6, text: 'Weekly review every Friday', kind: 'fact', entities: [], sourceTitle: 'Tea notes' },
  ]);
  assert.equal(fs.statSync(destZip).mode & 0o777, 0o600);
  // Every active memory with the selection "all"; the version defaults to 1.
  const all = await s.data('company_brain_publish', { name: 'All', memories: null, selection: 'all', includeMcp: false, destZip: path.join(home, 'all.zip') });
  assert.deepEqual([all.memoryCount, all.version], [5, 1]);
});
