import { describe, expect, it } from 'vitest';
import type { BotMessage, MessageKind, MessageRole } from '../../../api/replies/bots';
import { labelled, message, mid } from '../../../test/messages';
import { readCodeReply, readShipState } from '../../../api/replies/ship';
import { layout } from '../chat/timeline';
import { threadKeys } from '../threads/model';
import { addDone, codeResult, doneLine, groupByThread, noDone, numberedLines, shipKey, shipPlaces, summarize, type ShipGroup } from './ship';

const email = (id: string) => ({ message_id: mid(id), to: 'Ann <ann@x.org>', cc: '', subject: 'Hi', body: 'Hello', from: 'me', reply: false });
const set = (id: string, posts: number, checks = 0) => ({
  set_id: id, set_name: 'Week', run_id: 'r1', checks,
  posts: Array.from({ length: posts }, (_, i) => ({ id: `p${i}`, number: i + 1, platforms: [], when: '', copy: [], title: '' })),
});
const file = (path: string, state = 'ok', undone = false) => ({ path, op: 'modified', added: 3, removed: 1, state, undone });
const files = (...f: ReturnType<typeof file>[]) => ({ run_id: 'r1', files: f, other: [] });
const code = (fields: Partial<ShipGroup['code'][number]> = {}) => ({
  run_id: 'r1', files: [], other: [], ahead: 2, branch: 'norva/fix', base: 'main', added: 0, removed: 0, dirty: false, remote: false, suggest: '', ...fields,
});
const g = (part: Partial<ShipGroup>): ShipGroup => ({ emails: [], content: [], files: [], code: [], ...part });

describe('the ship summary', () => {
  it.each([
    ['one email', g({ emails: [email('m1')] }), 'Pip has an email to send.', 'Send email', null, null, null],
    ['two emails', g({ emails: [email('m1'), email('m2')] }), 'Pip has 2 emails to send.', 'Send 2 emails', null, null, null],
    ['one post', g({ content: [set('s1', 1)] }), 'Pip has 1 post to approve.', 'Approve 1 post', null, 'Hold', null],
    [
      'posts with checks', g({ content: [set('s1', 3, 2)] }), 'Pip has 3 posts to approve.', 'Approve 3 posts',
      'Approving also marks 2 open fact checks as true.', 'Hold', null,
    ],
    [
      'files only', g({ files: [files(file('a'), file('b'))] }), 'Pip has 2 files changed.', 'Keep changes',
      'These edits are already saved in the folder. Keep them, or undo to put the files back as they were.', null, 'Undo changes',
    ],
    ['files changed again since', g({ files: [files(file('a', 'changed'), file('b', 'gone'))] }), 'Pip has 2 files changed.', 'Keep changes', expect.any(String), null, null],
    ['some undoable', g({ files: [files(file('a'), file('b', 'back'), file('c', 'ok', true))] }), 'Pip has 2 files changed.', 'Keep changes', expect.any(String), null, 'Undo what I can'],
    [
      'all three kinds', g({ emails: [email('m1')], content: [set('s1', 3)], files: [files(file('a'))] }),
      'Pip has an email to send, 3 posts to approve and 1 file changed.', 'Ship all',
      'Ship all sends the email, approves the posts and keeps the file edits.', 'Hold posts', 'Undo changes',
    ],
    ['code commits only', g({ code: [code()] }), 'Pip has 2 commits on norva/fix.', null, null, null, null],
    ['code files', g({ code: [code({ files: [file('x')], ahead: 0 })] }), 'Pip has 1 file changed on norva/fix.', null, null, null, null],
  ])('%s', (_n, group, head, primary, note, hold, undo) => {
    const s = summarize(group, 'Pip');
    expect([s.head, s.primary, s.note, s.hold, s.undo]).toEqual([head, primary, note, hold, undo]);
  });

  it('says "Send edited email" for an edited draft and "There is" without a bot', () => {
    const s = summarize(g({ emails: [email('m1')] }), null, new Set([mid('m1')]));
    expect([s.head, s.primary]).toEqual(['There is an email to send.', 'Send edited email']);
    expect(summarize(g({}), 'Pip').empty).toBe(true);
  });
});

