import { afterEach, describe, expect, it, vi } from 'vitest';
import { readMessage, readMessages, readRunState, readSendReply, type MessageData } from './bots';

// The chat's messages as the brain server sends them: integer ids, the roles user, bot and
// system. A message of another shape is left out with one warning, and the rest still shows.

const good = { id: 12, bot_id: 'b1', role: 'user', text: 'Hi', created_at: 5, data: { run_id: 'r1', for_run: 'r0', attachments: ['/a.png', 3] } };

afterEach(() => vi.restoreAllMocks());

describe('bots_messages', () => {
  it('reads a message as the route list gives it, with the data fields typed', () => {
    const [m, b] = readMessages([good, { id: 13, bot_id: 'b1', role: 'bot', kind: 'error', text: '', created_at: 6, run_id: 'r1', data: { streaming: 'yes', status: 'error', title: 7 } }]);
    expect(m).toEqual({ id: 12, role: 'user', kind: null, text: 'Hi', bot_id: 'b1', run_id: null, created_at: 5, data: { run_id: 'r1', for_run: 'r0', attachments: ['/a.png'] } });
    expect(b).toMatchObject({ id: 13, role: 'bot', kind: 'error', run_id: 'r1', data: { status: 'error', title: '7' } });
    expect(b!.data.streaming).toBeUndefined();
  });

  it('keeps the order of ids an older store wrote as numeric text', () => {
    const list = readMessages([{ ...good, id: '41' }, { ...good, id: 42 }]);
    expect(list.map((m) => m.id)).toEqual([41, 42]);
    expect(list[0]!.id < list[1]!.id).toBe(true);
  });

  it('leaves out messages of the wrong shape with one warning naming the route', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const list = readMessages([
      { ...good, id: undefined },
      { ...good, id: 'm_x1' },
      { ...good, id: 2.5 },
      { ...good, role: 'assistant' },
      'junk',
      { ...good, id: 99, role: 'system', kind: 'sparkle' },
      good,
    ]);
    expect(list.map((m) => [m.id, m.role, m.kind])).toEqual([[99, 'system', null], [12, 'user', null]]);
    expect(warn).toHaveBeenCalledTimes(1);
    expect(String(warn.mock.calls[0]![0])).toMatch(/^bots_messages: left out 5 messages/);
  });

  it('reads nothing from a reply that is no list, without a warning', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(readMessages(null)).toEqual([]);
    expect(readMessages({ error: 'x' })).toEqual([]);
    expect(warn).not.toHaveBeenCalled();
  });
});

describe('message ids elsewhere', () => {
  it('reads the run state\'s waiting messages and follow-ups as integers', () => {
    const rs = readRunState({ live: { run_id: 'r1', started_at: 1, followups: [7, '8', 'x'] }, running: [], queued: [{ run_id: 'r2', position: 1, message_id: '9' }], asks: [] });
    expect(rs.live?.followups).toEqual([7, 8]);
    expect(rs.queued[0]!.message_id).toBe(9);
  });

  it('drops the sent message of a send reply that has the wrong shape, keeping its run', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(readSendReply({ message: good, run: { id: 'r2' } }).message?.id).toBe(12);
    const bad = readSendReply({ message: { ...good, role: 'assistant' }, run: { id: 'r2' } });
    expect(bad).toEqual({ message: null, runId: 'r2', steerFallback: false });
    expect(String(warn.mock.calls[0]![0])).toMatch(/^bots_send:/);
  });
});

