'use strict';
// A bot's details, its routines as files, its memory.md, and diagnostics.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startServer } = require('./helpers');
const { withTimes } = require('../lib/bots/routine-edits');
const { rulesOf } = require('../lib/bots/memory-rules');

async function withBot(t) {
  const s = await startServer(t);
  const { id, bot } = await s.data('bots_create', { name: 'Scout', role: 'Finds things' });
  const dir = path.join(bot.folder, 'routines');
  fs.mkdirSync(dir, { recursive: true });
  const routine = (rid, fields) => fs.writeFileSync(path.join(dir, `${rid}.json`), JSON.stringify({ name: rid, enabled: true, ...fields }));
  return { s, id, bot, dir, routine };
}

test('routines are the files in the bot folder: pause, run now, move here, times, delete', async (t) => {
  const { s, id, dir, routine } = await withBot(t);
  routine('inbox', { what: 'Check my inbox', schedule: { rrule: 'FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR;BYHOUR=9;BYMINUTE=0' }, device: { id: 'other', name: 'Laptop' } });
  routine('once', { schedule: { rrule: 'DTSTART=20260105T0900;COUNT=1' } });
  fs.writeFileSync(path.join(dir, 'broken.json'), 'not json');

  const jobs = await s.data('bots_jobs', {});
  assert.deepEqual(jobs.map((j) => [j.id, j.bot_id]).sort(), [['inbox', id], ['once', id]]);
  assert.deepEqual((await s.data('bots_get', { id })).jobs.map((j) => j.id).sort(), ['inbox', 'once']);

  await s.data('bots_job_pause', { id: 'inbox', paused: true });
  assert.equal(JSON.parse(fs.readFileSync(path.join(dir, 'inbox.json'), 'utf8')).enabled, false);

  await s.data('bots_job_run_now', { id: 'inbox' });
  const [run] = await s.data('bots_runs', { job_id: 'inbox', limit: 1 });
  assert.deepEqual([run.status, run.error_code, run.kind], ['error', 'no_engine', 'job']);
  assert.equal((await s.data('bots_jobs', {})).find((j) => j.id === 'inbox').last_status, 'failed');
  assert.equal('runs' in (await s.data('bots_jobs', {}))[0], false, 'lists carry no run history');
  assert.equal((await s.data('bots_routine_costs', { days: 7 })).routines.inbox.runs, 1);

  await s.data('bots_job_move_here', { id: 'inbox' });
  assert.equal((await s.data('bots_jobs', {})).find((j) => j.id === 'inbox').device, undefined);

  await s.data('bots_job_save', { job: { id: 'inbox', bot_id: id, times: ['17:30', '08:05', '08:05'] } });
  const saved = (await s.data('bots_jobs', {})).find((j) => j.id === 'inbox');
  assert.equal(saved.schedule.rrule, 'FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR;BYHOUR=8;BYMINUTE=5|FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR;BYHOUR=17;BYMINUTE=30');

  for (const [body, error] of [
    [{ job: { bot_id: id, name: 'New', what: 'x', when: 'when the moon is full' } }, 'schedule_not_understood'],
    [{ job: { id: 'once', times: ['09:00'] } }, 'The times of this routine cannot be changed here.'],
    [{ job: { id: 'inbox', times: ['9:00'] } }, 'times must be a list of HH:MM times.'],
    [{ job: { id: '../x' } }, 'Unknown routine.'],
  ]) {
    const r = await s.call('bots_job_save', body);
    assert.deepEqual([r.json.ok, r.json.error], [false, error], JSON.stringify(body));
  }

  await s.data('bots_job_delete', { id: 'once' });
  assert.equal(fs.existsSync(path.join(dir, 'once.json')), false);
});

test('bots_update keeps permissions whole and the instructions in the bot file; project and files', async (t) => {
  const { s, id, bot } = await withBot(t);
  await s.data('bots_update', { id, patch: { permissions: { level: 'trusted', trusted_apps: ['gmail'] }, apps: ['gmail', 'gmail'], live: true, instructions: 'Be brief.' } });
  const got = await s.data('bots_get', { id });
  assert.deepEqual(got.bot.permissions, { level: 'trusted', trusted_apps: ['gmail'], allowed_tools: [] });
  assert.deepEqual([got.bot.apps, got.bot.live, got.bot.instructions], [['gmail'], true, 'Be brief.\n']);
  for (const patch of [{ permissions: { level: 'root' } }, { apps: 'some' }, { live: 'yes' }]) {
    assert.equal((await s.call('bots_update', { id, patch })).json.ok, false, JSON.stringify(patch));
  }
  const listed = await s.data('bots_files', { id });
  assert.deepEqual(listed.files.map((f) => f.name), ['instructions.md']);
  await s.data('bots_strategy_refresh', { id });
  assert.ok(fs.existsSync(path.join(bot.folder, 'memory.md')));
  assert.equal((await s.call('bots_project_set', { id, path: path.join(s.home, 'nope') })).json.ok, false);
  fs.mkdirSync(path.join(s.home, 'code', '.git'), { recursive: true });
  assert.deepEqual((await s.data('bots_project_set', { id, path: path.join(s.home, 'code') })).project, { home: path.join(s.home, 'code'), git: true });
});

