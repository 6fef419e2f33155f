// The assistant setup commands through the headless driver: their own replies while the brain
// server is down and their argument checks, failed calls kept or dropped, the Claude mode action
// table as the stand-in receives it, and the stand-in working on a fixture home: the inventory
// and its findings, a setup exported, changed, imported and undone, refused zips and paths, and
// the bridge copying a skill into Codex once.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { Norva, makeHome, repoRoot } from './driver.mjs';

const serverJs = path.join(repoRoot, 'tovak', 'server.js');
const skip = existsSync(serverJs) ? false : 'no tovak/server.js in this checkout';
const serverDown = { NORVA_TOVAK_NODE: '/nonexistent/norva-node', NORVA_TOVAK_ENTRY: '/nonexistent/server.js' };

const valueText = (reply) => (reply.ok ? JSON.stringify(reply.value) : `reject ${reply.error}`);
const up = async (norva) => (await norva.invoke('tovak_up')).up;

const UNAVAILABLE = '{"ok":false,"unavailable":true}';
const OFFLINE_CLAUDE = '{"artifactList":[],"artifacts":{"broken":0,"byType":{},"total":0},"enabled":false,"findings":[],"unavailable":true}';
const OFFLINE_BRIDGE = '{"artifactList":[],"artifacts":{"broken":0,"bySyncClass":{},"byType":{},"total":0},"enabled":false,'
  + '"findings":[],"unavailable":true}';
const bridgeDown = (dryRun) => `{"dryRun":${dryRun},"error":"The local bridge service is unavailable.","ok":false,"unavailable":true}`;

// Each command with arguments, the operation it calls and its reply while the server is down.
const COMMANDS = [
  ['claude_export', { selection: null, includeMcp: null, destZip: '' }, 'claude_export',
    '{"error":"Norva brain is unavailable","ok":false,"unavailable":true}'],
  ['claude_import_preview', { zipPath: '/x.zip' }, 'claude_import_preview', UNAVAILABLE],
  ['claude_import_apply', { zipPath: '/x.zip', decisions: {} }, 'claude_import_apply', UNAVAILABLE],
  ['claude_import_undo', { backupDir: '/' }, 'claude_import_undo', UNAVAILABLE],
  ['claude_mcp_list', {}, 'claude_mcp_list', '{"servers":[],"unavailable":true}'],
  ['claudemode_inventory', { force: true }, 'claudemode_inventory', OFFLINE_CLAUDE],
  ['claudemode_action', { op: 'pin', key: 'k' }, 'claudemode_pin', '{"unavailable":true}'],
  ['openaimode_inventory', {}, 'openaimode_inventory', OFFLINE_BRIDGE],
  ['openaimode_apply_bridge', { operation: null, dryRun: false }, 'openaimode_apply_bridge', bridgeDown(false)],
];

const why = (key, command, reason) => `reject invalid args \`${key}\` for command \`${command}\`: ${reason}`;
const missing = (key, command) => why(key, command, `command ${command} missing required key ${key}`);
const REJECTIONS = [
  ['claude_export', { selection: null, destZip: '/x.zip' }, missing('includeMcp', 'claude_export')],
  ['claude_export', { includeMcp: null, destZip: '/x.zip' }, missing('selection', 'claude_export')],
  ['claude_export', { selection: [], includeMcp: null, destZip: null }, why('destZip', 'claude_export', 'invalid type: null, expected a string')],
  ['claude_import_undo', {}, missing('backupDir', 'claude_import_undo')],
  ['claudemode_action', { key: 'k' }, missing('op', 'claudemode_action')],
  ['claudemode_action', { op: 'pin' }, missing('key', 'claudemode_action')],
  ['openaimode_apply_bridge', { dryRun: 'false', operation: {} }, why('dryRun', 'openaimode_apply_bridge', 'invalid type: string, expected a boolean')],
  ['openaimode_apply_bridge', { dryRun: true }, missing('operation', 'openaimode_apply_bridge')],
];

test('with the server down each command answers its own reply, and bad arguments are refused', async (t) => {
  const norva = new Norva({ t, env: serverDown });
  assert.equal(await up(norva), false);
  const cases = [
    ...COMMANDS.map(([command, args, , down]) => [command, args, down]),
    ['claudemode_action', { op: ' pin', key: 'k' }, '{"unavailable":true}'],
    ['openaimode_apply_bridge', { operation: 1 }, bridgeDown(true)],
    ...REJECTIONS,
  ];
  for (const [command, args, expected] of cases) {
    assert.equal(valueText(await norva.call(command, args)), expected, `${command} ${JSON.stringify(args)}`);
  }
  assert.equal((await norva.close()).code, 0);
});

