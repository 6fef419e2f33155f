'use strict';
// The agents, inbox, discover, pack and profile operations, through the files
// of NORVA_HOME, with their replies checked for what the native core reads:
// an agents view under `agents`, an inbox with `counts`, discover data with
// `suggestions`, a `pack` object, and a profile with every field.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startServer, writeJson } = require('./helpers');
const { lastActivityLine } = require('../lib/agents');

const IDS = ['indexer', 'keeper', 'pdf', 'tidier', 'claudemode', 'scout'];
const VIEW_KEYS = ['activity', 'builtins', 'custom', 'desc', 'editsFiles', 'enabled', 'id', 'last', 'name', 'on',
  'placeholder', 'rulePlaceholder', 'rules', 'supportsRules'];
const ABOUT_AUTHOR = 'Only remember facts about the note author: their life, work, decisions, preferences, people and plans.';
const SKIP_REFERENCE = 'Ignore copied articles, documentation, recipes and other reference material that says nothing about the author.';

function agentsFile(s) {
  return path.join(s.dataDir, 'agents.json');
}

function readAgents(s) {
  return JSON.parse(fs.readFileSync(agentsFile(s), 'utf8'));
}

function viewOf(data, id) {
  assert.deepEqual(data.agents.map((a) => a.id), IDS);
  for (const a of data.agents) assert.deepEqual(Object.keys(a).sort(), VIEW_KEYS);
  return data.agents.find((a) => a.id === id);
}

function setStore(s, value) {
  if (value === undefined) fs.rmSync(agentsFile(s), { force: true });
  else if (typeof value === 'string') fs.writeFileSync(agentsFile(s), value);
  else writeJson(agentsFile(s), value);
}

test('agents_list with no store shows the catalog defaults and writes nothing', async (t) => {
  const s = await startServer(t);
  const d = await s.data('agents_list');
  const on = d.agents.map((a) => [a.id, a.enabled, a.on, a.last, a.activity.length]);
  assert.deepEqual(on, IDS.map((id) => [id, id !== 'tidier', id !== 'tidier', '-', 0]));
  assert.equal(viewOf(d, 'indexer').rules, null);
  assert.equal(viewOf(d, 'claudemode').rules, null);
  assert.deepEqual(viewOf(d, 'tidier').rules, []);
  assert.deepEqual(viewOf(d, 'scout').rules, []);
  assert.deepEqual(viewOf(d, 'keeper').builtins, [ABOUT_AUTHOR, SKIP_REFERENCE]);
  assert.deepEqual(viewOf(d, 'pdf').rules, [{ id: 'ask-large', text: 'Ask first for PDFs over 20 MB.', enabled: true, builtin: true }]);
  assert.equal(viewOf(d, 'pdf').placeholder, 'skip anything containing "invoice"');
  assert.equal(fs.existsSync(agentsFile(s)), false);
});

