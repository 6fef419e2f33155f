'use strict';
// Bringing agents over from the AI apps on this computer and from pasted
// replies: secrets never reach a store on any path, and Hermes Agent and
// OpenClaw agents come with their memory notes and their jobs as routines
// that stay off.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startServer, fixtureHome, until } = require('./helpers');

// Made-up values of the real shapes.
const PROVIDER_KEY = `sk-ant-api03-${'k3Y_'.repeat(12)}`;
const HOST_TOKEN = `ghp_${'T0k'.repeat(12)}`;
const SECRETS = [PROVIDER_KEY, HOST_TOKEN];

const readStore = (s) => JSON.parse(fs.readFileSync(path.join(s.dataDir, 'bots.json'), 'utf8'));
const reply = (value) => `\`\`\`json\n${JSON.stringify(value)}\n\`\`\``;

function put(home, rel, text) {
  fs.mkdirSync(path.dirname(path.join(home, rel)), { recursive: true });
  fs.writeFileSync(path.join(home, rel), typeof text === 'string' ? text : JSON.stringify(text));
}

// Every file under the data folder whose bytes hold one of the secrets.
function filesHolding(dir, secrets) {
  const out = [];
  for (const e of fs.readdirSync(dir, { withFileTypes: true, recursive: true })) {
    if (!e.isFile()) continue;
    const file = path.join(e.parentPath, e.name);
    const text = fs.readFileSync(file, 'latin1');
    if (secrets.some((x) => text.includes(x))) out.push(file);
  }
  return out;
}

test('an agent file with a provider key and a code-host token comes in without either, counted by kind', async (t) => {
  const { home } = fixtureHome(t);
  put(home, '.claude/agents/deployer.md', [
    '---', 'name: Deployer', 'description: Ships releases', '---',
    `Call the model with ${PROVIDER_KEY} when asked.`,
    `Push tags with GITHUB_TOKEN=${HOST_TOKEN}.`,
  ].join('\n'));
  const s = await startServer(t, { home });

  const scan = await s.data('bots_importfrom_scan', { source: 'claude' });
  const [item] = scan.items;
  assert.deepEqual([item.secrets, item.secret_kinds, scan.secrets], [2, { 'code-host token': 1, 'provider key': 1 }, 2]);
  assert.ok(!SECRETS.some((x) => item.preview.includes(x)), 'the preview shows no secret');

  const run = await s.data('bots_importfrom_run', { source: 'claude', ids: ['deployer'] });
  assert.deepEqual(run.created.map((c) => c.name), ['Deployer']);
  const bot = readStore(s).bots.find((b) => b.name === 'Deployer');
  assert.equal(bot.instructions, 'Call the model with [secret removed] when asked.\nPush tags with GITHUB_TOKEN=[secret removed].');
  assert.deepEqual(filesHolding(s.dataDir, SECRETS), []);
});

test('pasted instructions, replies and agent lists are stripped on every route that keeps them', async (t) => {
  const s = await startServer(t);
  const said = `Use ${PROVIDER_KEY} and ${HOST_TOKEN} to work.`;
  const plan = {
    norva_import: 1, instructions: said, skills: [{ name: 'Push', what: `with ${HOST_TOKEN}` }],
    memory: [`My key is OPENAI_API_KEY=${PROVIDER_KEY}`], routines: [{ name: 'Sync', when: 'every day at 9:00', said_as: `sync with ${HOST_TOKEN}` }],
  };
  const preview = await s.data('bots_importfrom_preview', { text: reply(plan) });
  assert.equal(preview.plan.instructions, 'Use [secret removed] and [secret removed] to work.');
  assert.ok(preview.warnings.includes('Removed 5 secrets (3 code-host tokens, 2 provider keys). Add a fresh key by hand where it is needed.'), preview.warnings.join());
  const prose = await s.data('bots_importfrom_preview', { text: said });
  assert.deepEqual([prose.structured, prose.plan.instructions], [false, 'Use [secret removed] and [secret removed] to work.']);

  const keeps = [
    ['bots_importfrom_apply', { name: 'Applied', text: reply(plan), kind: 'codex' }],
    ['bots_import_full_apply', { name: 'Full', role: 'x', text: reply(plan) }],
    ['bots_import_paste', { name: 'Pasted', instructions: said }],
  ];
  for (const [route, body] of keeps) assert.equal((await s.data(route, body)).created.length, 1, route);
  const agents = reply({ norva_import: 2, agents: [{ name: 'Agent', role: `token ${HOST_TOKEN}`, instructions: said }] });
  assert.equal((await s.data('bots_importfrom_agents_preview', { text: agents })).agents[0].secrets, 3);
  assert.equal((await s.data('bots_importfrom_agents_apply', { text: agents, ids: ['agent-1'] })).created.length, 1);

  assert.deepEqual(readStore(s).bots.map((b) => b.name).sort(), ['Agent', 'Applied', 'Full', 'Pasted']);
  assert.deepEqual(filesHolding(s.dataDir, SECRETS), []);
});

