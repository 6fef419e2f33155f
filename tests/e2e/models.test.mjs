// The brain switch, model, download, conversion and export commands through the headless driver:
// their fixed replies with the brain server down, and the checkout's stand-in server doing the work.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, symlinkSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { makeHome, Norva } from './driver.mjs';
import { noServer, serverDown, startStandIn } from './standin.mjs';

const require = createRequire(import.meta.url);
const { makePdf } = require('../../tovak/test/pdf-fixture.js');

const hasPdftotext = (process.env.PATH || '').split(':').some((d) => d && existsSync(path.join(d, 'pdftotext')));

const OFFLINE_STATUS = '{"memoryCount":0,"ollamaUrl":"http://127.0.0.1:11434","state":"off","tovak":false,"unavailable":true}';
const OFFLINE_MODELS = '{"effective":{"chatModel":null,"chatProvider":"ollama","embedModel":null},'
  + '"lmstudio":{"host":"http://127.0.0.1:1234","install":{"installed":null},"models":[],"running":false},'
  + '"ollama":{"configured":null,"host":"http://127.0.0.1:11434","install":{"installed":null},"models":[],"running":false},'
  + '"settings":{"chatModel":null,"chatProvider":"auto","embedModel":null,"lmstudioHost":"http://127.0.0.1:1234"},"unavailable":true}';

function write(file, content) {
  mkdirSync(path.dirname(file), { recursive: true });
  writeFileSync(file, content);
}

// Every file below `dir`, as [relative path, contents].
function filesBelow(dir) {
  const out = [];
  if (!existsSync(dir)) return out;
  for (const e of readdirSync(dir, { withFileTypes: true, recursive: true })) {
    if (!e.isFile()) continue;
    const p = path.join(e.parentPath ?? e.path, e.name);
    out.push([path.relative(dir, p), readFileSync(p, 'latin1')]);
  }
  return out;
}

// The driver with the checkout's stand-in, test hooks on; waits until the server answers.
async function startWithServer(options) {
  const s = await startStandIn(options);
  return { ...s, journal: s.journalText };
}

// The whole reply value as the interface receives it: compact, keys sorted.
const text = async (norva, cmd, args) => JSON.stringify(await norva.invoke(cmd, args));

test('every command answers its fixed reply while the brain server is down', async (t) => {
  const home = makeHome();
  const norva = new Norva({ env: serverDown, home });
  t.after(async () => {
    await norva.close();
    rmSync(home, { recursive: true, force: true });
  });
  const install = "Your brain engine isn't installed yet. Get Ollama at https://ollama.com/download (about 2 minutes), "
    + 'then hit Recheck. Your notes and search work without it.';
  const cases = [
    ['brain_status', {}, OFFLINE_STATUS],
    ['brain_set', { state: 'ready' }, OFFLINE_STATUS],
    ['cloud_status', {}, '{"aiMode":"local","cloudEmbedModel":null,"cloudModel":null,"cloudProvider":"openrouter","hasKey":false,"keyHint":null,"unavailable":true}'],
    ['cloud_models', {}, '{"chat":[],"embed":[],"unavailable":true}'],
    ['cloud_test', {}, '{"error":"tovak not running","ok":false}'],
    ['openrouter_test', {}, '{"error":"The brain is not running. Start it and try again.","ok":false}'],
    ['stt_token', {}, '{"error":"Norva is still starting up. Try again in a moment.","ok":false,"unavailable":true}'],
    ['ollama_ensure_running', {}, '{"installed":null,"running":false,"unavailable":true}'],
    ['lmstudio_ensure_running', {}, '{"installed":null,"running":false,"unavailable":true}'],
    ['ollama_get_host', {}, '{"configured":null,"host":"http://127.0.0.1:11434","running":false,"unavailable":true}'],
    ['ollama_set_host', { host: 'http://10.1.1.1:11434' }, '{"configured":null,"host":"http://127.0.0.1:11434","unavailable":true}'],
    ['ollama_diagnose', {}, '{"status":"unknown","unavailable":true}'],
    ['local_models_status', {}, OFFLINE_MODELS],
    ['local_models_set', { settings: { chatModel: 'x' } }, OFFLINE_MODELS],
    ['brain_download_start', {}, JSON.stringify({ completed: 0, ollamaInstalled: false, percent: 0, state: 'no-ollama', status: install, total: 0, tovak: false })],
    ['brain_download_status', {}, '{"completed":0,"percent":0,"state":"idle","status":"","total":0,"tovak":false}'],
    ['brain_download_cancel', {}, '{"state":"idle","status":"Cancelled","tovak":false}'],
    ['convert_status', {}, '{"available":false,"tools":[]}'],
    ['convert_list', { dir: home }, '{"error":"PDF scanning is not ready yet. Try again in a moment.","pdfs":[],"unavailable":true}'],
    ['convert_pdf', { path: path.join(home, 'a.pdf') }, '{"error":"PDF conversion is not ready yet. Try again in a moment.","unavailable":true}'],
    ['export_site', { root: home }, '{"error":"Website export is not ready yet. Try again in a moment.","unavailable":true}'],
    ['memories_export', {}, '{"error":"Export is not ready yet. Try again in a moment.","unavailable":true}'],
  ];
  for (const [cmd, args, reply] of cases) assert.equal(await text(norva, cmd, args), reply, cmd);
  // Nothing was exported or converted, and the address given was kept nowhere.
  assert.deepEqual(readdirSync(home).sort(), ['.norva']);
  assert.deepEqual(readdirSync(path.join(home, '.norva')).filter((n) => n.endsWith('.json')), ['brain.json']);
});

