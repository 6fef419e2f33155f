import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { NoteSaver, SAVE_DELAY_MS } from './saver';

type Write = { path: string; content: string; at: number };

function harness(fail: (w: Write, n: number) => string | null = () => null) {
  const writes: Write[] = [];
  const saver = new NoteSaver(async (path, content) => {
    const w = { path, content, at: Date.now() };
    writes.push(w);
    const error = fail(w, writes.length);
    if (error) throw new Error(error);
  });
  return { saver, writes };
}

describe('saving a note', () => {
  beforeEach(() => vi.useFakeTimers({ now: 0 }));
  afterEach(() => vi.useRealTimers());

  it('writes the whole text once, 700 ms after the last keystroke', async () => {
    const { saver, writes } = harness();
    for (const [i, text] of ['h', 'he', 'hel', 'hell', 'hello'].entries()) {
      if (i > 0) await vi.advanceTimersByTimeAsync(60);
      saver.edit('/v/a.md', text);
    }
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS - 1);
    expect(writes).toEqual([]);
    expect(saver.state('/v/a.md')).toEqual({ dirty: true, error: null });
    await vi.advanceTimersByTimeAsync(1);
    expect(writes).toEqual([{ path: '/v/a.md', content: 'hello', at: 240 + SAVE_DELAY_MS }]);
    expect(saver.state('/v/a.md').dirty).toBe(false);
  });

  it('never saves while typing goes on', async () => {
    const { saver, writes } = harness();
    for (let i = 0; i < 20; i++) {
      saver.edit('/v/a.md', 'x'.repeat(i + 1));
      await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS - 100);
    }
    expect(writes).toEqual([]);
  });

  it('flushes a pending edit to the note it was typed into, before anything else', async () => {
    const { saver, writes } = harness();
    saver.edit('/v/a.md', 'typed into a');
    await vi.advanceTimersByTimeAsync(200);
    const failures = await saver.flush();
    expect(failures).toEqual([]);
    expect(writes).toEqual([{ path: '/v/a.md', content: 'typed into a', at: 200 }]);
    // The timer of the flushed edit does not write again.
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS * 2);
    expect(writes).toHaveLength(1);
  });

  it('keeps a failed save dirty, retries it on flush, and reports a second failure', async () => {
    const { saver, writes } = harness((_w, n) => (n <= 2 ? 'Permission denied (os error 13)' : null));
    saver.edit('/v/a.md', 'text');
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    expect(saver.state('/v/a.md')).toEqual({ dirty: true, error: 'Permission denied (os error 13)' });
    expect(saver.pendingText('/v/a.md')).toBe('text');

    expect(await saver.flush('/v/a.md')).toEqual([{ path: '/v/a.md', error: 'Permission denied (os error 13)' }]);
    expect(saver.state('/v/a.md').dirty).toBe(true);

    expect(await saver.flush()).toEqual([]);
    expect(saver.state('/v/a.md')).toEqual({ dirty: false, error: null });
    expect(writes.map((w) => w.content)).toEqual(['text', 'text', 'text']);
  });

  it('keeps typing made during a write, and writes it after, never older text last', async () => {
    let release!: () => void;
    const writes: string[] = [];
    const saver = new NoteSaver(async (_p, content) => {
      writes.push(content);
      if (writes.length === 1) await new Promise<void>((r) => (release = r));
    });
    saver.edit('/v/a.md', 'one');
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    saver.edit('/v/a.md', 'one two');
    const flushed = saver.flush();
    release();
    await flushed;
    expect(writes).toEqual(['one', 'one two']);
    expect(saver.state('/v/a.md').dirty).toBe(false);
  });

  it('keeps pending texts of two notes apart', async () => {
    const { saver, writes } = harness();
    saver.edit('/v/a.md', 'A');
    saver.edit('/v/b.md', 'B');
    await saver.flush();
    expect(writes.map((w) => [w.path, w.content])).toEqual([
      ['/v/a.md', 'A'],
      ['/v/b.md', 'B'],
    ]);
  });

  it('tells its listeners when a note turns dirty and clean', async () => {
    const { saver } = harness();
    const seen: boolean[] = [];
    saver.subscribe(() => seen.push(saver.state('/v/a.md').dirty));
    saver.edit('/v/a.md', 'x');
    await saver.saveNow('/v/a.md', 'xy');
    expect(seen).toEqual([true, true, false]);
  });
});
