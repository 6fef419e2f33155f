import { afterEach, describe, expect, it, vi } from 'vitest';
import { CONNECTION_LOST, SpeechStream, type SocketLike } from './stream';
import type { DictationError } from './token';

class FakeSocket implements SocketLike {
  readyState = 0;
  binaryType = 'blob';
  sent: (string | ArrayBuffer)[] = [];
  onopen: SocketLike['onopen'] = null;
  onclose: SocketLike['onclose'] = null;
  onerror: SocketLike['onerror'] = null;
  onmessage: SocketLike['onmessage'] = null;
  constructor(readonly protocols: string[]) {}
  send(data: string | ArrayBuffer) {
    this.sent.push(data);
  }
  close() {
    this.readyState = 3;
  }
  open() {
    this.readyState = 1;
    this.onopen?.({});
  }
  drop() {
    this.readyState = 3;
    this.onclose?.({});
  }
  result(transcript: string, final: boolean) {
    this.onmessage?.({ data: JSON.stringify({ type: 'Results', is_final: final, channel: { alternatives: [{ transcript }] } }) });
  }
}

function setup() {
  const sockets: FakeSocket[] = [];
  const errors: DictationError[] = [];
  const tokens: boolean[] = [];
  const stream = new SpeechStream({
    url: 'wss://speech.test/v1/listen',
    token: async (force) => {
      tokens.push(force);
      return force ? 'fresh' : 'cached';
    },
    connect: (_url, protocols) => {
      const s = new FakeSocket(protocols);
      sockets.push(s);
      queueMicrotask(() => s.open());
      return s;
    },
    onUpdate: () => {},
    onError: (e) => errors.push(e),
  });
  return { stream, sockets, errors, tokens };
}

const frame = (n: number) => new Uint8Array([n]).buffer;
const flush = () => new Promise((r) => setTimeout(r, 0));

describe('the speech stream', () => {
  afterEach(() => vi.useRealTimers());

  it('sends buffered frames on opening, in order, with the token as a sub-protocol', async () => {
    const { stream, sockets } = setup();
    const started = stream.start();
    stream.send(frame(1));
    stream.send(frame(2));
    await started;
    stream.send(frame(3));
    expect(sockets[0]?.protocols).toEqual(['bearer', 'cached']);
    expect(sockets[0]?.sent.map((f) => new Uint8Array(f as ArrayBuffer)[0])).toEqual([1, 2, 3]);
    stream.cancel();
  });

  it('reconnects once with a fresh token keeping the text, and ends on a second drop', async () => {
    const { stream, sockets, errors, tokens } = setup();
    await stream.start();
    sockets[0]?.result('hello there', true);
    sockets[0]?.result('and', false);
    sockets[0]?.drop();
    stream.send(frame(7));
    await flush();
    expect(sockets).toHaveLength(2);
    expect(tokens).toEqual([false, true]);
    // The frame sent while down went up on the new connection.
    expect(sockets[1]?.sent.map((f) => new Uint8Array(f as ArrayBuffer)[0])).toEqual([7]);
    expect(stream.finalText).toBe('hello there and');
    sockets[1]?.result('more', true);
    sockets[1]?.drop();
    await flush();
    expect(errors.map((e) => [e.code, e.message])).toEqual([['connection_lost', CONNECTION_LOST]]);
    expect(stream.finalText).toBe('hello there and more');
    expect(sockets).toHaveLength(2);
  });

  it('fails to start after a second refused connection, the second with a fresh token', async () => {
    const errors: DictationError[] = [];
    const tokens: boolean[] = [];
    const stream = new SpeechStream({
      url: 'wss://speech.test/v1/listen',
      token: async (force) => (tokens.push(force), 't'),
      connect: (_url, protocols) => {
        const s = new FakeSocket(protocols);
        queueMicrotask(() => s.drop());
        return s;
      },
      onUpdate: () => {},
      onError: (e) => errors.push(e),
    });
    await expect(stream.start()).rejects.toMatchObject({ code: 'connection_failed' });
    expect(tokens).toEqual([false, true]);
    expect(errors.map((e) => e.code)).toEqual(['connection_failed']);
  });

  it('keeps the last interim text when stopping brings no final result', async () => {
    vi.useFakeTimers();
    const { stream, sockets } = setup();
    const started = stream.start();
    await vi.advanceTimersByTimeAsync(0);
    await started;
    sockets[0]?.result('last words', false);
    const stopped = stream.stop();
    expect(sockets[0]?.sent.slice(-2)).toEqual(['{"type":"Finalize"}', '{"type":"CloseStream"}']);
    await vi.advanceTimersByTimeAsync(2_500);
    expect(await stopped).toBe('last words');
  });
});
