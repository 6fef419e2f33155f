'use strict';
// Routines: schedules read from words, when they come due, the scheduler on a
// clock the test moves, and routines run on the recording fake engine.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { readSchedule, nextRun } = require('../lib/bots/schedule');
const { createScheduler } = require('../lib/bots/routines');
const { startServer, tempDir, fixtureHome, writeJson, until } = require('./helpers');
const { installFakeClaude, fakeCalls } = require('./fake-engine');

// Monday 7 January 2030, 10:00 local time.
const NOW = new Date(2030, 0, 7, 10, 0).getTime();
const at = (d, h, m = 0) => new Date(2030, 0, d, h, m).getTime();

test('what the user says becomes rules, and the rules say when they come due', () => {
  const cases = [
    ['Every weekday at 09:00', 'FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR;BYHOUR=9;BYMINUTE=0', 'daily', at(8, 9)],
    ['every Monday 9:00', 'FREQ=WEEKLY;BYDAY=MO;BYHOUR=9;BYMINUTE=0', 'weekly', at(14, 9)],
    ['mondays and thursdays at 8:30pm', 'FREQ=WEEKLY;BYDAY=MO,TH;BYHOUR=20;BYMINUTE=30', 'weekly', at(7, 20, 30)],
    ['daily at 7am, noon and 18:00', 'FREQ=DAILY;BYHOUR=7;BYMINUTE=0|FREQ=DAILY;BYHOUR=12;BYMINUTE=0|FREQ=DAILY;BYHOUR=18;BYMINUTE=0', 'intraday', at(7, 12)],
    ['every 2 hours', 'FREQ=HOURLY;INTERVAL=2;BYMINUTE=0', 'intraday', at(7, 12)],
    ['every 15 minutes', 'FREQ=MINUTELY;INTERVAL=15', 'intraday', at(7, 10, 15)],
    // The largest steps the words take are rules the check takes too.
    ['every 1440 minutes', 'FREQ=MINUTELY;INTERVAL=1440', 'intraday', at(8, 0)],
    ['every 24 hours', 'FREQ=HOURLY;INTERVAL=24;BYMINUTE=0', 'intraday', at(8, 0)],
    ['monthly on the 1st and 15th at 10', 'FREQ=MONTHLY;BYMONTHDAY=1,15;BYHOUR=10;BYMINUTE=0', 'monthly', at(15, 10)],
    ['every other day at 7', 'FREQ=DAILY;INTERVAL=2;BYHOUR=7;BYMINUTE=0', 'other', at(9, 7)],
    ['tomorrow at 5pm', 'FREQ=DAILY;DTSTART=20300108T1700;COUNT=1', 'once', at(8, 17)],
    ['on 2030-03-01 at 10:00', 'FREQ=DAILY;DTSTART=20300301T1000;COUNT=1', 'once', new Date(2030, 2, 1, 10).getTime()],
    ['weekends at 10am', 'FREQ=WEEKLY;BYDAY=SA,SU;BYHOUR=10;BYMINUTE=0', 'weekly', at(12, 10)],
  ];
  for (const [words, rrule, frequency, next] of cases) {
    assert.deepEqual(readSchedule(words, NOW), { rrule, frequency }, words);
    assert.equal(nextRun(rrule, NOW, NOW), next, words);
  }
  for (const words of ['when the moon is full', 'every weekday at 25:00', 'at 9', '', 'every 0 minutes']) {
    assert.equal(readSchedule(words, NOW), null, words);
  }
  // A one-off that has passed never comes due again.
  assert.equal(nextRun('FREQ=DAILY;DTSTART=20300108T1700;COUNT=1', at(9, 0)), null);
  // "In N minutes" counts from now to the second, not to the next turn of the minute.
  const late = new Date(2030, 0, 7, 10, 0, 49).getTime();
  for (const [words, ms] of [['in 1 minute', 60_000], ['in 20 minutes', 20 * 60_000], ['in 2 hours', 2 * 3600_000]]) {
    const read = readSchedule(words, late);
    assert.equal(read.frequency, 'once', words);
    assert.equal(nextRun(read.rrule, late, late), late + ms, words);
  }
  // Words with no real next run are not understood, rather than saved to
  // never run, or to run on another day.
  for (const words of ['on feb 30', 'on 2030-02-30 at 10:00', 'in 99999999 days', 'in 3000000 days', 'today at 9']) {
    assert.equal(readSchedule(words, NOW), null, words);
  }
  assert.deepEqual(readSchedule('on feb 28 at 9', NOW), { rrule: 'FREQ=DAILY;DTSTART=20300228T0900;COUNT=1', frequency: 'once' });
});

