import { isObj, str } from '../lib/json';

// The speech service's short-lived token: reused while it has more than two
// minutes left, with one request in flight shared by every caller.

export const TOKEN_MARGIN_MS = 120_000;
export const DEFAULT_TOKEN_LIFETIME_S = 600;
const SIGN_IN_TEXT = 'Sign in to use voice.';
const UNAVAILABLE_TEXT = 'Voice is unavailable right now. Try again in a moment.';

export type DictationErrorCode =
  | 'sign_in_required'
  | 'mic_denied'
  | 'no_mic'
  | 'mic_busy'
  | 'mic_error'
  | 'unavailable'
  | 'connection_failed'
  | 'connection_lost';

export class DictationError extends Error {
  constructor(
    readonly code: DictationErrorCode,
    message: string,
  ) {
    super(message);
  }
}

export class TokenCache {
  private cached: { token: string; expiresAt: number } | null = null;
  private inFlight: Promise<string> | null = null;

  constructor(
    private readonly ask: () => Promise<unknown>,
    private readonly now: () => number = Date.now,
  ) {}

  get(force = false): Promise<string> {
    if (!force && this.cached && this.cached.expiresAt - this.now() > TOKEN_MARGIN_MS) return Promise.resolve(this.cached.token);
    if (this.inFlight) return this.inFlight;
    this.inFlight = this.fetch().finally(() => {
      this.inFlight = null;
    });
    return this.inFlight;
  }

  clear(): void {
    this.cached = null;
  }

  private async fetch(): Promise<string> {
    let reply: unknown;
    try {
      reply = await this.ask();
    } catch {
      this.cached = null;
      throw new DictationError('unavailable', UNAVAILABLE_TEXT);
    }
    const r = isObj(reply) ? reply : {};
    const token = str(r.token);
    if (r.ok === true && token) {
      const life = typeof r.expiresIn === 'number' && r.expiresIn > 0 ? r.expiresIn : DEFAULT_TOKEN_LIFETIME_S;
      this.cached = { token, expiresAt: this.now() + life * 1000 };
      return token;
    }
    this.cached = null;
    if (r.signedIn === false || r.code === 'sign_in_required') throw new DictationError('sign_in_required', str(r.error) ?? SIGN_IN_TEXT);
    throw new DictationError('unavailable', r.unavailable !== true && str(r.error) ? (str(r.error) as string) : UNAVAILABLE_TEXT);
  }
}
