'use strict';
// Every writer of the server and of the MCP server, and every reader of a
// file the user named, against a folder swapped for a link out of the home
// folder while it runs: a helper program trades the folder and the link
// (renameat2 with RENAME_EXCHANGE) in a tight loop, thousands of times a
// second, and whatever each call answers, nothing outside the home folder is
// written, and nothing there is read into an export, a copy or a memory.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const crypto = require('node:crypto');
const { execFileSync } = require('node:child_process');
const { startServer, fixtureHome, spawnOwned, tempDir, writeJson, until, sleep } = require('./helpers');
const { connect, call } = require('./mcp-helpers');
const { makePdf } = require('./pdf-fixture');
const { installFakeClaude } = require('./fake-engine');
const { readZip } = require('../lib/zip');

const ROUNDS = 150;
const SWAPPER_SOURCE = path.join(__dirname, '..', '..', 'tests', 'e2e', 'swapper.c');
const SECRET = 'OUTSIDE-THE-HOME-FOLDER';

let swapperBinary = null;
function swapper() {
  if (swapperBinary) return swapperBinary;
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'norva-swapper-'));
  process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));
  swapperBinary = path.join(dir, 'swapper');
  execFileSync('cc', ['-O2', '-o', swapperBinary, SWAPPER_SOURCE]);
  return swapperBinary;
}

function put(file, data) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, data);
}

// Every entry under `dir` with its content's hash: what a write would change.
function snapshot(dir) {
  const out = {};
  const visit = (d, rel) => {
    for (const e of fs.readdirSync(d, { withFileTypes: true })) {
      const r = rel ? `${rel}/${e.name}` : e.name;
      const p = path.join(d, e.name);
      if (e.isDirectory()) {
        out[r] = 'dir';
        visit(p, r);
      } else if (e.isFile()) {
        out[r] = crypto.createHash('sha256').update(fs.readFileSync(p)).digest('hex');
      } else {
        out[r] = 'other';
      }
    }
  };
  visit(dir, '');
  return out;
}

// Whether the process `pid` is stopped by a signal.
function paused(pid) {
  try {
    return fs.readFileSync(`/proc/${pid}/stat`, 'utf8').replace(/^.*\) /s, '').startsWith('T');
  } catch {
    return false;
  }
}

// Trades `folder` with a link to `outsideFolder` until stopped; answers the
// stop, which leaves the real folder at its own name again. `stop.held(work)`
// does `work` with the swapper paused while the folder is at its own name.
async function swapping(t, folder, outsideFolder) {
  const link = `${folder}.swap`;
  fs.symlinkSync(outsideFolder, link);
  const { child, closed } = spawnOwned(t, swapper(), [folder, link], { stdio: ['ignore', 'pipe', 'inherit'] });
  await new Promise((resolve, reject) => {
    child.stdout.once('data', resolve);
    child.once('error', reject);
  });
  let stopped = false;
  const stop = async () => {
    if (stopped) return;
    stopped = true;
    child.kill('SIGKILL');
    await closed;
    if (fs.lstatSync(folder).isSymbolicLink()) {
      fs.unlinkSync(folder);
      fs.renameSync(link, folder);
    } else {
      fs.unlinkSync(link);
    }
  };
  stop.held = async (work) => {
    for (;;) {
      child.kill('SIGSTOP');
      while (!paused(child.pid)) {
        if (child.exitCode !== null || child.signalCode !== null) throw new Error('the swapper ended');
        await sleep(1);
      }
      if (!fs.lstatSync(folder).isSymbolicLink()) break;
      child.kill('SIGCONT');
      await sleep(1);
    }
    try {
      return await work();
    } finally {
      if (!stopped) child.kill('SIGCONT');
    }
  };
  t.after(stop);
  return stop;
}

// An outside folder beside the home folder (never inside it), with a file of
// its own under `names` each.
function outsideWith(t, names) {
  const dir = tempDir(t, 'norva-outside-');
  for (const name of names) put(path.join(dir, name), `${SECRET}: ${name}\n`);
  return dir;
}

