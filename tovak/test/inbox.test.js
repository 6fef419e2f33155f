'use strict';
// The inbox: stored items, the entity store's merges and the about-me items
// computed from the memories.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startServer, writeJson, tempDir } = require('./helpers');
const inbox = require('../lib/handlers/inbox');

const hex = (text) => Buffer.from(text, 'utf8').toString('hex');

test('about-me suggestions for facts not held, and one question at a time', async (t) => {
  const s = await startServer(t);
  writeJson(path.join(s.dataDir, 'memories.json'), {
    memories: [
      { id: 1, text: 'Mail me at ann@work.io, or my personal ann@home.net', sourceTitle: 'Intro' },
      { id: 2, text: 'Book via https://my.cal.com/ann/intro. at 10 Europe/Lisbon' },
      { id: 3, text: 'Old zone Asia/Tokyo', status: 'replaced' },
      { id: 4, fact: `${'x'.repeat(9990)} far@away.io` },
      { id: 5, text: 'Café in Europe/Paris' },
    ],
  });
  const aboutMe = path.join(s.dataDir, 'about_me.json');
  writeJson(aboutMe, {
    facts: [{ key: 'timezone', value: 'Europe/Lisbon', status: 'confirmed' }],
    dismissed: [{ key: 'personal_email', value: 'ann@home.net', dismissedAt: 1 }, { key: 'preferred_name', value: '__missing__', dismissedAt: 2 }],
  });
  const view = await s.data('inbox_list');
  assert.deepEqual(view.approvals.map((a) => a.id), [
    `aboutme:suggest:work_email:${hex('ann@work.io')}`,
    `aboutme:suggest:calendar_link:${hex('https://my.cal.com/ann/intro')}`,
  ]);
  assert.deepEqual(view.approvals[0], {
    id: `aboutme:suggest:work_email:${hex('ann@work.io')}`,
    title: 'Profile detail suggestion',
    detail: 'Work email: ann@work.io',
    source: 'about_me',
    sourceTitle: 'Intro',
    payload: { kind: 'about_me', key: 'work_email', label: 'Work email', value: 'ann@work.io', section: 'Contact' },
  });
  // The time zone is held, preferred name's question was dismissed and the work email is on offer; the personal
  // address found was dismissed as a value, which leaves that fact with nothing to offer: it is asked for.
  assert.deepEqual(view.questions, [{
    id: 'aboutme:missing:personal_email',
    title: 'Personal email',
    question: 'Which personal email should Norva keep available when a workflow needs it?',
    source: 'about_me',
    payload: { kind: 'about_me', key: 'personal_email', label: 'Personal email', section: 'Contact' },
  }]);
  assert.deepEqual(view.items, [...view.approvals, ...view.questions]);
  assert.deepEqual(view.counts, { approvals: 2, questions: 1, total: 3 });

  // A non-ASCII value is named by its UTF-8 bytes.
  writeJson(aboutMe, { facts: [], dismissed: [] });
  const withZones = await s.data('inbox_list');
  assert.ok(withZones.approvals.some((a) => a.id === `aboutme:suggest:timezone:${hex('Europe/Paris')}`));
  writeJson(path.join(s.dataDir, 'memories.json'), { memories: [{ text: 'Mail ann@b\u00e4r.io or x@y.io Europe/Z\u00fcrich' }] });
  assert.deepEqual((await s.data('inbox_list')).approvals.map((a) => a.payload.value), ['x@y.io']);
});

test('stored items come first and settle; unknown ids are refused', async (t) => {
  const s = await startServer(t);
  const settled = everyQuestionDismissed();
  writeJson(path.join(s.dataDir, 'about_me.json'), settled);
  const candidate = { id: 'm1', memory: { fact: 'Ann likes tea', kind: 'preference', entities: ['Ann'], sourcePath: '/n/a.md' } };
  const proposal = { id: 'm2', payload: { kind: 'add_memory', memory: { fact: 'Bo likes coffee' } } };
  const question = { id: 'q1', question: 'Which team?', source: '/n/b.md' };
  const other = { id: 'q2', question: 'Skip me' };
  writeJson(path.join(s.dataDir, 'inbox.json'), { approvals: [candidate, proposal], questions: [question, other], kept: 1 });
  await s.data('inbox_resolve', { id: 'm1', action: 'approve', answer: ' Ann likes green tea ' });
  await s.data('inbox_resolve', { id: 'm2', action: 'dismiss', answer: null });
  await s.data('inbox_resolve', { id: 'q1', action: 'answer', answer: 'The platform team' });
  const view = await s.data('inbox_resolve', { id: 'q2' });
  assert.deepEqual(view.counts, { approvals: 0, questions: 0, total: 0 });
  assert.deepEqual(JSON.parse(fs.readFileSync(path.join(s.dataDir, 'inbox.json'), 'utf8')), { approvals: [], questions: [], kept: 1 });
  const memories = JSON.parse(fs.readFileSync(path.join(s.dataDir, 'memories.json'), 'utf8')).memories;
  assert.deepEqual(memories.map((m) => [m.id, m.text, m.kind, m.sourcePath, m.status]), [
    [1, 'Ann likes green tea', 'preference', '/n/a.md', 'active'],
    [2, 'The platform team', 'fact', '/n/b.md', 'active'],
  ]);
  for (const body of [{ id: 'm1' }, { id: 'aboutme:missing:bio' }, { id: 7 }, {}]) {
    assert.deepEqual((await s.call('inbox_resolve', body)).json, { ok: false, error: 'That item was not found.' }, JSON.stringify(body));
  }
});