test('brain_set writes brain.json whether or not the server runs; a rejected state leaves it', { skip: noServer }, async (t) => {
  const home = makeHome();
  t.after(() => rmSync(home, { recursive: true, force: true }));
  const store = path.join(home, '.norva', 'brain.json');
  const down = new Norva({ env: serverDown, home });
  assert.equal(await text(down, 'brain_set', { state: 'ready' }), OFFLINE_STATUS);
  assert.equal(readFileSync(store, 'utf8'), '{\n  "state": "ready"\n}');
  assert.equal(statSync(store).mode & 0o777, 0o600);
  await down.close();

  write(store, '{"state":"ready","legacy":true}');
  const s = await startWithServer({ home });
  t.after(() => s.close());
  const view = await s.norva.invoke('brain_set', { state: 'off' });
  assert.deepEqual([view.state, view.tovak, view.aiMode], ['off', true, 'local']);
  assert.equal(readFileSync(store, 'utf8'), '{\n  "state": "off"\n}');
  await s.norva.invoke('brain_set', { state: '' });
  assert.equal(readFileSync(store, 'utf8'), '{\n  "state": ""\n}');

  for (const [args, reason] of [
    [{}, 'command brain_set missing required key state'],
    [{ state: null }, 'invalid type: null, expected a string'],
    [{ state: 1 }, 'invalid type: integer, expected a string'],
  ]) {
    const reply = await s.norva.call('brain_set', args);
    assert.deepEqual(reply, { id: reply.id, ok: false, error: `invalid args \`state\` for command \`brain_set\`: ${reason}` });
  }
  assert.equal(readFileSync(store, 'utf8'), '{\n  "state": ""\n}');
  assert.equal((s.journal().match(/"op":"status"/g) || []).length >= 2, true);
});

test('brain status counts the stand-in\'s active memories, and follows the status data\'s three forms', { skip: noServer }, async (t) => {
  const home = makeHome();
  t.after(() => rmSync(home, { recursive: true, force: true }));
  const memories = [{ id: 1, text: 'a' }, { id: 2, text: 'b', status: 'active' }, { id: 3, text: 'c', status: 'forgotten' }];
  write(path.join(home, '.norva', 'memories.json'), JSON.stringify({ memories }));
  const s = await startWithServer({ home });
  t.after(() => s.close());
  assert.equal(await text(s.norva, 'brain_status'),
    '{"aiMode":"local","chatModel":null,"embedModel":null,"memoryCount":2,"ollamaRunning":false,"ollamaUrl":"http://127.0.0.1:11434","state":"off","tovak":true}');
  const cases = [
    [{ aiMode: 'cloud', cloud: { ready: true, cloudModel: 'm' }, memory: { active: 1200 } },
      '{"aiMode":"cloud","cloud":{"cloudModel":"m","ready":true},"cloudModel":"m","memoryCount":1200,"state":"ready","tovak":true}'],
    [{ aiMode: 'Cloud', ollama: { running: true, chatModel: '' }, memory: { active: 2.5 } },
      '{"aiMode":"local","chatModel":"","embedModel":null,"memoryCount":0,"ollamaRunning":true,"ollamaUrl":"http://127.0.0.1:11434","state":"ready","tovak":true}'],
    [{ ollama: { running: true }, memory: { active: -3 } },
      '{"aiMode":"local","chatModel":null,"embedModel":null,"memoryCount":0,"ollamaRunning":true,"ollamaUrl":"http://127.0.0.1:11434","state":"off","tovak":true}'],
    [{ memory: { active: '7' } },
      '{"aiMode":"local","chatModel":null,"embedModel":null,"memoryCount":0,"ollamaRunning":false,"ollamaUrl":"http://127.0.0.1:11434","state":"off","tovak":true}'],
  ];
  for (const [data, view] of cases) {
    s.setHooks({ status: { data } });
    assert.equal(await text(s.norva, 'brain_status'), view, JSON.stringify(data));
  }
  s.setHooks({ status: { error: 'busy' } });
  assert.equal(await text(s.norva, 'brain_status'), OFFLINE_STATUS);
});