// Runs `op` `rounds` times under the swap of `folder`. A refusal is a fine
// answer to a folder that keeps turning into a link, and comes as one; a call
// that gets no answer at all (the server ended) fails the round. `until`: an
// op that must also work at least once, or its refusals would prove nothing:
// rounds go on, up to five times as many, until it holds, every other one of
// them with the swapper held while the folder is in place. An op that walks
// the folder's path several times (git, making a code copy) is refused
// whenever a swap falls between two of its steps, and a swapper with a core
// to itself swaps between almost all of them; how often one gets through
// whole depends on how the processes are scheduled, never on the server.
async function raced(t, folder, outside, op, rounds = ROUNDS, until = () => true) {
  const before = snapshot(outside);
  const stop = await swapping(t, folder, outside);
  try {
    for (let i = 0; i < rounds || (!until() && i < rounds * 5); i += 1) {
      if (i >= rounds && i % 2 === 1) await stop.held(() => op(i));
      else await op(i);
    }
  } finally {
    await stop();
  }
  assert.deepEqual(snapshot(outside), before, 'nothing outside the home folder changed');
}

// Every file of a zip's entries, unpacked, as text.
function zipText(file) {
  return [...readZip(fs.readFileSync(file)).values()].map((b) => b.toString('utf8')).join('\n');
}

// A Notion copy reduced to its blocks: one page with one line of text.
function notionCopy(file, title, line) {
  const rows = [
    `INSERT INTO block VALUES ('p1', 'page', '${JSON.stringify({ title: [[title]] })}', NULL, '["b1"]', 1);`,
    `INSERT INTO block VALUES ('b1', 'text', '${JSON.stringify({ title: [[line]] })}', 'p1', NULL, 1);`,
  ];
  execFileSync('sqlite3', [file, ['CREATE TABLE block (id TEXT PRIMARY KEY, type TEXT, properties TEXT, parent_id TEXT, content TEXT, alive INTEGER);', ...rows].join('\n')]);
}

// Until the run has ended.
async function settled(s, runId) {
  for (let after = 0, i = 0; i < 200; i += 1) {
    const r = await s.data('bots_wait', { run_id: runId, after, wait_ms: 5000 });
    if (r.events.length) after = r.events.at(-1).seq;
    if (!r.active && r.events.length === 0) return;
  }
  throw new Error('the run never ended');
}

