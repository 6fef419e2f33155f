import { inShell, invoke } from '../shell/bridge';
import { isObj, str } from '../lib/json';
import { readJson, removeKey, STORAGE_KEYS, writeJson } from '../lib/storage';
import { browserReply } from './offline';
import { buildArgs, COMMANDS, type ApiMethod } from './table';

// The one path from a screen to the native side. The layer adds no timeout
// and no retry: the native side bounds every call, and a screen that must not
// wait that long races the call against a timer of its own.

export async function callCommand(cmd: string, args?: Record<string, unknown>): Promise<unknown> {
  if (!inShell()) return browserReply(cmd);
  const reply = await invoke(cmd, args ?? {});
  rememberAccount(cmd, args, reply);
  return reply;
}

export type Api = { [M in ApiMethod]: (...args: unknown[]) => Promise<unknown> };

export const api: Api = Object.fromEntries(
  Object.entries(COMMANDS).map(([method, row]) => [
    method,
    (...given: unknown[]) => {
      const args = buildArgs(row, given);
      // Outward links leave the app only as http, https or mailto; a bad
      // address is refused here instead of being handed to the system.
      if (method === 'openExternal' && !isSafeExternalUrl(args.url)) {
        return Promise.reject('Only web and mail links can be opened.');
      }
      return callCommand(row.cmd, args);
    },
  ]),
) as Api;

export function isSafeExternalUrl(url: unknown): url is string {
  if (typeof url !== 'string') return false;
  try {
    const u = new URL(url);
    return u.protocol === 'http:' || u.protocol === 'https:' || u.protocol === 'mailto:';
  } catch {
    return false;
  }
}

// ---- reply conventions -------------------------------------------------

/** How a reply failed, or null when it is an answer a screen can use. */
export interface Failure {
  /** True when the brain server is not up (the commands' offline fallback). */
  unavailable: boolean;
  error: string | null;
}

export function failureOf(reply: unknown): Failure | null {
  if (!isObj(reply)) return null;
  const unavailable = reply.unavailable === true;
  if (reply.ok !== false && !unavailable) return null;
  return { unavailable, error: str(reply.error) };
}

/** The text a screen shows for a rejected call: the native side's words as they stand. */
export function errorText(e: unknown): string {
  if (typeof e === 'string') return e;
  if (e instanceof Error) return e.message;
  if (isObj(e) && typeof e.message === 'string') return e.message;
  return String(e);
}

// ---- bots routes -------------------------------------------------------

export class BotsRouteError extends Error {}

export async function botsCall(route: string, args: Record<string, unknown> = {}): Promise<unknown> {
  if (!inShell()) throw new BotsRouteError('Bots run inside the Norva desktop app.');
  let reply: unknown;
  try {
    reply = await invoke('bots_call', { route, args });
  } catch (e) {
    throw new BotsRouteError(errorText(e));
  }
  if (!isObj(reply) || reply.ok !== true) {
    const text = isObj(reply) ? str(reply.error) : null;
    throw new BotsRouteError(text || 'Something went wrong.');
  }
  return reply.data;
}

// ---- account cache -----------------------------------------------------

export interface CachedAccount {
  email: string;
  uid: string | null;
}

export function cachedAccount(): CachedAccount | null {
  const v = readJson<unknown>(STORAGE_KEYS.account, null);
  if (!isObj(v) || typeof v.email !== 'string') return null;
  return { email: v.email, uid: typeof v.uid === 'string' ? v.uid : null };
}

const SENT_EMAIL = new Set(['team_signup', 'team_verify_email', 'team_start', 'team_login']);
const REPLY_USER = new Set(['capabilities', 'team_session', 'team_auth0_login']);

function rememberAccount(cmd: string, args: Record<string, unknown> | undefined, reply: unknown): void {
  if (cmd === 'team_logout') {
    removeKey(STORAGE_KEYS.account);
    return;
  }
  const stored = cachedAccount();
  if (SENT_EMAIL.has(cmd)) {
    if (isObj(reply) && reply.ok === false) return;
    const email = str(args?.email);
    if (email) writeJson(STORAGE_KEYS.account, { email, uid: stored?.uid ?? null });
    return;
  }
  if (REPLY_USER.has(cmd) && isObj(reply)) {
    const user = isObj(reply.user) ? reply.user : null;
    const email = user ? str(user.email) : null;
    if (!email) return;
    const uid = (user && idText(user.id)) ?? idText(reply.uid) ?? stored?.uid ?? null;
    writeJson(STORAGE_KEYS.account, { email, uid });
  }
}

function idText(v: unknown): string | null {
  if (typeof v === 'string' && v !== '') return v;
  if (typeof v === 'number') return String(v);
  return null;
}
