import { isObj, str } from '../lib/json';
import { inShell } from '../shell/bridge';
import { previewMode } from '../lib/preview';
import { callCommand, errorText } from './call';
import { demoRoute } from './demo';
import type { BotsRoute, BotsRouteArgs } from './commands/botsRoutes';

export type { BotsRoute, BotsRouteArgs, BotsRouteReply, BotsShapes } from './commands/botsRoutes';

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

/** The argument of a route call: left out only when every key of the route may be. */
export type RouteArgsParam<R extends BotsRoute> = Record<string, never> extends BotsRouteArgs[R]
  ? [args?: BotsRouteArgs[R]]
  : [args: BotsRouteArgs[R]];

/**
 * Calls a bots route of the route list (tovak/lib/bots-routes.json): a route or an argument key
 * the list lacks fails the type check. The reply is the route's data as it came; a reader of
 * api/replies/ checks it before a screen uses it.
 */
export async function botsCall<R extends BotsRoute>(route: R, ...[args]: RouteArgsParam<R>): Promise<unknown> {
  if (previewMode() === 'demo') {
    try {
      return await demoRoute(route, { ...(args ?? {}) });
    } catch (e) {
      throw new BotsRouteError(errorText(e));
    }
  }
  if (!inShell()) throw new BotsRouteError('Bots run inside the Norva desktop app.');
  let reply: unknown;
  try {
    reply = await callCommand('bots_call', { route, args: args ?? {} });
  } catch (e) {
    throw new BotsRouteError(errorText(e));
  }
  if (!isObj(reply) || reply.ok !== true) {
    const text = isObj(reply) ? str(reply.error) : null;
    throw new BotsRouteError(text || 'Something went wrong.', !!text);
  }
  return reply.data;
}

/** The route call's type, for helpers that take another call in tests. */
export type BotsCall = typeof botsCall;

/** A route call with its arguments held apart, for helpers that pass both on. */
export function callRoute<R extends BotsRoute>(call: BotsCall, route: R, args: BotsRouteArgs[R]): Promise<unknown> {
  return call(route, ...([args] as RouteArgsParam<R>));
}