test('a Hermes agent and its profiles come with their memory notes and their jobs, switched off', async (t) => {
  const { home } = fixtureHome(t);
  put(home, '.hermes/SOUL.md', 'You are my research aide.');
  put(home, '.hermes/memories/MEMORY.md', 'Prefers short answers\n§\nWorks from Lyon\n§\n');
  put(home, '.hermes/memories/USER.md', `Name is Ada\n§\nHer key: ${PROVIDER_KEY}`);
  put(home, '.hermes/cron/jobs.json', {
    jobs: [
      { id: 'j1', name: 'Morning digest', prompt: 'Summarise the news', schedule: { kind: 'cron', expr: '0 9 * * 1,3' }, enabled: true },
      { id: 'j2', prompt: 'Check the inbox', schedule: { kind: 'interval', minutes: 120 } },
      { id: 'j3', name: 'No schedule' },
    ],
  });
  put(home, '.hermes/profiles/coder/SOUL.md', '---\nname: Coder\n---\nYou write code.');
  put(home, '.hermes/skills/research/arxiv/SKILL.md', 'Search arXiv.');
  const s = await startServer(t, { home });

  const scan = await s.data('bots_importfrom_scan', { source: 'hermes' });
  assert.deepEqual(scan.items.map((i) => [i.id, i.name, i.kind, i.origin, i.memory, i.routines, i.secrets]), [
    ['hermes', 'Hermes', 'agent', null, 4, 2, 1],
    ['profile:coder', 'Coder', 'agent', 'Profile coder', 0, 0, 0],
    ['skill:research/arxiv', 'arxiv', 'skill', null, 0, 0, 0],
  ]);

  const run = await s.data('bots_importfrom_run', { source: 'hermes', ids: ['hermes'] });
  assert.deepEqual(run.routines.map((r) => [r.name, r.when, r.enabled]), [
    ['Morning digest', 'every Monday and Wednesday at 09:00', false],
    ['Check the inbox', 'every 2 hours', false],
  ]);
  const bot = readStore(s).bots.find((b) => b.name === 'Hermes');
  assert.deepEqual(bot.memory_lines, ['Prefers short answers', 'Works from Lyon', 'Name is Ada', 'Her key: [secret removed]']);
  const jobs = (await s.data('bots_jobs', {})).filter((j) => j.bot_id === bot.id);
  assert.deepEqual(jobs.map((j) => [j.name, j.enabled]).sort(), [['Check the inbox', false], ['Morning digest', false]]);
  assert.deepEqual(filesHolding(s.dataDir, [PROVIDER_KEY]), []);
});