test('rules a file may hold by hand are checked, and every search for the next run is bounded', () => {
  const cases = [
    ['FREQ=DAILY;INTERVAL=99999999', null],
    [`FREQ=DAILY;BYHOUR=${Array(100000).fill(9).join(',')}`, null],
    ['FREQ=DAILY;BYHOUR=24', null],
    ['FREQ=WEEKLY;BYDAY=XX', null],
    ['FREQ=YEARLY', null],
    ['FREQ=DAILY;DTSTART=20300230T0900;COUNT=1', null],
    ['FREQ=DAILY;COUNT=5', null],
    ['FREQ=DAILY;BYHOUR=9|FREQ=SOMETIMES', null],
    [Array(49).fill('FREQ=DAILY').join('|'), null],
    // Far intervals are found by stepping over what cannot fit, never day by
    // day. The routine began on Sunday 6 January at 9:00.
    ['FREQ=DAILY;INTERVAL=1000;BYHOUR=9;BYMINUTE=0', at(6 + 1000, 9)],
    ['FREQ=WEEKLY;INTERVAL=1000;BYDAY=MO;BYHOUR=9;BYMINUTE=0', at(6 + 7001, 9)],
    ['FREQ=MONTHLY;INTERVAL=12;BYMONTHDAY=31;BYHOUR=9;BYMINUTE=0', at(31, 9)],
    ['FREQ=MONTHLY;INTERVAL=2;BYMONTHDAY=30;BYHOUR=9;BYMINUTE=0', at(30, 9)],
    ['FREQ=MONTHLY;INTERVAL=12;BYMONTHDAY=30;BYHOUR=9;BYMINUTE=0;DTSTART=20300206T0900', null],
  ];
  for (const [rrule, next] of cases) {
    const got = nextRun(rrule, NOW, at(6, 9));
    assert.equal(got === null ? null : new Date(got).toString(), next === null ? null : new Date(next).toString(), rrule.slice(0, 60));
  }
});

