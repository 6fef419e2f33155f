import { count, isObj, type Obj } from '../../lib/json';

// What a LinkedIn pull answered, in the words the panel shows.

export const ALREADY_PULLING = 'Already pulling your latest posts. Hang on, this can take a few minutes.';

const objOf = (v: unknown): Obj => (isObj(v) ? v : {});

/** A figure of a reply, given at its top or under `stats`. */
export function figure(reply: Obj, key: string): number {
  return typeof reply[key] === 'number' ? count(reply[key]) : count(objOf(reply.stats)[key]);
}

export function pullOutcome(reply: unknown): string {
  const r = objOf(reply);
  if (r.error === 'already_syncing') return ALREADY_PULLING;
  if (isObj(reply) && r.ok !== false && !r.error) {
    return `Learned ${figure(r, 'memoriesInserted')} new memories. ${figure(r, 'inboxCandidates')} are waiting in your inbox to review.`;
  }
  return 'Could not pull your posts. Check that you are signed in to LinkedIn and that the username is right.';
}

/** The sync line of a connected account. */
export function syncText(status: Obj, lastPulled: string): string {
  if (status.syncing === true) {
    const total = count(status.syncTotal);
    const progress = total > 0 ? ` · ${count(status.syncDone)} / ${total} posts checked` : '';
    return `Pulling now${progress}. This keeps running even if you leave this page.`;
  }
  return `Last pulled ${lastPulled}. LinkedIn does not stream to your machine, so pull your latest posts whenever you want.`;
}
