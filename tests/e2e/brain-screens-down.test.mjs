// About me, about you, the profile, the inbox, discover and the Library through the headless driver
// with the brain server down: every reply, and what the local paths leave in the stores.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { Norva, makeHome } from './driver.mjs';

const serverDown = { NORVA_TOVAK_NODE: '/nonexistent/norva-node', NORVA_TOVAK_ENTRY: '/nonexistent/server.js' };

const store = (home, name) => path.join(home, '.norva', name);
const readStore = (home, name) => JSON.parse(readFileSync(store(home, name), 'utf8'));
const text = async (norva, cmd, args) => JSON.stringify(await norva.invoke(cmd, args));
function write(file, content) {
  mkdirSync(path.dirname(file), { recursive: true });
  writeFileSync(file, content);
}
const keptAside = (home, name) => readdirSync(path.join(home, '.norva')).filter((n) => n.startsWith(`${name}.corrupt-`))
  .map((n) => readFileSync(path.join(home, '.norva', n), 'utf8'));

const EMPTY_INBOX = '{"approvals":[],"counts":{"approvals":0,"questions":0,"total":0},"items":[],"questions":[]}';
const EMPTY_PROFILE = '{"employers":[],"headline":"","name":"","ownCompanies":[],"ownProducts":[],"source":"",'
  + '"summary":"","updatedAt":0,"usesTools":[]}';

// The eleven definitions as the view shows a fact that is missing.
const MISSING = [
  ['preferred_name', 'Preferred name', 'Identity', 'What name should other AI tools retrieve for you from Norva?'],
  ['work_email', 'Work email', 'Contact', 'Which work email should Norva save for client-facing AI replies?'],
  ['personal_email', 'Personal email', 'Contact', 'Which personal email should Norva keep available when a workflow needs it?'],
  ['company', 'Company', 'Identity', 'Which company should Norva attach to your profile by default?'],
  ['role_title', 'Role/title', 'Identity', 'Which role or title should be available for bios, docs, and introductions?'],
  ['calendar_link', 'Booking link', 'Scheduling', 'Which booking link should AI tools retrieve from Norva when they need to schedule with you?'],
  ['timezone', 'Time zone', 'Scheduling', 'Which time zone should Norva save for scheduling and calendar workflows?'],
  ['phone', 'Phone', 'Contact', 'Which phone number should Norva keep available when a workflow needs contact details?'],
  ['address', 'Address', 'Contact', 'Which address should Norva save for documents that require one?'],
  ['default_signature', 'Default signature', 'Defaults', 'Which email signature should be available for outbound drafts?'],
  ['bio', 'Short bio', 'Defaults', 'Which short bio should be available for docs, proposals, and profiles?'],
].map(([key, label, section, prompt]) => ({ candidates: [], key, label, prompt, section, source: null, status: 'missing', value: null }));

test('every command of these screens answers its offline reply', async (t) => {
  const norva = new Norva({ t, env: serverDown });
  const cases = [
    ['about_you_list', {}, '{"facts":[]}'],
    ['about_you_edit', { id: 3, fact: 'I swim.' }, '{"error":"About you is not available right now.","ok":false}'],
    ['about_you_remove', { id: -3 }, '{"error":"About you is not available right now.","ok":false}'],
    ['user_profile_get', {}, EMPTY_PROFILE],
    ['user_profile_set', { profile: { name: 'Ann' } }, EMPTY_PROFILE],
    ['user_profile_set', { profile: null }, EMPTY_PROFILE],
    ['inbox_list', {}, EMPTY_INBOX],
    ['inbox_resolve', { id: 'm1', action: 'approve' }, EMPTY_INBOX],
    ['inbox_resolve', { id: 'AboutMe:missing:bio' }, EMPTY_INBOX],
    ['inbox_resolve', { id: 'aboutme' }, EMPTY_INBOX],
    ['discover_state', {}, '{"agentEnabled":true,"niches":[],"suggestions":[]}'],
    ['discover_refresh', { root: '/nowhere' }, '{"agentEnabled":true,"niches":[],"suggestions":[]}'],
    ['list_packs', {}, '{"packs":[],"recommended":[],"registries":[]}'],
    ['pack_by_code', { code: 'ABCD' }, '{"error":"tovak not running","ok":false}'],
    ['marketplace_list', {}, '{"error":"tovak not running","ok":false}'],
  ];
  for (const [cmd, args, reply] of cases) assert.equal(await text(norva, cmd, args), reply, cmd);
  const rejected = [
    ['get_pack', { id: 'p' }, 'Unknown pack.'],
    ['pack_add_memories', { id: 'p', memoryIds: ['m'] }, 'Unknown pack.'],
    ['pack_install_file', { id: 'p', fileId: 'f', folder: '/home/x/Playbooks' },
      'Playbook files cannot be installed right now. Try again in a moment.'],
    ['about_me_set', { args: {} }, 'invalid args `args` for command `about_me_set`: missing field `key`'],
    ['about_you_edit', { id: '3', fact: 'x' }, 'invalid args `id` for command `about_you_edit`: invalid type: string, expected i64'],
    ['user_profile_set', {}, 'invalid args `profile` for command `user_profile_set`: command user_profile_set missing required key profile'],
    ['inbox_resolve', { id: null }, 'invalid args `id` for command `inbox_resolve`: invalid type: null, expected a string'],
  ];
  for (const [cmd, args, error] of rejected) assert.deepEqual(await norva.call(cmd, args).then((r) => r.error), error, cmd);
  // The profile given was kept nowhere, and no store of these screens was made.
  assert.deepEqual(readdirSync(path.join(norva.home, '.norva')).filter((n) => n.endsWith('.json')), []);
  await norva.close();
});