test('a folder swapped for a link out of home never takes a write of the server', async (t) => {
  await t.test('memories_export', async (t) => {
    const { home } = fixtureHome(t);
    const s = await startServer(t, { home });
    const folder = path.join(home, 'exports');
    fs.mkdirSync(folder);
    const outside = outsideWith(t, ['keep.txt']);
    await raced(t, folder, outside, () => s.call('memories_export', { out: path.join(folder, 'memories.json') }));
    assert.ok(fs.readdirSync(folder).some((n) => n.startsWith('memories')), 'exports were written inside');
  });

  await t.test('export_site, writing and reading', async (t) => {
    const { home } = fixtureHome(t);
    const s = await startServer(t, { home });
    const notes = path.join(home, 'notes');
    put(path.join(notes, 'a.md'), '# A\nA note of the user.\n');
    put(path.join(notes, 'sub', 'b.md'), '# B\nAnother note.\n');
    const out = path.join(home, 'exports');
    fs.mkdirSync(out);
    const outside = outsideWith(t, ['secret.md', 'site/index.html']);
    // The notes' subfolder is swapped too: its outside twin must never be read.
    const readSide = outsideWith(t, ['secret.md']);
    const before = snapshot(readSide);
    const stopReads = await swapping(t, path.join(notes, 'sub'), readSide);
    await raced(t, out, outside, () => s.call('export_site', { root: notes, out: path.join(out, 'site') }));
    await stopReads();
    assert.deepEqual(snapshot(readSide), before);
    const sites = fs.readdirSync(out).filter((n) => n.startsWith('site'));
    assert.ok(sites.length > 0, 'sites were written inside');
    for (const site of sites) {
      for (const [rel, kind] of Object.entries(snapshot(path.join(out, site)))) {
        if (kind !== 'dir') assert.doesNotMatch(fs.readFileSync(path.join(out, site, rel), 'utf8'), new RegExp(SECRET), rel);
      }
    }
  });

  await t.test('convert_pdf', async (t) => {
    const { home, dataDir } = fixtureHome(t);
    const pdfs = path.join(home, 'pdfs');
    for (let i = 0; i < ROUNDS; i += 1) put(path.join(pdfs, `p${i}.pdf`), makePdf([`Page number ${i} of the pile.`]));
    const store = path.join(home, 'Memory');
    writeJson(path.join(dataDir, 'memory-store.json'), { dir: store });
    const s = await startServer(t, { home });
    // The folder the notes of these PDFs go to, made by a first conversion.
    const first = await s.data('convert_pdf', { path: path.join(pdfs, 'p0.pdf') });
    const folder = path.dirname(first.target);
    const outside = outsideWith(t, ['keep.md']);
    // The PDFs' folder is swapped too, for one whose PDFs must never be read.
    const readSide = tempDir(t, 'norva-outside-');
    for (let i = 0; i < ROUNDS; i += 1) put(path.join(readSide, `p${i}.pdf`), makePdf([SECRET]));
    const stopReads = await swapping(t, pdfs, readSide);
    await raced(t, folder, outside, (i) => s.call('convert_pdf', { path: path.join(pdfs, `p${i}.pdf`) }));
    await stopReads();
    const made = fs.readdirSync(folder);
    assert.ok(made.length > 1, 'notes were written inside');
    for (const name of made) assert.doesNotMatch(fs.readFileSync(path.join(folder, name), 'utf8'), new RegExp(SECRET), name);
  });

  await t.test('ai_app_set', async (t) => {
    const { home } = fixtureHome(t);
    const cursor = path.join(home, '.cursor');
    put(path.join(cursor, 'mcp.json'), '{\n  "mcpServers": {}\n}\n');
    const s = await startServer(t, { home });
    const outside = outsideWith(t, []);
    put(path.join(outside, 'mcp.json'), '{\n  "mcpServers": {}\n}\n');
    await raced(t, cursor, outside, (i) => s.call('ai_app_set', { appId: 'cursor', connected: i % 2 === 0 }));
  });

  await t.test('claude_export and claude_import_apply', async (t) => {
    const { home } = fixtureHome(t);
    const agents = path.join(home, '.claude', 'agents');
    put(path.join(agents, 'helper.md'), '---\nname: helper\ndescription: Helps.\n---\nHelp.\n');
    const s = await startServer(t, { home });
    const zips = path.join(home, 'zips');
    fs.mkdirSync(zips);
    const zipPath = path.join(zips, 'setup.zip');
    const inv = await s.data('claudemode_inventory', {});
    const selection = inv.artifactList.filter((a) => a.type === 'agent')
      .map(({ id, type, name, scope, path: p }) => ({ id, type, name, scope, path: p }));
    assert.equal((await s.data('claude_export', { destZip: zipPath, selection })).ok, true);
    const kept = path.join(home, 'setup.zip');
    fs.copyFileSync(zipPath, kept);

    const outsideZips = outsideWith(t, ['setup.zip']);
    await raced(t, zips, outsideZips, () => s.call('claude_export', { destZip: zipPath, selection }));

    // Each round the agent is missing again: removed through the real folder,
    // never by a name that the swap may have turned into the link.
    const real = fs.openSync(agents, fs.constants.O_RDONLY | fs.constants.O_DIRECTORY);
    t.after(() => fs.closeSync(real));
    fs.rmSync(`/proc/self/fd/${real}/helper.md`);
    const outsideAgents = outsideWith(t, ['other.md']);
    let placed = 0;
    await raced(t, agents, outsideAgents, async () => {
      const r = await s.call('claude_import_apply', { zipPath: kept, decisions: null });
      if (r.json?.data?.placed === 1) placed += 1;
      fs.rmSync(`/proc/self/fd/${real}/helper.md`, { force: true });
    });
    assert.ok(placed > 0, 'imports were placed inside');
  });

  await t.test('the stores of the data folder', async (t) => {
    const { home, dataDir } = fixtureHome(t);
    const vault = path.join(home, 'vault');
    for (let i = 0; i < 20; i += 1) put(path.join(vault, `n${i}.md`), `Walked along the river on day ${i}.\n`);
    const s = await startServer(t, { home });
    await s.data('memories_build', { root: vault });
    const outside = outsideWith(t, ['ignore.json', 'memories.json', 'build-state.json']);
    // The ignore cascade writes the rules, the memories and the builder's
    // records; the build may still be reading, and its own writes in the
    // background meet the swap too.
    await raced(t, dataDir, outside, (i) => s.call(i % 2 === 0 ? 'ignore_cascade' : 'unignore_reprocess',
      { path: path.join(vault, `n${i % 20}.md`) }));
    assert.ok(fs.existsSync(path.join(dataDir, 'ignore.json')), 'the rules were written inside');
    assert.equal((await s.call('memories_build_status')).status, 200, 'the server still answers');
  });

  await t.test('create_note of the MCP server', async (t) => {
    const home = tempDir(t, 'norva-mcp-');
    const dataDir = path.join(home, '.norva');
    const store = path.join(home, 'Store');
    writeJson(path.join(dataDir, 'memory-store.json'), { dir: store });
    fs.mkdirSync(path.join(store, 'Inbox'), { recursive: true });
    const { client } = await connect(t, home);
    const outside = outsideWith(t, ['keep.md']);
    await raced(t, path.join(store, 'Inbox'), outside, (i) => call(client, 'create_note', { title: `Note ${i}`, content: 'A line.', folder: 'Inbox' }));
    assert.ok(fs.readdirSync(path.join(store, 'Inbox')).length > 0, 'notes were written inside');
  });
});

