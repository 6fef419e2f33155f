import { describe, expect, it, vi } from 'vitest';
import { approvalCard, reviewApprovals, asksBots, askLine, duration, groupSummary, handoffLine, handoffState, keepPolling, type Delegation } from './handoffs';
import { readDelegations } from '../../../api/replies/handoffs';

const d = (status: string, more: Partial<Delegation> = {}): Delegation => ({
  bot: { id: 'b2', name: 'Scout' }, run_id: 'r2', ask: 'Find sources', answer: '', status, step: null, error: '', approvals: [],
  started_at: 1000, ended_at: null, ...more,
});

describe('hand-off states and lines', () => {
  it.each([
    [d('working', { approvals: [{ id: 'a', title: 'Send the brief' }] }), 'needs', 'Wants your OK: Send the brief'],
    [d('working', { approvals: [{ id: 'a', title: 'x' }, { id: 'b', title: 'y' }] }), 'needs', '2 things need your OK'],
    [d('working', { step: { name: 'WebSearch', label: 'Searching the web' } }), 'working', 'Searching the web'],
    [d('working'), 'working', 'On it'],
    [d('queued'), 'queued', 'Waiting to start'],
    [d('done', { answer: '[[title: Sources]]\n**Three** [sources](https://x.org) found\nmore' }), 'done', 'Three sources found'],
    [d('done'), 'done', 'Finished, with no written answer'],
    [d('error', { error: 'Timed out\ntrace' }), 'failed', 'Did not finish: Timed out'],
    [d('error'), 'failed', 'Did not finish'],
    [d('waiting_limit'), 'paused', 'Paused at a usage limit'],
    [d('cancelled'), 'stopped', 'Stopped before it finished'],
  ])('%#: %s', (x, state, line) => {
    expect(handoffState(x)).toBe(state);
    expect(handoffLine(x)).toBe(line);
  });

  it('times active ones to now, ended ones to their end, queued not at all', () => {
    expect(duration(d('working'), 66_000)).toBe('1m 5s');
    expect(duration(d('done', { ended_at: 6000 }), 99_000)).toBe('5s');
    expect(duration(d('queued'), 99_000)).toBe('');
  });

  it('cuts the ask to its first line of 140 characters', () => {
    expect(askLine('# Short ask')).toEqual({ text: 'Short ask', cut: false });
    expect(askLine('Line one\nline two')).toEqual({ text: 'Line one', cut: true });
    expect(askLine('x'.repeat(200)).text).toHaveLength(140);
  });
});

describe('a group of hand-offs', () => {
  it.each([
    [[d('working', { approvals: [{ id: 'a', title: 'x' }] }), d('queued'), d('done')], '1 needs you, 1 queued, 1 done', 'needs'],
    [[d('working'), d('working'), d('error')], '2 working, 1 did not finish', 'working'],
    [[d('error'), d('waiting_limit'), d('cancelled'), d('done')], '1 done, 1 did not finish, 2 stopped', 'failed'],
    [[d('done'), d('done')], '2 done', 'done'],
  ])('%#', (list, line, state) => {
    const s = groupSummary(list);
    expect([s.line, s.state]).toEqual([line, state]);
  });

  it('spans from the earliest start to the latest end once all are over', () => {
    const s = groupSummary([d('done', { started_at: 5, ended_at: 50 }), d('error', { started_at: 2, ended_at: 40 })]);
    expect([s.start, s.end, s.active]).toEqual([2, 50, false]);
    expect(groupSummary([d('working', { started_at: 5 }), d('done', { ended_at: 9 })]).end).toBeNull();
  });

  it('polls while streaming, before a list, or while one is active', () => {
    expect(keepPolling(false, null)).toBe(true);
    expect(keepPolling(true, [d('done')])).toBe(true);
    expect(keepPolling(false, [d('done'), d('queued')])).toBe(true);
    expect(keepPolling(false, [d('done'), d('error')])).toBe(false);
  });

  it('reads the reply for its run and spots the ask tool', () => {
    expect(readDelegations({ r1: [{ bot: { id: 'b2', name: 'Scout' }, status: 'done' }], r9: [{}] }, 'r1')).toHaveLength(1);
    expect(readDelegations(null, 'r1')).toEqual([]);
    expect(asksBots([{ name: 'mcp__norva__ask_bot' }])).toBe(true);
    expect(asksBots([{ name: 'mcp__norva-local__ask_bot' }])).toBe(true);
    expect(asksBots([{ name: 'mcp__norva_x__ask_bot' }, { name: 'ask_bot' }])).toBe(false);
  });
});

describe('"Review and approve"', () => {
  const chat = () => {
    const root = document.createElement('div');
    root.innerHTML = '<div data-approval-id="a1">First</div><p>Between</p><div data-approval-id="a2">Second</div>';
    document.body.append(root);
    return root;
  };

  it('goes to the first card of the hand-off\'s requests, in the hand-off\'s order, and leaves the Approvals screen closed', () => {
    const root = chat();
    const open = vi.fn();
    reviewApprovals(root, ['gone', 'a2', 'a1'], open);
    expect(open).not.toHaveBeenCalled();
    expect(document.activeElement?.textContent).toBe('Second');
    expect(approvalCard(root, ['a1', 'a2'])?.textContent).toBe('First');
    root.remove();
  });

  it('opens the Approvals screen when the conversation shows none of the cards', () => {
    const root = chat();
    const open = vi.fn();
    reviewApprovals(root, ['a3'], open);
    reviewApprovals(root, [], open);
    expect(open).toHaveBeenCalledTimes(2);
    root.remove();
  });
});