test('about me: set, delete and the view, from about_me.json alone', async (t) => {
  const norva = new Norva({ t, env: serverDown });
  const { home } = norva;
  assert.deepEqual(await norva.invoke('about_me_get'), { facts: MISSING, suggestions: [] });
  const before = Date.now();
  let view = await norva.invoke('about_me_set', { args: { key: ' role_title ', value: '  Founder ', extra: 1 } });
  await norva.invoke('about_me_set', { args: { key: 'custom:shoe', value: '42', label: 'Shoe size', source: null } });
  await norva.invoke('about_me_set', { args: { key: 'favourite', value: 'blue' } });
  view = await norva.invoke('about_me_set', { args: { key: 'timezone', value: 'UTC+1', label: '', source: 'inbox' } });
  const stored = readStore(home, 'about_me.json');
  assert.deepEqual(stored.dismissed, []);
  assert.deepEqual(stored.facts.map(({ updatedAt, ...f }) => (assert.ok(updatedAt >= before), f)), [
    { key: 'role_title', label: 'Role/title', section: 'Identity', source: 'user', status: 'confirmed', value: 'Founder' },
    { key: 'custom:shoe', label: 'Shoe size', section: 'Other', source: 'user', status: 'confirmed', value: '42' },
    { key: 'favourite', label: 'Custom fact', section: 'Other', source: 'user', status: 'confirmed', value: 'blue' },
    { key: 'timezone', label: '', section: 'Scheduling', source: 'inbox', status: 'confirmed', value: 'UTC+1' },
  ]);
  // The view shows the definitions' labels, the eleven in order, then the custom facts; "favourite" is kept, not shown.
  assert.deepEqual(view.facts.map((f) => [f.key, f.label, f.status, f.value ?? null]), [
    ...MISSING.map((f) => [f.key, f.label, f.status, null]).slice(0, 4),
    ['role_title', 'Role/title', 'confirmed', 'Founder'],
    ...MISSING.map((f) => [f.key, f.label, f.status, null]).slice(5, 6),
    ['timezone', 'Time zone', 'confirmed', 'UTC+1'],
    ...MISSING.map((f) => [f.key, f.label, f.status, null]).slice(7),
    ['custom:shoe', 'Shoe size', 'confirmed', '42'],
  ]);
  assert.equal(view.facts[4].prompt, MISSING[4].prompt);
  // Deleting: an empty or blank value, or none.
  await norva.invoke('about_me_set', { args: { key: 'role_title', value: ' ' } });
  view = await norva.invoke('about_me_set', { args: { key: 'timezone' } });
  assert.deepEqual(readStore(home, 'about_me.json').facts.map((f) => f.key), ['custom:shoe', 'favourite']);
  assert.deepEqual(view.facts.slice(0, 11), MISSING);
  // A blank key writes nothing.
  const textBefore = readFileSync(store(home, 'about_me.json'), 'utf8');
  assert.deepEqual(await norva.invoke('about_me_set', { args: { key: '  ', value: 'x' } }), view);
  assert.equal(readFileSync(store(home, 'about_me.json'), 'utf8'), textBefore);
  await norva.close();
});

