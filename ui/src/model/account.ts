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
