'use strict';
// The Security log: appends that never lose or rewrite an entry (also with two
// processes writing at once), the filter of the list and the export, and the
// CSV that a spreadsheet cannot mistake for formulas.

const test = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { tempDir } = require('./helpers');
const log = require('../lib/security-log');
const { ownerRecord } = require('../lib/owner-id');

const LIB = path.join(__dirname, '..', 'lib', 'security-log.js');

function logLines(dataDir) {
  return fs.readFileSync(path.join(dataDir, log.FILE), 'utf8').split('\n').filter(Boolean);
}

test('entries are appended with the next id, their fields in order and their category and severity', (t) => {
  const dataDir = path.join(tempDir(t), '.norva');
  const actions = [
    ['credential.issued', 'credential', 'info'],
    ['bot.run.started', 'bots', 'info'],
    ['access.agent_denied', 'access', 'alert'],
    ['system.log_exported', 'system', 'info'],
    ['member.role_changed', 'member', 'info'],
  ];
  for (const [action] of actions) {
    log.appendEntry(dataDir, { action, actorType: 'user', actorName: 'ann', targetType: 't', targetLabel: 'L', detail: { n: 1 } });
  }
  const entries = log.readEntries(dataDir);
  assert.deepEqual(entries.map((e) => [e.action, e.category, e.severity]), actions);
  assert.deepEqual(entries.map((e) => e.id), [1, 2, 3, 4, 5]);
  assert.deepEqual(Object.keys(entries[0]), ['id', 'ts', 'action', 'category', 'severity', 'result', 'actorType', 'actorName',
    'targetType', 'targetLabel', 'source', 'detail']);
  assert.equal(entries[0].source, 'app');
  assert.equal(entries[0].result, 'success');
  assert.ok(entries.every((e, i) => i === 0 || e.ts >= entries[i - 1].ts));
  assert.equal(fs.statSync(path.join(dataDir, log.FILE)).mode & 0o777, 0o600);
  assert.equal(fs.statSync(dataDir).mode & 0o777, 0o700);
  assert.throws(() => log.appendEntry(dataDir, { action: 'no family', actorType: 'user', actorName: 'x' }), TypeError);
});

test('a damaged line is skipped and left as it was; an unfinished last line does not swallow the next entry', (t) => {
  const dataDir = tempDir(t);
  const file = path.join(dataDir, log.FILE);
  const good = (id) => JSON.stringify({ id, ts: 1000 + id, action: 'memory.forget', category: 'memory', severity: 'info' });
  const damaged = [good(1), 'not json at all', '{"id":"2","ts":1,"action":"x.y"}', '[1,2]', good(7), '{"id":8,"ts":5,"act'].join('\n');
  fs.writeFileSync(file, damaged);
  const added = log.appendEntry(dataDir, { action: 'memory.created', actorType: 'user', actorName: 'ann' });
  assert.equal(added.id, 8, 'after the highest readable id');
  const text = fs.readFileSync(file, 'utf8');
  assert.ok(text.startsWith(`${damaged}\n`), 'every byte before the append is unchanged');
  assert.deepEqual(log.readEntries(dataDir).map((e) => e.id), [1, 7, 8]);
  assert.equal(log.stats(log.readEntries(dataDir)).total, 3);

  // A line longer than any entry (megabytes of it) is passed over unread, the lines around it kept.
  const huge = JSON.stringify({ id: 9, ts: 2000, action: 'memory.forget', detail: 'x'.repeat(3 * 1024 * 1024) });
  fs.appendFileSync(file, `${huge}\n${good(10)}\n`);
  assert.deepEqual(log.readEntries(dataDir).map((e) => e.id), [1, 7, 8, 10]);

  // The highest id may lie before the last 64 KiB of the log, behind lines of no entry or a line
  // longer than any entry, which counts no more for the next id than it does for the list.
  const behind = [
    ['garbage lines', 'garbage line\n'.repeat(10000)],
    ['a line longer than any entry', `${JSON.stringify({ id: 99, ts: 3000, action: 'memory.forget', detail: 'x'.repeat(3 * 1024 * 1024) })}\n`],
    ['a long line cut short', 'y'.repeat(3 * 1024 * 1024 + 7)],
  ];
  for (const [name, rest] of behind) {
    const bigDir = tempDir(t);
    fs.writeFileSync(path.join(bigDir, log.FILE), `${good(40)}\n${good(41)}\n${rest}`);
    assert.equal(log.appendEntry(bigDir, { action: 'memory.created', actorType: 'user', actorName: 'ann' }).id, 42, name);
    assert.deepEqual(log.readEntries(bigDir).map((e) => e.id), [40, 41, 42], name);
  }
});