test('agent edits land in agents.json and in the view they answer', async (t) => {
  const s = await startServer(t);
  const rule = (id, text, enabled = true) => ({ id, text, enabled });
  const cases = [
    {
      name: 'switching the tidier on logs it',
      op: 'agent_set', body: { id: 'tidier', enabled: true },
      check: (file, d) => {
        const e = file.agents.tidier;
        assert.equal(e.enabled, true);
        assert.deepEqual([e.customRules, e.disabledBuiltinRules], [[], []]);
        assert.deepEqual(e.activity.map((a) => a.text), ['Turned on']);
        assert.ok(Math.abs(e.activity[0].ts - Date.now()) < 60000);
        const v = viewOf(d, 'tidier');
        assert.deepEqual([v.enabled, v.on, v.last], [true, true, 'Turned on \u00B7 just now']);
      },
    },
    {
      name: 'rule texts are trimmed, empties dropped, repeats kept',
      // U+0085 is white space and U+FEFF is not, whatever String#trim says.
      op: 'agent_set_rules', body: { id: 'keeper', custom: ['  a ', '', '\u0085b\uFEFF', '\u00A0a\u2003'] },
      check: (file, d) => {
        const rules = file.agents.keeper.customRules;
        assert.deepEqual(rules.map((r) => [r.text, r.enabled]), [['a', true], ['b\uFEFF', true], ['a', true]]);
        assert.equal(new Set(rules.map((r) => r.id)).size, 3);
        rules.forEach((r, i) => assert.match(r.id, new RegExp(`^c\\d{13}${i}$`)));
        assert.deepEqual(viewOf(d, 'keeper').custom, ['a', 'b\uFEFF', 'a']);
        assert.equal(file.agents.keeper.activity.length, 0);
      },
    },
    {
      name: 'rules still wanted keep id and state, in their old order',
      store: { agents: { keeper: { enabled: true, customRules: [rule('c1', 'A', false), rule('c2', 'B', false), rule('c3', 'C')] } } },
      op: 'agent_set_rules', body: { id: 'keeper', custom: ['D', 'C', 'B'] },
      check: (file) => {
        const rules = file.agents.keeper.customRules;
        assert.deepEqual(rules.slice(0, 2), [rule('c2', 'B', false), rule('c3', 'C')]);
        assert.equal(rules[2].text, 'D');
        assert.match(rules[2].id, /^c\d+2$/);
        assert.equal(rules.length, 3);
      },
    },
    {
      name: 'an empty list removes every custom rule',
      store: { agents: { scout: { customRules: [rule('c1', 'A')] } } },
      op: 'agent_set_rules', body: { id: 'scout', custom: [] },
      check: (file, d) => {
        assert.deepEqual(file.agents.scout.customRules, []);
        assert.deepEqual(viewOf(d, 'scout').rules, []);
      },
    },
    {
      name: 'a built-in rule switched off twice is listed once',
      store: { agents: { keeper: { enabled: true, disabledBuiltinRules: ['about-author'] } } },
      op: 'agent_toggle_rule', body: { id: 'keeper', ruleId: 'about-author', enabled: false },
      check: (file, d) => {
        assert.deepEqual(file.agents.keeper.disabledBuiltinRules, ['about-author']);
        const v = viewOf(d, 'keeper');
        assert.deepEqual(v.builtins, [SKIP_REFERENCE]);
        assert.equal(v.rules[0].enabled, false);
      },
    },
    {
      name: 'switching a built-in rule back on empties the list',
      store: { agents: { keeper: { disabledBuiltinRules: ['about-author', 7] } } },
      op: 'agent_toggle_rule', body: { id: 'keeper', ruleId: 'about-author', enabled: true },
      check: (file) => assert.deepEqual(file.agents.keeper.disabledBuiltinRules, [7]),
    },
    {
      name: "another agent's built-in id is a custom id: nothing changes, the entry is still made",
      op: 'agent_toggle_rule', body: { id: 'scout', ruleId: 'about-author', enabled: false },
      check: (file) => assert.deepEqual(file.agents.scout, { enabled: true, customRules: [], disabledBuiltinRules: [], activity: [] }),
    },
    {
      name: 'a custom id shared by two rules switches both; the view lists switched-off rules',
      store: { agents: { pdf: { customRules: [rule('c1', 'x'), rule('c1', 'y'), rule('c2', 'z')] } } },
      op: 'agent_toggle_rule', body: { id: 'pdf', ruleId: 'c1', enabled: false },
      check: (file, d) => {
        assert.deepEqual(file.agents.pdf.customRules.map((r) => r.enabled), [false, false, true]);
        const v = viewOf(d, 'pdf');
        assert.deepEqual(v.custom, ['x', 'y', 'z']);
        assert.deepEqual(v.rules.map((r) => [r.id, r.enabled, r.builtin]),
          [['ask-large', true, true], ['c1', false, false], ['c1', false, false], ['c2', true, false]]);
      },
    },
    {
      name: 'a built-in rule cannot be deleted',
      op: 'agent_delete_rule', body: { id: 'keeper', ruleId: 'skip-reference' },
      check: (file, d) => {
        assert.deepEqual(file.agents.keeper.customRules, []);
        assert.equal(viewOf(d, 'keeper').rules.length, 2);
      },
    },
    {
      name: 'deleting a custom rule removes every rule with its id, other members survive',
      store: { version: 3, agents: { tidier: { enabled: true, note: 'kept', customRules: [rule('c1', 'a'), rule('c2', 'b'), rule('c1', 'c')] } } },
      op: 'agent_delete_rule', body: { id: 'tidier', ruleId: 'c1' },
      check: (file) => {
        assert.deepEqual(file.agents.tidier.customRules, [rule('c2', 'b')]);
        assert.equal(file.agents.tidier.note, 'kept');
        assert.equal(file.version, 3);
      },
    },
    {
      name: 'an agent outside the catalog is stored off and never shown',
      op: 'agent_set', body: { id: 'ghost', enabled: true },
      check: (file, d) => {
        assert.equal(file.agents.ghost.enabled, true);
        viewOf(d, 'keeper');
      },
    },
    {
      name: 'an id that names the prototype is an entry like any other',
      op: 'agent_set', body: { id: '__proto__', enabled: false },
      check: (file) => {
        assert.ok(Object.hasOwn(file.agents, '__proto__'));
        assert.equal(file.agents.__proto__.enabled, false);
      },
    },
    {
      name: 'the legacy list is converted and saved whole by the first edit',
      store: [{ id: 'keeper', custom: ['a', 5, 'b'], on: false }, { id: 'tidier' }, { custom: ['lost'] }],
      op: 'agent_toggle_rule', body: { id: 'pdf', ruleId: 'ask-large', enabled: false },
      check: (file, d) => {
        assert.deepEqual(Object.keys(file.agents).sort(), ['keeper', 'pdf', 'tidier']);
        assert.deepEqual(file.agents.keeper.customRules.map((r) => r.text), ['a', 'b']);
        file.agents.keeper.customRules.forEach((r, i) => assert.match(r.id, new RegExp(`^c\\d+${i}$`)));
        assert.equal(file.agents.keeper.enabled, false);
        assert.equal(file.agents.tidier.enabled, true);
        assert.deepEqual(file.agents.pdf.disabledBuiltinRules, ['ask-large']);
        assert.equal(viewOf(d, 'tidier').enabled, true);
        assert.equal(viewOf(d, 'keeper').on, false);
      },
    },
    {
      name: 'a stored entry that is not an object is replaced by a fresh one',
      store: { agents: { keeper: 'broken', pdf: { enabled: 'yes' } } },
      op: 'agent_set', body: { id: 'keeper', enabled: false },
      check: (file, d) => {
        assert.equal(file.agents.keeper.enabled, false);
        assert.equal(file.agents.keeper.activity[0].text, 'Turned off');
        assert.equal(viewOf(d, 'pdf').enabled, true);
      },
    },
  ];
  for (const c of cases) {
    setStore(s, c.store);
    const d = await s.data(c.op, c.body);
    assert.equal(fs.statSync(agentsFile(s)).mode & 0o777, 0o600, c.name);
    assert.deepEqual(await s.data('agents_list'), d, c.name);
    c.check(readAgents(s), d);
  }
});