test('each OpenClaw agent comes from its workspace, with its notes and its own jobs only', async (t) => {
  const { home } = fixtureHome(t);
  put(home, '.openclaw/openclaw.json', { agents: { list: [{ id: 'main' }, { id: 'ops', name: 'Ops' }] } });
  put(home, '.openclaw/workspace/AGENTS.md', 'Be helpful.');
  put(home, '.openclaw/workspace/SOUL.md', 'Warm and brief.');
  put(home, '.openclaw/workspace/IDENTITY.md', '# Identity\n- **Name:** Clawdia\n');
  put(home, '.openclaw/workspace/MEMORY.md', '# Long-term\n- Likes tea\n- Has a cat\n');
  put(home, '.openclaw/workspace/memory/2026-01-02.md', 'Met Bob about the launch.');
  put(home, '.openclaw/workspace-ops/AGENTS.md', 'Watch the servers.');
  put(home, '.openclaw/cron/jobs.json', {
    version: 1,
    jobs: [
      { id: 'a', agentId: 'ops', name: 'Uptime', schedule: { kind: 'every', everyMs: 900000 }, payload: { kind: 'agentTurn', message: 'Check uptime' } },
      { id: 'b', name: 'Daily note', schedule: { kind: 'cron', expr: '30 7 * * *', tz: 'Europe/Paris' }, payload: { kind: 'agentTurn', message: 'Write the note' } },
    ],
  });
  const s = await startServer(t, { home });

  const scan = await s.data('bots_importfrom_scan', { source: 'openclaw' });
  assert.deepEqual(scan.items.map((i) => [i.id, i.name, i.origin, i.memory, i.routines]), [
    ['agent:main', 'Clawdia', null, 3, 1],
    ['agent:ops', 'Ops', 'Agent ops', 0, 1],
  ]);
  const run = await s.data('bots_importfrom_run', { source: 'openclaw', ids: ['agent:main', 'agent:ops'] });
  assert.deepEqual(run.routines.map((r) => [r.name, r.when, r.enabled]), [['Daily note', 'every day at 07:30', false], ['Uptime', 'every 15 minutes', false]]);
  const main = readStore(s).bots.find((b) => b.name === 'Clawdia');
  assert.deepEqual([main.instructions, main.memory_lines], ['Be helpful.\n\nWarm and brief.', ['Likes tea', 'Has a cat', 'Met Bob about the launch.']]);
  assert.deepEqual((await s.data('bots_importfrom_run', { source: 'openclaw', ids: ['agent:ops'] })).skipped.map((x) => x.reason), ['already_in_norva']);
});

// A stand-in for the Codex command-line tool: it records its arguments and
// writes its reply where --output-last-message says, or fails as signed out.
function installFakeCodex(bin, reply) {
  fs.mkdirSync(bin, { recursive: true });
  const file = path.join(bin, 'codex');
  fs.writeFileSync(file, `#!/usr/bin/env node
const fs = require('node:fs');
const args = process.argv.slice(2);
fs.writeFileSync(process.env.HOME + '/codex-args.json', JSON.stringify(args));
if (fs.existsSync(process.env.HOME + '/codex-signed-out')) { process.stderr.write('Error: 401 Unauthorized. Run codex login.\\n'); process.exit(1); }
fs.writeFileSync(args[args.indexOf('--output-last-message') + 1], ${JSON.stringify(reply)});
`);
  fs.chmodSync(file, 0o755);
}

test('the AI-assisted import has Codex read its setup in its read-only sandbox, and says when it needs a sign-in', async (t) => {
  const { home } = fixtureHome(t);
  const bin = path.join(home, 'bin');
  installFakeCodex(bin, `Here it is:\n${reply({ norva_import: 1, instructions: `Review code. Token ${HOST_TOKEN}`, memory: ['Uses tabs'] })}`);
  const s = await startServer(t, { home, env: { PATH: `${bin}:/usr/bin:/bin` } });
  assert.deepEqual(await s.data('bots_importfrom_ai_ready', { source: 'codex' }), { available: true, name: 'Codex', kind: 'codex', plan: null });

  const settled = () => until('the import settled', async () => {
    const st = await s.data('bots_importfrom_ai_status', { source: 'codex' });
    return st.state !== 'running' && st;
  });
  assert.equal((await s.data('bots_importfrom_ai_start', { source: 'codex' })).state, 'running');
  const done = await settled();
  assert.deepEqual([done.state, done.default_name, done.preview.plan.instructions, done.preview.plan.memory], ['done', 'Codex setup', 'Review code. Token [secret removed]', ['Uses tabs']]);
  const args = JSON.parse(fs.readFileSync(path.join(home, 'codex-args.json'), 'utf8'));
  assert.deepEqual([args[0], args[args.indexOf('--sandbox') + 1], args[args.indexOf('--cd') + 1]], ['exec', 'read-only', home]);
  assert.match(args.at(-1), /Only read: do not change, create or schedule anything\.$/);
  const applied = await s.data('bots_importfrom_apply', { name: 'Reviewer', text: done.text, kind: 'codex' });
  assert.deepEqual([applied.created.map((c) => c.name), applied.rules], [['Reviewer'], 1]);
  assert.deepEqual(filesHolding(s.dataDir, [HOST_TOKEN]), []);

  fs.writeFileSync(path.join(home, 'codex-signed-out'), '');
  await s.data('bots_importfrom_ai_start', { source: 'codex' });
  const failed = await settled();
  assert.deepEqual([failed.state, failed.message, failed.signin], ['failed', 'Error: 401 Unauthorized. Run codex login.', 'codex']);
});
