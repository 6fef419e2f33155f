import { isObj, str } from '../../lib/json';

// Replies of the memory-building and model commands, read once into typed
// values.

/** `brain_status`: only whether the brain server answered is read so far. */
export interface BrainStatus {
  /** The offline view: the brain server is not answering. */
  unavailable: boolean;
}

export function readBrainStatus(reply: unknown): BrainStatus {
  return { unavailable: isObj(reply) && reply.unavailable === true };
}

/** `cloud_status`: the AI mode the brain server holds, when it names one. */
export interface CloudStatus {
  aiMode: string | null;
}

export function readCloudStatus(reply: unknown): CloudStatus {
  return { aiMode: isObj(reply) ? str(reply.aiMode) : null };
}
