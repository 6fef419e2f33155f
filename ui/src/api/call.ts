import { isObj, str } from '../lib/json';
import { inShell, invoke } from '../shell/bridge';
import { COMMAND_KEYS, WITHOUT_METHOD, type CommandArgs, type CommandName, type CommandPositional } from './commands';
import { previewMode } from '../lib/preview';
import { demoCommand } from './demo';
import { browserReply } from './offline';
import { AFTER_REPLY, buildArgs, COMMANDS, type CommandRow } from './table';

export { cachedAccount, type CachedAccount } from './account';

// The one path from a screen to the native side. The layer adds no timeout
// and no retry: the native side bounds every call, and a screen that must not
// wait that long races the call against a timer of its own.

/** The argument of a call: left out only when every key of the command may be. */
type ArgsParam<C extends CommandName> = Record<string, never> extends CommandArgs[C]
  ? [args?: CommandArgs[C]]
  : [args: CommandArgs[C]];

export function callCommand<C extends CommandName>(cmd: C, ...[args]: ArgsParam<C>): Promise<unknown> {
  return send(cmd, args ?? {});
}

async function send(cmd: string, args: Readonly<Record<string, unknown>>): Promise<unknown> {
  // The new-user demo answers from its own tables and keeps no account.
  if (previewMode() === 'demo') return demoCommand(cmd, args);
  if (!inShell()) return browserReply(cmd);
  const reply = await invoke(cmd, args);
  AFTER_REPLY[cmd as CommandName]?.(args, reply);
  return reply;
}

// ---- api: one method a command ---------------------------------------

type Camel<S extends string> = S extends `${infer H}_${infer T}` ? `${H}${Capitalize<Camel<T>>}` : S;
const camel = (name: string) => name.replace(/_([a-z0-9])/g, (_, c: string) => c.toUpperCase());

type Rows = typeof COMMANDS;
type PlainCommand = Exclude<CommandName, Rows[keyof Rows]['cmd'] | (typeof WITHOUT_METHOD)[number]>;
type PlainMethods = { [C in PlainCommand as Camel<C>]: (...args: CommandPositional[C]) => Promise<unknown> };

type ValueOf<C extends CommandName, P> = P extends readonly [infer K extends keyof CommandArgs[C], ...unknown[]]
  ? CommandArgs[C][K] | null
  : never;
type KeyOf<P> = P extends readonly [infer K extends string, ...unknown[]] ? K : never;
type Options<C extends CommandName, P extends readonly unknown[], O> = {
  [E in P[number] as KeyOf<E>]?: ValueOf<C, E>;
} & { [K in O & keyof CommandArgs[C]]?: CommandArgs[C][K] | null };
type RowMethod<R> = R extends { cmd: infer C extends CommandName; args: infer P extends readonly unknown[] }
  ? R extends { options: true }
    ? (options?: Options<C, P, R extends { optional: readonly (infer O)[] } ? O : never>) => Promise<unknown>
    : (...args: { [I in keyof P]?: ValueOf<C, P[I]> }) => Promise<unknown>
  : () => Promise<unknown>;

export type Api = PlainMethods & { [M in keyof Rows]: RowMethod<Rows[M]> };

function method(row: CommandRow) {
  return (...given: unknown[]) => {
    const args = buildArgs(row, given);
    const refusal = row.refuse?.(args);
    return refusal ? Promise.reject(refusal) : send(row.cmd, args);
  };
}

const plain = (Object.keys(COMMAND_KEYS) as CommandName[])
  .filter((cmd) => !(WITHOUT_METHOD as readonly string[]).includes(cmd))
  .filter((cmd) => !Object.values<CommandRow>(COMMANDS).some((row) => row.cmd === cmd))
  .map((cmd) => [camel(cmd), method({ cmd, args: COMMAND_KEYS[cmd].map((key) => [key] as const) })]);

export const api = Object.fromEntries([
  ...plain,
  ...Object.entries<CommandRow>(COMMANDS).map(([name, row]) => [name, method(row)]),
]) as Api;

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
