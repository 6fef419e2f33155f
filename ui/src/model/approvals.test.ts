import { describe, expect, it } from 'vitest';
import { readApprovalCard, readApprovalEmail, readApprovalsList } from '../api/replies/approvals';
import {
  answersOf, appOf, batchesOf, postsOutside, checkAnswerText, draftEdited, earnsBurst, editedDrafts, exactCommand, foldThread, groupRequests,
  headline, highlightClaims, resultText, decidedText, mailLine, parseAddress, previewBody, previewLines, requestTitle, senderName, setSummary,
  splitAddresses, waitingByBot, waitingTotal,
} from './approvals';

const list = readApprovalsList({
  items: [
    { id: 'a1', bot: { id: 'pen', name: 'Pen' }, card: { title: 'Post it' }, group: 'today', count: 3 },
    { id: 'a2', bot: { id: 'pen', name: 'Pen' }, card: {}, group: 'week' },
    { id: 'a3', bot: { id: 'ren', name: 'Ren' }, card: {}, group: 'older', stale: true },
    { id: 'a4', kind: 'choice', bot: { id: 'ren', name: 'Ren' }, card: { question: 'Which?', options: ['A', 'B'], mode: 'multi' } },
  ],
  content: { sets: [{ id: 's1', bot: { id: 'pen' }, waiting: 4 }, { id: 's2', bot: { id: 'ren' }, waiting: 0 }] },
});

describe('what waits', () => {
  it('counts requests that are not stale and every post still to decide', () => {
    expect(waitingTotal(list)).toBe(7);
    expect(headline(list)).toBe('7 waiting for you, newest first.');
    expect(headline(readApprovalsList({}))).toBe('Nothing is waiting for you.');
    expect(headline(null)).toBe('Loading...');
  });

  it('counts per bot one for each set with posts to decide', () => {
    expect(waitingByBot(list)).toEqual({ pen: 3, ren: 1 });
  });

  it('groups requests by day and puts stale ones apart', () => {
    const g = groupRequests(list.items);
    expect([g.today, g.week, g.older, g.stale].map((x) => x.map((i) => i.id))).toEqual([['a1', 'a4'], ['a2'], [], ['a3']]);
    expect(list.items[0]!.count).toBe(3);
  });

  it.each([
    [3, 0, 10_000, 25_000, true],
    [3, 0, 10_000, 31_000, false],
    [3, 0, null, 1, false],
    [0, 0, 10_000, 11_000, false],
    [3, 1, 10_000, 11_000, false],
  ])('from %i to %i, decided at %j, now %i: burst %j', (before, after, at, now, burst) => expect(earnsBurst(before, after, at, now)).toBe(burst));
});

describe('a request card', () => {
  it.each([
    [{ title: 'Send the invoice', label: 'send it' }, 'Send the invoice'],
    [{ label: 'delete old files' }, 'Delete old files'],
    [{}, 'Do something'],
  ])('title of %j', (card, title) => expect(requestTitle(readApprovalCard(card))).toBe(title));

  it.each([
    [{ title: 'Run tests', command: 'npm test', summary: 'Run tests' }, 'npm test'],
    [{ title: 'Run tests', summary: 'Run tests' }, null],
    [{ title: 'Run tests', summary: 'npm test -- --watch' }, 'npm test -- --watch'],
    [{ command: 'curl x', email: { to: 'a@x.io' } }, null],
  ])('exact command of %j', (card, command) => expect(exactCommand(readApprovalCard(card))).toBe(command));

  it.each([
    ['mcp__google_drive__upload', null, 'Google Drive'],
    ['mcp__claude_ai_github__open_pr', null, 'GitHub'],
    ['mcp__plugin:acme:linkedin-ads__post', null, 'LinkedIn Ads'],
    ['mcp__norva__remember', null, null],
    ['mcp__norva-local__ask_bot', null, null],
    ['mcp__github__merge', 'job1', null],
    ['Bash', null, null],
  ])('app of tool %s (job %j) is %j', (tool, job, app) => expect(appOf(readApprovalCard({ tool, job_id: job }))).toBe(app));

  it('offers a whole app only outside the compact cards', () => {
    const card = readApprovalCard({ tool: 'mcp__slack__post' });
    expect(answersOf(card, false).map((a) => a.label)).toEqual(['Not now', 'Allow all Slack actions', 'Always allow', 'Allow once']);
    expect(answersOf(card, true).map((a) => a.label)).toEqual(['Not now', 'Always allow', 'Allow once']);
    expect(answersOf(readApprovalCard({ tool: 'mcp__norva__x' }), false).some((a) => a.label.startsWith('Allow all '))).toBe(false);
  });

  it.each([
    [{ email: { to: ['a@x.io'] } }, ['Discard:deny', 'Request edits:edit', 'Send:once']],
    [{ email: { to: ['a@x.io'], draft: true }, tool: 'Bash' }, ['Not now:deny', 'Always allow:always', 'Allow once:once']],
    [{ job_id: 'j', tool: 'mcp__slack__post' }, ['Not now:deny', 'Allow for this task:once']],
  ])('answers of %j', (card, answers) =>
    expect(answersOf(readApprovalCard(card), false).map((a) => `${a.label}:${a.decision}`)).toEqual(answers));
});

