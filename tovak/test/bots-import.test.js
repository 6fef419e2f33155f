'use strict';
// Bringing a bot over by one paste: only the reply's fenced JSON block is
// read, a name already taken creates nothing, routines come in switched off,
// and what needs a model or another app's servers is said plainly.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startServer } = require('./helpers');

const readStore = (s) => JSON.parse(fs.readFileSync(path.join(s.dataDir, 'bots.json'), 'utf8'));
const reply = (value) => `Here you go:\n\`\`\`json\n${JSON.stringify(value)}\n\`\`\`\nThanks.`;

const PLAN = {
  norva_import: 1,
  instructions: 'You plan trips.',
  skills: [{ name: 'Flights', what: 'Finds flights' }, { name: 'Hotels', what: 'Books rooms' }, 'bad'],
  memory: ['Prefers aisle seats', 'Lives in Lyon'],
  routines: [{ name: 'Deals', when: 'every Monday 9:00', said_as: 'each Monday morning' }, { name: 'Vague' }],
};

test('a pasted reply is read from its one JSON block, and the picks decide what comes in', async (t) => {
  const s = await startServer(t);
  const req = await s.data('bots_importfrom_request', { kind: 'chatgpt' });
  assert.match(req.text, /```json/);

  const seen = await s.data('bots_importfrom_preview', { text: reply(PLAN) });
  assert.equal(seen.structured, true);
  assert.deepEqual(seen.plan.skills.map((x) => x.name), ['Flights', 'Hotels']);
  assert.deepEqual(seen.plan.routines.map((r) => [r.name, r.understood]), [['Deals', true], ['Vague', false]]);

  const cases = [
    ['plain prose', 'Just be nice to people, always.'],
    ['two blocks', reply(PLAN) + reply(PLAN)],
    ['broken JSON', '```json\n{"norva_import": 1, \n```'],
    ['another format', reply({ ...PLAN, norva_import: 2 })],
  ];
  for (const [what, text] of cases) {
    const p = await s.data('bots_importfrom_preview', { text });
    assert.equal(p.structured, false, what);
    assert.equal(p.plan.instructions, text.trim(), what);
  }
  assert.equal((await s.data('bots_importfrom_preview', { text: 'too short' })).ok, false);

  const out = await s.data('bots_importfrom_apply', {
    name: 'Trips', text: reply(PLAN), kind: 'chatgpt', pick: { skills: [1], memory: [], routines: [0] },
  });
  assert.deepEqual([out.created.map((c) => c.name), out.rules], [['Trips'], 0]);
  assert.deepEqual(out.routines.map((r) => [r.name, r.when, r.enabled]), [['Deals', 'every Monday 9:00', false]]);
  const bot = readStore(s).bots.find((b) => b.name === 'Trips');
  assert.deepEqual([bot.instructions, bot.skills.map((x) => x.name), bot.memory_lines], ['You plan trips.', ['Hotels'], []]);

  const again = await s.data('bots_importfrom_apply', { name: 'trips', text: reply(PLAN), kind: 'chatgpt' });
  assert.deepEqual(again, { created: [], rules: 0, routines: [] });
  assert.equal(readStore(s).bots.length, 1);
});

test('one bot from pasted instructions, a full setup, and the routes that need what this server lacks', async (t) => {
  const s = await startServer(t);
  assert.deepEqual((await s.data('bots_import_paste', { name: 'Helper', instructions: 'Answer in French, always.' })).created.map((c) => c.name), ['Helper']);
  assert.deepEqual(await s.data('bots_import_paste', { name: 'HELPER', instructions: 'Answer in French, always.' }), { created: [] });
  assert.equal((await s.call('bots_import_paste', { name: 'x'.repeat(41), instructions: 'Answer in French.' })).json.ok, false);

  const full = await s.data('bots_import_full_apply', { name: 'Scout full', role: 'Finds things', text: reply(PLAN) });
  assert.deepEqual([full.created.map((c) => c.name), full.rules, full.routines.length], [['Scout full'], 2, 1]);

  assert.deepEqual((await s.call('bots_import_scan', { source: 'claude' })).json, { ok: false, error: 'Not available on this computer.' });
});

test('every agent of a bring-all reply can come in once, by the ids its preview gave', async (t) => {
  const s = await startServer(t);
  assert.match((await s.data('bots_importfrom_agents_request')).text, /"norva_import": 2/);
  await s.data('bots_import_paste', { name: 'Scout', instructions: 'Already here, long enough.' });
  const text = reply({ norva_import: 2, agents: [{ name: 'Scout', role: 'Finds' }, { name: 'Writer', role: 'Writes', instructions: 'Write well.' }, { role: 'nameless' }] });
  const seen = await s.data('bots_importfrom_agents_preview', { text });
  assert.deepEqual(seen.agents.map((a) => [a.id, a.name, a.exists]), [['agent-1', 'Scout', true], ['agent-2', 'Writer', false]]);
  assert.equal((await s.data('bots_importfrom_agents_preview', { text: reply(PLAN) })).ok, false);

  const out = await s.data('bots_importfrom_agents_apply', { text, ids: ['agent-1', 'agent-2'] });
  assert.deepEqual(out.created.map((c) => c.name), ['Writer']);
  assert.deepEqual(out.skipped, [{ id: 'agent-1', name: 'Scout', reason: 'already_in_norva' }]);
  assert.equal(readStore(s).bots.find((b) => b.name === 'Writer').instructions, 'Write well.');
});

test('imported routines are routine files, switched off, that turning on changes for real', async (t) => {
  const s = await startServer(t);
  const out = await s.data('bots_importfrom_apply', { name: 'Trips', text: reply(PLAN), kind: 'chatgpt' });
  assert.equal(out.routines.length, 1, 'the routine without a schedule is not brought over');
  const [r] = out.routines;
  const bot = readStore(s).bots.find((b) => b.name === 'Trips');
  assert.equal('routines' in bot, false, 'the routine files are the only record');
  const file = path.join(s.dataDir, 'bots', bot.id, 'routines', `${r.id}.json`);
  const { created_at: createdAt, ...job } = JSON.parse(fs.readFileSync(file, 'utf8'));
  assert.deepEqual(job, { name: 'Deals', what: 'each Monday morning', when: 'every Monday 9:00', enabled: false, imported_from: { source: 'chatgpt' } });
  assert.equal(typeof createdAt, 'number');
  const listed = (await s.data('bots_jobs', {})).find((j) => j.id === r.id);
  assert.deepEqual([listed.bot_id, listed.enabled], [bot.id, false]);

  await s.data('bots_job_pause', { id: r.id, paused: false });
  assert.equal(JSON.parse(fs.readFileSync(file, 'utf8')).enabled, true);
  assert.equal((await s.data('bots_jobs', {})).find((j) => j.id === r.id).enabled, true);

  const full = await s.data('bots_import_full_apply', { name: 'Scout full', role: 'Finds things', text: reply(PLAN) });
  assert.equal((await s.call('bots_job_pause', { id: full.routines[0].id, paused: false })).json.ok, true);
  const taken = await s.data('bots_import_full_apply', { name: 'Scout full', role: 'Finds things', text: reply(PLAN) });
  assert.deepEqual(taken.routines, []);
  assert.equal((await s.data('bots_jobs', {})).length, 2, 'a name already taken brings no routines');
});