test('the scheduler starts what came due once, however often it was missed, and waits for the rest', (t) => {
  const { dataDir } = fixtureHome(t);
  const folder = path.join(dataDir, 'bots', 'b1');
  writeJson(path.join(dataDir, 'bots.json'), { bots: [{ id: 'b1', name: 'Otto', role: '', folder }], meta: {} });
  const routine = (id, job) => writeJson(path.join(folder, 'routines', `${id}.json`), { name: id, enabled: true, created_at: at(1, 8), ...job });
  const daily = { schedule: { rrule: 'FREQ=DAILY;BYHOUR=9;BYMINUTE=0' } };
  routine('missed', { ...daily, last_run_at: at(3, 9), next_run_at: at(4, 9) }); // missed four days
  routine('later', { schedule: { rrule: 'FREQ=DAILY;BYHOUR=11;BYMINUTE=0' }, created_at: NOW });
  routine('paused', { ...daily, enabled: false, next_run_at: at(4, 9) });
  routine('elsewhere', { ...daily, device: { id: 'laptop', name: 'Laptop' }, next_run_at: at(4, 9) });
  routine('words', { when: 'every day at 9:30', last_run_at: at(6, 9, 30) });
  // Broken by hand: skipped, and the others run all the same.
  fs.writeFileSync(path.join(folder, 'routines', 'broken.json'), '{"name": "broken", "enabled": tru');
  routine('endless', { schedule: { rrule: `FREQ=DAILY;INTERVAL=99999999;BYHOUR=${Array(5000).fill(9).join(',')}` }, next_run_at: null });

  let now = NOW;
  const timers = [];
  const started = [];
  const s = createScheduler({ ctx: { dataDir }, now: () => now, setTimer: (fn, ms) => timers.push({ fn, ms }), clearTimer: () => {}, start: (id) => started.push(id), turnMs: Infinity, restMs: 0 });
  s.tick();
  assert.deepEqual(started.sort(), ['missed', 'words']);
  const stored = (id) => JSON.parse(fs.readFileSync(path.join(folder, 'routines', `${id}.json`), 'utf8'));
  assert.deepEqual([stored('missed').next_run_at, stored('later').next_run_at, stored('words').next_run_at], [at(8, 9), at(7, 11), at(8, 9, 30)]);
  // Looked at again every five minutes at most (a routine file may be changed by hand), else when one is due.
  assert.equal(timers.at(-1).ms, 5 * 60_000);
  now = at(7, 10, 58);
  timers.at(-1).fn();
  assert.deepEqual([started.length, timers.at(-1).ms], [2, 2 * 60_000]);

  // The clock reaches 11:00: only that routine starts.
  now = at(7, 11);
  timers.at(-1).fn();
  assert.deepEqual(started.sort(), ['later', 'missed', 'words']);
  s.stop();
});

test('a routine that starts after its next time is planned from its start, not from when it was found due', (t) => {
  const { dataDir } = fixtureHome(t);
  const folder = path.join(dataDir, 'bots', 'b1');
  writeJson(path.join(dataDir, 'bots.json'), { bots: [{ id: 'b1', name: 'Otto', role: '', folder }], meta: {} });
  writeJson(path.join(folder, 'routines', 'm.json'), { name: 'm', schedule: { rrule: 'FREQ=MINUTELY' }, enabled: true, created_at: at(1, 8), next_run_at: NOW });
  // Found due at 10:00:59.5; the run itself starts, on a busy machine, at 10:01:00.2.
  const found = NOW + 59_500;
  const late = NOW + 60_200;
  const planned = [];
  const s = createScheduler({
    ctx: { dataDir }, now: () => found, setTimer: () => {}, clearTimer: () => {}, turnMs: Infinity, restMs: 0,
    start: (id, { nextRunAfter }) => planned.push(nextRunAfter(late)),
  });
  s.tick();
  assert.equal(planned.length, 1);
  assert.ok(planned[0] > late && planned[0] <= late + 60_000, `next run ${planned[0] - late} ms after the start`);
  s.stop();
});

