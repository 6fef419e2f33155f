export type Platform = 'mac' | 'windows' | 'other';

export function platform(): Platform {
  const nav = navigator as Navigator & { userAgentData?: { platform?: string } };
  const p = nav.userAgentData?.platform || nav.platform || nav.userAgent || '';
  if (p.includes('Win')) return 'windows';
  if (p.includes('Mac')) return 'mac';
  return 'other';
}

/** "⌘K" on macOS, "Ctrl+K" elsewhere. */
export function shortcut(key: string, p: Platform = platform()): string {
  return p === 'mac' ? `⌘${key}` : `Ctrl+${key}`;
}
