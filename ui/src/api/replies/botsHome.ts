import { isObj, objects, str } from '../../lib/json';
import type { MessageRole } from './bots';

// Replies of the smaller bots home routes (new bots, the Claude status, the
// Think switch, thread chips, the icon picker), each read once into a typed
// value. A field of the wrong type reads as its default.

const nonEmpty = (v: unknown): string | null => (typeof v === 'string' && v !== '' ? v : null);

/** `bots_create`: the new bot's id, null when the reply names none. */
export function readCreated(reply: unknown): { id: string | null } {
  return { id: isObj(reply) ? nonEmpty(reply.id) : null };
}

export interface CreatedProject {
  /** The new code bot; null when the reply names no id. */
  bot: { id: string; name: string | null } | null;
  /** Whether the folder is a git project, so each thread works on its own copy. */
  git: boolean;
}

/** `bots_create_project`. */
export function readCreatedProject(reply: unknown): CreatedProject {
  const r = isObj(reply) ? reply : {};
  const id = isObj(r.bot) ? nonEmpty(r.bot.id) : null;
  return {
    bot: id && isObj(r.bot) ? { id, name: nonEmpty(r.bot.name) } : null,
    git: isObj(r.project) && r.project.git === true,
  };
}

export interface ClaudeStatus {
  ok: boolean;
  /** Why Claude is not ready (e.g. "not_installed"), when the reply says. */
  code: string | null;
}

/** `bots_claude_status`. */
export function readClaudeStatus(reply: unknown): ClaudeStatus {
  const r = isObj(reply) ? reply : {};
  return { ok: r.ok === true, code: isObj(r.error) ? str(r.error.code) : null };
}

/** `bots_think`. `on` is null when the reply does not say, so the caller keeps what it asked for. */
export function readThink(reply: unknown): { available: boolean; on: boolean | null } {
  const r = isObj(reply) ? reply : {};
  return { available: r.available === true, on: typeof r.on === 'boolean' ? r.on : null };
}

export interface ThreadPick {
  bot_id: string;
  run: string;
  title: string;
  bot_name: string;
  own: boolean;
  at?: number;
}

/** `bots_threads_pick`: a thread without its bot or run is left out. */
export function readThreadPicks(reply: unknown): ThreadPick[] {
  return objects(isObj(reply) ? reply.threads : null).flatMap((t) => {
    const bot_id = nonEmpty(t.bot_id);
    const run = nonEmpty(t.run);
    if (!bot_id || !run) return [];
    const at = typeof t.at === 'number' && Number.isFinite(t.at) ? { at: t.at } : {};
    return [{ bot_id, run, title: str(t.title) ?? '', bot_name: str(t.bot_name) ?? '', own: t.own === true, ...at }];
  });
}

export interface PreviewLine {
  role: MessageRole;
  text: string;
}

const ROLES: readonly string[] = ['user', 'bot', 'system'];

/** `bots_thread_preview`: a line of no known role is left out. */
export function readThreadPreview(reply: unknown): PreviewLine[] {
  return objects(isObj(reply) ? reply.lines : null).flatMap((l) =>
    ROLES.includes(l.role as string) ? [{ role: l.role as MessageRole, text: str(l.text) ?? '' }] : [],
  );
}

/** `bots_icon_source`: the picture as base64 with its type; null when either is missing. */
export function readIconSource(reply: unknown): { mime: string; data: string } | null {
  if (!isObj(reply)) return null;
  const mime = nonEmpty(reply.mime);
  const data = nonEmpty(reply.data);
  return mime && data ? { mime, data } : null;
}

/** `bots_account_add`: the new account's id, given alone or on the account. */
export function readAccountAdded(reply: unknown): string | null {
  if (!isObj(reply)) return null;
  return str(reply.id) ?? (isObj(reply.account) ? str(reply.account.id) : null);
}

/** A reply that says it did not work (`ok` false): its reason, else a general one; null when it worked. */
export function readRefusal(reply: unknown): string | null {
  if (!isObj(reply) || reply.ok !== false) return null;
  return str(reply.error) ?? "That didn't work. Try again.";
}