test('a log that is a symbolic link is neither read nor written through', (t) => {
  const dataDir = tempDir(t);
  const elsewhere = path.join(tempDir(t), 'other.txt');
  fs.writeFileSync(elsewhere, 'keep me\n');
  fs.symlinkSync(elsewhere, path.join(dataDir, log.FILE));
  assert.throws(() => log.appendEntry(dataDir, { action: 'memory.created', actorType: 'user', actorName: 'a' }),
    { message: `${log.FILE} is not a regular file.` });
  assert.throws(() => log.readEntries(dataDir), { message: `${log.FILE} is not a regular file.` });
  assert.equal(fs.readFileSync(elsewhere, 'utf8'), 'keep me\n');
});

test('a lock left by a process that died is cleared; a live one is waited for', async (t) => {
  const dataDir = tempDir(t);
  const lock = path.join(dataDir, `${log.FILE}.lock`);
  // The record a process left in the lock before it died.
  const child = spawn(process.execPath, ['-e', `process.stdout.write(require(${JSON.stringify(require.resolve('../lib/owner-id'))}).ownerRecord('0a1b'))`]);
  let record = '';
  child.stdout.on('data', (d) => { record += d; });
  await new Promise((resolve) => child.on('close', resolve));
  fs.writeFileSync(lock, record);
  assert.equal(log.appendEntry(dataDir, { action: 'memory.created', actorType: 'user', actorName: 'a' }).id, 1);
  assert.equal(fs.existsSync(lock), false);

  // Held by this very process: the append waits, then gives up with a sentence, writing nothing.
  fs.writeFileSync(lock, ownerRecord('0a1b'));
  t.after(() => fs.rmSync(lock, { force: true }));
  assert.throws(() => log.appendEntry(dataDir, { action: 'memory.created', actorType: 'user', actorName: 'a' }),
    { message: 'The Security log is busy; try again.' });
  assert.equal(logLines(dataDir).length, 1);
});

test('two processes appending at once lose no entry and never share an id', async (t) => {
  const dataDir = tempDir(t);
  const go = path.join(dataDir, 'go');
  const PER_PROCESS = 150;
  const script = `
    const fs = require('node:fs');
    const log = require(${JSON.stringify(LIB)});
    process.stdout.write('ready\\n');
    while (!fs.existsSync(${JSON.stringify(go)})) Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 1);
    for (let i = 0; i < ${PER_PROCESS}; i += 1) {
      log.appendEntry(${JSON.stringify(dataDir)}, { action: 'access.agent_read', actorType: 'agent', actorName: process.argv[1], detail: { i } });
    }`;
  const writers = ['a', 'b'].map((name) => {
    const child = spawn(process.execPath, ['-e', script, name], { stdio: ['ignore', 'pipe', 'inherit'] });
    t.after(() => child.kill('SIGKILL'));
    const ready = new Promise((resolve) => child.stdout.once('data', resolve));
    const exited = new Promise((resolve) => child.on('exit', resolve));
    return { ready, exited };
  });
  await Promise.all(writers.map((w) => w.ready));
  fs.writeFileSync(go, '');
  assert.deepEqual(await Promise.all(writers.map((w) => w.exited)), [0, 0]);

  const lines = logLines(dataDir);
  assert.equal(lines.length, 2 * PER_PROCESS);
  const entries = lines.map((l) => JSON.parse(l));
  assert.deepEqual(entries.map((e) => e.id), Array.from({ length: 2 * PER_PROCESS }, (_, i) => i + 1));
  for (const name of ['a', 'b']) {
    assert.deepEqual(entries.filter((e) => e.actorName === name).map((e) => e.detail.i),
      Array.from({ length: PER_PROCESS }, (_, i) => i), `every entry of ${name}, in its order`);
  }
});

