import { api } from '../../api/call';
import { readAuthExchange } from '../../api/replies/team';
import { config } from '../../config';
import { isObj } from '../../lib/json';
import { readJson, removeKey, STORAGE_KEYS, writeJson } from '../../lib/storage';

// Google sign-in through the browser, with PKCE: this window keeps the
// verifier, the browser brings back a code, and only the window that started
// the sign-in can finish it (same state, not too old).

export const PKCE_TTL_MS = 600_000;
export const GOOGLE_WAIT_MS = 120_000;

export interface PkceRecord {
  version: 1;
  codeVerifier: string;
  state: string;
  createdAt: number;
}

export const TEXT = {
  invalid: 'Invalid Google callback.',
  cancelled: 'Google sign in was cancelled.',
  noCode: 'Google did not return an authorization code.',
  expired: 'Google sign in expired. Try again.',
  noSession: 'Could not create your Norva session.',
  openFailed: 'Could not open Google sign in.',
};

export function base64Url(bytes: Uint8Array): string {
  let bin = '';
  for (const b of bytes) bin += String.fromCharCode(b);
  return btoa(bin).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

function randomText(n: number): string {
  const bytes = new Uint8Array(n);
  crypto.getRandomValues(bytes);
  return base64Url(bytes);
}

export async function codeChallenge(verifier: string): Promise<string> {
  const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(verifier));
  return base64Url(new Uint8Array(digest));
}

export function readPkce(): PkceRecord | null {
  const v = readJson<unknown>(STORAGE_KEYS.auth0Pkce, null);
  if (!isObj(v) || v.version !== 1) return null;
  if (typeof v.codeVerifier !== 'string' || typeof v.state !== 'string' || typeof v.createdAt !== 'number') return null;
  return { version: 1, codeVerifier: v.codeVerifier, state: v.state, createdAt: v.createdAt };
}

export function authorizeUrl(challenge: string, state: string): string {
  const u = new URL('/authorize', config.signIn);
  const q = {
    client_id: config.signInClientId,
    response_type: 'code',
    redirect_uri: config.signInCallback,
    scope: 'openid profile email',
    code_challenge: challenge,
    code_challenge_method: 'S256',
    state,
    connection: 'google-oauth2',
    prompt: 'select_account',
  };
  for (const [k, v] of Object.entries(q)) u.searchParams.set(k, v);
  return u.toString();
}

/** Make and keep a new record, then open the authorize page in the browser. Throws the text to show. */
export async function startGoogleSignIn(now = Date.now()): Promise<void> {
  const record: PkceRecord = { version: 1, codeVerifier: randomText(32), state: randomText(24), createdAt: now };
  writeJson(STORAGE_KEYS.auth0Pkce, record);
  const url = authorizeUrl(await codeChallenge(record.codeVerifier), record.state);
  let reply: unknown;
  try {
    reply = await api.openExternal(url);
  } catch (e) {
    throw new Error(typeof e === 'string' && e ? e : TEXT.openFailed, { cause: e });
  }
  if (isObj(reply) && reply.ok === false) throw new Error(typeof reply.error === 'string' && reply.error ? reply.error : TEXT.openFailed);
}

export type CallbackCheck = { ok: true; code: string; record: PkceRecord } | { ok: false; error: string };

/** Whether a callback address finishes the sign-in that `record` started. */
export function checkCallback(address: string, record: PkceRecord | null, now = Date.now()): CallbackCheck {
  let u: URL;
  try {
    u = new URL(address);
  } catch {
    return { ok: false, error: TEXT.invalid };
  }
  if (u.protocol !== 'norvaai:' || u.host !== 'auth' || u.pathname !== '/callback') return { ok: false, error: TEXT.invalid };
  if (u.searchParams.has('error')) return { ok: false, error: u.searchParams.get('error_description') || TEXT.cancelled };
  const code = u.searchParams.get('code');
  if (!code) return { ok: false, error: TEXT.noCode };
  const age = record ? now - record.createdAt : Infinity;
  if (!record || age > PKCE_TTL_MS || age < 0 || u.searchParams.get('state') !== record.state) return { ok: false, error: TEXT.expired };
  return { ok: true, code, record };
}

/**
 * Finish a callback: null when no sign-in of this window waits for one (the
 * address is dropped without a word), else the error text or '' on success.
 */
export async function finishGoogleSignIn(address: string, now = Date.now()): Promise<string | null> {
  const record = readPkce();
  if (!record) return null;
  const check = checkCallback(address, record, now);
  if (!check.ok) return check.error;
  removeKey(STORAGE_KEYS.auth0Pkce);
  let reply: unknown;
  try {
    reply = await api.teamAuth0Login({ baseUrl: null, teamName: null, code: check.code, codeVerifier: record.codeVerifier, redirectUri: config.signInCallback });
  } catch (e) {
    return typeof e === 'string' && e ? e : TEXT.noSession;
  }
  const r = readAuthExchange(reply);
  return r.ok ? '' : (r.error ?? TEXT.noSession);
}
