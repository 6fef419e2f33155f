import { describe, expect, it } from 'vitest';
import { readChatHits, readCodePending, readThreadDeleted, readThreadHits, readThreadsArchive } from './threads';

// The thread routes' replies: an item without the id that names it is left out,
// a field of the wrong type reads as its default, a missing list reads as empty.

describe('bots_threads_archive', () => {
  it('reads each bot\'s threads with their marks, dropping one without a run', () => {
    const got = readThreadsArchive({
      bots: {
        b1: [
          { run: 'r1', runs: ['r1', 'r0', 7], title: 'Plan', status: 'done', unread: 'yes', at: 50, closed: 40, pinned: true, keep: 1 },
          { title: 'no run', closed: 9 },
          'junk',
        ],
        b2: 'not a list',
      },
    });
    expect(got).toEqual({
      b1: [{ run: 'r1', runs: ['r1', 'r0'], title: 'Plan', status: 'done', unread: false, at: 50, end: null, asked_by: null, closed: 40, pinned: true, keep: false }],
      b2: [],
    });
  });

  it.each([[null], [{}], [{ bots: [] }], [{ bots: 'x' }]])('reads %j as no threads', (reply) => expect(readThreadsArchive(reply)).toEqual({}));

  it('gives a thread without runs its own run, and a wrong-typed time 0', () => {
    const [t] = readThreadsArchive({ bots: { b: [{ run: 'r9', at: '5', closed: 'never', status: 3 }] } }).b!;
    expect(t).toMatchObject({ runs: ['r9'], at: 0, closed: 0, status: 'done', title: '' });
  });
});

describe('search hits', () => {
  it('reads thread hits, leaving out one without its bot or run', () => {
    expect(
      readThreadHits([
        { bot_id: 'b1', run: 'r1', title: 'Launch', closed: true, state: 'wait', at: 9 },
        { bot_id: 'b1', title: 'no run' },
        { run: 'r2' },
        { bot_id: 'b2', run: 'r3', closed: 'yes', at: 'soon', title: 4 },
      ]),
    ).toEqual([
      { bot_id: 'b1', run: 'r1', title: 'Launch', closed: true, state: 'wait', at: 9 },
      { bot_id: 'b2', run: 'r3', title: '', closed: false, state: 'done', at: 0 },
    ]);
  });

  it('reads chat hits by their integer message id, an older store\'s numeric text too', () => {
    expect(
      readChatHits([
        { id: 12, bot_id: 'b1', text: 'hello', created_at: 5 },
        { id: '13', bot_id: 'b1', text: null, created_at: 'x' },
        { id: 'm_x', bot_id: 'b1', text: 'bad id' },
        { id: 14, text: 'no bot' },
      ]),
    ).toEqual([
      { id: 12, bot_id: 'b1', text: 'hello', created_at: 5 },
      { id: 13, bot_id: 'b1', text: '', created_at: 0 },
    ]);
  });

  it.each([[null], [{ error: 'x' }], ['text']])('reads %j as no hits', (reply) => {
    expect(readThreadHits(reply)).toEqual([]);
    expect(readChatHits(reply)).toEqual([]);
  });
});

describe('closing and deleting', () => {
  it('reads the pending code copies, leaving out one without its run', () => {
    expect(readCodePending({ code: [{ run_id: 'r1', branch: 'norva/r1' }, { branch: 'x' }, { run_id: 'r2', branch: 3 }] })).toEqual([
      { run_id: 'r1', branch: 'norva/r1' },
      { run_id: 'r2', branch: '' },
    ]);
    expect(readCodePending({})).toEqual([]);
  });

  it.each([
    [{ deleted: 3 }, 3],
    [{ deleted: 0 }, 0],
    [{ deleted: '3' }, null],
    [{ deleted: -1 }, null],
    [{ deleted: 1.5 }, null],
    [null, null],
  ])('reads %j as %j messages removed', (reply, n) => expect(readThreadDeleted(reply)).toBe(n));
});
