import { isObj, type Obj } from '../../lib/json';

// Replies of the memory, entity, pack and bot commands, read once into typed
// values.

export type PackLookup =
  /** The brain server is not there: nothing to show. */
  | { kind: 'offline' }
  | { kind: 'found'; pack: Obj }
  /** Refused, or an answer that is no pack. */
  | { kind: 'missing' };

/** `pack_by_code`: the pack is the reply's `pack`, or the reply itself. */
export function readPackLookup(reply: unknown): PackLookup {
  if (!isObj(reply) || reply.unavailable === true) return { kind: 'offline' };
  if (reply.ok !== true) return { kind: 'missing' };
  return { kind: 'found', pack: isObj(reply.pack) ? reply.pack : reply };
}
