import { afterEach, describe, expect, it, vi } from 'vitest';
import { platform, platformWords, shortcut } from './platform';

afterEach(() => vi.unstubAllGlobals());

describe('platform', () => {
  it.each([
    [{ userAgentData: { platform: 'Windows' }, platform: 'MacIntel', userAgent: '' }, 'windows'],
    [{ platform: 'MacIntel', userAgent: 'X11' }, 'mac'],
    [{ platform: '', userAgent: 'Mozilla/5.0 (Windows NT 10.0)' }, 'windows'],
    [{ platform: 'Linux x86_64', userAgent: 'X11; Linux' }, 'other'],
  ])('%j is %s', (nav, p) => {
    vi.stubGlobal('navigator', nav);
    expect(platform()).toBe(p);
  });

  it.each([
    ['mac', '⌘K', 'Finder', '~/notes/a.md'],
    ['windows', 'Ctrl+K', 'File Explorer', '%USERPROFILE%\\notes\\a.md'],
    ['other', 'Ctrl+K', 'your file manager', '~/notes/a.md'],
  ] as const)('%s words', (p, key, fm, path) => {
    const w = platformWords(p);
    expect(shortcut('K', p)).toBe(key);
    expect(w.fileManager).toBe(fm);
    expect(w.reveal).toBe(`Show in ${fm}`);
    expect(w.homePath('notes/a.md')).toBe(path);
  });
});