// A home with a hooks file and a journal for the stand-in, removed after the test.
function scripted(t, hooks = {}) {
  const home = makeHome();
  t.after(() => rmSync(home, { recursive: true, force: true }));
  const hooksFile = path.join(home, 'hooks.json');
  const journalFile = path.join(home, 'journal.jsonl');
  writeFileSync(hooksFile, JSON.stringify(hooks));
  return {
    home,
    setHooks: (h) => writeFileSync(hooksFile, JSON.stringify(h)),
    journal: () => (existsSync(journalFile)
      ? readFileSync(journalFile, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l))
      : []),
    start: () => new Norva({ t, home, env: { NORVA_TOVAK_TEST: hooksFile, NORVA_TOVAK_JOURNAL: journalFile } }),
  };
}

test('failed calls: seven keep the text, the bridge drops it; the action table as the server receives it', { skip }, async (t) => {
  const s = scripted(t);
  const norva = s.start();
  assert.equal(await up(norva), true);
  s.setHooks(Object.fromEntries(COMMANDS.map(([, , op]) => [op, { error: 'disk full' }])));
  for (const [command, args, op, down] of COMMANDS) {
    const expected = op.startsWith('openaimode') ? down : '{"error":"disk full","ok":false}';
    assert.equal(valueText(await norva.call(command, args)), expected, command);
  }

  s.setHooks({});
  const actions = [
    [{ op: 'pin', key: 'a' }, 'claudemode_pin', { key: 'a' }],
    [{ op: 'drift', key: 'b', name: null }, 'claudemode_drift_diff', { key: 'b' }],
    [{ op: 'dismiss', key: '', name: '' }, 'claudemode_dismiss', { key: '', name: '' }],
    [{ op: 'shadowDiff', key: 'c', name: 'n' }, 'claudemode_shadow_diff', { key: 'c', name: 'n' }],
    [{ op: 'pluginOn', key: 'x@m,y@m' }, 'claudemode_plugin_set', { enabled: true, key: 'x@m,y@m' }],
    [{ op: 'pluginOff', key: 'x@m' }, 'claudemode_plugin_set', { enabled: false, key: 'x@m' }],
  ];
  const before = s.journal().length;
  for (const [args] of actions) await norva.invoke('claudemode_action', args);
  for (const op of ['Pin', 'PIN', ' pin']) {
    assert.equal(valueText(await norva.call('claudemode_action', { op, key: 'k' })), '{"error":"unknown claudemode op","unavailable":true}');
  }
  const sent = s.journal().slice(before).map((e) => [e.op, e.body]);
  // The journal hides every `key` member as a possible secret; the unit tests see it sent as it came.
  const redacted = actions.map(([, op, body]) => [op, { ...body, key: '[redacted]' }]);
  assert.deepEqual(sent, redacted, 'an unknown op sends nothing');
  assert.equal((await norva.close()).code, 0);
});

function put(file, text) {
  mkdirSync(path.dirname(file), { recursive: true });
  writeFileSync(file, text);
}

const skillText = (extra = '') => `---\nname: deploy\ndescription: Ships the app.\n---\nSteps.\n${extra}`;