// A small log: id, ts, action, actor, target label, detail.
const FIXTURE = [
  [1, 1000, 'credential.issued', 'ann', 'Claude Desktop', { keyId: 'k1' }],
  [2, 2000, 'access.agent_read', 'Claude Desktop', 'memory_search', { tool: 'memory_search', summary: 'Read about ACME' }],
  [3, 2999, 'access.agent_denied', 'unknown agent', 'memory_search', { reason: 'revoked' }],
  [4, 3000, 'bot.run.finished', 'Writer', 'Writer', 'finished in 3 s, wrote Notes/Plan.md'],
  [5, 4000, 'member.invited', 'ann', 'bob@example.com', null],
  [6, 5000, 'system.log_exported', 'ann', 'Security log', { format: 'csv', count: 5 }],
].map(([id, ts, action, actorName, targetLabel, detail]) => ({
  id, ts, action, category: log.categoryOf(action), severity: action === 'access.agent_denied' ? 'alert' : 'info',
  result: 'success', actorType: 'user', actorName, targetType: 'x', targetLabel, source: 'app', detail,
}));

test('the filter: each key alone and together, newest first, total whatever the limit', () => {
  const ids = (filter, opts) => {
    const { selection, error } = log.parseFilter(filter, opts);
    assert.equal(error, undefined, JSON.stringify(filter));
    const { events, total } = log.select(FIXTURE, selection);
    return [events.map((e) => e.id), total];
  };
  const cases = [
    [{}, [[6, 5, 4, 3, 2, 1], 6]],
    [{ action: 'access.agent_read' }, [[2], 1]],
    [{ actions: ['member.invited', 'credential.issued', 'none.such'] }, [[5, 1], 2]],
    [{ actions: [] }, [[], 0]],
    [{ excludeActions: ['system.log_exported', 'access.agent_read'] }, [[5, 4, 3, 1], 4]],
    [{ category: 'bots' }, [[4], 1]],
    [{ category: 'access', excludeActions: ['access.agent_read'] }, [[3], 1]],
    [{ actorName: 'ann' }, [[6, 5, 1], 3]],
    [{ actorName: 'Ann' }, [[], 0]],
    // q: any case, in the action, the actor, the target label and the detail's texts, not its keys.
    [{ q: 'acme' }, [[2], 1]],
    [{ q: '  CLAUDE desktop ' }, [[2, 1], 2]],
    [{ q: 'notes/plan' }, [[4], 1]],
    [{ q: 'AGENT_DENIED' }, [[3], 1]],
    [{ q: 'BOB@' }, [[5], 1]],
    [{ q: 'keyId' }, [[], 0]],
    [{ q: '' }, [[6, 5, 4, 3, 2, 1], 6]],
    // since and until are inclusive.
    [{ since: 2000, until: 3000 }, [[4, 3, 2], 3]],
    [{ since: 3000.5 }, [[6, 5], 2]],
    [{ until: 999 }, [[], 0]],
    [{ since: 2000, until: 2000 }, [[2], 1]],
    [{ limit: 2 }, [[6, 5], 6]],
    [{ limit: 0, category: 'access' }, [[], 2]],
    [{ limit: 1, q: 'ann' }, [[6], 3]],
    // Keys of null are no filter; keys the filter does not know are ignored.
    [{ action: null, since: null, limit: null, page: 3 }, [[6, 5, 4, 3, 2, 1], 6]],
  ];
  for (const [filter, expected] of cases) assert.deepEqual(ids(filter), expected, JSON.stringify(filter));
});

test('the limit: 100 unless asked, at most 1000, every match for an export', () => {
  const many = Array.from({ length: 1500 }, (_, i) => ({ ...FIXTURE[0], id: i + 1, ts: i }));
  const count = (filter, opts) => log.select(many, log.parseFilter(filter, opts).selection);
  assert.deepEqual([count({}).events.length, count({}).total, count({}).events[0].id], [100, 1500, 1500]);
  assert.equal(count({ limit: 300 }).events.length, 300);
  assert.equal(count({ limit: 1100 }).events.length, 1000);
  assert.equal(count({ limit: Number.MAX_SAFE_INTEGER }).events.length, 1000);
  assert.equal(count({}, { exporting: true }).events.length, 1500);
  assert.equal(count({ limit: 10 }, { exporting: true }).events.length, 10);
});