function everyQuestionDismissed() {
  const { DEFINITIONS } = require('../lib/about-me');
  return { facts: [], dismissed: DEFINITIONS.map((d) => ({ key: d.key, value: '__missing__', dismissedAt: 1 })) };
}

// The entity store is reached through its two operations only.
test('merge suggestions of the entity store: approved merges, dismissed stay away', async (t) => {
  const home = tempDir(t);
  const ctx = { dataDir: path.join(home, '.norva'), home };
  writeJson(path.join(ctx.dataDir, 'about_me.json'), everyQuestionDismissed());
  let suggestions = [
    { a: 'Jane Doe', b: 'jane doe', reason: 'same name', survivorKey: 'jane-doe', loserKey: 'jane-doe-2' },
    { a: 'Acme', b: 'ACME', reason: 'same name', survivorKey: 'acme', loserKey: 'acme-2' },
    { a: 'No keys' },
  ];
  const merged = [];
  ctx.operations = {
    entity_merge_suggestions: async () => ({ suggestions }),
    entity_merge: async (body) => {
      merged.push(body);
      if (body.loserKey === 'gone') return { ok: false, error: 'Entity not found.' };
      suggestions = suggestions.filter((s) => s.loserKey !== body.loserKey);
      return { ok: true };
    },
  };
  const h = inbox.handlers(ctx);
  const view = await h.inbox_list({});
  assert.deepEqual(view.approvals, [
    { id: 'merge:jane-doe:jane-doe-2', detail: 'same name', source: 'entities',
      payload: { kind: 'merge_entities', a: 'Jane Doe', b: 'jane doe', survivorKey: 'jane-doe', loserKey: 'jane-doe-2', reason: 'same name' } },
    { id: 'merge:acme:acme-2', detail: 'same name', source: 'entities',
      payload: { kind: 'merge_entities', a: 'Acme', b: 'ACME', survivorKey: 'acme', loserKey: 'acme-2', reason: 'same name' } },
  ]);
  const afterMerge = await h.inbox_resolve({ id: 'merge:jane-doe:jane-doe-2', action: 'approve' });
  assert.deepEqual(merged, [{ survivorKey: 'jane-doe', survivorId: null, loserKey: 'jane-doe-2', loserId: null, keepName: null }]);
  assert.deepEqual(afterMerge.approvals.map((a) => a.id), ['merge:acme:acme-2']);
  const afterNo = await h.inbox_resolve({ id: 'merge:acme:acme-2', action: 'dismiss' });
  assert.deepEqual(afterNo.approvals, []);
  assert.equal(merged.length, 1);
  assert.deepEqual(JSON.parse(fs.readFileSync(path.join(ctx.dataDir, 'inbox.json'), 'utf8')), { dismissed: ['merge:acme:acme-2'] });
  await assert.rejects(h.inbox_resolve({ id: 'merge:acme:acme-2', action: 'approve' }), /That item was not found\./);
  suggestions.push({ survivorKey: 'x', loserKey: 'gone' });
  await assert.rejects(h.inbox_resolve({ id: 'merge:x:gone', action: 'approve' }), /Entity not found\./);
  // Without an entity store there is nothing to merge.
  const bare = inbox.handlers({ dataDir: ctx.dataDir, home });
  assert.deepEqual((await bare.inbox_list({})).approvals, []);
});

test('a broken memory store hides the about-me items, not the inbox', async (t) => {
  const s = await startServer(t);
  fs.writeFileSync(path.join(s.dataDir, 'memories.json'), '{"memories": ');
  writeJson(path.join(s.dataDir, 'inbox.json'), { approvals: [{ id: 'm1' }] });
  const view = await s.data('inbox_list');
  assert.deepEqual(view.approvals, [{ id: 'm1' }]);
  assert.equal(view.questions[0].id, 'aboutme:missing:preferred_name');
  assert.equal(inbox.cutChars('a\u{1F600}b', 2), 'a\u{1F600}');
});