test('memory.md rules: search, edit and two forgets sent together', async (t) => {
  const { s, id, bot } = await withBot(t);
  fs.writeFileSync(path.join(bot.folder, 'memory.md'), '# Rules\n- Use metric units\n* Reply in English\nplain line\n- Use metric units\n');
  const m = await s.data('bots_memory', { id, q: '' });
  assert.deepEqual(m.mine.map((x) => x.fact), ['Use metric units', 'Reply in English', 'Use metric units']);
  assert.deepEqual((await s.data('bots_memory', { id, q: 'ENGLISH' })).mine.map((x) => x.fact), ['Reply in English']);
  const [first, second, third] = m.mine;
  await s.data('bots_memory_edit', { id, memory_id: second.id, rule_id: second.rule_id, text: 'Reply in French' });
  await Promise.all([first, third].map((x) => s.data('bots_memory_delete', { id, memory_id: x.id, rule_id: x.rule_id })));
  assert.equal(fs.readFileSync(path.join(bot.folder, 'memory.md'), 'utf8'), '# Rules\n- Reply in French\nplain line\n');
  assert.equal((await s.call('bots_memory_delete', { id, rule_id: first.rule_id })).json.error, 'That memory is gone.');
  await s.data('bots_memory_md_save', { id, text: '- One\n' });
  assert.equal((await s.data('bots_memory', { id, q: '' })).memory_md, '- One\n');
});

test('diagnostics: what this process sees, tools on PATH never run, the report saved private', async (t) => {
  const bin = fs.mkdtempSync(path.join(require('node:os').tmpdir(), 'tovak-bin-'));
  t.after(() => fs.rmSync(bin, { recursive: true, force: true }));
  // A tool that would leave a mark if it were ever run.
  const mark = path.join(bin, 'ran');
  fs.writeFileSync(path.join(bin, 'codex'), `#!/bin/sh\ntouch ${mark}\n`, { mode: 0o755 });
  const s = await startServer(t, { env: { PATH: `${bin}${path.delimiter}/usr/bin:/bin` } });
  const d = await s.data('bots_diagnostics', {});
  assert.equal(d.home, s.home);
  assert.equal(d.tovak.node, process.version);
  assert.deepEqual([d.tovak.platform, d.tovak.arch], [process.platform, process.arch]);
  assert.equal(d.data.data_folder, s.dataDir);
  // The folders it really looks in: the PATH it was given, and Claude Code's install folders beside it.
  assert.deepEqual([d.path.state, d.path.source, d.path.folders, d.path.added], ['done', 'environment', 3, 2]);
  const status = await s.data('bots_agents_status', { refresh: true });
  assert.deepEqual(status.path.folders, 3);
  const tools = status.agents;
  assert.deepEqual(tools.find((a) => a.engine === 'codex'), { engine: 'codex', name: 'Codex', state: 'signin_unknown', version: null, found: true, path: path.join(bin, 'codex'), source: 'PATH' });
  assert.equal(tools.find((a) => a.engine === 'grok').state, 'not_found');
  assert.equal(fs.existsSync(mark), false, 'a tool was run');
  assert.deepEqual(await s.data('bots_diagnostics_cloud', {}), { state: 'signed_out' });
  const { file } = await s.data('bots_diagnostics_save', { text: 'Norva diagnostics\n' });
  assert.equal(path.dirname(path.dirname(file)), s.dataDir);
  assert.equal(fs.statSync(file).mode & 0o777, 0o600);
  assert.equal(fs.readFileSync(file, 'utf8'), 'Norva diagnostics\n');
  assert.deepEqual(await s.data('bots_connectors', {}), { servers: [], error: null });
  assert.equal((await s.data('bots_helper_status', {})).supported, false);
});

test('times and rules, on their own', () => {
  assert.equal(withTimes('FREQ=DAILY;BYHOUR=9', ['07:00']), 'FREQ=DAILY;BYHOUR=7;BYMINUTE=0');
  assert.throws(() => withTimes('FREQ=HOURLY', ['07:00']), /cannot be changed/);
  const rules = rulesOf('- a\n- a\n-b\n*  c ');
  assert.deepEqual(rules.map((r) => r.text), ['a', 'a', 'c']);
  assert.notEqual(rules[0].rule_id, rules[1].rule_id);
});