test('the inbox settles about-me items in about_me.json', async (t) => {
  const norva = new Norva({ t, env: serverDown });
  const { home } = norva;
  const resolve = (id, action, answer) => norva.invoke('inbox_resolve', { id, action, answer });
  const before = Date.now();
  assert.equal(JSON.stringify(await resolve('aboutme:suggest:timezone:474D54', 'approve')), EMPTY_INBOX);
  await resolve('aboutme:suggest:work_email:616e6e40782e696f');
  await resolve('aboutme:missing:phone', 'answer', '  +351 555 0100 ');
  await resolve('aboutme:missing:bio', 'approve');
  await resolve('aboutme:suggest:company:4163 6d65', 'approve');
  await resolve('aboutme:suggest:company:c3', 'approve');
  await resolve('aboutme:missing:address', 'answer', '   ');
  await resolve('aboutme:other:x', 'approve');
  const stored = readStore(home, 'about_me.json');
  assert.deepEqual(stored.facts.map(({ updatedAt, ...f }) => (assert.ok(updatedAt >= before), f)), [
    { key: 'timezone', label: 'Time zone', section: 'Scheduling', source: 'inbox', status: 'confirmed', value: 'GMT' },
    { key: 'phone', label: 'Phone', section: 'Contact', source: 'inbox', status: 'confirmed', value: '+351 555 0100' },
  ]);
  assert.deepEqual(stored.dismissed.map(({ dismissedAt, ...d }) => (assert.ok(dismissedAt >= before), d)), [
    { key: 'work_email', value: 'ann@x.io' },
    { key: 'bio', value: '__missing__' },
  ]);
  const view = await norva.invoke('about_me_get');
  assert.equal(view.facts.find((f) => f.key === 'timezone').value, 'GMT');
  assert.equal(view.facts.find((f) => f.key === 'phone').source, 'inbox');
  await norva.close();
});

test('discover removes a reacted suggestion from discover.json', async (t) => {
  const norva = new Norva({ t, env: serverDown });
  const { home } = norva;
  write(store(home, 'discover.json'), JSON.stringify({
    niches: ['growth'], summary: 'Based on 3 notes.',
    suggestions: [{ id: 'a', statement: 'A' }, { id: 'b' }, { id: 'a' }, { id: 7 }],
  }));
  const reply = await norva.invoke('discover_react', { id: 'a', stance: 'agree', elaboration: 'yes' });
  assert.deepEqual(reply, {
    fact: null, memorySaved: false, needsBrain: true,
    state: { agentEnabled: true, niches: ['growth'], suggestions: [{ id: 'b' }, { id: 7 }] },
  });
  await norva.invoke('discover_react', { id: '7', stance: 'disagree' });
  assert.deepEqual(readStore(home, 'discover.json'),
    { niches: ['growth'], suggestions: [{ id: 'b' }, { id: 7 }], summary: 'Based on 3 notes.' });
  assert.deepEqual(await norva.invoke('discover_state'), reply.state);
  rmSync(store(home, 'discover.json'));
  await norva.invoke('discover_react', { id: 'a', stance: 'agree' });
  assert.equal(readFileSync(store(home, 'discover.json'), 'utf8'), '{\n  "niches": [],\n  "suggestions": []\n}');
  await norva.close();
});