describe('grouping by thread', () => {
  const m = (id: string, role: MessageRole, run: string): BotMessage => message(id, role, { run_id: run, created_at: 1 });
  it('puts items under the thread of their message or run and drops the rest', () => {
    const state = readShipState({
      emails: [email('m2'), email('gone')],
      content: [set('s1', 1)],
      files: [{ run_id: 'r2', files: [], other: [] }, { run_id: 'r2', files: [file('a')], other: [] }],
      code: [{ ...code({ ahead: 0 }), run_id: 'r2' }, { ...code(), run_id: 'r9' }],
    });
    const messages = [m('m1', 'user', 'r1'), m('m2', 'bot', 'r1'), m('m3', 'user', 'r2'), m('m4', 'bot', 'r2')];
    const threadOf = (x: BotMessage) => (x.run_id === 'r2' ? 't2' : 't1');
    const out = groupByThread(state, messages, threadOf);
    expect(out.get('t1')).toMatchObject({ emails: [{ message_id: mid('m2') }], content: [{ set_id: 's1' }], files: [], code: [] });
    expect(out.get('t2')).toMatchObject({ emails: [], content: [], files: [{ run_id: 'r2' }], code: [] });
  });
});

describe('done summary', () => {
  it.each([
    [{ emails: 1, posts: 3, kept: true }, 'Email sent, 3 posts approved and file edits kept.'],
    [{ emails: 2, held: 1 }, '2 emails sent and 1 post on hold.'],
    [{ undone: 1, merged: 'main' }, '1 file put back and merged into main.'],
    [{ pushed: 'norva/fix', pr: false }, 'Norva/fix pushed.'],
    [{ pushed: 'norva/fix', pr: true, discarded: true }, 'Pull request opened and code changes thrown away.'],
    [{}, null],
  ])('%j reads %j', (parts, line) => expect(doneLine(addDone(noDone(), parts))).toBe(line));

  it('adds numbers and replaces other values', () => {
    const d = addDone(addDone(noDone(), { emails: 1, merged: 'dev' }), { emails: 2, merged: 'main' });
    expect([d.emails, d.merged]).toEqual([3, 'main']);
  });
});

describe('diff lines', () => {
  it('numbers removed and unchanged lines by the old file, added by the new', () => {
    const lines = numberedLines({
      old_start: 10, new_start: 12,
      lines: [{ t: ' ', s: 'a' }, { t: '-', s: 'b' }, { t: '-', s: 'c' }, { t: '+', s: 'B' }, { t: ' ', s: 'd' }, { t: '+', s: 'e' }],
    });
    expect(lines.map((l) => `${l.sign}${l.n}`)).toEqual([' 10', '−11', '−12', '+13', ' 13', '+15']);
  });
});

describe('code results', () => {
  const rec = { base: 'main', branch: 'norva/fix' };
  it.each([
    ['merge', { ok: false, error: 'conflict', files: ['a.ts', 'b.ts'] }, 'main changed in the same places (a.ts, b.ts), so nothing was merged. Ask the bot to bring in main and sort it out, then merge again.'],
    ['merge', { ok: false, error: 'conflict' }, 'main changed in the same places, so nothing was merged. Ask the bot to bring in main and sort it out, then merge again.'],
    ['merge', { ok: false, error: 'home_dirty' }, 'Your own main folder has changes that are not committed, so Norva left it alone. Commit or put them aside there, then merge again.'],
    ['merge', { ok: false, error: 'no_base' }, 'There is no local main branch.'],
    ['merge', { ok: false, error: 'odd', detail: 'disk full' }, 'That did not work: disk full'],
    ['commit', { ok: true, committed: true, sha: 'abc123' }, 'Committed as abc123.'],
    ['commit', { ok: true }, 'Everything was already committed.'],
    ['pr', { ok: true, via: 'gh' }, 'Pull request opened.'],
    ['pr', { ok: true, url: 'https://example.org/pr' }, 'Branch norva/fix pushed. Open the pull request on the next page.'],
    ['undo', { ok: true }, 'The copy was thrown away.'],
  ] as const)('%s %j', (action, reply, line) => {
    expect(codeResult(action, readCodeReply(reply), rec).line).toBe(line);
  });
});

