import { describe, expect, it } from 'vitest';
import { readApprovalsList } from '../../../api/replies/approvals';
import { focusRuns, requestsFromOthers } from './others';

const list = readApprovalsList({
  items: [
    { id: 'own', kind: 'approval', bot: { id: 'b' }, origins: [{ bot_id: 'b', run_id: 'r1' }] },
    { id: 'pen1', kind: 'approval', bot: { id: 'b_pen' }, origins: [{ bot_id: 'b', run_id: 'r1' }] },
    { id: 'pen2', kind: 'approval', bot: { id: 'b_pen' }, origins: [{ bot_id: 'b_x', run_id: 'r1' }, { bot_id: 'b', run_id: 'r2' }] },
    { id: 'ren', kind: 'approval', bot: { id: 'b_ren' }, origins: [{ bot_id: 'b_x', run_id: 'r1' }] },
    { id: 'ask', kind: 'choice', bot: { id: 'b_ren' }, origins: [{ bot_id: 'b', run_id: 'r1' }] },
    { id: 'none', kind: 'approval', bot: { id: 'b_ren' } },
  ],
});

describe("other bots' requests in a conversation", () => {
  it.each([
    ['the main chat takes every run of this bot', null, ['pen1', 'pen2']],
    ['a thread takes its own runs and those continuing it', { run: 'r0', runs: ['r2'] }, ['pen2']],
    ['a thread whose runs asked nothing', { run: 'r5', runs: [] }, []],
    ['a new thread has none yet', 'new', []],
  ] as const)('%s', (_, open, want) => {
    expect(requestsFromOthers(list.items, 'b', focusRuns(open as never)).map((i) => i.id)).toEqual(want);
  });

  it('matches the run to this bot: the same run id of another bot does not count', () => {
    expect(requestsFromOthers(list.items, 'b_y', null)).toEqual([]);
    expect(requestsFromOthers(list.items, 'b_x', new Set(['r1'])).map((i) => i.id)).toEqual(['pen2', 'ren']);
  });
});