test('routines due together start a few at a time, each turn costing what is due', (t) => {
  const { dataDir } = fixtureHome(t);
  const folder = path.join(dataDir, 'bots', 'b1');
  writeJson(path.join(dataDir, 'bots.json'), { bots: [{ id: 'b1', name: 'Otto', role: '', folder }], meta: {} });
  const minutely = { schedule: { rrule: 'FREQ=MINUTELY' }, enabled: true, created_at: at(1, 8) };
  for (let i = 0; i < 40; i += 1) writeJson(path.join(folder, 'routines', `m${i}.json`), { name: `m${i}`, ...minutely, next_run_at: NOW });
  let now = NOW;
  const timers = [];
  const started = [];
  const s = createScheduler({ ctx: { dataDir }, now: () => now, setTimer: (fn, ms) => timers.push({ fn, ms }), clearTimer: () => {}, start: (id) => started.push(id), turnMs: Infinity, restMs: 0 });
  // A turn starts some and goes on at once with the rest.
  s.tick();
  assert.deepEqual([started.length, timers.at(-1).ms], [16, 0]);
  timers.at(-1).fn();
  timers.at(-1).fn();
  assert.deepEqual([started.length, timers.at(-1).ms], [40, 60_000]);
  assert.equal(new Set(started).size, 40);
  // A minute on, every one is due again.
  now += 60_000;
  for (let turn = 0; turn < 3; turn += 1) timers.at(-1).fn();
  assert.deepEqual([started.length, timers.at(-1).ms], [80, 60_000]);
  const stored = JSON.parse(fs.readFileSync(path.join(folder, 'routines', 'm7.json'), 'utf8'));
  assert.equal(stored.next_run_at, now + 60_000);
  s.stop();

  // A turn with no time to spare still takes one step: the look, then the starts, go on.
  const slow = [];
  const slowTimers = [];
  const t2 = createScheduler({ ctx: { dataDir }, now: () => now, setTimer: (fn, ms) => slowTimers.push({ fn, ms }), clearTimer: () => {}, start: (id) => slow.push(id), turnMs: 0, restMs: 0 });
  now += 60_000;
  t2.tick();
  for (let turn = 0; turn < 200 && slowTimers.at(-1).ms === 0; turn += 1) slowTimers.at(-1).fn();
  assert.deepEqual([slow.length, new Set(slow).size, slowTimers.at(-1).ms], [40, 40, 60_000]);
  t2.stop();
});

async function withRoutine(t, job) {
  const bin = tempDir(t, 'tovak-engine-');
  installFakeClaude(bin);
  const { home, dataDir } = fixtureHome(t);
  const folder = path.join(dataDir, 'bots', 'b1');
  const now = Date.now();
  writeJson(path.join(dataDir, 'bots.json'), { bots: [{ id: 'b1', name: 'Otto', role: 'Helps', is_standard: true, folder, created_at: now, updated_at: now }], meta: {} });
  writeJson(path.join(folder, 'routines', 'news.json'), { created_at: now - 3 * 86400_000, ...job });
  const s = await startServer(t, { home, env: { PATH: `${bin}:/usr/bin:/bin` } });
  s.runs = () => fakeCalls(path.join(home, '.fake-claude'));
  s.job = async () => (await s.data('bots_jobs', {})).find((j) => j.id === 'news');
  s.settled = async () => {
    for (let i = 0; i < 400; i++) {
      const j = await s.job();
      if (j.last_status && j.last_status !== 'running') return j;
      await new Promise((r) => setTimeout(r, 30));
    }
    throw new Error('the routine never finished');
  };
  return s;
}

test('a routine due while Norva was closed runs once at start; Run now runs it again; the answers land in the chat', async (t) => {
  const day = 86400_000;
  const s = await withRoutine(t, {
    name: 'Morning news', what: 'Send me the news', when: 'every day at 9', enabled: true,
    schedule: { rrule: 'FREQ=DAILY;BYHOUR=9;BYMINUTE=0' }, last_run_at: Date.now() - 3 * day, next_run_at: Date.now() - 2 * day,
  });
  const first = await s.settled();
  assert.equal(first.last_status, 'done');
  assert.ok(first.next_run_at > Date.now(), 'the next run is planned ahead');
  assert.equal(s.runs().filter((c) => c.argv.at(-1) === 'Send me the news').length, 1);
  const [run] = await s.data('bots_runs', { job_id: 'news', limit: 1 });
  assert.deepEqual([run.status, run.summary, run.usage.output_tokens, run.usage.exit_code], ['done', 'Heard: Send me the news.', 5, 0]);
  const msg = (await s.data('bots_messages', { id: 'b1' })).at(-1);
  assert.deepEqual([msg.kind, msg.text, msg.data.job_name, msg.data.status], ['routine', 'Heard: Send me the news.', 'Morning news', 'done']);
  // Norva writes the routine's own file around its run (its next run, its record): no change of the run's.
  assert.equal(msg.data.changes, undefined);
  assert.match(s.runs()[0].argv[s.runs()[0].argv.indexOf('--append-system-prompt') + 1], /scheduled task "Morning news"/);

  await s.data('bots_job_run_now', { id: 'news' });
  await s.settled();
  assert.equal(s.runs().filter((c) => c.argv.at(-1) === 'Send me the news').length, 2);
  const costs = await s.data('bots_routine_costs', { days: 7 });
  assert.deepEqual([costs.routines.news.runs, costs.routines.news.tokens], [2, 36]);
});