test('the activity log keeps 20 entries, newest first, and the view shows 10', async (t) => {
  const s = await startServer(t);
  for (let i = 0; i < 21; i += 1) await s.data('agent_set', { id: 'scout', enabled: i % 2 === 0 });
  const log = readAgents(s).agents.scout.activity;
  assert.equal(log.length, 20);
  assert.equal(log[0].text, 'Turned on');
  assert.ok(log.every((e, i) => i === 0 || e.ts <= log[i - 1].ts));
  const v = viewOf(await s.data('agents_list'), 'scout');
  assert.deepEqual(v.activity, log.slice(0, 10));
});

test('edits that arrive together are all kept', async (t) => {
  const s = await startServer(t);
  await Promise.all(IDS.map((id, i) => s.data('agent_set_rules', { id, custom: [`rule ${i}`] })));
  const file = readAgents(s);
  assert.deepEqual(IDS.map((id) => file.agents[id].customRules[0].text), IDS.map((_, i) => `rule ${i}`));
});

test('a store the server cannot use is reported and left as it is', async (t) => {
  const s = await startServer(t);
  const cases = [
    ['{"agents": {', 'agents.json could not be read: it is not valid JSON.', 'agents.json could not be read: it is not valid JSON.'],
    ['{"agents": []}', 'agents.json could not be changed: it holds no agents list.', null],
    ['42', 'agents.json could not be changed: it holds no agents list.', null],
  ];
  for (const [text, editError, listError] of cases) {
    setStore(s, text);
    const r = await s.call('agent_set', { id: 'keeper', enabled: false });
    assert.deepEqual(r.json, { ok: false, error: editError }, text);
    assert.equal(fs.readFileSync(agentsFile(s), 'utf8'), text);
    const list = await s.call('agents_list');
    if (listError) assert.deepEqual(list.json, { ok: false, error: listError });
    else assert.equal(viewOf(list.json.data, 'keeper').enabled, true);
  }
});

