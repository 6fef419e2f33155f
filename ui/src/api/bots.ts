import { isObj, str } from '../lib/json';
import { inShell } from '../shell/bridge';
import { callCommand, errorText } from './call';

// Bots routes travel inside the one native command `bots_call` as
// {route, args}; the reply is the envelope {ok, data, error}, unwrapped here
// so that a screen gets the route's data or an error with the brain server's
// own words.

export class BotsRouteError extends Error {
  /** False when the reply carried no words of its own and the message is the general one. */
  constructor(
    message: string,
    readonly own = true,
  ) {
    super(message);
  }
}

/** The brain server's own words for a failed route, or '' so that a caller can say it its way. */
export function routeErrorText(e: unknown): string {
  return e instanceof BotsRouteError ? (e.own ? e.message : '') : errorText(e);
}

export async function botsCall(route: string, args: Record<string, unknown> = {}): Promise<unknown> {
  if (!inShell()) throw new BotsRouteError('Bots run inside the Norva desktop app.');
  let reply: unknown;
  try {
    reply = await callCommand('bots_call', { route, args });
  } catch (e) {
    throw new BotsRouteError(errorText(e));
  }
  if (!isObj(reply) || reply.ok !== true) {
    const text = isObj(reply) ? str(reply.error) : null;
    throw new BotsRouteError(text || 'Something went wrong.', !!text);
  }
  return reply.data;
}
