import { config } from '../../config';
import { isObj, str } from '../../lib/json';
import { inShell } from '../../shell/bridge';
import { shellFetch } from '../../shell/http';

// The contact form's rules and its one request, apart from the dialog.

export const MAX_IMAGES = 3;
export const MAX_IMAGE_BYTES = 5_242_880;
export const IMAGE_TYPES = ['image/png', 'image/jpeg', 'image/webp'];

export type RequestType = 'bug' | 'feature' | 'question';
export type Platform = 'macos' | 'windows' | 'other';

/** Something without blanks or "@", an "@", more of it, a ".", and at least two more at the end. */
export const isSupportEmail = (s: string): boolean => /^[^\s@]+@[^\s@]+\.[^\s@]{2,}$/.test(s.trim());

export function platformOf(text: string): Platform {
  const t = text.toLowerCase();
  return t.includes('mac') ? 'macos' : t.includes('win') ? 'windows' : 'other';
}

export const PLATFORM_NAMES: Record<Platform, string> = { macos: 'macOS', windows: 'Windows', other: 'Other OS' };

export function currentPlatform(): Platform {
  const nav = navigator as Navigator & { userAgentData?: { platform?: string } };
  return platformOf(`${nav.userAgentData?.platform ?? ''} ${nav.platform ?? ''} ${nav.userAgent ?? ''}`);
}

/**
 * Add files one at a time: a wrong type or an oversized file is skipped with
 * its reason, and once three are attached the rest are dropped. The last
 * reason set is the one to show.
 */
export function addImages<F extends { name: string; type: string; size: number }>(current: readonly F[], incoming: readonly F[]): { images: F[]; message: string | null } {
  const images = [...current];
  let message: string | null = null;
  for (const file of incoming) {
    if (!IMAGE_TYPES.includes(file.type)) {
      message = 'Only PNG, JPG or WebP images can be attached.';
      continue;
    }
    if (file.size > MAX_IMAGE_BYTES) {
      message = `${file.name || 'That image'} is over 5 MB.`;
      continue;
    }
    if (images.length >= MAX_IMAGES) {
      message = 'You can attach up to 3 images.';
      break;
    }
    images.push(file);
  }
  return { images, message };
}

export interface ContactImage {
  name: string;
  type: string;
  data: string;
}

export interface ContactInput {
  email: string;
  requestType: RequestType;
  message: string;
  appVersion: string;
  platform: Platform;
  images: ContactImage[];
}

/** The request body: trimmed e-mail and message, and `images` only when one is attached. */
export function contactBody(input: ContactInput): Record<string, unknown> {
  const body: Record<string, unknown> = {
    email: input.email.trim(),
    requestType: input.requestType,
    message: input.message.trim(),
    appVersion: input.appVersion,
    platform: input.platform,
  };
  if (input.images.length > 0) body.images = input.images;
  return body;
}

export async function fileBase64(file: Blob): Promise<string> {
  const bytes = new Uint8Array(await file.arrayBuffer());
  let bin = '';
  for (let i = 0; i < bytes.length; i += 0x8000) bin += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(bin);
}

export const supportAddress = () => `${config.teamService.replace(/\/+$/, '')}/v1/support`;

/** Send the form to the team service through the shell's scoped client: '' on success, else the text to show. */
export async function sendContact(body: Record<string, unknown>, demo: boolean): Promise<string> {
  if (demo) return '';
  if (!inShell()) return 'Contact support from the Norva desktop app.';
  const address = supportAddress();
  try {
    const res = await shellFetch(address, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(body) });
    // The shell keeps redirects inside its scope; an answer from anywhere but
    // the team service's own address is still not taken as one.
    if (res.url && new URL(res.url).origin !== new URL(address).origin) return 'Could not reach support right now.';
    if (res.ok) return '';
    let error: string | null = null;
    try {
      const j = await res.json();
      error = isObj(j) ? str(j.error) : null;
    } catch {
      error = null;
    }
    return error || `Send failed (${res.status}).`;
  } catch (e) {
    const text = typeof e === 'string' ? e : e instanceof Error ? e.message : '';
    return text || 'Could not reach support right now.';
  }
}