test('agent operations refuse bad arguments without touching the store', async (t) => {
  const s = await startServer(t);
  const cases = [
    ['agent_set', { enabled: true }, 'id must be a text.'],
    ['agent_set', { id: 'keeper', on: true }, 'enabled must be true or false.'],
    ['agent_set', { id: 'keeper', enabled: 'true' }, 'enabled must be true or false.'],
    ['agent_set_rules', { id: 'keeper', custom: 'a' }, 'custom must be a list of texts.'],
    ['agent_set_rules', { id: 'keeper', custom: ['a', 1] }, 'custom must be a list of texts.'],
    ['agent_toggle_rule', { id: 'keeper', enabled: true }, 'ruleId must be a text.'],
    ['agent_toggle_rule', { id: 'keeper', ruleId: 'c1' }, 'enabled must be true or false.'],
    ['agent_delete_rule', { id: 5, ruleId: 'c1' }, 'id must be a text.'],
  ];
  for (const [op, body, error] of cases) {
    const r = await s.call(op, body);
    assert.deepEqual([r.status, r.json], [200, { ok: false, error }], `${op} ${JSON.stringify(body)}`);
  }
  assert.equal(fs.existsSync(agentsFile(s)), false);
});

test('the last-activity line counts the age of the newest entry', () => {
  const now = 1_000_000_000_000;
  const cases = [
    [44_999, 'just now'], [45_000, '0m ago'], [3_599_999, '59m ago'], [3_600_000, '1h ago'],
    [86_399_999, '23h ago'], [86_400_000, 'yesterday'], [172_800_000, '2d ago'], [-5_000, 'just now'],
  ];
  for (const [age, text] of cases) {
    const entry = { activity: [{ ts: now - age, text: 'Turned on' }, { ts: 0, text: 'older' }] };
    assert.equal(lastActivityLine(entry, now), `Turned on \u00B7 ${text}`, String(age));
  }
  assert.equal(lastActivityLine({ activity: [{ text: 'x' }] }, 86_400_000 * 3), 'x \u00B7 3d ago');
  assert.equal(lastActivityLine({ activity: [] }, now), '-');
  assert.equal(lastActivityLine({ activity: 'no' }, now), '-');
});

