// The shell's HTTP client. Requests to the team service leave through the native side, which
// checks every address (and each redirect's) against the main window's scope, keeps no cookies
// and caps the body; the page reads the answer in pieces and may cancel at any time.

import { invoke } from './bridge';

export interface ShellRequest {
  method?: string;
  headers?: Record<string, string>;
  body?: string | Uint8Array | null;
  signal?: AbortSignal;
}

export interface ShellResponse {
  status: number;
  statusText: string;
  url: string;
  ok: boolean;
  headers: Headers;
  /** The whole body; rejects with the native side's text when it fails, or an Error when the caller cancels. */
  bytes(): Promise<Uint8Array>;
  text(): Promise<string>;
  json(): Promise<unknown>;
}

interface Head {
  status: number;
  statusText: string;
  url: string;
  headers: [string, string][];
  rid: number;
}

const CANCELLED = 'Request cancelled';

export async function shellFetch(url: string, init: ShellRequest = {}): Promise<ShellResponse> {
  const { signal } = init;
  if (signal?.aborted) throw new Error(CANCELLED);
  const body = init.body == null ? null : typeof init.body === 'string' ? new TextEncoder().encode(init.body) : init.body;
  const rid = (await invoke('plugin:http|fetch', {
    clientConfig: {
      method: init.method ?? 'GET',
      url,
      headers: Object.entries(init.headers ?? {}),
      data: body ? Array.from(body) : null,
    },
  })) as number;
  const cancelRequest = () => void invoke('plugin:http|fetch_cancel', { rid }).catch(() => {});
  signal?.addEventListener('abort', cancelRequest, { once: true });
  let head: Head;
  try {
    head = (await invoke('plugin:http|fetch_send', { rid })) as Head;
  } finally {
    signal?.removeEventListener('abort', cancelRequest);
  }

  let whole: Promise<Uint8Array> | null = null;
  const readAll = async (): Promise<Uint8Array> => {
    const cancelBody = () => void invoke('plugin:http|fetch_cancel_body', { rid: head.rid }).catch(() => {});
    if (signal?.aborted) {
      cancelBody();
      throw new Error(CANCELLED);
    }
    signal?.addEventListener('abort', cancelBody, { once: true });
    const pieces: number[][] = [];
    try {
      for (;;) {
        // Each piece is its bytes followed by 1 once the body has ended, else 0.
        const chunk = (await invoke('plugin:http|fetch_read_body', { rid: head.rid })) as number[];
        pieces.push(chunk.slice(0, -1));
        if (chunk[chunk.length - 1] === 1) break;
        if (signal?.aborted) throw new Error(CANCELLED);
      }
    } finally {
      signal?.removeEventListener('abort', cancelBody);
    }
    return Uint8Array.from(pieces.flat());
  };
  const bytes = () => (whole ??= readAll());
  return {
    status: head.status,
    statusText: head.statusText,
    url: head.url,
    ok: head.status >= 200 && head.status < 300,
    headers: new Headers(head.headers),
    bytes,
    text: async () => new TextDecoder().decode(await bytes()),
    json: async () => JSON.parse(new TextDecoder().decode(await bytes())) as unknown,
  };
}