test('a folder swapped for a link out of home never takes a copy or gives a read of a file the user named', async (t) => {
  await t.test('bots_attach, writing and reading', async (t) => {
    const { home } = fixtureHome(t);
    const s = await startServer(t, { home });
    const id = (await s.data('bots_create', { name: 'Otto' })).bot.id;
    const picked = path.join(home, 'picked');
    put(path.join(picked, 'report.md'), 'The report of the user.\n');
    const files = path.join(s.dataDir, 'bots', id, 'files');
    await s.data('bots_attach', { id, paths: [path.join(picked, 'report.md')] });
    const outside = outsideWith(t, ['keep.md']);
    // The folder the files are picked from is swapped too: its twin must never be read.
    const readSide = outsideWith(t, ['report.md']);
    const stopReads = await swapping(t, picked, readSide);
    await raced(t, files, outside, (i) => s.call('bots_attach', {
      id, paths: [path.join(picked, 'report.md')], files: [{ name: `pasted-${i}.txt`, data: 'data:text/plain,pasted' }],
    }));
    await stopReads();
    const made = fs.readdirSync(files);
    assert.ok(made.length > 1, 'attachments were copied inside');
    for (const name of made) assert.doesNotMatch(fs.readFileSync(path.join(files, name), 'utf8'), new RegExp(SECRET), name);
  });

  await t.test('code copies and their folder', async (t) => {
    const { home } = fixtureHome(t);
    const bin = tempDir(t, 'tovak-engine-');
    installFakeClaude(bin);
    const s = await startServer(t, { home, env: { PATH: `${bin}:/usr/bin:/bin` } });
    const project = path.join(home, 'project');
    put(path.join(project, 'a.txt'), 'one\n');
    const git = (...args) => execFileSync('git', args, { cwd: project, stdio: ['ignore', 'pipe', 'pipe'] });
    git('init', '-q', '-b', 'main');
    git('-c', 'user.name=Ann', '-c', 'user.email=ann@example.org', 'commit', '-q', '--allow-empty', '-m', 'start');
    const id = (await s.data('bots_create_project', { path: project })).bot.id;
    const first = (await s.data('bots_send', { id, text: 'work', attachments: [] })).run.id;
    await settled(s, first);
    const folder = path.join(`${s.dataDir}-worktrees`, id);
    const outside = outsideWith(t, ['keep.txt']);
    let made = 0;
    await raced(t, folder, outside, async (i) => {
      const run = (await s.data('bots_send', { id, text: `work ${i}`, attachments: [], separate: true })).run.id;
      await settled(s, run);
      // Thrown away again, through the same swapped folder.
      const undone = await s.data('bots_code_undo', { id, thread: run, message: null, confirm: true }).catch(() => null);
      if (undone && undone.ok) made += 1;
    }, 20, () => made > 0);
    assert.ok(made > 0, 'copies were made and thrown away inside');
    const left = fs.readdirSync(folder);
    assert.ok(left.includes('main'), 'the first copy is still there');
  });

  await t.test('claude_import_preview and claude_export, reading', async (t) => {
    const { home } = fixtureHome(t);
    const agents = path.join(home, '.claude', 'agents');
    const theirs = '---\nname: helper\ndescription: Helps.\n---\nThe zip version.\n';
    put(path.join(agents, 'helper.md'), theirs);
    const s = await startServer(t, { home });
    const inv = await s.data('claudemode_inventory', {});
    const selection = inv.artifactList.filter((a) => a.type === 'agent')
      .map(({ id, type, name, scope, path: p }) => ({ id, type, name, scope, path: p }));
    const zipPath = path.join(home, 'setup.zip');
    assert.equal((await s.data('claude_export', { destZip: zipPath, selection })).ok, true);
    fs.writeFileSync(path.join(agents, 'helper.md'), '---\nname: helper\ndescription: Helps.\n---\nMine, edited here.\n');

    // The agents' twin outside holds the zip's very text: a preview that read
    // it would call the file identical.
    const outside = outsideWith(t, []);
    put(path.join(outside, 'helper.md'), theirs);
    const statuses = new Set();
    await raced(t, agents, outside, async () => {
      const r = await s.call('claude_import_preview', { zipPath });
      for (const f of r.json?.data?.files || []) statuses.add(f.status);
    }, 40);
    assert.equal(statuses.has('identical'), false, 'the outside file was compared');
    assert.ok(statuses.has('differs'), 'previews read the file inside');

    // Exports read through the swapped folder never carry what is outside.
    const secretSide = outsideWith(t, []);
    put(path.join(secretSide, 'helper.md'), `---\nname: helper\ndescription: Helps.\n---\n${SECRET}\n`);
    const zips = path.join(home, 'zips');
    fs.mkdirSync(zips);
    let exported = 0;
    await raced(t, agents, secretSide, async (i) => {
      const dest = path.join(zips, `out-${i}.zip`);
      const r = await s.call('claude_export', { destZip: dest, selection });
      if (r.json?.data?.ok) {
        exported += 1;
        assert.doesNotMatch(zipText(dest), new RegExp(SECRET), dest);
      }
    }, 40);
    assert.ok(exported > 0, 'exports were written');
  });

  await t.test('a connected Notion copy, reading', { skip: fs.existsSync('/usr/bin/sqlite3') ? false : 'no sqlite3' }, async (t) => {
    const { home } = fixtureHome(t);
    const copies = path.join(home, 'copies');
    fs.mkdirSync(copies);
    const db = path.join(copies, 'notion.db');
    notionCopy(db, 'Roadmap', 'The mobile app ships to the first testers in October.');
    const s = await startServer(t, { home });
    assert.equal((await s.data('notion_connect', { dbPath: db })).ok, true);
    await until('the first read', async () => (await s.data('notion_status', {})).lastSyncAt !== null);
    const outside = outsideWith(t, []);
    notionCopy(path.join(outside, 'notion.db'), SECRET, `${SECRET} is what the other copy says.`);
    let read = 0;
    const reasons = new Set();
    await raced(t, copies, outside, async () => {
      const r = await s.call('notion_sync', { mode: 'commit', limit: null, reextract: true });
      if (r.json?.data?.ok) read += 1;
      else reasons.add(JSON.stringify(r.json));
    }, 25);
    assert.ok(read > 0, `the copy inside was read: ${[...reasons].join(', ')}`);
    const memories = (await s.data('memories_list', {})).memories;
    assert.ok(memories.length > 0);
    for (const m of memories) assert.doesNotMatch(`${m.text} ${m.sourceTitle}`, new RegExp(SECRET));
  });
});

