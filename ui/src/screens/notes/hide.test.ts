import { describe, expect, it } from 'vitest';
import { shell } from '../../test/bridge';
import type { Script } from '../../shell/testBridge';
import { beginHide, forgetAndHide, hideQuestion, type HideTarget } from './hide';

const FILE: HideTarget = { path: '/v/a.md', kind: 'file', name: 'a.md' };
const FOLDER: HideTarget = { path: '/v/work', kind: 'folder', name: 'work' };
const ok: Script = { value: { ok: true } };

/** The commands the flow sent, with their arguments, in order. */
const sent = (tb: ReturnType<typeof shell>) => tb.calls.filter((c) => c.kind === 'invoke').map((c) => [c.name, c.args]);

describe('hiding a file or folder', () => {
  it.each([
    ['no memories: hidden at once, memories kept', FILE, { value: { memories: 0, files: 0 } }, ok, ok,
      { hidden: true, problem: null }, [['ignore_cascade', { path: '/v/a.md', kind: 'file', removeMemories: false }]]],
    ['a cascade whose cleanup did not finish still hides, and says what is left', FILE, { value: { memories: 0 } }, { value: { ok: false, memError: 'brain busy' } }, ok,
      { hidden: true, problem: 'brain busy' }, [['ignore_cascade', { path: '/v/a.md', kind: 'file', removeMemories: false }]]],
    ['a failed count falls back to the ignore rule alone', FOLDER, { error: 'tovak_down' }, ok, ok,
      { hidden: true, problem: null }, [['add_ignore', { path: '/v/work', kind: 'folder', ai: false }]]],
    ['a failed cascade falls back to the ignore rule alone', FILE, { value: { memories: 0 } }, { error: 'timeout' }, ok,
      { hidden: true, problem: null }, [['ignore_cascade', { path: '/v/a.md', kind: 'file', removeMemories: false }], ['add_ignore', { path: '/v/a.md', kind: 'file', ai: false }]]],
    ['when even the ignore rule fails, nothing is called hidden', FILE, { error: 'tovak_down' }, ok, { error: 'Permission denied' },
      { hidden: false, error: 'Permission denied' }, [['add_ignore', { path: '/v/a.md', kind: 'file', ai: false }]]],
  ] as const)('%s', async (_name, target, count, cascade, ignore, outcome, calls) => {
    const tb = shell({ ignore_memory_count: count, ignore_cascade: cascade, add_ignore: ignore });
    expect(await beginHide(target)).toEqual(outcome);
    expect(sent(tb).slice(1)).toEqual(calls);
  });

  it('asks first when memories came from the item, counting one file for a file and none known for a folder', async () => {
    const tb = shell({ ignore_memory_count: { value: { memories: 3 } } });
    expect(await beginHide(FILE)).toEqual({ target: FILE, count: { memories: 3, files: 1 } });
    expect(await beginHide(FOLDER)).toEqual({ target: FOLDER, count: { memories: 3, files: 0 } });
    expect(tb.callsOf('ignore_cascade')).toHaveLength(0);
    expect(hideQuestion({ target: FOLDER, count: { memories: 1234, files: 1 } }, false)).toBe('This folder generated 1,234 memories across 1 file. Remove them too?');
    expect(hideQuestion({ target: FILE, count: { memories: 1, files: 1 } }, true)).toBe('This file generated 1 memory. Pick which to forget, then hide the file.');
  });

  it('forgets the checked memories, then hides the file even when the forget fails', async () => {
    const tb = shell({ forget_apply: { error: 'tovak_down' }, ignore_cascade: ok });
    expect(await forgetAndHide({ ...FILE, name: '' }, [11, 'm-2'])).toEqual({ hidden: true, problem: null });
    expect(sent(tb)).toEqual([
      ['forget_apply', { topic: 'Hidden: note', mode: 'forget', memories: [{ id: 11, action: 'delete' }, { id: 'm-2', action: 'delete' }], files: [] }],
      ['ignore_cascade', { path: '/v/a.md', kind: 'file', removeMemories: false }],
    ]);
  });

  it('hides without forgetting anything when no memory is checked', async () => {
    const tb = shell({ ignore_cascade: ok });
    await forgetAndHide(FILE, []);
    expect(sent(tb).map(([name]) => name)).toEqual(['ignore_cascade']);
  });
});
