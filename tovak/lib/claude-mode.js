'use strict';
// The Claude setup seen from Norva: the Claude mode inventory and its
// actions, the transfer of a setup between computers, and the bridge that
// copies Claude skills into Codex. All of it is real work on the user's files
// (claude-setup.js reads them, claude-transfer.js moves them); only the
// findings that need a language model (contradictions, overlaps) are not
// made here, which the inventory says in `aiPass`.
//
// Refusals travel in the data ({ok: false, error}) so the interface can show
// the reason; a failed call is kept for the server's own failures. The routes
// are handlers/assistant_setup.js.

const { systemWords } = require('./system-words');
const fs = require('node:fs');
const path = require('node:path');
const { UserError } = require('./errors');
const { readJson, writeJsonAtomic } = require('./store');
const { resolveReal, within } = require('./locations');
const { agentsList } = require('./agents');
const { editConfig, ConfigEditError } = require('./config-edit');
const setup = require('./claude-setup');
const transfer = require('./claude-transfer');

const STATE_FILE = 'claudemode.json';
const BLOAT_TOKENS = 5000;
const HEAVY_DESCRIPTION_TOKENS = 2000;
const MAX_DIFF_LINES = 5000;
const MAX_DIFF_CELLS = 4 * 1000 * 1000;
const BRIDGE_FOLDER = 'from-claude';
const MAX_SKILL_DEPTH = 6;

const isObject = setup.isObject;

const { refusal } = transfer;

// --- state kept in the data folder -------------------------------------------------------

function readState(ctx) {
  const raw = readJson(path.join(ctx.dataDir, STATE_FILE), {});
  const obj = isObject(raw) ? raw : {};
  return {
    pins: isObject(obj.pins) ? obj.pins : {},
    dismissed: Array.isArray(obj.dismissed) ? obj.dismissed.filter((k) => typeof k === 'string') : [],
  };
}

function writeState(ctx, state) {
  writeJsonAtomic(path.join(ctx.dataDir, STATE_FILE), state);
}

function scoutEnabled(ctx) {
  const agent = agentsList(ctx).agents.find((a) => a.id === 'claudemode');
  return agent ? agent.enabled : true;
}

function textOf(file) {
  const read = setup.readArtifact(file);
  if (read.error) return null;
  return setup.decodeUtf8(read.bytes);
}

// --- findings ----------------------------------------------------------------------------

function isUserScope(scope) {
  return scope === 'global';
}

function findingsOf(scan, state) {
  const out = [];
  const { artifacts } = scan;
  for (const a of artifacts) {
    if (a.broken.length === 0) continue;
    out.push({
      key: `broken:${a.id}`, kind: 'broken', severity: 'warn', summary: `${a.name} cannot be loaded: ${a.broken.join(', ')}.`,
      detail: `${a.path}: ${a.broken.join(', ')}.`, artifacts: [a],
    });
  }
  const byName = new Map();
  for (const a of artifacts) {
    if (!['agent', 'skill', 'command'].includes(a.type)) continue;
    const k = `${a.type}:${a.name}`;
    if (!byName.has(k)) byName.set(k, []);
    byName.get(k).push(a);
  }
  for (const [k, copies] of byName) {
    const user = copies.filter((a) => isUserScope(a.scope));
    const project = copies.filter((a) => a.scope.startsWith('project:'));
    if (user.length === 0 || project.length === 0) continue;
    out.push({
      key: `shadowed:${k}`, kind: 'shadowed', severity: 'warn',
      summary: `${copies[0].name} is defined both for you and in a project.`,
      detail: 'Inside the project, its own copy is the one Claude Code loads; the other is ignored there.',
      artifacts: [...project, ...user],
    });
  }
  let driftTruncated = false;
  for (const a of artifacts) {
    const pin = state.pins[a.id];
    if (!isObject(pin) || typeof pin.content !== 'string') continue;
    const now = textOf(a.path);
    if (now === pin.content) continue;
    if (now !== null && now.split('\n').length > MAX_DIFF_LINES) driftTruncated = true;
    out.push({
      key: `drift:${a.id}`, kind: 'drift', severity: 'info', summary: `${a.name} changed since you pinned it.`,
      detail: `${a.path} differs from the copy pinned ${pin.at || ''}`.trim(), artifacts: [a],
    });
  }
  for (const a of artifacts) {
    if (a.type !== 'claude-md' || a.tokensEst <= BLOAT_TOKENS) continue;
    out.push({
      key: `bloat:${a.id}`, kind: 'bloat', severity: 'warn', summary: `${a.name} loads about ${a.tokensEst} tokens into every session.`,
      detail: a.path, artifacts: [a], tokensEst: a.tokensEst, pctOfContext: Math.round((a.tokensEst / 200000) * 1000) / 10,
    });
  }
  const described = artifacts.filter((a) => ['agent', 'skill', 'command'].includes(a.type));
  const descTotal = described.reduce((n, a) => n + a.descTokensEst, 0);
  if (descTotal > HEAVY_DESCRIPTION_TOKENS) {
    out.push({
      key: 'heavy-descriptions', kind: 'heavy-descriptions', severity: 'info',
      summary: `Descriptions of your agents, skills and commands take about ${descTotal} tokens in every session.`,
      detail: 'Claude Code reads every description before you type.', artifacts: described.filter((a) => a.descTokensEst > 0),
      tokensEst: descTotal,
    });
  }
  const dismissed = new Set(state.dismissed);
  return { findings: out.filter((f) => !dismissed.has(f.key)), all: out, driftTruncated };
}