test('views answer from their files in the shape the native side reads', async (t) => {
  const s = await startServer(t);
  const file = (name) => path.join(s.dataDir, name);
  const approval = { id: 'm1', memory: { fact: 'Ann likes tea', kind: 'preference' }, createdAt: 5 };
  const question = { id: 'q1', question: 'Which time zone?', source: 'notes/a.md' };
  const record = { id: 'focus', name: 'Focus', attribution: 'Ann', forks: [{ id: 'f', options: [] }], memories: [{ id: 'x', fact: 'y' }] };
  const emptyProfile = { name: '', headline: '', summary: '', source: '', ownCompanies: [], ownProducts: [], employers: [], usesTools: [], updatedAt: 0 };
  // Every about-me question is dismissed, so the inbox adds no item of its own.
  const { DEFINITIONS } = require('../lib/about-me');
  writeJson(file('about_me.json'), { facts: [], dismissed: DEFINITIONS.map((d) => ({ key: d.key, value: '__missing__', dismissedAt: 1 })) });
  const cases = [
    ['inbox_list', {}, 'inbox.json', undefined,
      { ok: true, data: { items: [], approvals: [], questions: [], counts: { approvals: 0, questions: 0, total: 0 } } }],
    ['inbox_list', {}, 'inbox.json', { approvals: [approval, 'junk', approval], questions: [question], counts: { total: 99 } },
      { ok: true, data: { items: [approval, approval, question], approvals: [approval, approval], questions: [question], counts: { approvals: 2, questions: 1, total: 3 } } }],
    ['inbox_list', {}, 'inbox.json', { approvals: null }, { ok: true, data: { items: [], approvals: [], questions: [], counts: { approvals: 0, questions: 0, total: 0 } } }],
    ['inbox_list', {}, 'inbox.json', { questions: 'Which?' }, { ok: false, error: 'inbox.json could not be read: questions is not a list.' }],
    ['inbox_list', {}, 'inbox.json', '{"approvals": [', { ok: false, error: 'inbox.json could not be read: it is not valid JSON.' }],
    ['inbox_list', {}, 'inbox.json', [], { ok: false, error: 'inbox.json could not be read: it is not an object.' }],
    ['discover_get', {}, 'discover.json', undefined, { ok: true, data: { niches: [], suggestions: [], summary: '' } }],
    ['discover_get', {}, 'discover.json',
      { niches: ['pricing', 3], suggestions: [{ id: 's1', statement: 'Annual plans win' }, null], summary: 'You like SaaS.', extra: 1 },
      { ok: true, data: { niches: ['pricing'], suggestions: [{ id: 's1', statement: 'Annual plans win' }], summary: 'You like SaaS.' } }],
    ['discover_get', {}, 'discover.json', { niches: ['a'] }, { ok: true, data: { niches: ['a'], suggestions: [], summary: '' } }],
    ['discover_get', {}, 'discover.json', { suggestions: {} }, { ok: false, error: 'discover.json could not be read: suggestions is not a list.' }],
    ['pack_get', { id: 'focus' }, 'pack-library.json', { packs: [7, record, { ...record, name: 'Second' }] }, { ok: true, data: { pack: record } }],
    ['pack_get', { id: 'Focus' }, 'pack-library.json', { packs: [record] }, { ok: false, error: 'Unknown pack.' }],
    ['pack_get', { id: 'focus' }, 'pack-library.json', undefined, { ok: false, error: 'Unknown pack.' }],
    ['pack_get', {}, 'pack-library.json', { packs: [record] }, { ok: false, error: 'Pack id required.' }],
    ['pack_get', { id: 'focus' }, 'pack-library.json', { packs: { focus: record } }, { ok: false, error: 'pack-library.json could not be read: packs is not a list.' }],
    ['user_profile_get', {}, 'user-profile.json', undefined, { ok: true, data: emptyProfile }],
    ['user_profile_get', {}, 'user-profile.json',
      { name: 'Ann', headline: 7, employers: ['Acme', null], usesTools: 'vim', updatedAt: 1700000000000, secret: 'x' },
      { ok: true, data: { ...emptyProfile, name: 'Ann', employers: ['Acme'], updatedAt: 1700000000000 } }],
    ['user_profile_get', {}, 'user-profile.json', { updatedAt: -4 }, { ok: true, data: emptyProfile }],
  ];
  for (const [op, body, name, content, expected] of cases) {
    if (content === undefined) fs.rmSync(file(name), { force: true });
    else if (typeof content === 'string') fs.writeFileSync(file(name), content);
    else writeJson(file(name), content);
    const r = await s.call(op, body);
    assert.deepEqual([r.status, r.json], [200, expected], `${op} ${JSON.stringify(content)}`);
  }
});

test('local model status reports no model server running: this server runs no model', async (t) => {
  const s = await startServer(t);
  const r = await s.call('local_models_status');
  assert.equal(r.json.ok, true);
  assert.deepEqual([r.json.data.ollama.running, r.json.data.lmstudio.running], [false, false]);
  assert.deepEqual([r.json.data.ollama.models, r.json.data.lmstudio.models], [[], []]);
});
