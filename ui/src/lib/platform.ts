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

export interface PlatformWords {
  fileManager: string;
  reveal: string;
  /** The shortcut sign: a shortcut reads `${key}K` on macOS and `${key}+K` elsewhere. */
  key: string;
  modifier: string;
  machine: string;
  keyStore: string;
  terminal: string;
  enter: string;
  /** A path under the home folder as the user would write it. */
  homePath: (rel: string) => string;
}

export function platformWords(p: Platform = platform()): PlatformWords {
  const fileManager = p === 'mac' ? 'Finder' : p === 'windows' ? 'File Explorer' : 'your file manager';
  return {
    fileManager,
    reveal: `Show in ${fileManager}`,
    key: p === 'mac' ? '⌘' : 'Ctrl',
    modifier: p === 'mac' ? 'Cmd' : 'Ctrl',
    machine: p === 'mac' ? 'Mac' : p === 'windows' ? 'PC' : 'computer',
    keyStore:
      p === 'mac' ? "your Mac's Keychain" : p === 'windows' ? "Windows' protected storage for your account" : 'your system keyring',
    terminal: p === 'mac' ? 'Terminal' : p === 'windows' ? 'PowerShell' : 'a terminal',
    enter: p === 'mac' ? 'Return' : 'Enter',
    homePath: (rel) => (p === 'windows' ? `%USERPROFILE%\\${rel.replace(/\//g, '\\')}` : `~/${rel}`),
  };
}