describe('after an answer', () => {
  it.each([
    ['request', false, 'once', 'Allowed. Pen is carrying on.'],
    ['request', false, 'always', 'Allowed. Pen is carrying on.'],
    ['request', false, 'deny', "Okay, it won't do that."],
    ['request', true, 'deny', 'Discarded. Nothing was sent.'],
    ['request', true, 'once', 'Sending. Pen is on it.'],
    ['request', true, 'edit', 'Sent your changes to Pen. The new version comes back here.'],
    ['request', false, 'dismiss', 'Cleared.'],
    ['choice', false, null, 'Answered. Pen is on it.'],
    ['choice', false, 'other', 'Answered. Pen is on it.'],
  ] as const)('%s (e-mail %j) answered %j reads %s', (kind, email, decision, text) => expect(resultText(kind, email, 'Pen', decision)).toBe(text));

  it.each([
    [{ status: 'pending' }, null],
    [{ status: 'superseded' }, 'Replaced by a newer request.'],
    [{ status: 'edit_requested', edit_note: 'Shorter' }, 'You asked for changes: "Shorter"'],
    [{ status: 'edit_requested' }, 'You asked for changes.'],
    [{ status: 'denied', email: {} }, 'Discarded. Nothing was sent.'],
    [{ status: 'denied' }, 'You said no.'],
    [{ status: 'approved', email: {} }, 'Sent on your OK.'],
    [{ status: 'approved', job_id: 'j' }, 'Allowed for this task. It ran again.'],
    [{ status: 'approved', decision: 'app', tool: 'mcp__github__merge' }, 'Every GitHub action is allowed from now on.'],
    [{ status: 'approved', decision: 'always' }, 'Allowed from now on.'],
    [{ status: 'approved', decision: 'once' }, 'Allowed once.'],
  ])('a chat card decided as %j reads %j', (card, text) => expect(decidedText(readApprovalCard(card))).toBe(text));
});

describe('the e-mail preview', () => {
  const lines = (email: Record<string, unknown>) => previewLines(readApprovalEmail(email)!).map((l) => `${l.label}: ${l.value}`);

  it.each([
    [{ via: 'Gmail', is_reply: true }, ['From: Your Gmail account', 'To: The person in that email thread', 'Subject: Reply in the same thread']],
    [{ via: 'Resend', trigger: 'welcome' }, ['From: Your Resend account', 'To: Not set yet', 'Subject: The "welcome" email']],
    [{ via: 'command', to: ['a@x.io'], cc: ['b@x.io', 'c@x.io'] }, ['From: Your mail account', 'To: a@x.io', 'Cc: b@x.io, c@x.io', 'Subject: No subject']],
    [{ from: 'me@x.io', to: 'Ann <a@x.io>', subject: 'Hi' }, ['From: me@x.io', 'To: Ann <a@x.io>', 'Subject: Hi']],
  ])('lines of %j', (email, out) => expect(lines(email)).toEqual(out));

  it.each([
    [{ html: '<p>x</p>', text: 'x' }, { kind: 'html', html: '<p>x</p>' }],
    [{ text: 'Plain' }, { kind: 'text', text: 'Plain' }],
    [{ variables: { name: 'Ann', n: 3, tags: ['a'] } }, { kind: 'text', text: 'name: Ann\nn: 3\ntags: ["a"]' }],
    [{ via: 'Loops' }, { kind: 'text', text: 'The body is filled in by Loops when it sends.' }],
    [{}, { kind: 'text', text: 'The body is filled in by the email app when it sends.' }],
  ])('body of %j', (email, body) => expect(previewBody(readApprovalEmail(email)!)).toEqual(body));
});

describe('e-mail drafts', () => {
  it('splits and reads addresses', () => {
    expect(splitAddresses(' Ann Lee <ann@x.io>; bob@x.io,, ')).toEqual(['Ann Lee <ann@x.io>', 'bob@x.io']);
    expect(parseAddress('"Ann Lee" <ann@x.io>')).toEqual({ name: 'Ann Lee', address: 'ann@x.io' });
    expect(parseAddress('<ann@x.io>')).toEqual({ name: 'ann@x.io', address: 'ann@x.io' });
    expect(parseAddress(' bob@x.io ')).toEqual({ name: 'bob@x.io', address: 'bob@x.io' });
  });

  const bot = { to: ['a@x.io'], cc: [], subject: 'Hi', body: 'Hello' };
  it.each([
    [bot, false],
    [{ ...bot, body: 'Hello!' }, true],
    [{ ...bot, subject: 'Hey' }, true],
    [{ ...bot, to: ['a@x.io', 'b@x.io'] }, true],
    [{ ...bot, cc: ['c@x.io'] }, true],
  ])('%j counts as edited: %j', (now, edited) => expect(draftEdited(bot, now)).toBe(edited));

  it('registers an edited draft and forgets it once it matches the bot again', () => {
    const seen: number[] = [];
    const off = editedDrafts.subscribe(() => seen.push(1));
    editedDrafts.note(1, bot, { ...bot, body: 'Changed' });
    expect(editedDrafts.get(1)?.body).toBe('Changed');
    editedDrafts.note(1, bot, bot);
    expect(editedDrafts.get(1)).toBeNull();
    editedDrafts.note(1, bot, bot);
    off();
    expect(seen).toHaveLength(2);
  });

  it.each([
    [3, ['0', '1', '2']],
    [4, ['0', '1', '2', '3']],
    [5, ['0', '2 earlier messages', '3', '4']],
    [9, ['0', '6 earlier messages', '7', '8']],
  ])('a thread of %i messages shows %j', (n, rows) =>
    expect(foldThread(n).map((r) => (r.kind === 'mail' ? String(r.index) : r.label))).toEqual(rows));

  it('shows the sender as You by address, and mail lines without quotes', () => {
    expect(senderName('ME <Me@X.io>', 'me@x.io')).toBe('You');
    expect(senderName('Ann <ann@x.io>', 'me@x.io')).toBe('Ann');
    expect(mailLine(`Sure.\n> On Monday you wrote:\n>> old\n${'x'.repeat(300)}`)).toBe(`Sure.\n${'x'.repeat(300)}`.slice(0, 240));
  });
});