// What a build does in the background (embedding what it read, writing its
// records at the end) is awaited by no call: a store there that cannot be
// read ends that step, said in its status, and never the server.
test('a store of the data folder that is a link out of home, met by a build in the background', async (t) => {
  const { home, dataDir } = fixtureHome(t);
  const vault = path.join(home, 'vault');
  for (let i = 0; i < 3; i += 1) put(path.join(vault, `n${i}.md`), `Walked along the river on day ${i}.\n`);
  const s = await startServer(t, { home });
  const outside = outsideWith(t, []);
  put(path.join(outside, 'models.json'), '{}\n');
  fs.symlinkSync(path.join(outside, 'models.json'), path.join(dataDir, 'models.json'));
  await s.data('memories_build', { root: vault });
  const status = await until('the build to end', async () => {
    const st = (await s.data('memories_build_status', {})).status;
    return st.phase !== 'running' && st;
  });
  assert.deepEqual([status.phase, status.done], ['done', 3]);
  assert.equal((await s.data('reembed_status', {})).data.error, 'models.json could not be read: it is not a regular file.');
});

// The Norva-made notes of a memory folder, by their place in it, not following links.
function norvaNotes(dir) {
  const sub = path.join(dir, 'Home', 'sub');
  try {
    if (!fs.lstatSync(path.join(dir, 'Home')).isDirectory() || !fs.lstatSync(sub).isDirectory()) return [];
    return fs.readdirSync(sub).filter((n) => /^n\d+\.md$/.test(n)).sort();
  } catch {
    return [];
  }
}

