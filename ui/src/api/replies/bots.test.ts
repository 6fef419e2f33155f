import { afterEach, describe, expect, it, vi } from 'vitest';
import { readMessages, readRunState, readSendReply } from './bots';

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