function emptyInventory(enabled) {
  return {
    ok: true, enabled, running: false, artifactList: [], artifacts: { total: 0, broken: 0, byType: {} }, findings: [], actions: [],
    plugins: [], cost: { total: 0, claudeMd: 0, yourItems: 0, plugins: 0 }, usage: { ready: false, scanning: false, windowDays: 90 },
    agentsLastUsed: {}, aiPass: { phase: 'unavailable' }, limits: {},
  };
}

function claudemodeInventory(ctx) {
  if (!scoutEnabled(ctx)) return emptyInventory(false);
  const scan = setup.scanSetup(ctx);
  const { findings, driftTruncated } = findingsOf(scan, readState(ctx));
  const inv = emptyInventory(true);
  const byType = {};
  for (const a of scan.artifacts) byType[a.type] = (byType[a.type] || 0) + 1;
  inv.artifactList = scan.artifacts;
  inv.artifacts = { total: scan.artifacts.length, broken: scan.artifacts.filter((a) => a.broken.length > 0).length, byType };
  inv.findings = findings.map((f) => ({ ...f, artifacts: f.artifacts.map((a) => ({ id: a.id, name: a.name, type: a.type, scope: a.scope, path: a.path })) }));
  inv.plugins = scan.plugins;
  const claudeMd = scan.artifacts.filter((a) => a.type === 'claude-md' && a.scope === 'global').reduce((n, a) => n + a.tokensEst, 0);
  const yourItems = scan.artifacts.filter((a) => ['agent', 'skill', 'command'].includes(a.type)).reduce((n, a) => n + a.descTokensEst, 0);
  inv.cost = { total: claudeMd + yourItems, claudeMd, yourItems, plugins: 0 };
  inv.limits = {
    ...scan.limits, driftTruncated, artifactsShown: scan.artifacts.length, artifactsTotal: scan.artifacts.length,
    findingsShown: findings.length, findingsTotal: findings.length,
  };
  if (scan.problems.length > 0) inv.problems = scan.problems;
  return inv;
}

// --- actions -----------------------------------------------------------------------------

function keyArg(body) {
  if (typeof body.key !== 'string' || body.key === '') throw new UserError('key is required.');
  return body.key;
}

function claudemodePin(ctx, body) {
  try {
    const key = keyArg(body);
    const scan = setup.scanSetup(ctx);
    const { all } = findingsOf(scan, { pins: {}, dismissed: [] });
    const finding = all.find((f) => f.key === key);
    const chosen = finding ? finding.artifacts : scan.artifacts.filter((a) => a.id === key);
    const pinnable = chosen.filter((a) => a.type !== 'mcp-config');
    if (pinnable.length === 0) throw new UserError('Nothing in your Claude setup has that key.');
    const state = readState(ctx);
    const at = new Date().toISOString();
    const pinned = [];
    for (const a of pinnable) {
      const content = textOf(a.path);
      if (content === null) throw new UserError(`${a.path} could not be read as text, so it was not pinned.`);
      state.pins[a.id] = { path: a.path, content, at };
      pinned.push(a.id);
    }
    writeState(ctx, state);
    return { ok: true, pinned };
  } catch (err) {
    return refusal(err);
  }
}

function claudemodeDismiss(ctx, body) {
  try {
    const key = keyArg(body);
    const state = readState(ctx);
    if (!state.dismissed.includes(key)) state.dismissed.push(key);
    writeState(ctx, state);
    return { ok: true, key };
  } catch (err) {
    return refusal(err);
  }
}

