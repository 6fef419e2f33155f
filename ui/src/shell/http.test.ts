import { afterEach, describe, expect, it } from 'vitest';
import { installBridge, type NorvaBridge } from './bridge';
import { shellFetch } from './http';

type Call = [string, Record<string, unknown>];

// A native side that answers from a script: the head, then the body in the given pieces.
function nativeSide(pieces: number[][], opts: { refuse?: string } = {}) {
  const calls: Call[] = [];
  let reads = 0;
  const bridge: NorvaBridge = {
    label: 'main',
    invoke: async (cmd, args = {}) => {
      calls.push([cmd, args as Record<string, unknown>]);
      if (cmd === 'plugin:http|fetch') {
        // The native side rejects with its plain text, as the real bridge does.
        // eslint-disable-next-line @typescript-eslint/only-throw-error -- a string, like the shell's
        if (opts.refuse) throw opts.refuse;
        return 7;
      }
      if (cmd === 'plugin:http|fetch_send')
        return { status: 201, statusText: 'Created', url: 'https://api.norva.app/v1/support', headers: [['content-type', 'application/json']], rid: 8 };
      if (cmd === 'plugin:http|fetch_read_body') {
        const piece = pieces[reads++] ?? [];
        return [...piece, reads === pieces.length ? 1 : 0];
      }
      return null;
    },
    listen: async () => () => {},
    emit: async () => {},
  };
  installBridge(bridge);
  return calls;
}

afterEach(() => installBridge(null));

describe('shellFetch', () => {
  it('sends the request through the shell and gathers the body from its pieces', async () => {
    const text = JSON.stringify({ ok: true });
    const bytes = Array.from(new TextEncoder().encode(text));
    const calls = nativeSide([bytes.slice(0, 3), [], bytes.slice(3)]);
    const res = await shellFetch('https://api.norva.app/v1/support', {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: '{"a":1}',
    });
    expect(res.status).toBe(201);
    expect(res.ok).toBe(true);
    expect(res.headers.get('Content-Type')).toBe('application/json');
    expect(await res.json()).toEqual({ ok: true });
    expect(await res.text()).toBe(text);
    expect(calls[0]).toEqual(['plugin:http|fetch', { clientConfig: {
      method: 'POST', url: 'https://api.norva.app/v1/support',
      headers: [['content-type', 'application/json']], data: [123, 34, 97, 34, 58, 49, 125] } }]);
    expect(calls.filter(([c]) => c === 'plugin:http|fetch_read_body')).toEqual(
      Array(3).fill(['plugin:http|fetch_read_body', { rid: 8 }]));
  });

  it('passes the scope refusal on unchanged', async () => {
    nativeSide([], { refuse: 'url not allowed on the configured scope: https://evil.test/' });
    await expect(shellFetch('https://evil.test/')).rejects.toBe('url not allowed on the configured scope: https://evil.test/');
  });

  it('cancels the body when the caller aborts while reading', async () => {
    const controller = new AbortController();
    const calls = nativeSide([[1], [2], [3]]);
    const res = await shellFetch('https://api.norva.app/x', { signal: controller.signal });
    const reading = res.bytes();
    controller.abort();
    await expect(reading).rejects.toThrow('Request cancelled');
    expect(calls.some(([c, a]) => c === 'plugin:http|fetch_cancel_body' && a.rid === 8)).toBe(true);
  });
});