test('the stand-in on a fixture home: inventory, transfer with undo, refusals and the bridge', { skip }, async (t) => {
  const s = scripted(t);
  const claude = path.join(s.home, '.claude');
  const project = path.join(s.home, 'code', 'shop');
  put(path.join(claude, 'agents', 'broken.md'), '---\nname: broken\n---\nNo description.\n');
  put(path.join(claude, 'agents', 'reviewer.md'), '---\nname: reviewer\ndescription: Reviews.\n---\nOld body.\n');
  put(path.join(claude, 'skills', 'deploy', 'SKILL.md'), skillText());
  put(path.join(claude, 'CLAUDE.md'), 'Be brief.\n');
  put(path.join(project, '.claude', 'skills', 'deploy', 'SKILL.md'), skillText('Project only.\n'));
  put(path.join(s.home, '.claude.json'), JSON.stringify({ projects: { [project]: {} } }));
  const norva = s.start();
  assert.equal(await up(norva), true);

  const reviewerId = `global:agent:${path.join(claude, 'agents', 'reviewer.md')}`;
  await norva.invoke('claudemode_action', { op: 'pin', key: reviewerId });
  writeFileSync(path.join(claude, 'agents', 'reviewer.md'), '---\nname: reviewer\ndescription: Reviews.\n---\nNew body.\n');
  const inv = await norva.invoke('claudemode_inventory', { force: true });
  assert.deepEqual(inv.findings.map((f) => f.kind).sort(), ['broken', 'drift', 'shadowed']);
  assert.deepEqual(inv.artifactList.find((a) => a.name === 'broken').broken, ['no description']);
  const drift = await norva.invoke('claudemode_action', { op: 'drift', key: `drift:${reviewerId}` });
  assert.deepEqual([drift.diff.diffs[0].removed, drift.diff.diffs[0].added], [['Old body.'], ['New body.']]);

  const selection = inv.artifactList.filter((a) => a.scope === 'global').map(({ id, type, name, scope, path: p }) => ({ id, type, name, scope, path: p }));
  const zipPath = path.join(s.home, 'my-claude-setup.zip');
  const exported = await norva.invoke('claude_export', { selection, includeMcp: null, destZip: zipPath });
  assert.deepEqual(exported, { ok: true, count: 4, mcpCount: 0, zipPath });
  assert.deepEqual((await norva.invoke('claude_import_preview', { zipPath })).summary,
    { missing: 0, differs: 0, identical: 4, mcpMissing: 0, mcpDiffers: 0 });
  writeFileSync(path.join(claude, 'CLAUDE.md'), 'Local change.\n');
  const preview = await norva.invoke('claude_import_preview', { zipPath });
  assert.deepEqual(preview.files.filter((f) => f.status !== 'identical').map((f) => [f.ns, f.rel, f.status]), [['claude', 'CLAUDE.md', 'differs']]);
  const applied = await norva.invoke('claude_import_apply', { zipPath, decisions: { files: { 'claude/CLAUDE.md': 'take-theirs' }, mcp: {} } });
  assert.deepEqual([applied.ok, applied.placed, applied.backedUp], [true, 1, 1]);
  assert.equal(readFileSync(path.join(claude, 'CLAUDE.md'), 'utf8'), 'Be brief.\n');
  const undone = await norva.invoke('claude_import_undo', { backupDir: applied.backupDir });
  assert.deepEqual([undone.ok, undone.restored], [true, 1]);
  assert.equal(readFileSync(path.join(claude, 'CLAUDE.md'), 'utf8'), 'Local change.\n');
  assert.equal((await norva.invoke('claude_import_undo', { backupDir: applied.backupDir })).ok, false, 'undone once only');

  // A zip whose entry climbs out of its folder, and a zip path outside the home folder.
  const slip = Buffer.from(readFileSync(zipPath));
  const name = Buffer.from('files/claude/CLAUDE.md');
  for (let at = slip.indexOf(name); at >= 0; at = slip.indexOf(name, at + 1)) slip.write('files/../../../EVIL.md', at, 'latin1');
  writeFileSync(path.join(s.home, 'slip.zip'), slip);
  const refused = await norva.invoke('claude_import_apply', { zipPath: path.join(s.home, 'slip.zip'), decisions: {} });
  assert.deepEqual([refused.ok, /outside its folder/.test(refused.error)], [false, true]);
  const outside = await norva.invoke('claude_export', { selection, includeMcp: null, destZip: '/tmp/../tmp/norva-e2e-outside.zip' });
  assert.deepEqual([outside.ok, existsSync('/tmp/norva-e2e-outside.zip')], [false, false]);
  assert.equal(existsSync(path.join(path.dirname(s.home), 'EVIL.md')), false);

  // The bridge: a dry run writes nothing, a real run copies the skill, a second one skips it.
  const bridge = await norva.invoke('openaimode_inventory', { force: true });
  const { operation } = bridge.bridge.actions[0];
  const target = path.join(s.home, '.codex', 'skills', 'from-claude', 'deploy');
  const dry = await norva.invoke('openaimode_apply_bridge', { operation });
  assert.deepEqual([dry.dryRun, dry.willCreate, existsSync(target)], [true, [{ name: 'deploy', target }], false]);
  const real = await norva.invoke('openaimode_apply_bridge', { operation, dryRun: false });
  assert.deepEqual([real.created, readdirSync(target)], [[{ name: 'deploy', target }], ['SKILL.md']]);
  const again = await norva.invoke('openaimode_apply_bridge', { operation, dryRun: false });
  assert.deepEqual([again.created, again.skipped], [[], [{ name: 'deploy', target }]]);
  assert.equal((await norva.close()).code, 0);
});