// Lines removed from `a` and added in `b`, in order. Common ends are trimmed
// first; the middle is compared line by line while it fits the table, and
// shown as all removed then all added beyond that.
function lineDiff(aText, bText) {
  let a = aText.split('\n');
  let b = bText.split('\n');
  const truncated = a.length > MAX_DIFF_LINES || b.length > MAX_DIFF_LINES;
  a = a.slice(0, MAX_DIFF_LINES);
  b = b.slice(0, MAX_DIFF_LINES);
  let start = 0;
  while (start < a.length && start < b.length && a[start] === b[start]) start += 1;
  let endA = a.length;
  let endB = b.length;
  while (endA > start && endB > start && a[endA - 1] === b[endB - 1]) {
    endA -= 1;
    endB -= 1;
  }
  const hunks = a.slice(0, start).map((text) => ({ op: ' ', text }));
  const midA = a.slice(start, endA);
  const midB = b.slice(start, endB);
  const n = midA.length;
  const m = midB.length;
  if ((n + 1) * (m + 1) <= MAX_DIFF_CELLS) {
    const lcs = new Uint32Array((n + 1) * (m + 1));
    const at = (i, j) => i * (m + 1) + j;
    for (let i = n - 1; i >= 0; i -= 1) {
      for (let j = m - 1; j >= 0; j -= 1) {
        lcs[at(i, j)] = midA[i] === midB[j] ? lcs[at(i + 1, j + 1)] + 1 : Math.max(lcs[at(i + 1, j)], lcs[at(i, j + 1)]);
      }
    }
    let i = 0;
    let j = 0;
    while (i < n || j < m) {
      if (i < n && j < m && midA[i] === midB[j]) {
        hunks.push({ op: ' ', text: midA[i] });
        i += 1;
        j += 1;
      } else if (i < n && (j === m || lcs[at(i + 1, j)] >= lcs[at(i, j + 1)])) {
        hunks.push({ op: '-', text: midA[i] });
        i += 1;
      } else {
        hunks.push({ op: '+', text: midB[j] });
        j += 1;
      }
    }
  } else {
    for (const text of midA) hunks.push({ op: '-', text });
    for (const text of midB) hunks.push({ op: '+', text });
  }
  for (const text of a.slice(endA)) hunks.push({ op: ' ', text });
  return {
    hunks,
    removed: hunks.filter((h) => h.op === '-').map((h) => h.text),
    added: hunks.filter((h) => h.op === '+').map((h) => h.text),
    truncated,
  };
}

function diffEntry(paths, before, after) {
  if (before === null || after === null) return { paths, path: paths[paths.length - 1], hunks: [], added: [], removed: [], truncated: false, unreadable: true };
  return { paths, path: paths[paths.length - 1], ...lineDiff(before, after), unreadable: false };
}

function findingFor(ctx, key, kind) {
  const scan = setup.scanSetup(ctx);
  const { all } = findingsOf(scan, readState(ctx));
  const finding = all.find((f) => f.key === key && f.kind === kind);
  if (!finding) throw new UserError(`There is no ${kind === 'drift' ? 'drifted copy' : 'shadowed item'} with that key.`);
  return finding;
}

function claudemodeDriftDiff(ctx, body) {
  try {
    const finding = findingFor(ctx, keyArg(body), 'drift');
    const pins = readState(ctx).pins;
    const diffs = finding.artifacts.map((a) => diffEntry([a.path], pins[a.id].content, textOf(a.path)));
    return { ok: true, key: finding.key, diff: { diffs } };
  } catch (err) {
    return refusal(err);
  }
}

function claudemodeShadowDiff(ctx, body) {
  try {
    const finding = findingFor(ctx, keyArg(body), 'shadowed');
    const [loaded, ...others] = finding.artifacts;
    const loadedText = textOf(loaded.path);
    const diffs = others.map((a) => diffEntry([loaded.path, a.path], loadedText, textOf(a.path)));
    return { ok: true, key: finding.key, loaded: loaded.path, diff: { diffs } };
  } catch (err) {
    return refusal(err);
  }
}

