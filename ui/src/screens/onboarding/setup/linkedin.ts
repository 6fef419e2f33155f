import { count, flag, isObj, str } from '../../../lib/json';
import { plural } from '../../../components/ai-apps/logic';

// The LinkedIn page's rules: reading a user name out of whatever was pasted,
// the found chips, and the failure texts.

export type UsernameParse = { ok: true; username: string } | { ok: false; company: boolean };

const LINKEDIN_HOST = /^(?:https?:\/\/)?(?:[a-z0-9-]+\.)*linkedin\.com(?=[/?#]|$)/i;

/** A user name or a whole profile address; a company page is refused. */
export function parseLinkedinUsername(text: string): UsernameParse {
  let t = text.trim();
  const host = LINKEDIN_HOST.exec(t);
  if (host) {
    const path = t.slice(host[0].length);
    if (/^\/company\//i.test(path)) return { ok: false, company: true };
    const at = path.search(/\/in\//i);
    t = at >= 0 ? path.slice(at + 4) : path.replace(/^\/+/, '');
  }
  t = t.replace(/^@/, '');
  const cut = t.search(/[/?#]/);
  if (cut >= 0) t = t.slice(0, cut);
  t = t.replace(/\s+/g, '');
  try {
    t = decodeURIComponent(t);
  } catch {
    // A stray "%" that is not an escape stays as typed.
  }
  return t === '' ? { ok: false, company: false } : { ok: true, username: t };
}

export const COMPANY_PAGE_NOTE =
  'That is a company page. Norva needs your personal profile address, the one with /in/ in it.';

export const PROGRESS_LINES = [
  'Finding your public profile...',
  'Reading your About section and experience...',
  'Reading your recent posts...',
  'Piecing together who you are...',
];

/** The progress line after `ticks` steps of 3.5 s, stopping on the last. */
export const progressLine = (ticks: number): string => PROGRESS_LINES[Math.min(Math.max(ticks, 0), PROGRESS_LINES.length - 1)]!;

export interface Profile {
  name: string;
  headline: string;
  ownCompanies: string[];
  ownProducts: string[];
  employers: string[];
  usesTools: string[];
  summary: string;
}

const list = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string' && x.trim() !== '').map((x) => x.trim()) : []);

export function readProfile(reply: unknown): Profile | null {
  const p = isObj(reply) && isObj(reply.profile) ? reply.profile : isObj(reply) ? reply : null;
  if (!p) return null;
  return {
    name: str(p.name) ?? '',
    headline: str(p.headline) ?? '',
    ownCompanies: list(p.ownCompanies),
    ownProducts: list(p.ownProducts),
    employers: list(p.employers),
    usesTools: list(p.usesTools),
    summary: str(p.summary) ?? '',
  };
}

export const isEmptyProfile = (p: Profile): boolean =>
  !p.name && !p.headline && !p.summary && [p.ownCompanies, p.ownProducts, p.employers, p.usesTools].every((l) => l.length === 0);

/** Comma-separated text to a list: trimmed, empties dropped. */
export const splitList = (text: string): string[] =>
  text
    .split(',')
    .map((s) => s.trim())
    .filter(Boolean);

/** Own companies and products as one list, without duplicates. */
export const ownList = (p: Profile): string[] => [...new Set([...p.ownCompanies, ...p.ownProducts])];

export interface Research {
  ok: boolean;
  error: string | null;
  profile: Profile | null;
  postsRead: number;
  rolesFound: number;
  hasAbout: boolean;
  skillsCount: number;
}

export function readResearch(reply: unknown): Research {
  if (!isObj(reply)) return { ok: false, error: null, profile: null, postsRead: 0, rolesFound: 0, hasAbout: false, skillsCount: 0 };
  return {
    ok: reply.ok === true,
    error: str(reply.error),
    profile: isObj(reply.profile) ? readProfile(reply.profile) : null,
    postsRead: count(reply.postsRead),
    rolesFound: count(reply.rolesFound),
    hasAbout: flag(reply.hasAbout),
    skillsCount: count(reply.skillsCount),
  };
}

export function foundChips(r: Research): string[] {
  const chips: string[] = [];
  if (r.hasAbout) chips.push('About section');
  if (r.rolesFound > 0) chips.push(plural(r.rolesFound, 'role'));
  if (r.skillsCount > 0) chips.push(`${r.skillsCount} skills`);
  if (r.postsRead > 0) chips.push(`${plural(r.postsRead, 'post')} read`);
  const own = r.profile ? ownList(r.profile).slice(0, 6) : [];
  if (own.length > 0) chips.push(`Yours: ${own.join(', ')}`);
  const worked = r.profile ? r.profile.employers.slice(0, 6) : [];
  if (worked.length > 0) chips.push(`Worked at: ${worked.join(', ')}`);
  return chips;
}

export function researchFailure(error: string | null): string {
  switch (error) {
    case 'auth':
      return 'Your Norva sign-in has expired, so we could not reach LinkedIn. Sign in again from Settings, then try again.';
    case 'rate_limited':
      return 'Our LinkedIn research is busy right now. Give it a minute and try again.';
    case 'unconfigured':
      return 'LinkedIn research is temporarily unavailable on our side. Try again in a bit, or skip for now.';
    case 'no_data':
    case 'not_found':
      return 'We could not find a public profile at that LinkedIn address. Double-check the username; the guide below shows where to find it.';
    default:
      return 'We could not reach our LinkedIn service. Check your internet connection and try again.';
  }
}
