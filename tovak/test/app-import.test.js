'use strict';
// Bringing agents over from the AI apps on this computer and from pasted
// replies: secrets never reach a store on any path, and Hermes Agent and
// OpenClaw agents come with their memory notes and their jobs as routines
// that stay off.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startServer, fixtureHome } = require('./helpers');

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