function claudemodePluginSet(ctx, body) {
  try {
    const keys = keyArg(body).split(',').map((k) => k.trim()).filter((k) => k !== '');
    if (typeof body.enabled !== 'boolean') throw new UserError('enabled must be true or false.');
    const scan = setup.scanSetup(ctx);
    const plugins = new Map(scan.plugins.map((p) => [p.key, p]));
    const unknown = keys.filter((k) => !plugins.has(k));
    if (keys.length === 0 || unknown.length > 0) throw new UserError(`No installed plugin has the key ${JSON.stringify(unknown[0] || '')}.`);
    editConfig(scan.places.settings, () => keys.map((k) => ({ path: ['enabledPlugins', k], value: body.enabled })), { home: ctx.home });
    return { ok: true, enabled: body.enabled, names: keys.map((k) => plugins.get(k).name) };
  } catch (err) {
    if (err instanceof ConfigEditError) return { ok: false, error: err.message };
    return refusal(err);
  }
}

function claudeMcpList(ctx) {
  const servers = setup.mcpServers(ctx).map(({ entry, path: file, ...server }) => server);
  return { ok: true, servers };
}

// --- the bridge into Codex ----------------------------------------------------------------

function bridgeRoot(scan) {
  return path.join(scan.places.codexDir, 'skills', BRIDGE_FOLDER);
}

function bridgeItem(a, fields) {
  return {
    name: a.name, type: a.type, scope: a.scope, syncClass: fields.syncClass, syncNote: fields.syncNote,
    description: a.description, path: a.path, mtime: a.mtime, tokensEst: a.tokensEst, broken: a.broken,
  };
}

function codexItems(scan) {
  const dir = scan.places.codexDir;
  const items = [];
  const add = (type, file, name, syncNote) => {
    const read = setup.readArtifact(file);
    items.push({
      name, type, scope: 'codex', syncClass: null, syncNote, description: '', path: file,
      mtime: read.mtime ? Math.round(read.mtime) : null, tokensEst: setup.tokensOf(read.size || 0), broken: read.error ? [read.error] : [],
    });
  };
  if (fs.existsSync(path.join(dir, 'AGENTS.md'))) add('agents-md', path.join(dir, 'AGENTS.md'), 'AGENTS.md', 'Codex instructions');
  if (fs.existsSync(path.join(dir, 'config.toml'))) add('codex-config', path.join(dir, 'config.toml'), 'config.toml', 'Read only: Norva does not change it');
  const skills = path.join(dir, 'skills');
  const skillDirs = (root, scope) => setup.entries(root).filter((e) => e.isDirectory() && !(scope === 'codex' && e.name === BRIDGE_FOLDER));
  for (const [root, note] of [[skills, 'Codex skill'], [path.join(skills, BRIDGE_FOLDER), 'Imported from Claude']]) {
    for (const e of skillDirs(root, note === 'Codex skill' ? 'codex' : 'bridge')) {
      const file = path.join(root, e.name, 'SKILL.md');
      if (fs.existsSync(file)) add('skill', file, e.name, note);
    }
  }
  for (const e of setup.entries(path.join(dir, 'rules'))) {
    if (e.isFile()) add('rule', path.join(dir, 'rules', e.name), e.name, 'Codex rule');
  }
  return items;
}

function claudeSkills(scan) {
  return scan.artifacts.filter((a) => a.type === 'skill' && a.scope === 'global');
}

function skillFolderName(a) {
  return path.basename(path.dirname(a.path));
}

function openaimodeInventory(ctx) {
  const scan = setup.scanSetup(ctx);
  const skills = claudeSkills(scan);
  const portable = scan.artifacts.filter((a) => (a.type === 'agent' || a.type === 'command') && a.scope === 'global');
  const codex = codexItems(scan);
  const root = bridgeRoot(scan);
  const claudeList = [
    ...skills.map((a) => bridgeItem(a, { syncClass: 'syncable', syncNote: 'Same shape in Codex: copied as it is' })),
    ...portable.map((a) => bridgeItem(a, { syncClass: 'portable', syncNote: 'Needs converting before Codex can use it' })),
  ];
  const artifactList = [...claudeList, ...codex];
  const ready = skills.filter((a) => !fs.existsSync(path.join(root, skillFolderName(a))));
  const byType = {};
  const bySyncClass = {};
  for (const a of artifactList) {
    byType[a.type] = (byType[a.type] || 0) + 1;
    if (a.syncClass) bySyncClass[a.syncClass] = (bySyncClass[a.syncClass] || 0) + 1;
  }
  const findings = artifactList.filter((a) => a.broken.length > 0).map((a) => ({
    key: `broken:${a.path}`, kind: 'broken', severity: 'warn', summary: `${a.name} cannot be used: ${a.broken.join(', ')}.`,
    detail: a.path, artifacts: [{ name: a.name, path: a.path, syncClass: a.syncClass }],
  }));
  const actions = ready.length === 0 ? [] : [{
    id: 'copy-skills',
    title: `Copy ${ready.length} Claude skill${ready.length === 1 ? '' : 's'} into Codex`,
    detail: 'Skills have the same shape in both apps. Each is copied into Codex\'s imported-from-Claude folder; existing files are never overwritten.',
    confidence: 'ready',
    direction: 'claude-to-codex',
    targetSurface: 'Skills',
    targetRoot: root,
    operation: { kind: 'copy-skills', names: ready.map(skillFolderName) },
    items: ready.slice(0, 10).map((a) => ({ name: skillFolderName(a), type: 'skill', path: a.path })),
    count: ready.length,
  }];
  return {
    ok: true,
    enabled: true,
    artifactList,
    artifacts: { total: artifactList.length, broken: findings.length, byType, bySyncClass },
    findings,
    storage: { 'Claude setup': scan.places.claudeDir, 'Codex setup': scan.places.codexDir, 'Imported from Claude': root },
    bridge: {
      summary: { ready: ready.length, overlap: skills.length - ready.length, claudeTotal: claudeList.length, openaiTotal: codex.length },
      surfaces: [
        { name: 'Skills', status: 'same-shape', copy: 'Claude skills copy into Codex as they are.', claude: skills.length, openai: codex.filter((c) => c.type === 'skill').length },
        { name: 'Agents and commands', status: 'needs-conversion', copy: 'Codex has no direct equivalent; these need rewriting by hand.', claude: portable.length, openai: 0 },
      ],
      actions,
    },
  };
}

