import { act, render } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { deferred } from '../test/bridge';
import { deepEqual } from '../lib/equal';
import { usePolled, type Polled } from './latest';

function Probe({ load, period, seen }: { load: () => Promise<unknown>; period?: number; seen: Array<Polled<unknown>> }) {
  const polled = usePolled(load, period);
  seen.push(polled);
  return null;
}

describe('newest answer only', () => {
  it('drops an older answer that arrives after a newer one', async () => {
    const first = deferred<unknown>();
    const second = deferred<unknown>();
    const queue = [first, second];
    const seen: Array<Polled<unknown>> = [];
    render(<Probe load={() => queue.shift()!.promise} seen={seen} />);
    act(() => seen.at(-1)!.refresh());
    await act(async () => second.resolve({ n: 2 }));
    await act(async () => first.resolve({ n: 1 }));
    expect(seen.at(-1)!.data).toEqual({ n: 2 });
  });

  it('drops a stale failure too', async () => {
    const first = deferred<unknown>();
    const second = deferred<unknown>();
    const queue = [first, second];
    const seen: Array<Polled<unknown>> = [];
    render(<Probe load={() => queue.shift()!.promise} seen={seen} />);
    act(() => seen.at(-1)!.refresh());
    await act(async () => second.resolve('fresh'));
    await act(async () => first.reject('old failure'));
    expect(seen.at(-1)!.error).toBeNull();
    expect(seen.at(-1)!.data).toBe('fresh');
  });

  it('ignores answers after the view is gone', async () => {
    const d = deferred<unknown>();
    const seen: Array<Polled<unknown>> = [];
    const { unmount } = render(<Probe load={() => d.promise} seen={seen} />);
    unmount();
    const renders = seen.length;
    await act(async () => d.resolve('late'));
    expect(seen.length).toBe(renders);
  });
});

describe('replace only when different', () => {
  it('keeps the held value when a poll answers the same content', async () => {
    let n = 0;
    const answers = [{ a: 1, list: [1, 2] }, { list: [1, 2], a: 1 }, { a: 2, list: [1, 2] }];
    const seen: Array<Polled<unknown>> = [];
    render(<Probe load={async () => answers[n++]} seen={seen} />);
    await act(async () => {});
    const held = seen.at(-1)!.data;
    await act(async () => seen.at(-1)!.refresh());
    expect(seen.at(-1)!.data).toBe(held);
    await act(async () => seen.at(-1)!.refresh());
    expect(seen.at(-1)!.data).toEqual({ a: 2, list: [1, 2] });
  });

  it.each([
    [{ a: 1, b: [1, { c: null }] }, { b: [1, { c: null }], a: 1 }, true],
    [{ a: 1 }, { a: 1, b: undefined }, true],
    [{ a: 1 }, { a: 1, b: null }, false],
    [[1, 2], [2, 1], false],
    [[], {}, false],
    [{ a: '1' }, { a: 1 }, false],
    [NaN, NaN, true],
  ])('deepEqual(%j, %j) is %s', (a, b, expected) => {
    expect(deepEqual(a, b)).toBe(expected);
  });
});