test('a failed routine says why; new routines are read from words; turning one on reads its words', async (t) => {
  const s = await withRoutine(t, { name: 'Broken', what: 'fake: exit 3', when: 'whenever', enabled: false });
  await s.data('bots_job_run_now', { id: 'news' });
  const failed = await s.settled();
  assert.equal(failed.last_status, 'failed');
  const [run] = await s.data('bots_runs', { job_id: 'news', limit: 1 });
  assert.deepEqual([run.status, run.error_code, run.error_text], ['error', 'engine_failed', 'The fake engine failed on purpose.']);
  const msg = (await s.data('bots_messages', { id: 'b1' })).at(-1);
  assert.deepEqual([msg.kind, msg.data.status, msg.data.error.message], ['routine', 'error', 'The fake engine failed on purpose.']);

  assert.equal((await s.call('bots_job_pause', { id: 'news', paused: false })).json.error, 'schedule_not_understood');
  await s.data('bots_job_save', { job: { bot_id: 'b1', name: 'Invoices', what: 'Check my inbox for invoices', when: 'Every weekday at 09:00', enabled: true, skip_approvals: true } });
  const made = (await s.data('bots_jobs', {})).find((j) => j.name === 'Invoices');
  assert.deepEqual([made.schedule.rrule, made.frequency, made.enabled, made.skip_approvals], ['FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR;BYHOUR=9;BYMINUTE=0', 'daily', true, true]);
  assert.ok(made.next_run_at > Date.now());
});

test("a routine stopped by the plan's limit waits for it, then runs again by itself", async (t) => {
  // The engine names a reset 3 s after its run: far above the milliseconds between its answer and the
  // server reading it, however long the run took to start.
  const s = await withRoutine(t, {
    name: 'Digest', what: 'Sum up the day\nfake: limit-once 3 Claude AI usage limit reached', when: 'every day at 9', enabled: true,
    schedule: { rrule: 'FREQ=DAILY;BYHOUR=9;BYMINUTE=0' }, last_run_at: Date.now(), next_run_at: Date.now() + 86400_000,
  });
  await s.data('bots_job_run_now', { id: 'news' });
  const waiting = await s.settled();
  const reset = Number(fs.readFileSync(path.join(s.home, '.fake-claude', 'limit-reset'), 'utf8'));
  assert.deepEqual([waiting.last_status, waiting.retry_at], ['waiting_limit', reset * 1000]);
  const [run] = await s.data('bots_runs', { job_id: 'news', limit: 1 });
  assert.deepEqual([run.status, run.error_code], ['waiting_limit', 'usage_limit']);
  // In the chat it waits as the routine's, never as a chat answer to take up.
  const msg = (await s.data('bots_messages', { id: 'b1' })).at(-1);
  assert.deepEqual([msg.kind, msg.data.status, msg.data.error.message, 'retry_at' in msg.data], ['routine', 'waiting_limit', 'Claude AI usage limit reached', false]);

  // The limit is a safety net far above the seconds to the reset.
  const done = await until('the routine to run again', async () => {
    const j = await s.job();
    return j.last_status === 'done' && j;
  }, 40_000);
  assert.ok(Date.now() >= reset * 1000);
  assert.equal(done.retry_at, undefined);
  assert.equal(s.runs().length, 2);
});