test('a fork answered locally is recorded and listed', async (t) => {
  const norva = new Norva({ t, env: serverDown });
  const { home } = norva;
  const packs = [
    { id: 'focus', name: 'Focus', by: 'Norva editors', total: 6, added: 0, fork: { q: 'When?', a: 'Mornings', b: 'Any time', memA: 'I work mornings.', memB: 'I work any time.', answered: null } },
    { id: 'other', fork: { memA: 'x' } },
    { id: 'focus', fork: 'odd' },
  ];
  write(store(home, 'packs.json'), JSON.stringify(packs));
  const answered = await norva.invoke('answer_fork', { id: 'focus', which: 'b' });
  assert.deepEqual(answered, { pack: { ...packs[0], fork: { ...packs[0].fork, answered: 'b' } } });
  const listed = await norva.invoke('list_packs');
  assert.deepEqual(listed.recommended, ['focus', 'other', 'focus']);
  assert.deepEqual(listed.packs.map((p) => p.fork), [{ ...packs[0].fork, answered: 'b' }, { memA: 'x' }, 'odd']);
  assert.deepEqual(listed.registries, []);
  assert.deepEqual(await norva.invoke('get_pack', { id: 'focus' }), answered);
  const added = await norva.invoke('pack_add_memories', { id: 'focus', memoryIds: ['m1'] });
  assert.deepEqual(added, { added: 0, pack: answered.pack, unavailable: true });
  assert.equal((await norva.call('answer_fork', { id: 'none', which: 'a' })).error, 'Unknown pack.');
  await norva.close();
});

test('stores of the wrong kind are left as they are; unreadable ones are kept aside', async (t) => {
  const norva = new Norva({ t, env: serverDown });
  const { home } = norva;
  write(store(home, 'packs.json'), '{"packs": [{"id": "p"}]}');
  write(store(home, 'discover.json'), '["a"]');
  assert.deepEqual(await norva.invoke('list_packs'), { packs: [], recommended: [], registries: [] });
  assert.equal((await norva.call('get_pack', { id: 'p' })).error, 'Unknown pack.');
  assert.equal((await norva.call('answer_fork', { id: 'p', which: 'a' })).error, 'Unknown pack.');
  assert.equal((await norva.call('pack_add_memories', { id: 'p', memoryIds: [] })).error, 'Unknown pack.');
  assert.deepEqual(await norva.invoke('discover_react', { id: 'a', stance: 'agree' }),
    { fact: null, memorySaved: false, needsBrain: true, state: { agentEnabled: true, niches: null, suggestions: null } });
  assert.equal(readFileSync(store(home, 'packs.json'), 'utf8'), '{"packs": [{"id": "p"}]}');
  assert.equal(readFileSync(store(home, 'discover.json'), 'utf8'), '["a"]');

  // Unreadable: read as empty, and kept beside the store that replaces it.
  const broken = '{"broken": ';
  for (const name of ['packs.json', 'discover.json', 'about_me.json']) write(store(home, name), broken);
  assert.equal((await norva.call('answer_fork', { id: 'p', which: 'a' })).error, 'Unknown pack.');
  await norva.invoke('discover_react', { id: 'a', stance: 'agree' });
  await norva.invoke('inbox_resolve', { id: 'aboutme:missing:bio' });
  assert.equal(readFileSync(store(home, 'packs.json'), 'utf8'), '[]');
  assert.deepEqual(readStore(home, 'discover.json'), { niches: [], suggestions: [] });
  assert.deepEqual(readStore(home, 'about_me.json').dismissed.map((d) => d.key), ['bio']);
  for (const name of ['packs.json', 'discover.json', 'about_me.json']) assert.deepEqual(keptAside(home, name), [broken], name);

  // An about-me store of another kind is replaced by a new one, and kept too.
  write(store(home, 'about_me.json'), '[1, 2]');
  await norva.invoke('about_me_set', { args: { key: 'bio', value: 'Hi' } });
  assert.deepEqual(readStore(home, 'about_me.json').facts.map((f) => f.value), ['Hi']);
  assert.deepEqual(keptAside(home, 'about_me.json').sort(), [broken, '[1, 2]'].sort());
  // A store far beyond any real one (here 77 MB) is not read: it counts as unreadable.
  rmSync(path.join(home, '.norva'), { recursive: true });
  const huge = `[${'{"id":"p"},'.repeat(7_000_000)}{}]`;
  write(store(home, 'packs.json'), huge);
  assert.deepEqual(await norva.invoke('list_packs'), { packs: [], recommended: [], registries: [] });
  assert.equal((await norva.call('answer_fork', { id: 'p', which: 'a' })).error, 'Unknown pack.');
  assert.equal(readFileSync(store(home, 'packs.json'), 'utf8'), '[]');
  const aside = readdirSync(path.join(home, '.norva')).filter((n) => n.startsWith('packs.json.corrupt-'));
  assert.equal(aside.length, 1);
  assert.equal(statSync(path.join(home, '.norva', aside[0])).size, huge.length);
  await norva.close();
});
