import { FrameBuffer } from './audio';
import { DictationError } from './token';

// The live connection to the speech service: frames go up as they come (or
// wait in the offline buffer), results come down as final and interim text.
// A connection that drops is made again once; a second drop ends recording
// with what was heard kept.

export const OPEN_TIMEOUT_MS = 6_000;
export const KEEP_ALIVE_MS = 5_000;
export const FINAL_WAIT_MS = 2_500;

export const CONNECTION_FAILED = 'Could not connect to voice. Check your connection and try again.';
export const CONNECTION_LOST = 'The connection dropped, so recording stopped. Everything up to that point is kept.';

/** What the stream needs of a WebSocket. */
export interface SocketLike {
  readonly readyState: number;
  binaryType: string;
  onopen: ((ev: unknown) => void) | null;
  onclose: ((ev: unknown) => void) | null;
  onerror: ((ev: unknown) => void) | null;
  onmessage: ((ev: { data: unknown }) => void) | null;
  send(data: string | ArrayBuffer): void;
  close(): void;
}

export interface StreamOptions {
  /** The service's address with its query. */
  url: string;
  token: (force: boolean) => Promise<string>;
  connect: (url: string, protocols: string[]) => SocketLike;
  onUpdate: (text: { finalText: string; interim: string }) => void;
  onError: (error: DictationError) => void;
}

const OPEN = 1;

export class SpeechStream {
  private socket: SocketLike | null = null;
  private readonly buffer = new FrameBuffer();
  private readonly finals: string[] = [];
  private interim = '';
  private reconnected = false;
  private ended = false;
  private everOpened = false;
  private keepAlive: ReturnType<typeof setInterval> | null = null;
  private closing: (() => void) | null = null;

  constructor(private readonly o: StreamOptions) {}

  /** Connects, asking once more with a fresh token when the first try fails. */
  async start(): Promise<void> {
    try {
      await this.open(false);
    } catch {
      try {
        await this.open(true);
      } catch {
        this.fail('connection_failed', CONNECTION_FAILED);
        throw new DictationError('connection_failed', CONNECTION_FAILED);
      }
    }
  }

  send(frame: ArrayBuffer): void {
    if (this.ended) return;
    if (this.socket?.readyState === OPEN) this.socket.send(frame);
    else this.buffer.add(frame);
  }

  get finalText(): string {
    return this.finals.join(' ').replace(/\s+/g, ' ').trim();
  }

  text(): string {
    return [this.finalText, this.interim].filter(Boolean).join(' ');
  }

  /** Asks for the last results, waits for them briefly and answers the final text. */
  async stop(): Promise<string> {
    const socket = this.socket;
    if (socket?.readyState === OPEN && !this.ended) {
      const interimAtEnd = this.interim;
      const finalsAtEnd = this.finals.length;
      const done = new Promise<void>((resolve) => {
        this.closing = resolve;
        setTimeout(resolve, FINAL_WAIT_MS);
      });
      socket.send(JSON.stringify({ type: 'Finalize' }));
      socket.send(JSON.stringify({ type: 'CloseStream' }));
      await done;
      if (this.finals.length === finalsAtEnd && this.interim === '' && interimAtEnd) this.finals.push(interimAtEnd);
    }
    this.keepInterim();
    this.end();
    return this.finalText;
  }

  cancel(): void {
    this.end();
  }

  private open(force: boolean): Promise<void> {
    return this.o.token(force).then(
      (token) =>
        new Promise<void>((resolve, reject) => {
          const socket = this.o.connect(this.o.url, ['bearer', token]);
          socket.binaryType = 'arraybuffer';
          let opened = false;
          const timer = setTimeout(() => {
            socket.close();
            reject(new Error('open timeout'));
          }, OPEN_TIMEOUT_MS);
          socket.onopen = () => {
            clearTimeout(timer);
            opened = true;
            this.everOpened = true;
            this.socket = socket;
            this.buffer.drain((f) => socket.send(f));
            if (this.keepAlive) clearInterval(this.keepAlive);
            this.keepAlive = setInterval(() => socket.readyState === OPEN && socket.send(JSON.stringify({ type: 'KeepAlive' })), KEEP_ALIVE_MS);
            resolve();
          };
          socket.onerror = () => {
            if (!opened) {
              clearTimeout(timer);
              reject(new Error('socket error'));
            }
          };
          socket.onmessage = (ev) => this.receive(ev.data);
          socket.onclose = () => {
            if (!opened) {
              clearTimeout(timer);
              reject(new Error('closed before opening'));
              return;
            }
            if (this.socket === socket) void this.dropped();
          };
        }),
    );
  }

  private async dropped(): Promise<void> {
    this.socket = null;
    if (this.closing) {
      this.closing();
      return;
    }
    if (this.ended) return;
    this.keepInterim();
    this.o.onUpdate({ finalText: this.finalText, interim: '' });
    if (this.reconnected) {
      this.fail('connection_lost', CONNECTION_LOST);
      return;
    }
    this.reconnected = true;
    try {
      await this.open(true);
    } catch {
      this.fail('connection_lost', CONNECTION_LOST);
    }
  }

  private receive(data: unknown): void {
    if (typeof data !== 'string' || this.ended) return;
    let msg: { type?: string; is_final?: boolean; channel?: { alternatives?: { transcript?: string }[] } };
    try {
      msg = JSON.parse(data) as typeof msg;
    } catch {
      return;
    }
    if (msg.type === 'Metadata') {
      this.closing?.();
      return;
    }
    if (msg.type !== 'Results') return;
    const text = (msg.channel?.alternatives?.[0]?.transcript ?? '').trim();
    if (msg.is_final) {
      if (text) this.finals.push(text);
      this.interim = '';
    } else {
      this.interim = text;
    }
    this.o.onUpdate({ finalText: this.finalText, interim: this.interim });
  }

  private keepInterim(): void {
    if (this.interim) this.finals.push(this.interim);
    this.interim = '';
  }

  private fail(code: 'connection_failed' | 'connection_lost', message: string): void {
    if (this.ended) return;
    this.end();
    this.o.onError(new DictationError(code, message));
  }

  private end(): void {
    this.ended = true;
    if (this.keepAlive) clearInterval(this.keepAlive);
    this.keepAlive = null;
    const socket = this.socket;
    this.socket = null;
    if (socket) {
      socket.onclose = null;
      socket.close();
    }
  }

  /** True once a connection was ever open. */
  get connected(): boolean {
    return this.everOpened;
  }
}