test('a filter that is not one, or a key of the wrong type, is refused with a sentence naming it', () => {
  const cases = [
    [[], 'The filter must be an object.'],
    ['credential', 'The filter must be an object.'],
    [42, 'The filter must be an object.'],
    [null, 'The filter must be an object.'],
    [true, 'The filter must be an object.'],
    [{ action: ['a.b'] }, 'The filter\'s "action" must be a text.'],
    [{ category: 3 }, 'The filter\'s "category" must be a text.'],
    [{ q: { text: 'x' } }, 'The filter\'s "q" must be a text.'],
    [{ actorName: false }, 'The filter\'s "actorName" must be a text.'],
    [{ actions: 'a.b' }, 'The filter\'s "actions" must be a list of texts.'],
    [{ excludeActions: ['a.b', 1] }, 'The filter\'s "excludeActions" must be a list of texts.'],
    [{ since: '2024-01-01' }, 'The filter\'s "since" must be a time in milliseconds.'],
    [{ until: [] }, 'The filter\'s "until" must be a time in milliseconds.'],
    [{ since: 5001, until: 5000 }, 'The filter\'s "since" is after its "until".'],
    [{ limit: -1 }, 'The filter\'s "limit" must be a whole number from 0 up.'],
    [{ limit: 2.5 }, 'The filter\'s "limit" must be a whole number from 0 up.'],
    [{ limit: 1e300 }, 'The filter\'s "limit" must be a whole number from 0 up.'],
    [{ limit: '10' }, 'The filter\'s "limit" must be a whole number from 0 up.'],
  ];
  for (const [filter, error] of cases) assert.deepEqual(log.parseFilter(filter), { error }, JSON.stringify(filter));
  // The format is the export's alone: a list ignores it.
  assert.deepEqual(log.parseFilter({ format: 'xlsx' }, { exporting: true }), { error: 'The export format must be "csv" or "json".' });
  assert.equal(log.parseFilter({ format: 'xlsx' }).error, undefined);
  assert.equal(log.parseFilter({}, { exporting: true }).selection.format, 'csv');
});

test('CSV cells are quoted and a cell that starts like a formula is made plain text', () => {
  const cells = [
    ['plain', '"plain"'],
    ['=HYPERLINK("http://x","y")', '"\'=HYPERLINK(""http://x"",""y"")"'],
    ['+1+1', '"\'+1+1"'],
    ['-2+3', '"\'-2+3"'],
    ['@SUM(A1)', '"\'@SUM(A1)"'],
    ['\t=1', '"\'\t=1"'],
    ['\r=1', '"\'\r=1"'],
    [' =1', '" =1"'],
    ['a=1', '"a=1"'],
    ['two\nlines, "quoted"', '"two\nlines, ""quoted"""'],
    ['', '""'],
  ];
  const entries = cells.map(([label], i) => ({ ...FIXTURE[0], id: i + 1, targetLabel: label }));
  const lines = log.toCsv(entries).split('\r\n');
  assert.equal(lines[0], '"id","ts","action","category","severity","result","actorType","actorName","targetType","targetLabel","source","detail"');
  assert.equal(lines.at(-1), '', 'every record ends with CRLF');
  cells.forEach(([label, cell], i) => {
    assert.equal(lines[i + 1], `"${i + 1}","1000","credential.issued","credential","info","success","user","ann","x",${cell},"app","{""keyId"":""k1""}"`, label);
  });
  // A detail that is a formula-like text, and one that is absent.
  const [, withText, without] = log.toCsv([{ ...FIXTURE[3], detail: '=cmd|/c calc' }, { id: 9, ts: 1, action: 'a.b' }]).split('\r\n');
  assert.ok(withText.endsWith(',"\'=cmd|/c calc"'));
  assert.equal(without, '"9","1","a.b","","","","","","","","",""');
});

test('stats count every readable entry by category and by severity', () => {
  assert.deepEqual(log.stats(FIXTURE), {
    byCategory: { credential: 1, access: 2, bots: 1, member: 1, system: 1 },
    bySeverity: { info: 5, alert: 1 },
    total: 6,
  });
  assert.deepEqual(log.stats([]), { byCategory: {}, bySeverity: {}, total: 0 });
});