describe('content review', () => {
  const set = (posts: Record<string, unknown>[], checks: Record<string, unknown>[] = [], batches: unknown[] = []) =>
    readApprovalsList({ content: { sets: [{ id: 's', name: 'Launch', bot: { id: 'b' }, posts, checks, batches }] } }).sets[0]!;
  const when = (s: string) => `<${s}>`;

  it.each([
    [[{ id: 'p1', status: 'pending', scheduled_at: '2026-01-09T10:00' }, { id: 'p2', status: 'pending', scheduled_at: '2026-01-08T09:00' }, { id: 'p3', status: 'approved', scheduled_at: '2026-01-01' }], [],
      '2 of 3 posts need your OK. Next one goes out <2026-01-08T09:00>.'],
    [[{ id: 'p1', status: 'pending' }], [{ id: 'c1', status: 'pending' }], '1 of 1 posts need your OK, 1 quick check'],
    [[{ id: 'p1', status: 'approved' }, { id: 'p2', status: 'held' }, { id: 'p3', status: 'edit_requested' }, { id: 'p4', status: 'approved' }],
      [{ id: 'c1', status: 'pending' }, { id: 'c2', status: 'pending' }], 'All decided: 2 approved, 1 on hold, 1 sent back for edits, 2 quick checks'],
    [[], [], 'All decided: nothing to post'],
  ])('summary of %j', (posts, checks, text) => expect(setSummary(set(posts, checks), when)).toBe(text));

  it('takes batches from the set, else from the posts', () => {
    const posts = [{ id: 'p1', batch: 1 }, { id: 'p2', batch: 2 }, { id: 'p3', batch: 1 }];
    expect(batchesOf(set(posts))?.map((b) => `${b.name}:${b.posts.map((p) => p.id).join(',')}`)).toEqual(['Batch 1:p1,p3', 'Batch 2:p2']);
    expect(batchesOf(set(posts, [], [{ id: 2, name: 'Week two', note: 'Later' }]))?.map((b) => `${b.name}:${b.posts.length}`)).toEqual(['Week two:1']);
    expect(batchesOf(set([{ id: 'p1' }]))).toBeNull();
  });

  it('keeps the posts no batch holds, in the set order, and none when there are no batches', () => {
    const posts = [{ id: 'p1', batch: 1 }, { id: 'p2' }, { id: 'p3', batch: 7 }, { id: 'p4', batch: 2 }];
    const named = set(posts, [], [{ id: 1, name: 'Week one' }, { id: 2, name: 'Week two' }]);
    expect(postsOutside(named, batchesOf(named)).map((p) => p.id)).toEqual(['p2', 'p3']);
    const byPosts = set(posts);
    expect(postsOutside(byPosts, batchesOf(byPosts)).map((p) => p.id)).toEqual(['p2']);
    const plain = set([{ id: 'p1' }]);
    expect(postsOutside(plain, batchesOf(plain))).toEqual([]);
  });

  it('highlights each pending claim once, in any case', () => {
    const parts = highlightClaims('We grew 40% in May. Again: we grew 40% in may.', ['WE GREW 40%', 'in May', 'absent']);
    expect(parts.filter((p) => p.mark).map((p) => p.text)).toEqual(['We grew 40%', 'in May']);
    expect(parts.map((p) => p.text).join('')).toBe('We grew 40% in May. Again: we grew 40% in may.');
  });

  it.each([
    [{ verdict: 'true', via_post: 3 }, 'True (you approved post 3)'],
    [{ verdict: 'true' }, 'True'],
    [{ verdict: 'cut' }, 'Cut it'],
    [{ verdict: 'answer', text: 'It was 38%' }, 'It was 38%'],
    [null, 'Answered'],
  ])('a decided check with %j reads %s', (answer, text) =>
    expect(checkAnswerText(set([], [{ id: 'c', status: 'true', answer }]).checks[0]!)).toBe(text));
});