test('a cloud API key goes into no reply, log or file, with the server up and down', { skip: noServer }, async (t) => {
  const home = makeHome();
  t.after(() => rmSync(home, { recursive: true, force: true }));
  const key = 'sk-or-v1-e2e-7f3a9c1d5b8e2f4a6c0d';
  const down = new Norva({ env: serverDown, home });
  assert.equal(await text(down, 'cloud_test', { provider: 'openrouter', key }), '{"error":"tovak not running","ok":false}');
  const typed = await down.call('cloud_test', { provider: 'openrouter', key: [key] });
  assert.equal(typed.error, 'invalid args `key` for command `cloud_test`: invalid type: sequence, expected a string');
  await down.close();
  assert.ok(!down.stderr.includes(key));

  const s = await startWithServer({ home });
  t.after(() => s.close());
  const refused = await s.norva.invoke('cloud_test', { provider: 'openrouter', key });
  assert.deepEqual(refused, { ok: false, error: 'Cloud models need a cloud account, and none is connected on this computer.' });
  s.setHooks({ cloud_test: { data: { ok: true, provider: 'openrouter' } } });
  assert.equal(await text(s.norva, 'cloud_test', { provider: 'openrouter', key }), '{"ok":true,"provider":"openrouter"}');
  // It did reach the server, and the journal holds it redacted.
  assert.match(s.journal(), /"op":"cloud_test".*"key":"\[redacted\]"/);
  assert.ok(!s.journal().includes(key));
  await s.norva.close();
  assert.ok(!s.norva.stderr.includes(key));
  const files = filesBelow(path.join(home, '.norva'));
  assert.ok(files.some(([name]) => name === 'tovak.log'));
  for (const [name, content] of files) assert.ok(!content.includes(key), name);
});

test('local model settings are saved by the stand-in and read back; a refused change answers the current view', { skip: noServer }, async (t) => {
  const home = makeHome();
  t.after(() => rmSync(home, { recursive: true, force: true }));
  const s = await startWithServer({ home });
  t.after(() => s.close());
  const saved = await s.norva.invoke('local_models_set', { settings: { chatProvider: 'ollama', chatModel: 'llama3.1:8b' } });
  assert.deepEqual(saved.settings, {
    // LM Studio where the driver points the usual ports of model servers: where nothing listens.
    aiMode: 'local', chatModel: 'llama3.1:8b', chatProvider: 'ollama', embedModel: null, engineChosen: false,
    lmstudioHost: 'http://127.0.0.1:9', subscriptionEngine: null,
  });
  assert.equal(saved.unavailable, undefined);
  assert.deepEqual(await s.norva.invoke('local_models_status'), saved);
  assert.deepEqual(await s.norva.invoke('ollama_set_host', { host: 'http://127.0.0.1:11500' }),
    { configured: 'http://127.0.0.1:11500', host: 'http://127.0.0.1:11500', running: false });
  assert.equal((await s.norva.invoke('ollama_get_host')).configured, 'http://127.0.0.1:11500');

  // The stand-in refuses a cloud model (it has no cloud account); the reply is the view as it stands, no error.
  const current = await s.norva.invoke('local_models_status');
  assert.deepEqual(await s.norva.invoke('local_models_set', { settings: { cloudModel: 'any' } }), current);
  assert.deepEqual(await s.norva.invoke('local_models_set', { settings: null }), current);
  // Scripted: the save fails and the status is the server's own, passed through unchanged.
  s.setHooks({ local_models_set: { error: 'disk full' }, local_models_status: { data: { from: 'server' } } });
  assert.deepEqual(await s.norva.invoke('local_models_set', { settings: { chatModel: 'y' } }), { from: 'server' });
  s.setHooks({ local_models_set: { error: 'disk full' }, local_models_status: { error: 'down' } });
  assert.equal(await text(s.norva, 'local_models_set', { settings: {} }), OFFLINE_MODELS);
  assert.equal(JSON.parse(readFileSync(path.join(home, '.norva', 'models.json'), 'utf8')).chatModel, 'llama3.1:8b');
});

