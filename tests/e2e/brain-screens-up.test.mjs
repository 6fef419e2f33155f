// About me, about you, the profile, the inbox, discover and the Library through the headless driver
// with the checkout's stand-in brain server: its real work on a memory and notes fixture, and the
// native side's reshaping of scripted replies.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { makeHome, Norva } from './driver.mjs';
import { hooksAndJournal, noServer, serverDown, standInEnv, waitForServer } from './standin.mjs';

const store = (home, name) => path.join(home, '.norva', name);
const readStore = (home, name) => JSON.parse(readFileSync(store(home, name), 'utf8'));
const hex = (text) => Buffer.from(text, 'utf8').toString('hex');
function write(file, content) {
  mkdirSync(path.dirname(file), { recursive: true });
  writeFileSync(file, typeof content === 'string' ? content : JSON.stringify(content));
}

// The driver with the stand-in, test hooks on; waits until the server answers.
async function startWithServer(t, { home, hooks = {} }) {
  const dir = mkdtempSync(path.join(tmpdir(), 'norva-screens-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  const { env, journal, setHooks } = hooksAndJournal(dir, hooks);
  const norva = new Norva({ t, home, env: { ...standInEnv, ...env } });
  await waitForServer(norva);
  const requests = (op) => journal().filter((r) => !op || r.op === op);
  return { norva, requests, setHooks };
}

function homeWithMemories(t, memories) {
  const home = makeHome();
  t.after(() => rmSync(home, { recursive: true, force: true }));
  write(store(home, 'memories.json'), { memories });
  return home;
}

test('about me and the inbox: suggestions from the memories, settled on this side', { skip: noServer }, async (t) => {
  const home = homeWithMemories(t, [
    { id: 1, text: 'I run a small design studio.', sourceTitle: 'Intro', createdAt: 1 },
    { id: 2, text: 'Write to ann@studio.io, my personal one is ann@home.net', sourceTitle: 'Contacts', createdAt: 2 },
    { id: 3, text: 'Book me at https://my.cal.com/ann/intro; I work in Europe/Lisbon.', createdAt: 3 },
    { id: 4, text: 'My favourite tool is a pencil.', createdAt: 4 },
    { id: 5, text: 'I used to live in Asia/Tokyo', status: 'replaced', createdAt: 5 },
  ]);
  const { norva, requests } = await startWithServer(t, { home });

  const view = await norva.invoke('about_me_get');
  // The newest memories first, as the server lists them.
  assert.deepEqual(view.suggestions, [
    { key: 'calendar_link', source: 'memory', value: 'https://my.cal.com/ann/intro' },
    { key: 'timezone', source: 'memory', value: 'Europe/Lisbon' },
    { key: 'work_email', source: 'Contacts', value: 'ann@studio.io' },
    { key: 'personal_email', source: 'Contacts', value: 'ann@home.net' },
  ]);
  assert.deepEqual(view.facts.filter((f) => f.status === 'suggested').map((f) => f.key),
    ['work_email', 'personal_email', 'calendar_link', 'timezone']);

  // The inbox offers what the view proposes, in the same order.
  const inbox = await norva.invoke('inbox_list');
  const suggest = (key, value) => `aboutme:suggest:${key}:${hex(value)}`;
  assert.deepEqual(inbox.approvals.map((a) => a.id), view.suggestions.map((s) => suggest(s.key, s.value)));
  assert.deepEqual(inbox.questions.map((q) => q.id), ['aboutme:missing:preferred_name']);
  assert.deepEqual(inbox.counts, { approvals: 4, questions: 1, total: 5 });

  // Settled here: approved, dismissed and answered; the server only lists the inbox afterwards.
  await norva.invoke('inbox_resolve', { id: suggest('work_email', 'ann@studio.io'), action: 'approve' });
  await norva.invoke('inbox_resolve', { id: suggest('timezone', 'Europe/Lisbon') });
  const after = await norva.invoke('inbox_resolve', { id: 'aboutme:missing:preferred_name', action: 'answer', answer: ' Ann ' });
  assert.deepEqual(after.approvals.map((a) => a.id), [suggest('calendar_link', 'https://my.cal.com/ann/intro'), suggest('personal_email', 'ann@home.net')]);
  assert.deepEqual(after.questions.map((q) => q.id), ['aboutme:missing:company']);
  assert.deepEqual(requests('inbox_resolve'), []);
  const aboutMe = readStore(home, 'about_me.json');
  assert.deepEqual(aboutMe.facts.map((f) => [f.key, f.value, f.source]), [['work_email', 'ann@studio.io', 'inbox'], ['preferred_name', 'Ann', 'inbox']]);
  assert.deepEqual(aboutMe.dismissed.map((d) => [d.key, d.value]), [['timezone', 'Europe/Lisbon']]);
  assert.deepEqual((await norva.invoke('about_me_get')).suggestions.map((s) => s.key), ['calendar_link', 'work_email', 'personal_email']);

  // About you: the first-person memories, edited and removed; the brain page follows.
  const { facts } = await norva.invoke('about_you_list');
  assert.deepEqual(facts.map((f) => f.fact), ['I run a small design studio.', 'My favourite tool is a pencil.']);
  assert.equal((await norva.invoke('about_you_edit', { id: facts[0].id, fact: 'I run a design studio in Lisbon.' })).ok, true);
  assert.equal((await norva.invoke('about_you_remove', { id: facts[1].id })).ok, true);
  assert.deepEqual(await norva.invoke('about_you_list'), { facts: [{ id: facts[0].id, fact: 'I run a design studio in Lisbon.' }] });
  // A refusal of the server reads as About you being unavailable.
  assert.deepEqual(await norva.invoke('about_you_remove', { id: 99 }), { error: 'About you is not available right now.', ok: false });
  assert.equal(readFileSync(store(home, 'brain/IDENTITY.md'), 'utf8'), '# About you\n\n- I run a design studio in Lisbon.\n\n'
    + '## Profile facts\n\n- Work email: ann@studio.io\n- Preferred name: Ann\n');
  assert.equal(readStore(home, 'memories.json').memories.length, 5);

  // The profile.
  const saved = await norva.invoke('user_profile_set', { profile: { name: 'Ann', headline: 'Designer', employers: ['Studio'] } });
  assert.deepEqual([saved.name, saved.headline, saved.employers, saved.source], ['Ann', 'Designer', ['Studio'], 'user']);
  assert.deepEqual(await norva.invoke('user_profile_get'), saved);
  // A profile the server refuses: the profile as stored is answered.
  assert.deepEqual(await norva.invoke('user_profile_set', { profile: { name: 7 } }), saved);
  await norva.close();
});

test('discover and the Library with the stand-in, and the same packs while it is down', { skip: noServer }, async (t) => {
  const home = homeWithMemories(t, [{ id: 1, text: 'Pricing talk', entities: ['pricing'] }]);
  write(path.join(home, 'Notes', 'a.md'), '---\ntags: [pricing]\n---\n# A\n#growth\n');
  write(path.join(home, 'Notes', 'b.md'), '#growth #hiring\n');
  const first = await startWithServer(t, { home });
  const { norva, requests } = first;

  const refreshed = await norva.invoke('discover_refresh', { root: path.join(home, 'Notes') });
  assert.deepEqual(refreshed.niches, ['growth', 'pricing', 'hiring']);
  assert.equal(refreshed.summary, 'Based on 2 notes.');
  const state = await norva.invoke('discover_state');
  assert.deepEqual([state.live, state.agentEnabled, state.suggestions.length], [true, true, 3]);
  const reacted = await norva.invoke('discover_react', { id: 'niche:pricing', stance: 'agree', elaboration: 'for SaaS' });
  assert.deepEqual([reacted.memorySaved, reacted.fact], [true, 'I am interested in pricing. for SaaS']);
  assert.deepEqual(reacted.state.suggestions.map((s) => s.id), ['niche:growth', 'niche:hiring']);
  assert.deepEqual(requests('discover_react').map((r) => r.body), [{ elaboration: 'for SaaS', id: 'niche:pricing', stance: 'agree' }]);

  const library = await norva.invoke('list_packs');
  assert.deepEqual(library.packs[0], {
    added: 0, by: 'Norva editors', desc: library.packs[0].desc, files: 1, id: 'focus-blocks', name: 'Focus Blocks',
    niches: ['productivity', 'deep work', 'planning'], total: 6,
  });
  assert.deepEqual([library.recommended, library.registries], [['focus-blocks', 'customer-conversations'], []]);
  let { pack } = await norva.invoke('get_pack', { id: 'focus-blocks' });
  assert.deepEqual(pack.fork, {
    q: 'When should deep work happen?', a: 'Always first thing in the morning', b: 'Whenever energy is highest that day',
    aid: 'fb-mornings', bid: 'fb-flexible', fid: 'fb-when', unlocks: 4, answered: null,
  });
  const added = await norva.invoke('pack_add_memories', { id: 'focus-blocks', memoryIds: ['fb-one-tab', 'fb-end-note', 'fb-morning-first'] });
  assert.deepEqual([added.added, added.pack.added, added.pack.total], [2, 2, 6]);
  ({ pack } = await norva.invoke('answer_fork', { id: 'focus-blocks', which: 'a' }));
  assert.deepEqual([pack.fork.answered, pack.total], ['a', 8]);
  assert.deepEqual(requests('pack_answer_fork').map((r) => r.body),
    [{ forkId: 'fb-when', id: 'focus-blocks', optionId: 'fb-mornings', remember: true }]);
  const installed = await norva.invoke('pack_install_file', { id: 'focus-blocks', fileId: 'focus-blocks-playbook', folder: path.join(home, 'Playbooks') });
  assert.deepEqual(installed, { ok: true, path: path.join(home, 'Playbooks', 'Focus Blocks Playbook.md') });
  ({ pack } = await norva.invoke('get_pack', { id: 'focus-blocks' }));
  assert.deepEqual(pack.file, { id: 'focus-blocks-playbook', name: 'Focus Blocks Playbook', installed: true, where: installed.path });
  const outside = mkdtempSync(path.join(tmpdir(), 'norva-outside-'));
  t.after(() => rmSync(outside, { recursive: true, force: true }));
  symlinkSync(outside, path.join(home, 'elsewhere'));
  for (const folder of [outside, path.join(home, 'elsewhere', 'Playbooks')]) {
    assert.equal((await norva.call('pack_install_file', { id: 'focus-blocks', fileId: 'focus-blocks-playbook', folder })).error,
      'Playbooks can only be installed inside your home folder.');
  }
  assert.equal(existsSync(path.join(outside, 'Playbooks')), false);
  assert.deepEqual(await norva.invoke('pack_by_code', { code: 'X' }),
    { error: 'Shared setups need the online service, which this computer does not reach.', ok: false });
  const memories = readStore(home, 'memories.json').memories.map((m) => m.text);
  assert.deepEqual(memories.slice(1), ['I am interested in pricing. for SaaS',
    'During a focus block only the tools the task needs stay open; everything else is closed, not minimised.',
    'Each focus block ends with a two-line note: where the work stands and the very next step.',
    'I do my deep work first thing in the morning, before anything else.']);
  const online = await norva.invoke('get_pack', { id: 'focus-blocks' });
  await norva.close();

  // Down: the same pack and Library from packs.json; a fork answered there is taken over next time.
  const down = new Norva({ t, home, env: serverDown });
  const offline = await down.invoke('get_pack', { id: 'focus-blocks' });
  const { memA, memB, ...fork } = offline.pack.fork;
  assert.deepEqual({ ...offline.pack, fork }, online.pack);
  assert.deepEqual([memA, memB], ['I do my deep work first thing in the morning, before anything else.',
    'I schedule deep work around my energy, not a fixed time of day.']);
  const offlineLibrary = await down.invoke('list_packs');
  const keys = Object.keys(library.packs[0]);
  assert.deepEqual(offlineLibrary.packs.map((p) => Object.fromEntries(keys.map((k) => [k, p[k]]))),
    library.packs.map((p) => (p.id === 'focus-blocks' ? { ...p, added: 2, total: 8 } : p)));
  assert.equal((await down.invoke('answer_fork', { id: 'customer-conversations', which: 'b' })).pack.fork.answered, 'b');
  assert.deepEqual((await down.invoke('discover_state')).suggestions.map((s) => s.id), ['niche:growth', 'niche:hiring']);
  await down.invoke('discover_react', { id: 'niche:hiring', stance: 'agree' });
  await down.close();

  const again = await startWithServer(t, { home });
  const taken = await again.norva.invoke('get_pack', { id: 'customer-conversations' });
  assert.deepEqual([taken.pack.fork.answered, taken.pack.total], ['b', 8]);
  // Hiring was answered while the server was down; the Library's memories brought a new niche.
  const refreshedAgain = await again.norva.invoke('discover_refresh', { root: path.join(home, 'Notes') });
  assert.deepEqual(refreshedAgain.suggestions.map((s) => s.id), ['niche:focus-blocks', 'niche:growth']);
  await again.norva.close();
});

test('scripted replies: the inbox recount and the bodies sent', { skip: noServer }, async (t) => {
  const home = makeHome();
  t.after(() => rmSync(home, { recursive: true, force: true }));
  const { norva, requests, setHooks } = await startWithServer(t, {
    home,
    hooks: {
      inbox_list: { data: { approvals: [{ id: 'a' }, { id: 'b' }], counts: { approvals: 9, total: 9 }, extra: 1 } },
      inbox_resolve: { data: { ok: true } },
    },
  });
  const recounted = { approvals: [{ id: 'a' }, { id: 'b' }], counts: { approvals: 2, questions: 0, total: 2 }, extra: 1, questions: [] };
  assert.deepEqual(await norva.invoke('inbox_list'), recounted);
  // A reply without counts: the inbox is asked for again.
  assert.deepEqual(await norva.invoke('inbox_resolve', { id: 'm1', action: 'approve', answer: ' edited ' }), recounted);
  setHooks({ inbox_resolve: { data: { approvals: [], questions: [{ id: 'q' }], counts: null } } });
  assert.deepEqual(await norva.invoke('inbox_resolve', { id: 'AboutMe:x' }),
    { approvals: [], counts: { approvals: 0, questions: 1, total: 1 }, questions: [{ id: 'q' }] });
  assert.deepEqual(requests('inbox_resolve').map((r) => r.body), [
    { action: 'approve', answer: ' edited ', id: 'm1' },
    { action: 'dismiss', answer: null, id: 'AboutMe:x' },
  ]);
  assert.deepEqual(requests().filter((r) => /^inbox/.test(r.op)).map((r) => r.op),
    ['inbox_list', 'inbox_resolve', 'inbox_list', 'inbox_resolve']);
  // The server's refusal comes back as the command's failure, in its words.
  setHooks({ inbox_resolve: { error: 'This suggestion was already settled.' } });
  const refused = await norva.call('inbox_resolve', { id: 'm1', action: 'approve' });
  assert.deepEqual([refused.ok, refused.error], [false, 'This suggestion was already settled.']);

  setHooks({ discover_react: { data: {} }, discover_get: { data: { suggestions: [] } } });
  for (const elaboration of [undefined, null, '', ' x ']) {
    const args = { id: 's', stance: 'meh' };
    if (elaboration !== undefined) args.elaboration = elaboration;
    assert.deepEqual(await norva.invoke('discover_react', args),
      { fact: null, memorySaved: false, state: { agentEnabled: true, live: true, niches: [], suggestions: [], summary: '' } });
  }
  assert.deepEqual(requests('discover_react').map((r) => r.body), [
    { id: 's', stance: 'meh' }, { id: 's', stance: 'meh' }, { elaboration: '', id: 's', stance: 'meh' },
    { elaboration: ' x ', id: 's', stance: 'meh' },
  ]);
  // A reaction that fails removes the suggestion locally and says the brain is needed.
  write(store(home, 'discover.json'), { suggestions: [{ id: 's' }, { id: 't' }] });
  setHooks({ discover_react: { error: 'busy' }, discover_get: { error: 'busy' } });
  assert.deepEqual(await norva.invoke('discover_react', { id: 's', stance: 'agree' }),
    { fact: null, memorySaved: false, needsBrain: true, state: { agentEnabled: true, niches: null, suggestions: [{ id: 't' }] } });
  await norva.close();
});

test('scripted replies: the Library reshaped, the pack view and the fork sent', { skip: noServer }, async (t) => {
  const home = makeHome();
  t.after(() => rmSync(home, { recursive: true, force: true }));
  const record = {
    id: 'p', name: 'P', attribution: 'A', description: 'D', niches: ['n'],
    forks: [{ id: 'f1', question: 'Q', chosen: 'o2', options: [{ id: 'o1' }, { id: 'o2', label: 'Yes' }] }],
    memories: [{ id: 'm1', fact: 'One', kind: 'k', added: true }, { id: 'm2', fact: 'Two', locked: true, fork: 'o1' }, { id: 'm3', text: 'Three', fork: 'o2' }],
    files: [{ id: 'g', title: 'Guide' }, { id: 'h' }],
  };
  const { norva, requests, setHooks } = await startWithServer(t, {
    home,
    hooks: {
      packs_list: { data: { packs: [{ id: 'p', counts: { memories: 12 }, state: {} }, { id: 'q' }, 'x'], registries: ['r'] } },
      pack_get: { data: { pack: record } },
      pack_answer_fork: { error: 'not looked at' },
    },
  });
  assert.deepEqual(await norva.invoke('list_packs'), {
    packs: [
      { added: 0, by: null, desc: null, files: null, id: 'p', name: null, niches: null, total: 12 },
      { added: 0, by: null, desc: null, files: null, id: 'q', name: null, niches: null, total: null },
      { added: 0, by: null, desc: null, files: null, id: null, name: null, niches: null, total: null },
    ],
    recommended: [],
    registries: [],
  });
  const view = {
    pack: {
      id: 'p', name: 'P', by: 'A', desc: 'D', niches: ['n'], total: 2, added: 1,
      fork: { q: 'Q', a: null, b: 'Yes', aid: 'o1', bid: 'o2', fid: 'f1', unlocks: 2, answered: 'b' },
      memories: [
        { id: 'm1', kind: 'k', text: 'One', entities: null, added: true, fork: null },
        { id: 'm3', kind: null, text: 'Three', entities: null, added: false, fork: 'o2' },
      ],
      files: 2,
      file: { id: 'g', name: 'Guide', installed: false, where: null },
    },
  };
  assert.deepEqual(await norva.invoke('get_pack', { id: 'p' }), view);
  assert.deepEqual(await norva.invoke('answer_fork', { id: 'p', which: 'a' }), view);
  assert.deepEqual(await norva.invoke('answer_fork', { id: 'p', which: 'A' }), view);
  assert.deepEqual(requests('pack_answer_fork').map((r) => r.body), [
    { forkId: 'f1', id: 'p', optionId: 'o1', remember: true },
    { forkId: 'f1', id: 'p', optionId: 'o2', remember: true },
  ]);
  // Data without `added`: the pack as it can be shown, nothing added.
  setHooks({ pack_add_memories: { data: { pack: record } }, pack_get: { data: { pack: record } } });
  assert.deepEqual(await norva.invoke('pack_add_memories', { id: 'p', memoryIds: ['m1'] }), { added: 0, ...view, unavailable: true });
  assert.deepEqual(requests('pack_add_memories').map((r) => r.body), [{ id: 'p', memoryIds: ['m1'], root: null }]);
  // A pack with one option: "b" has no option on the server, so the answer is recorded locally.
  // The server takes over answers recorded in packs.json once, when it loads its packs, which on a
  // busy machine may come after the answer below: an operation it answers itself loads them first.
  await norva.invoke('list_packs');
  write(store(home, 'packs.json'), [{ id: 'p', fork: { memB: 'B' } }]);
  setHooks({ pack_get: { data: { pack: { forks: [{ id: 'f', options: [{ id: 'o1' }] }] } } } });
  await norva.invoke('answer_fork', { id: 'p', which: 'b' });
  assert.deepEqual(readStore(home, 'packs.json'), [{ id: 'p', fork: { answered: 'b', memB: 'B' } }]);
  assert.equal(requests('pack_answer_fork').length, 2);
  await norva.close();
});
