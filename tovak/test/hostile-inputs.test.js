'use strict';
// Input built to hurt, each read by the server while the app keeps asking
// its status: a crafted Word file and a zip bomb in the Drive folder, a
// Notion copy whose blocks list themselves, a model server answering JSON
// nested millions deep, three hundred routines due every minute, and routine
// files broken by hand. Each costs its own call, never everyone's: `status`
// answers within a second all along, and each read ends with what it could
// take and, where it took nothing, why.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { startServer, fixtureHome, tempDir, writeJson, until } = require('./helpers');
const { startFakeModelServer } = require('./fake-model-server');
const { writeZip } = require('../lib/zip');

const STATUS_WITHIN_MS = 1000;
// Made once, as bytes: the fake server answers them without work of the test's own.
const NESTED = Buffer.from(`${'['.repeat(8 * 1024 * 1024 - 8)}${']'.repeat(8 * 1024 * 1024 - 8)}`);

function put(file, data) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, data);
}

// The zip with the unpacked size its directory gives for `name` set to `size`.
function declaring(zip, name, size) {
  const out = Buffer.from(zip);
  const sig = Buffer.from([0x50, 0x4b, 0x01, 0x02]);
  for (let at = out.indexOf(sig); at >= 0; at = out.indexOf(sig, at + 4)) {
    const nameLen = out.readUInt16LE(at + 28);
    if (out.toString('utf8', at + 46, at + 46 + nameLen) === name) out.writeUInt32LE(size, at + 24);
  }
  return out;
}

// Runs `read()` and asks `status` over and over until it has ended: answers
// what the read answered and the slowest status.
async function statusWhile(s, read) {
  let done = false;
  const reading = read().finally(() => {
    done = true;
  });
  reading.catch(() => {});
  let slowest = 0;
  let asked = 0;
  while (!done || asked < 3) {
    const started = Date.now();
    const r = await s.call('status');
    slowest = Math.max(slowest, Date.now() - started);
    assert.equal(r.status, 200);
    asked += 1;
  }
  return { answer: await reading, slowest, asked };
}