describe('message data', () => {
  const dataOf = (data: unknown, kind: string | null = null): MessageData => readMessage({ id: 1, role: 'bot', kind, data })!.data;

  it.each<[string, Record<string, unknown>, MessageData]>([
    ['drops an error that is only a text', { error: 'boom' }, {}],
    ['drops an error with fields of the wrong type', { error: { message: 3, code: 'usage_limit', offer: { name: 'ChatGPT' }, failover: 'x' } },
      { error: { message: null, hint: null, code: 'usage_limit', action: null, offer: null, failover: null, ai: null } }],
    ['keeps an offer without a name, named by its AI', { error: { code: 'usage_limit', offer: { ai: 'codex' }, failover: { from: 'Claude', to: 2 } } },
      { error: { message: null, hint: null, code: 'usage_limit', action: null, offer: { ai: 'codex', name: 'codex' }, failover: { from: 'Claude', to: null }, ai: null } }],
    ['drops steps with bad items', { steps: [{ name: 'Read', status: 'done' }, 'Bash', null, { label: 'no name' }, { tool: 'Grep' }, { name: 'mcp__gh__x', label: 4, status: 1 }] },
      { steps: [{ name: 'Read', label: null, status: 'done' }, { name: 'Grep', label: null, status: 'done' }, { name: 'mcp__gh__x', label: null, status: 'done' }] }],
    ['drops steps that are no list', { steps: { name: 'Read' } }, {}],
    ['drops a choice that asks nothing', { choice: { status: 'pending', options: 'a' } }, {}],
    ['drops numbers and flags of the wrong type', { took_ms: '1200', thinking_ms: NaN, retry_at: '2026-01-01', retried: 'yes', script: 1, tokens: null, posts: '3' }, {}],
    ['keeps numbers and flags of the right type', { took_ms: 1200, retry_at: 5, retried: true, retry_known: false, carried: 2, posts: 3 },
      { took_ms: 1200, retry_at: 5, retried: true, retry_known: false, carried: 2, posts: 3 }],
    ['drops memory facts without a text', { memory: { used: [{ fact: 'Likes tea' }, { fact: 7 }, 'x'], saved: 'no' }, learned: ['a', 2] },
      { memory: { used: [{ fact: 'Likes tea' }], saved: [] }, learned: ['a'] }],
    ['keeps an account an older store wrote as its label', { account: 'Work' }, { account: { label: 'Work' } }],
    ['drops an account without a label', { account: { id: 'a1' } }, {}],
    ['drops file changes with counts of the wrong type', { changes: { files: 2, added: '9', removed: -1 } }, { changes: { files: 2, added: 0, removed: 0 } }],
    ['drops empty texts, and fields the chat does not know', { brief: '', job_name: '', settings: 4, shiny: true, queued: true }, {}],
  ])('%s', (_, data, want) => {
    expect(dataOf(data)).toEqual(want);
  });

  it('reads the cards of a message typed, once', () => {
    const d = dataOf({
      brief: 'Two ways.',
      choice: { approval_id: 'q1', question: 'Which?', options: ['A', 3, 'B'], mode: 'multi', status: 'pending' },
      email: { to: 'ann@x.io', subject: 'Hi', body: 'Hello', thread: [{ from: 'ann@x.io', text: 'Hey' }] },
      error: { message: 'Limit.', code: 'usage_limit', hint: 'Later.', action: 'retry', ai: 'claude_code' },
    });
    expect(d.choice).toMatchObject({ approval_id: 'q1', question: 'Which?', options: ['A', 'B'], mode: 'multi', status: 'pending' });
    expect(d.email).toMatchObject({ status: 'pending', to: ['ann@x.io'], subject: 'Hi', body: 'Hello', thread: [{ from: 'ann@x.io', text: 'Hey', date: null }] });
    expect(d.error).toEqual({ message: 'Limit.', hint: 'Later.', code: 'usage_limit', action: 'retry', offer: null, failover: null, ai: 'claude_code' });
  });

  it('reads an approval message\'s data as its card, its title and e-mail as the card\'s', () => {
    const m = readMessage({
      id: 5, role: 'bot', kind: 'approval',
      data: { title: 'Send the email', approval_id: 'a1', status: 'approved', decision: 'always', job_id: 'j1', asked_by: { name: 'Pen' }, email: { via: 'Gmail', to: ['ann@x.io'], html: '<p>Hi</p>' } },
    })!;
    expect(m.approval).toMatchObject({ title: 'Send the email', approval_id: 'a1', status: 'approved', decision: 'always', job_id: 'j1', asked_by: 'Pen' });
    expect(m.approval?.email).toMatchObject({ via: 'Gmail', to: ['ann@x.io'], html: '<p>Hi</p>' });
    expect(m.data.email).toBeUndefined();
    expect(m.data.title).toBeUndefined();
    expect(readMessage({ id: 6, role: 'bot', data: { title: 'x', approval_id: 'a1' } })!.approval).toBeUndefined();
  });
});
