import { describe, expect, it } from 'vitest';
import { readDelegations } from './handoffs';

describe('bots_delegations', () => {
  it('reads the hand-offs of the asked run only, with their fields typed', () => {
    const reply = {
      r1: [
        {
          bot: { id: 'b2', name: 'Scout', emoji: '🦊' }, run_id: 'r7', ask: 'Find it', answer: null, status: 'working',
          step: { name: 'web_search', label: 5 }, error: null, approvals: [{ id: 'ap1', title: 'Send' }, { title: 'no id' }], started_at: 4, ended_at: 'later',
        },
      ],
      r9: [{ bot: { id: 'b3' } }],
    };
    expect(readDelegations(reply, 'r1')).toEqual([
      {
        bot: { id: 'b2', name: 'Scout' }, run_id: 'r7', ask: 'Find it', answer: '', status: 'working',
        step: { name: 'web_search', label: '' }, error: '', approvals: [{ id: 'ap1', title: 'Send' }], started_at: 4, ended_at: null,
      },
    ]);
  });

  it('names a bot the server no longer knows "A bot", and reads a missing list as none', () => {
    expect(readDelegations({ r1: [{ bot: { id: '', name: '' }, status: 'done' }] }, 'r1')[0]!.bot).toEqual({ id: '', name: 'A bot' });
    expect(readDelegations({ r1: 'x' }, 'r1')).toEqual([]);
    expect(readDelegations([], 'r1')).toEqual([]);
  });
});
