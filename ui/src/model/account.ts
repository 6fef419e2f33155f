import type { AuthExchange } from '../api/replies/team';
import { config } from '../config';

// The sign-in form's rules, kept apart from its drawing.

export const CODE_LENGTH = 6;
export const EXAMPLE_EMAIL = 'you@company.com';

/** Something without blanks or "@", an "@", more of it, a ".", more of it, and nothing else. */
export const isValidEmail = (s: string): boolean => /^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(s.trim());

/**
 * Typing or pasting `text` into box `i` (from 0): only digits count; none
 * clears the box, else they fill from box i on and the focus moves past them
 * (never beyond the last box).
 */
export function fillDigits(digits: readonly string[], i: number, text: string): { digits: string[]; focus: number } {
  const next = [...digits];
  const got = text.replace(/\D/g, '');
  if (got === '') {
    next[i] = '';
    return { digits: next, focus: i };
  }
  const take = got.slice(0, CODE_LENGTH - i);
  for (let k = 0; k < take.length; k++) next[i + k] = take[k]!;
  return { digits: next, focus: Math.min(CODE_LENGTH - 1, i + got.length) };
}

export const emptyDigits = (): string[] => Array.from({ length: CODE_LENGTH }, () => '');

/** A password refusal that means the account still needs its e-mail confirmed. */
export const isNotVerified = (error: string | null): boolean => error !== null && /email not verified/i.test(error);

// What each way of signing in says when it fails: the service out of reach
// (the call failed, or its reply says so) has its own words, apart from the
// service's refusal of what the user typed.
export const SIGN_IN_TEXTS = {
  passwordMismatch: "That email and password didn't match. New to Norva, or don't have a password? Use the one-time code option below.",
  passwordUnreachable: "Couldn't reach the server. Try again, or use the one-time code option below.",
  codeNotSent: 'Could not send a code. Check your email address.',
  codeUnreachable: 'Could not reach the server. Check your connection and try again.',
  codeMismatch: 'That code did not match. Try again.',
  verifyUnreachable: 'Could not verify that code. Try again.',
} as const;

export type PasswordOutcome = { kind: 'signed-in' } | { kind: 'unverified' } | { kind: 'failed'; text: string };

/** A password sign-in's reply (null: the call itself failed). */
export function passwordOutcome(r: AuthExchange | null): PasswordOutcome {
  if (r?.ok) return { kind: 'signed-in' };
  if (r === null || r.unreachable) return { kind: 'failed', text: SIGN_IN_TEXTS.passwordUnreachable };
  if (isNotVerified(r.error)) return { kind: 'unverified' };
  return { kind: 'failed', text: SIGN_IN_TEXTS.passwordMismatch };
}

/** Why sending the code failed, or null when it went (null reply: the call itself failed). */
export function codeSendFailure(r: (AuthExchange & { sent: boolean }) | null): string | null {
  if (r === null || r.unreachable) return SIGN_IN_TEXTS.codeUnreachable;
  if (!r.ok) return r.error ?? SIGN_IN_TEXTS.codeNotSent;
  if (!r.sent) return 'We could not send the code right now. Try again in a minute.';
  return null;
}

/** Why the code was not taken, or null when it signed in (null reply: the call itself failed). */
export function codeVerifyFailure(r: AuthExchange | null): string | null {
  if (r?.ok) return null;
  if (r === null || r.unreachable) return SIGN_IN_TEXTS.verifyUnreachable;
  return r.error ?? SIGN_IN_TEXTS.codeMismatch;
}

export function resetPasswordUrl(email: string): string {
  const u = new URL('/reset-password', config.accountSite);
  if (email.trim()) u.searchParams.set('email', email.trim());
  return u.toString();
}

/**
 * The account button's letters: the first letter of each of the first two
 * words of the e-mail's local part ("jane.doe@x" → "JD", "sam@x" → "S"); empty
 * when the address gives no letter or digit, so the caller draws a person.
 */
export function accountInitials(email: string | null | undefined): string {
  const local = (email ?? '').split('@')[0] ?? '';
  const words = local.split(/[^\p{L}\p{N}]+/u).filter(Boolean);
  return words
    .slice(0, 2)
    .map((w) => [...w][0]!.toLocaleUpperCase())
    .join('');
}