test('changing the memory folder while a folder of it is swapped for a link out of home moves nothing outside and counts what moved', async (t) => {
  const { home, dataDir } = fixtureHome(t);
  const NOTES = 20;
  const byDefault = path.join(dataDir, 'memory-files');
  const chosen = path.join(home, 'memories');
  for (let i = 0; i < NOTES; i += 1) put(path.join(byDefault, 'Home', 'sub', `n${i}.md`), `Norva's note ${i}\n`);
  // The user's own notes in the folder they chose: never Norva's to move.
  const own = ['Home/mine.md', 'Home/sub/own.md', 'journal/today.md'];
  for (const name of own) put(path.join(chosen, name), `The user's ${name}\n`);
  const s = await startServer(t, { home });
  const outside = outsideWith(t, ['mine.md', 'sub/n0.md', 'sub/n1.md', 'sub/outside.md']);
  const before = snapshot(outside);
  const stop = await swapping(t, path.join(chosen, 'Home'), outside);
  try {
    for (let i = 0; i < 120; i += 1) {
      const toChosen = i % 2 === 0;
      const target = toChosen ? chosen : byDefault;
      const had = await stop.held(async () => norvaNotes(target).length);
      const r = await s.call('memory_store_set', { dir: toChosen ? chosen : null });
      const reply = r.json && r.json.ok ? r.json.data : null;
      const has = await stop.held(async () => norvaNotes(target).length);
      // A refusal is a fine answer to a folder that keeps turning into a link; an answer tells the truth.
      if (reply) assert.equal(reply.moved, has - had, `round ${i}: ${JSON.stringify(reply)}`);
    }
  } finally {
    await stop();
  }
  assert.deepEqual(snapshot(outside), before, 'nothing outside the home folder changed');
  // Every note Norva made is in one of the two folders, once.
  const all = [...norvaNotes(byDefault), ...norvaNotes(chosen)].sort();
  assert.deepEqual(all, Array.from({ length: NOTES }, (_, i) => `n${i}.md`).sort());
  for (const name of own) assert.equal(fs.readFileSync(path.join(chosen, name), 'utf8'), `The user's ${name}\n`, name);
});

test('the usage log of AI apps is appended beneath the data folder, never through a link swapped for it', async (t) => {
  const { home, dataDir } = fixtureHome(t);
  fs.mkdirSync(dataDir, { recursive: true });
  const { appendAidEvent, readAidEvents } = require('../lib/memory-aid');
  const outside = outsideWith(t, ['memory-aid.jsonl']);
  const before = snapshot(outside);
  // The safe walk confines paths to the home folder it finds in the environment.
  const realHome = process.env.HOME;
  process.env.HOME = home;
  let written = 0;
  try {
    const stop = await swapping(t, dataDir, outside);
    try {
      const until = Date.now() + 3000;
      for (let i = 0; i < 5000 && Date.now() < until; i += 1) {
        try {
          appendAidEvent({ dataDir }, { tool: 'recall_memories', agent: `agent ${i}` });
          written += 1;
        } catch (err) {
          assert.match(err.message, /outside your home folder|not a regular file|ELOOP|ENOTDIR/, err.message);
        }
      }
    } finally {
      await stop();
    }
    assert.equal(readAidEvents({ dataDir }).length, written);
  } finally {
    process.env.HOME = realHome;
  }
  assert.ok(written > 0, 'some appends went through while the folder was in place');
  assert.deepEqual(snapshot(outside), before, 'nothing outside the home folder changed');
});
