import { isObj, str } from '../lib/json';
import { removeKey, STORAGE_KEYS, writeJson } from '../lib/storage';
import { cachedAccount, type CachedAccount } from '../lib/cachedAccount';
import { readSignedInUser } from './replies/team';

// The signed-in account as the interface last saw it: the e-mail a sign-in
// sent, or the user a session reply named. The preview mode and the support
// form read it without asking the native side.

export { cachedAccount, type CachedAccount };

/** After a sign-in step that was not refused: the e-mail that was sent. */
export function rememberSentEmail(args: Readonly<Record<string, unknown>>, reply: unknown): void {
  if (isObj(reply) && reply.ok === false) return;
  const email = str(args.email);
  if (email) writeJson(STORAGE_KEYS.account, { email, uid: cachedAccount()?.uid ?? null });
}

/** After a reply that may name the user; one without a user leaves the cache as it was. */
export function rememberReplyUser(_args: Readonly<Record<string, unknown>>, reply: unknown): void {
  const user = readSignedInUser(reply);
  if (user) writeJson(STORAGE_KEYS.account, { email: user.email, uid: user.uid ?? cachedAccount()?.uid ?? null });
}

export function forgetAccount(): void {
  removeKey(STORAGE_KEYS.account);
}