test('the AI mode the user chose is the cloud status\'s after a restart, and only the offline reply is marked unavailable', { skip: noServer }, async (t) => {
  const home = makeHome();
  t.after(() => rmSync(home, { recursive: true, force: true }));
  const first = await startWithServer({ home });
  t.after(() => first.close());
  await first.norva.invoke('local_models_set', { settings: { aiMode: 'managed', engineChosen: true } });
  await first.close();

  const again = await startWithServer({ home });
  t.after(() => again.close());
  const status = await again.norva.invoke('cloud_status');
  assert.equal(status.aiMode, 'managed');
  assert.equal(status.unavailable, undefined);
  assert.equal((await again.norva.invoke('local_models_status')).settings.aiMode, 'managed');
});

test('scripted failures: stt_token\'s text, the conversion commands\' call-failed replies', { skip: noServer }, async (t) => {
  const s = await startWithServer({
    hooks: {
      stt_token: { error: 'voice service said no' },
      convert_status: { error: 'x' },
      convert_list: { error: 'scan failed' },
      convert_pdf: { error: 'convert failed' },
      export_site: { error: 'site failed' },
      memories_export: { error: 'export failed' },
      brain_download_start: { error: 'no' },
      openrouter_test: { error: 'bad key' },
    },
  });
  t.after(() => s.close());
  const cases = [
    ['stt_token', {}, '{"error":"voice service said no","ok":false}'],
    ['convert_status', {}, '{"available":false,"tools":[]}'],
    ['convert_list', { dir: '/x' }, '{"error":"scan failed","pdfs":[],"unavailable":true}'],
    ['convert_pdf', { path: '/x.pdf' }, '{"error":"convert failed","unavailable":true}'],
    ['export_site', { root: '/x', out: null }, '{"error":"site failed","unavailable":true}'],
    ['memories_export', { out: '' }, '{"error":"export failed","unavailable":true}'],
    ['openrouter_test', {}, '{"error":"The brain is not running. Start it and try again.","ok":false}'],
  ];
  for (const [cmd, args, reply] of cases) assert.equal(await text(s.norva, cmd, args), reply, cmd);
  assert.equal((await s.norva.invoke('brain_download_start')).state, 'no-ollama');
  // `out` null is left out of the body; the empty text is sent.
  const sent = s.journal().trim().split('\n').map((l) => JSON.parse(l)).filter((e) => e.op === 'export_site' || e.op === 'memories_export');
  assert.deepEqual(sent.map((e) => [e.op, e.body]), [['export_site', { root: '/x' }], ['memories_export', { out: '' }]]);
  s.setHooks({ stt_token: { data: { token: 'tk', expiresAt: 1 } } });
  assert.equal(await text(s.norva, 'stt_token'), '{"expiresAt":1,"token":"tk"}');
});

