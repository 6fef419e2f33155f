import { describe, expect, it } from 'vitest';
import { readChanges, readShipState, readUndo } from './ship';

// The ship routes' replies: the panel acts on an email's message id, a set's id,
// a record's run and a file's path, so an item without one is left out.

describe('bots_ship', () => {
  it('leaves out the items the panel could not act on, keeping the rest', () => {
    const s = readShipState({
      emails: [{ message_id: 7, to: 'a@x.org', subject: 'Hi', reply: 'yes' }, { to: 'no id' }, { message_id: 'm_x' }],
      content: [{ set_id: 's1', posts: [{ id: 'p1', platforms: 'linkedin', copy: ['One', 2] }], checks: '3' }, { set_name: 'no id' }],
      files: [{ run_id: 'r1', files: [{ path: 'a.md', op: 'modified', added: 2 }, { op: 'created' }], other: [{ path: 'b.bin', why: 'binary' }, { why: 'large' }] }, { files: [] }],
      code: [{ run_id: 'r2', branch: 'norva/r2', ahead: 2, dirty: true, files: 'x' }, { branch: 'no run' }],
    });
    expect(s.emails).toEqual([{ message_id: 7, to: 'a@x.org', cc: '', subject: 'Hi', body: '', from: '', reply: false }]);
    expect(s.content).toEqual([{ set_id: 's1', set_name: '', run_id: '', checks: 0, posts: [{ id: 'p1', number: 0, platforms: ['linkedin'], when: '', copy: ['One'], title: '' }] }]);
    expect(s.files).toEqual([{ run_id: 'r1', files: [{ path: 'a.md', op: 'modified', added: 2, removed: 0, state: 'ok', undone: false }], other: [{ path: 'b.bin', why: 'binary' }] }]);
    expect(s.code).toEqual([{ run_id: 'r2', files: [], other: [], ahead: 2, branch: 'norva/r2', base: '', added: 0, removed: 0, dirty: true, remote: false, suggest: '' }]);
  });

  it.each([[null], [{}], [{ emails: 'x', content: {}, files: null }]])('reads %j as nothing to ship', (reply) =>
    expect(readShipState(reply)).toEqual({ emails: [], content: [], files: [], code: [] }),
  );
});

describe('bots_changes and bots_code_changes', () => {
  it('reads each file\'s hunks, a line without a sign as unchanged', () => {
    const c = readChanges({
      shared: true,
      files: [
        { path: 'a.md', op: 'modified', added: 1, removed: 1, state: 'changed', truncated: true, hunks: [{ old_start: 3, new_start: '3', lines: [{ t: '-', s: 'Soon' }, { t: '+', s: 'Today' }, { s: 'end' }, 'x'] }] },
        { op: 'created', hunks: [] },
      ],
      other: [{ path: 'big.csv', why: 'too_much' }, { why: 'binary' }],
    });
    expect(c).toEqual({
      shared: true,
      files: [{
        path: 'a.md', op: 'modified', added: 1, removed: 1, state: 'changed', undone: false, truncated: true,
        hunks: [{ old_start: 3, new_start: 0, lines: [{ t: '-', s: 'Soon' }, { t: '+', s: 'Today' }, { t: ' ', s: 'end' }] }],
      }],
      other: [{ path: 'big.csv', why: 'too_much' }],
    });
  });

  it('reads a reply without lists as no changes, and not shared', () => {
    expect(readChanges({ shared: 'yes' })).toEqual({ shared: false, files: [], other: [] });
  });
});

describe('bots_changes_undo', () => {
  it.each([
    [{ ok: true, undone: ['a.md', 3, 'b.md'], conflicts: [] }, { ok: true, undone: ['a.md', 'b.md'], conflicts: [] }],
    [{ ok: false, conflicts: [{ path: 'a.md' }, { path: 4 }, 'c'] }, { ok: false, undone: [], conflicts: [{ path: 'a.md' }] }],
    [{ ok: 'true', undone: 'a.md' }, { ok: false, undone: [], conflicts: [] }],
    [null, { ok: false, undone: [], conflicts: [] }],
  ])('reads %j', (reply, want) => expect(readUndo(reply)).toEqual(want));
});