function skillFiles(dir, depth = 0) {
  const out = [];
  for (const e of setup.entries(dir)) {
    const p = path.join(dir, e.name);
    if (e.isDirectory() && depth < MAX_SKILL_DEPTH) out.push(...skillFiles(p, depth + 1));
    else if (e.isFile()) out.push(p);
  }
  return out;
}

function openaimodeApplyBridge(ctx, body) {
  const dryRun = body.dryRun !== false;
  try {
    const op = body.operation;
    if (!isObject(op) || op.kind !== 'copy-skills' || !Array.isArray(op.names) || op.names.length === 0) {
      throw new UserError('Only the copy-skills operation that the inventory proposes can be applied.');
    }
    const scan = setup.scanSetup(ctx);
    const skills = new Map(claudeSkills(scan).map((a) => [skillFolderName(a), a]));
    for (const name of op.names) {
      if (typeof name !== 'string' || !skills.has(name)) throw new UserError(`${JSON.stringify(String(name))} is not one of your Claude skills.`);
    }
    const targetRoot = bridgeRoot(scan);
    const realHome = resolveReal(ctx.home);
    if (!within(resolveReal(targetRoot), realHome)) throw new UserError('The Codex skills folder leads outside your home folder, so Norva will not write there.');
    const plan = [...new Set(op.names)].map((name) => ({ name, target: path.join(targetRoot, name), source: path.dirname(skills.get(name).path) }));
    const fresh = plan.filter((p) => !fs.existsSync(p.target));
    const skipped = plan.filter((p) => fs.existsSync(p.target)).map(({ name, target }) => ({ name, target }));
    const listed = fresh.map(({ name, target }) => ({ name, target }));
    if (dryRun) return { ok: true, dryRun: true, willCreate: listed, preview: listed, created: [], skipped, errors: [], targetRoot };
    const created = [];
    const errors = [];
    for (const p of fresh) {
      try {
        for (const file of skillFiles(p.source)) {
          const rel = path.relative(p.source, file);
          const bytes = setup.readArtifact(file, 16 * 1024 * 1024);
          if (bytes.error) throw new UserError(`${file} could not be read (${bytes.error}).`);
          if (!transfer.createFile(path.join(p.target, rel), bytes.bytes, realHome)) throw new UserError(`${path.join(p.target, rel)} exists already.`);
        }
        created.push({ name: p.name, target: p.target });
      } catch (err) {
        if (!(err instanceof UserError) && !err.code) throw err;
        errors.push({ name: p.name, error: err instanceof UserError ? err.message : `Could not copy: ${systemWords(err)}.` });
      }
    }
    return { ok: true, dryRun: false, created, skipped, errors, targetRoot };
  } catch (err) {
    const answer = refusal(err);
    return { ...answer, dryRun };
  }
}

module.exports = {
  claudemodeInventory,
  claudemodePin,
  claudemodeDismiss,
  claudemodeDriftDiff,
  claudemodeShadowDiff,
  claudemodePluginSet,
  claudeMcpList,
  openaimodeInventory,
  openaimodeApplyBridge,
  lineDiff,
};