const cases = [
  {
    what: 'a crafted Word file and a zip bomb in the Drive folder',
    async prepare(home) {
      const drive = path.join(home, 'Google Drive');
      const W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"';
      // Text runs opened and never closed: one pattern that looked ahead for
      // each one's end read the rest of the file for every one of them.
      put(path.join(drive, 'crafted.docx'), writeZip([{ name: 'word/document.xml', data: Buffer.from(`<w:document ${W}><w:p>${'<w:t>a'.repeat(200000)}</w:p></w:document>`) }]));
      // A part that claims to unpack to 190 MiB.
      const bomb = writeZip([{ name: 'word/document.xml', data: Buffer.from(`<w:document ${W}><w:p><w:r><w:t>Boom</w:t></w:r></w:p></w:document>`) }]);
      put(path.join(drive, 'bomb.docx'), declaring(bomb, 'word/document.xml', 190 * 1024 * 1024));
      put(path.join(drive, 'plain.md'), '# Plans\n\nThe offsite moves to Porto in the second week of May.\n');
    },
    async read(s) {
      await s.data('gdrive_connect', { folder: null, mode: 'auto' });
      return until('the Drive read', async () => {
        const st = await s.data('gdrive_status', { fresh: false });
        return !st.syncing && st.lastSyncAt !== null ? st : null;
      }, 120000);
    },
    check(st) {
      assert.equal(st.processedCount, 2);
      assert.ok(st.memoryCount >= 1);
      assert.match(st.lastError, /^bomb\.docx: The Word file could not be opened: This zip cannot be used: it unpacks to more than 64 MiB\.$/);
    },
  },
  {
    what: 'a Notion copy whose blocks list themselves',
    skip: !fs.existsSync('/usr/bin/sqlite3'),
    async prepare(home) {
      const db = path.join(home, 'copies', 'notion.db');
      fs.mkdirSync(path.dirname(db), { recursive: true });
      const self = JSON.stringify(Array(500).fill('b1'));
      const title = (text) => JSON.stringify({ title: [[text]] }).replace(/'/g, "''");
      execFileSync('sqlite3', [db], { input: [
        'CREATE TABLE block (id TEXT PRIMARY KEY, type TEXT, properties TEXT, parent_id TEXT, content TEXT, alive INTEGER);',
        `INSERT INTO block VALUES ('p1', 'page', '${title('Roadmap')}', NULL, '["b1","b1","b2"]', 1);`,
        `INSERT INTO block VALUES ('b1', 'toggle', '${title('The mobile app ships to the first testers in October.')}', 'p1', '${self}', 1);`,
        `INSERT INTO block VALUES ('b2', 'text', '${title('We hire two backend engineers before the end of the year.')}', 'b1', '["p1","b2","b1"]', 1);`,
        // A property nested far past any title.
        `INSERT INTO block VALUES ('b3', 'text', '{"title":${'['.repeat(100000)}${']'.repeat(100000)}}', 'p1', NULL, 1);`,
      ].join('\n') });
      return { db };
    },
    async read(s, { db }) {
      return s.data('notion_connect', { dbPath: db });
    },
    check(r, { db }) {
      assert.deepEqual(r, { ok: true, connected: true, dbPath: db, pageCount: 1 });
    },
  },
  {
    what: 'a model server answering JSON nested millions deep',
    async prepare(home, fake) {
      fake.behave({ tags: { mode: 'raw', body: Buffer.concat([Buffer.from('{"models":'), NESTED, Buffer.from('}')]) } });
    },
    async read(s) {
      return s.data('local_models_status', {});
    },
    check(view) {
      assert.deepEqual([view.ollama.running, view.ollama.models], [false, []]);
    },
  },
  {
    what: 'a chat answer nested millions deep',
    async prepare(home, fake) {
      fake.setModels(['llama3.2:3b']);
      fake.behave({ chat: { mode: 'raw', body: Buffer.concat([Buffer.from('{"message":{"content":"x"},"nested":'), NESTED.subarray(1024)]) } });
      put(path.join(home, 'vault', 'Trip.md'), '# Trip\nWe fly to Lisbon in May with Ann.\n');
    },
    async read(s, _prepared, fake) {
      return s.call('ask', { question: 'Lisbon', root: path.join(s.home, 'vault') }).then((r) => ({ r, port: fake.port }));
    },
    check({ r, port }) {
      assert.deepEqual(r.json, { ok: false, error: `The model server at 127.0.0.1:${port} sent an answer that is not JSON` });
    },
  },
  {
    what: 'three hundred routines due every minute',
    async prepare(home) {
      const dataDir = path.join(home, '.norva');
      const folder = path.join(dataDir, 'bots', 'b1');
      writeJson(path.join(dataDir, 'bots.json'), { bots: [{ id: 'b1', name: 'Otto', role: '', folder, created_at: 1, updated_at: 1 }], meta: {} });
      const at = Date.now() - 60_000;
      for (let i = 0; i < 300; i += 1) {
        writeJson(path.join(folder, 'routines', `r${i}.json`), {
          name: `r${i}`, what: 'Check the inbox', when: 'every minute', schedule: { rrule: 'FREQ=MINUTELY' }, enabled: true, created_at: at, next_run_at: at,
        });
      }
    },
    // Read from the files, so that the test's own looks cost the server nothing.
    async read(s) {
      const dir = path.join(s.dataDir, 'bots', 'b1', 'routines');
      // Only the routines' own files: a write's scratch copy beside one holds its new record first.
      const jobs = () => fs.readdirSync(dir).filter((n) => /^r\d+\.json$/.test(n)).map((n) => {
        try {
          return JSON.parse(fs.readFileSync(path.join(dir, n), 'utf8'));
        } catch {
          return {}; // being replaced just now
        }
      });
      await until('every routine to have run', async () => jobs().filter((j) => Number.isFinite(j.last_run_at)).length >= 300, 120000);
      return s.data('bots_jobs', {});
    },
    check(jobs) {
      assert.equal(jobs.length, 300);
      assert.ok(jobs.every((j) => j.next_run_at > j.last_run_at), 'each is planned again');
    },
  },
  {
    what: 'routine files broken by hand',
    async prepare(home) {
      const dataDir = path.join(home, '.norva');
      const folder = path.join(dataDir, 'bots', 'b1');
      writeJson(path.join(dataDir, 'bots.json'), { bots: [{ id: 'b1', name: 'Otto', role: '', folder, created_at: 1, updated_at: 1 }], meta: {} });
      put(path.join(folder, 'routines', 'cut.json'), '{"name": "cut", "enabled": tru');
      writeJson(path.join(folder, 'routines', 'endless.json'), {
        name: 'endless', enabled: true, created_at: 1, schedule: { rrule: `FREQ=DAILY;INTERVAL=99999999;BYHOUR=${Array(100000).fill(9).join(',')}` },
      });
      writeJson(path.join(folder, 'routines', 'fine.json'), { name: 'fine', enabled: true, created_at: 1, schedule: { rrule: 'FREQ=DAILY;BYHOUR=9;BYMINUTE=0' } });
    },
    async read(s) {
      return until('the routines to be looked at', async () => {
        const jobs = await s.data('bots_jobs', {});
        const fine = jobs.find((j) => j.id === 'fine');
        return fine && Number.isFinite(fine.next_run_at) ? { jobs, failures: (await s.data('bots_diagnostics', {})).failures } : null;
      }, 60000);
    },
    check({ jobs, failures }) {
      assert.deepEqual(jobs.map((j) => j.id).sort(), ['endless', 'fine']);
      assert.equal(jobs.find((j) => j.id === 'endless').next_run_at ?? null, null);
      assert.deepEqual(failures.filter((f) => f.code === 'routine_unreadable').map((f) => [f.code, f.words]).sort(), [
        ['routine_unreadable', 'The routine file cut.json was skipped: cut.json could not be read: it is not valid JSON.'],
        ['routine_unreadable', 'The routine file endless.json was skipped: its schedule cannot be read, so it never comes due.'],
      ]);
    },
  },
];

test('while hostile input is read, the status answers within a second', async (t) => {
  for (const c of cases) {
    await t.test(c.what, { skip: c.skip ? 'no sqlite3' : false }, async (t) => {
      // A synced write can wait a second behind a busy machine's own writes
      // (CI builds beside the tests): one slow answer is read again once on a
      // fresh server. Input that freezes the server is slow both times.
      const first = await readingHostile(t, c);
      if (first.slowest < STATUS_WITHIN_MS) return;
      t.diagnostic(`status took ${first.slowest} ms while it was read (${first.asked} asked); read again`);
      const again = await readingHostile(t, c);
      assert.ok(again.slowest < STATUS_WITHIN_MS, `status took ${first.slowest}, then ${again.slowest} ms while it was read`);
    });
  }
});

// The case read on a fresh server while the status is asked; checks what it
// read and answers the slowest status.
async function readingHostile(t, c) {
  const fake = await startFakeModelServer({ models: [] });
  t.after(() => fake.close());
  const { home } = fixtureHome(t);
  tempDir(t);
  const prepared = (await c.prepare(home, fake)) || {};
  const hooks = path.join(home, 'hooks.json');
  put(hooks, '{}');
  const s = await startServer(t, {
    home,
    env: { OLLAMA_HOST: fake.url, NORVA_TOVAK_TEST: hooks, NORVA_TOVAK_TEST_MODEL_LIMITS: JSON.stringify({ probeMs: 5000 }), PATH: '/usr/bin:/bin' },
  });
  const { answer, slowest, asked } = await statusWhile(s, () => c.read(s, prepared, fake));
  c.check(answer, prepared);
  return { slowest, asked };
}