test('a folder of PDFs is listed, one converted, then listed as converted', { skip: noServer || (hasPdftotext ? false : 'pdftotext is not installed') }, async (t) => {
  const home = makeHome();
  t.after(() => rmSync(home, { recursive: true, force: true }));
  const docs = path.join(home, 'Docs');
  write(path.join(docs, 'minutes.pdf'), makePdf(['Board meeting, 3 March', 'Agreed: ship in May.']));
  write(path.join(docs, 'Budget.pdf'), makePdf(['Total 42']));
  write(path.join(docs, 'readme.txt'), 'not a pdf');
  const s = await startWithServer({ home });
  t.after(() => s.close());
  assert.deepEqual(await s.norva.invoke('convert_status'), { available: true, tools: ['pdftotext'] });
  const entry = (name, converted) => ({ converted, name, path: path.join(docs, name) });
  assert.deepEqual(await s.norva.invoke('convert_list', { dir: docs }), { pdfs: [entry('Budget.pdf', false), entry('minutes.pdf', false)] });

  const target = path.join(home, '.norva', 'memory-files', 'Home', 'Docs', 'minutes.md');
  assert.deepEqual(await s.norva.invoke('convert_pdf', { path: path.join(docs, 'minutes.pdf') }), { available: true, skipped: false, target });
  assert.equal(readFileSync(target, 'utf8'), '# minutes\n\nBoard meeting, 3 March\nAgreed: ship in May.\n');
  assert.deepEqual(await s.norva.invoke('convert_list', { dir: docs }), { pdfs: [entry('Budget.pdf', false), entry('minutes.pdf', true)] });
  assert.deepEqual(await s.norva.invoke('convert_pdf', { path: path.join(docs, 'minutes.pdf') }), { available: true, skipped: true, target });

  // The stand-in's refusals reach the interface as the error, with `unavailable`.
  assert.deepEqual(await s.norva.invoke('convert_pdf', { path: path.join(docs, 'readme.txt') }),
    { error: 'This file is not a PDF.', unavailable: true });
  assert.deepEqual(await s.norva.invoke('convert_list', { dir: '/etc' }),
    { error: 'Path is outside your home folder and your memory locations.', pdfs: [], unavailable: true });
});

test('both exports are written inside home and refused outside it', { skip: noServer }, async (t) => {
  const home = makeHome();
  const outside = mkdtempSync(path.join(tmpdir(), 'norva-outside-'));
  t.after(() => {
    rmSync(home, { recursive: true, force: true });
    rmSync(outside, { recursive: true, force: true });
  });
  write(path.join(home, '.norva', 'memories.json'), JSON.stringify({ memories: [{ id: 1, text: 'Ann prefers <tea>' }, { id: 2, text: 'gone', status: 'forgotten' }] }));
  write(path.join(home, 'Notes', 'a.md'), '# Alpha\n\n<script>alert(1)</script> see [[b]]\n');
  write(path.join(home, 'Notes', 'b.md'), '- one\n- two\n');
  symlinkSync(outside, path.join(home, 'away'));
  const s = await startWithServer({ home });
  t.after(() => s.close());

  const memories = await s.norva.invoke('memories_export', {});
  assert.match(memories.path, new RegExp(`^${home.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}/Norva memories \\d{4}-\\d{2}-\\d{2}\\.json$`));
  assert.deepEqual([memories.ok, memories.count], [true, 1]);
  assert.deepEqual(JSON.parse(readFileSync(memories.path, 'utf8')).memories, [{ id: 1, text: 'Ann prefers <tea>' }]);
  const named = await s.norva.invoke('memories_export', { out: path.join(home, 'mine.json') });
  assert.deepEqual(named, { count: 1, ok: true, path: path.join(home, 'mine.json') });

  const site = await s.norva.invoke('export_site', { root: path.join(home, 'Notes') });
  assert.deepEqual(site, { count: 2, ok: true, path: path.join(home, 'Norva site') });
  const page = readFileSync(path.join(home, 'Norva site', 'a.html'), 'utf8');
  assert.match(page, /&lt;script&gt;alert\(1\)&lt;\/script&gt; see <a href="b.html">b<\/a>/);
  assert.match(readFileSync(path.join(home, 'Norva site', 'b.html'), 'utf8'), /<ul><li>one<\/li><li>two<\/li><\/ul>/);
  assert.match(readFileSync(path.join(home, 'Norva site', 'index.html'), 'utf8'), /<a href="a.html">Alpha<\/a>/);

  const outsideHome = 'Exports are written only inside your home folder.';
  const refusals = [
    ['memories_export', { out: path.join(outside, 'm.json') }, outsideHome],
    ['memories_export', { out: path.join(home, 'away', 'm.json') }, outsideHome],
    ['export_site', { root: path.join(home, 'Notes'), out: path.join(outside, 'site') }, outsideHome],
    ['export_site', { root: path.join(home, 'Notes'), out: path.join(home, '..', 'site') }, outsideHome],
    ['export_site', { root: outside }, 'Path is outside your home folder and your memory locations.'],
  ];
  for (const [cmd, args, error] of refusals) {
    assert.deepEqual(await s.norva.invoke(cmd, args), { error, unavailable: true }, `${cmd} ${JSON.stringify(args)}`);
  }
  assert.deepEqual(readdirSync(outside), []);
});
