import { describe, expect, it } from 'vitest';
import { readThreadsArchive } from '../../../api/replies/threads';
import { readArchive } from './Archived';
import { chatLine } from './Search';

describe('chat hit lines', () => {
  it.each([
    ['\n\n## Launch **plan** for [Monday](https://x.org)\nmore', 'Launch plan for Monday'],
    ['> quoted `code` here', 'quoted code here'],
    ['x'.repeat(200), `${'x'.repeat(109)}…`],
    ['', ''],
  ])('%j reads %j', (text, line) => expect(chatLine(text)).toBe(line));
});

describe('the archive reply', () => {
  it('keeps closed and quiet threads, newest first', () => {
    const now = 1_800_000_000_000;
    const rows = readArchive(
      readThreadsArchive({
        bots: {
          b1: [
            { run: 'r1', title: 'Closed one', status: 'done', at: now - 3_600_000, closed: now - 1000 },
            { run: 'r2', title: 'Quiet one', status: 'done', at: now - 1_800_000, closed: 0 },
            { run: 'r3', title: 'Working', status: 'live', at: now - 9_000_000_000, closed: now },
            { run: 'r4', title: 'Kept', status: 'done', at: now - 9_000_000_000, keep: true },
          ],
          b2: [{ title: 'no run' }],
        },
      }),
      7,
      now,
    );
    expect(rows.map((r) => [r.run, r.kind, r.runs])).toEqual([['r2', 'quiet', ['r2']], ['r1', 'closed', ['r1']]]);
  });
});
