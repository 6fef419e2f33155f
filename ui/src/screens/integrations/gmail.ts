import { count, isObj, type Obj } from '../../lib/json';

// The Gmail panel's rules: the texts of its error codes, which addresses it
// may open, how often it looks for Gmail's confirmation, and what a check
// answered.

export const APP_PASSWORD_EXAMPLE = 'abcd efgh ijkl mnop';

const ERRORS: Record<string, string> = {
  bad_email: 'Please enter your full Gmail address.',
  not_app_password: `This does not look like an app password. It has 16 letters, like ${APP_PASSWORD_EXAMPLE}.`,
  auth_failed: 'Gmail did not accept this address and app password. Please check both and try again.',
  app_password_required: 'Gmail needs an app password here, not your normal Google password.',
  imap_disabled: 'Your Google account does not allow this. If it is a work account, ask your admin, or use Basic instead.',
  blocked_by_google: 'Google blocked the sign-in. Open Gmail in your browser, check for a security alert, then try again.',
  all_mail_hidden: 'Norva cannot see your All Mail folder. In Gmail settings, open Labels and turn on "Show in IMAP" for All Mail. Then try again.',
  other_mode_connected: 'Basic Gmail is connected. Please disconnect it first.',
  secure_storage_failed: 'Norva could not save the app password safely on this computer. Please try again.',
  password_missing: 'Norva cannot find your app password on this computer. Please paste it again.',
  already_syncing: 'Norva is reading your email right now. Please try again in a moment.',
  unreachable: 'We could not reach Gmail. Please check your internet and try again.',
  brain_offline: 'Norva is busy or starting up. Please try again in a moment.',
};

const STOPPED_AUTH =
  'Gmail stopped accepting your app password. This happens when you change your Google password or delete the app password. Please make a new app password and paste it here.';

// A code is one word; anything else is the brain server's own sentence.
const CODE_RE = /^[A-Za-z][A-Za-z0-9_]*$/;

/**
 * The words for a Gmail error code, or the brain server's own reason as it
 * gave it; `stopped` for a connection that stopped working.
 */
export function gmailErrorText(code: unknown, stopped = false): string {
  if (stopped && code === 'auth_failed') return STOPPED_AUTH;
  if (typeof code === 'string' && code.trim() !== '' && !CODE_RE.test(code)) return code.trim();
  return (typeof code === 'string' && Object.hasOwn(ERRORS, code) && ERRORS[code]) || 'Gmail was not connected. Please try again.';
}

/** True for an address the panel may open: https only. */
export function isHttps(url: unknown): url is string {
  if (typeof url !== 'string') return false;
  try {
    return new URL(url).protocol === 'https:';
  } catch {
    return false;
  }
}

/**
 * The confirmation link, only when it is https on a Google host. The e-mail
 * it comes from can be sent to the forwarding address by anyone.
 */
export function safeConfirmationLink(link: unknown): string | null {
  if (!isHttps(link)) return null;
  const host = new URL(link).hostname.toLowerCase();
  return host === 'google.com' || host.endsWith('.google.com') ? link : null;
}

/** How long to wait before the next confirmation check: 5 s, 15 s once the code is in. */
export const confirmationPollMs = (status: Obj): number => (isObj(status.confirmation) ? 15_000 : 5_000);

export const HINTS_AFTER_MS = 180_000;

/** The "Code not here yet?" hints: 180 s after the address was made, while no code has come. */
export function showCodeHints(status: Obj, now: number): boolean {
  if (isObj(status.confirmation)) return false;
  const at = typeof status.connectedAt === 'number' ? status.connectedAt : typeof status.connectedAt === 'string' ? Date.parse(status.connectedAt) : NaN;
  return Number.isFinite(at) && now - at >= HINTS_AFTER_MS;
}

const s = (n: number, one: string, many: string) => (n === 1 ? one : many);

/** What a check answered, for either mode; `imap` uses the error table and knows a busy AI. */
export function checkOutcome(reply: unknown, imap: boolean): string {
  const r: Obj = isObj(reply) ? reply : {};
  if (!imap && r.error === 'already_syncing') return 'Already reading your email. Hang on a moment.';
  if (!isObj(reply) || r.ok === false) {
    return imap ? gmailErrorText(r.error) : 'Could not reach Norva to collect email. It will try again on its own.';
  }
  if (imap && r.privateUnavailable === true) return "Norva's AI is busy right now. Your email will be read a little later.";
  if (r.aiReady === false || count(r.waitingForAi) > 0) {
    const n = count(r.waitingForAi);
    return `${n} email${s(n, ' is', 's are')} waiting for your AI. Set it up in Settings and they will be read automatically.`;
  }
  const fetched = count(r.fetched);
  if (fetched === 0) return 'No new email since the last check.';
  return `Read ${fetched} email${s(fetched, '', 's')} and learned ${count(r.memoriesInserted)} new memories. ${count(r.inboxCandidates)} are waiting in your inbox to review.`;
}

/** "skipped as automated": every skip reason but duplicates. */
export function skippedAsAutomated(stats: unknown): number {
  const reasons = isObj(stats) && isObj(stats.skippedByReason) ? stats.skippedByReason : {};
  return Object.entries(reasons).reduce((n, [reason, v]) => (reason === 'duplicate' ? n : n + count(v)), 0);
}