describe('where the ship panels stand in the conversation', () => {
  const m = (id: string, role: MessageRole, run: string, data: Record<string, unknown> = {}, kind: MessageKind | null = null): BotMessage =>
    message(id, role, { kind, text: id, run_id: run, created_at: 1, data: role === 'user' ? { run_id: run, ...data } : data });
  const streaming = (x: BotMessage) => x.data.streaming === true;
  const decided = (id: string, run: string) => m(id, 'bot', run, { status: 'denied' }, 'approval');
  const place = (shown: BotMessage[], opts: { waiting?: string[]; busy?: string[] } = {}) => {
    const waiting = new Set((opts.waiting ?? []).map(mid));
    const after = shipPlaces(shown, threadKeys(shown), waiting, new Set(opts.busy ?? []), streaming);
    return layout(shown.filter((x) => !waiting.has(x.id)), new Map(), 1, 'en-US', after).map((i) => (i.type === 'ship' ? `ship:${i.run}` : labelled(i.key)));
  };

  it.each([
    ['after the last message of each resting thread', [m('q1', 'user', 'r1'), m('a1', 'bot', 'r1'), m('q2', 'user', 'r2'), m('a2', 'bot', 'r2')], {}, ['q1', 'a1', 'ship:r1', 'q2', 'a2', 'ship:r2']],
    ['none for a thread that works or waits in line', [m('q1', 'user', 'r1'), m('a1', 'bot', 'r1'), m('q2', 'user', 'r2')], { busy: ['r1', 'r2'] }, ['q1', 'a1', 'q2']],
    ['none while one of its answers streams', [m('q1', 'user', 'r1'), m('a1', 'bot', 'r1', { streaming: true }), m('q2', 'user', 'r2'), m('a2', 'bot', 'r2')], {}, ['q1', 'a1', 'q2', 'a2', 'ship:r2']],
    ['after the newest message that does not wait', [m('q1', 'user', 'r1'), m('a1', 'bot', 'r1'), m('q3', 'user', 'r1')], { waiting: ['q3'] }, ['q1', 'a1', 'ship:r1']],
  ])('%s', (_n, shown, opts, keys) => expect(place(shown, opts)).toEqual(keys));

  it('cuts a line of decided approvals in two where a panel stands', () => {
    // Side by side, the two requests would make one line; r1's panel stands between them.
    const shown = [m('q1', 'user', 'r1'), decided('p1', 'r1'), decided('p2', 'r2'), m('q2', 'user', 'r2')];
    expect(layout(shown, new Map(), 1).map((i) => labelled(i.key))).toEqual(['q1', 'ap-p1', 'q2']);
    expect(place(shown)).toEqual(['q1', 'ap-p1', 'ship:r1', 'ap-p2', 'q2', 'ship:r2']);
  });
});

describe('the ship key', () => {
  const m = (id: string, data: Record<string, unknown> = {}): BotMessage => message(id, 'bot', { run_id: 'r1', created_at: 1, data });
  it('changes with what decides the ship state, and only with that', () => {
    const base = shipKey('b', [m('a'), m('e', { email: { status: 'pending' } })], [{ id: 's1', waiting: 3 }]);
    expect(labelled(base)).toBe('b|a|epending|s1:3');
    // A draft without a status is open, the same as one marked pending.
    expect(shipKey('b', [m('a'), m('e', { email: {} })], [{ id: 's1', waiting: 3 }])).toBe(base);
    expect(labelled(shipKey('b', [m('a', { streaming: true, changes: {} }), m('e', { email: { status: 'sent' } })], [{ id: 's1', waiting: 0 }]))).toBe('b|asc|esent|s1:0');
    expect(shipKey('b', [m('a', { text: 'other' }), m('e', { email: { status: 'pending' }, title: 'x' })], [{ id: 's1', waiting: 3 }])).toBe(base);
    const many = Array.from({ length: 70 }, (_, i) => m(`m${i}`));
    expect(shipKey('b', many, []).split('|')).toHaveLength(61);
  });
});
