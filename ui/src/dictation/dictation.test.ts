import { describe, expect, it, vi } from 'vitest';
import { Downsampler, FrameBuffer, OFFLINE_FRAMES, toInt16 } from './audio';
import { candidateNames, dictationsFolder, mergeDrafts, saveDictation, stampOf, type CreateEntry } from './notes';
import { DictationError, TokenCache } from './token';

function framesFrom(rate: number, seconds: number, value: (i: number) => number) {
  const frames: Int16Array[] = [];
  const d = new Downsampler(rate, (f) => frames.push(f));
  const input = Float32Array.from({ length: rate * seconds }, (_, i) => value(i));
  // Fed in the 128-sample blocks an audio worklet receives.
  for (let i = 0; i < input.length; i += 128) d.push(input.subarray(i, i + 128));
  return { frames, d };
}

describe('the downsampler', () => {
  it.each([44_100, 48_000])('turns %i Hz into 16 kHz frames of 1,024', (rate) => {
    const { frames, d } = framesFrom(rate, 2, () => 0.5);
    d.flush();
    const total = frames.reduce((n, f) => n + f.length, 0);
    expect(Math.abs(total - 32_000)).toBeLessThanOrEqual(1);
    expect(frames.slice(0, -1).every((f) => f.length === 1_024)).toBe(true);
    expect(frames[0]?.[10]).toBe(toInt16(0.5));
  });

  it('averages the samples of each output sample', () => {
    const out: Int16Array[] = [];
    const d = new Downsampler(48_000, (f) => out.push(f), 2);
    d.push([0.3, 0.6, 0.9, -0.3, -0.6, -0.9]);
    expect(Array.from(out[0] ?? [])).toEqual([toInt16(0.6), toInt16(-0.6)]);
  });

  it('clamps and scales each side to 16 bits', () => {
    expect([toInt16(2), toInt16(1), toInt16(-1), toInt16(-3), toInt16(0)]).toEqual([32_767, 32_767, -32_768, -32_768, 0]);
  });
});

describe('the offline buffer', () => {
  it('keeps the newest 90 s of frames in order', () => {
    expect(OFFLINE_FRAMES).toBe(1_407);
    const b = new FrameBuffer();
    for (let i = 0; i < OFFLINE_FRAMES + 3; i++) b.add(new Uint8Array([i % 256]).buffer);
    expect(b.size).toBe(1_407);
    const sent: number[] = [];
    b.drain((f) => sent.push(new Uint8Array(f)[0] ?? -1));
    expect(sent.slice(0, 2)).toEqual([3, 4]);
    expect(sent).toHaveLength(1_407);
    expect(b.size).toBe(0);
  });
});

describe('the speech token', () => {
  it('is reused with more than 120 s left and fetched again with less', async () => {
    let now = 0;
    const ask = vi.fn().mockResolvedValueOnce({ ok: true, token: 'a', expiresIn: 300 }).mockResolvedValueOnce({ ok: true, token: 'b', expiresIn: 100 }).mockResolvedValue({ ok: true, token: 'c' });
    const cache = new TokenCache(ask, () => now);
    expect(await cache.get()).toBe('a');
    now = 179_000;
    expect(await cache.get()).toBe('a');
    now = 181_000;
    expect(await cache.get()).toBe('b');
    // 100 s is under the margin: the next start asks again.
    expect(await cache.get()).toBe('c');
    // Without a lifetime the token lasts 600 s.
    now += 479_000;
    expect(await cache.get()).toBe('c');
    expect(ask).toHaveBeenCalledTimes(3);
  });

  it('shares one request among callers', async () => {
    let answer!: (v: unknown) => void;
    const ask = vi.fn(() => new Promise((res) => (answer = res)));
    const cache = new TokenCache(ask);
    const both = Promise.all([cache.get(), cache.get()]);
    answer({ ok: true, token: 't' });
    expect(await both).toEqual(['t', 't']);
    expect(ask).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['signed out', { ok: false, signedIn: false }, 'sign_in_required', 'Sign in to use voice.'],
    ['sign-in code with its text', { ok: false, code: 'sign_in_required', error: 'Your session ended.' }, 'sign_in_required', 'Your session ended.'],
    ['service refused with a reason', { ok: false, error: 'Quota used up.' }, 'unavailable', 'Quota used up.'],
    ['marked unavailable', { ok: false, unavailable: true, error: 'brain_offline' }, 'unavailable', 'Voice is unavailable right now. Try again in a moment.'],
  ])('fails when %s', async (_name, reply, code, message) => {
    const err = await new TokenCache(() => Promise.resolve(reply)).get().catch((e: unknown) => e);
    expect(err).toBeInstanceOf(DictationError);
    expect(err).toMatchObject({ code, message });
  });

  it('fails as unavailable when the command is rejected', async () => {
    await expect(new TokenCache(() => Promise.reject(new Error('x'))).get()).rejects.toMatchObject({ code: 'unavailable' });
  });
});

describe('dictation notes', () => {
  it('merges a heard text into the draft', () => {
    expect(mergeDrafts(' first ', ' second ')).toBe('first\n\nsecond');
    expect(mergeDrafts('', ' only ')).toBe('only');
    expect(mergeDrafts('kept', '  ')).toBe('kept');
  });

  it('names the note by the local time and keeps the folder beside the root', () => {
    const at = new Date(2026, 0, 5, 9, 7);
    expect(stampOf(at)).toEqual({ name: '2026-01-05 09-07', heading: '# Dictation 2026-01-05 09:07' });
    expect(candidateNames('s').slice(0, 2)).toEqual(['s', 's (2)']);
    expect(candidateNames('s').at(-1)).toBe('s (50)');
    expect(dictationsFolder('/home/a/Notes//')).toBe('/home/a/Notes/Dictations');
    expect(dictationsFolder('C:\\Notes\\')).toBe('C:\\Notes\\Dictations');
  });

  it('takes the next free name and writes the heading and the text', async () => {
    const taken = new Set(['2026-01-05 09-07.md', '2026-01-05 09-07 (2).md']);
    const create = vi.fn<CreateEntry>(async ({ dir, type, name }) => {
      if (type === 'folder') throw new Error('Folder Already Exists');
      if (taken.has(name)) throw new Error('already exists');
      return { path: `${dir}/${name}` };
    });
    const path = await saveDictation('/n', '  hello  ', new Date(2026, 0, 5, 9, 7), create);
    expect(path).toBe('/n/Dictations/2026-01-05 09-07 (3).md');
    expect(create).toHaveBeenLastCalledWith({ dir: '/n/Dictations', type: 'file', name: '2026-01-05 09-07 (3).md', content: '# Dictation 2026-01-05 09:07\n\nhello\n' });
  });

  it.each([
    ['no notes root', null, async () => ({ path: 'x' }), 'Norva has not found your notes folder yet. Try again in a moment.'],
    ['every name taken', '/n', async ({ type }: { type: string }) => (type === 'folder' ? {} : Promise.reject(new Error('already exists'))), 'Could not pick a free file name for this dictation.'],
    ['folder refused', '/n', async () => Promise.reject(new Error('permission denied')), 'permission denied'],
    ['no path in the answer', '/n', async () => ({}), 'Saving a dictation needs the Norva desktop app.'],
  ])('fails with %s', async (_name, root, create, message) => {
    await expect(saveDictation(root, 'x', new Date(), create as CreateEntry)).rejects.toThrow(message);
  });
});
