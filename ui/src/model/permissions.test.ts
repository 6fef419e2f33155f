import { describe, expect, it } from 'vitest';
import { allowedToolLabel, appLine, connectedApps, fullTrust, routineToolWords, withFullTrust, withLoad, withSkipAsking, type Permissions } from './permissions';

const perms = (fields: Partial<Permissions>): Permissions => ({ level: 'standard', trusted_apps: [], allowed_tools: [], ...fields });

describe('names', () => {
  it.each([
    ['mcp__gmail__send_email', 'Send email in Gmail'],
    ['mcp__linkedin__post--draft', 'Post draft in LinkedIn'],
    ['Bash(git status)', 'Bash(git status)'],
  ])('always allowed %s', (tool, label) => expect(allowedToolLabel(tool)).toBe(label));

  it('routine tools read as words', () => {
    expect(['mcp__gmail__send_email', 'Bash(npm_test)', 'Read'].map(routineToolWords)).toEqual(['send email', 'Bash npm test', 'Read']);
  });
});

describe('apps and trust', () => {
  const connected = connectedApps([
    { name: 'gmail', status: 'connected' },
    { name: 'norva', status: 'connected' },
    { name: 'slack', status: 'connected' },
    { name: 'drive', status: 'failed' },
  ]);

  it('lists connected apps without the memory server', () => expect(connected).toEqual(['gmail', 'slack']));

  it('loading the last unloaded app stores "all"; unloading one from "all" lists the rest', () => {
    expect(withLoad(['gmail'], connected, 'slack', true)).toBe('all');
    expect(withLoad([], connected, 'slack', true)).toEqual(['slack']);
    expect(withLoad('all', connected, 'gmail', false)).toEqual(['slack']);
  });

  it('full trust is off when one loaded app is not trusted, even at level trusted', () => {
    expect(fullTrust(perms({ level: 'trusted', trusted_apps: ['gmail'] }), ['gmail', 'slack'])).toBe(false);
    expect(fullTrust(perms({ level: 'trusted', trusted_apps: ['gmail', 'slack'] }), ['gmail', 'slack'])).toBe(true);
    expect(fullTrust(perms({ level: 'trusted' }), [])).toBe(false);
    expect(fullTrust(perms({ level: 'standard', trusted_apps: ['gmail'] }), ['gmail'])).toBe(false);
  });

  it('switching full trust sends the whole object, on adding every loaded app, off clearing them', () => {
    const held = perms({ trusted_apps: ['old'], allowed_tools: ['Read'] });
    expect(withFullTrust(held, ['gmail'], true)).toEqual({ level: 'trusted', trusted_apps: ['old', 'gmail'], allowed_tools: ['Read'] });
    expect(withFullTrust(held, ['gmail'], false)).toEqual({ level: 'standard', trusted_apps: [], allowed_tools: ['Read'] });
    expect(withSkipAsking(held, 'old', false)).toEqual({ level: 'standard', trusted_apps: [], allowed_tools: ['Read'] });
  });

  it('app lines', () => {
    const p = perms({ trusted_apps: ['gmail'] });
    expect([appLine(p, ['gmail'], 'gmail'), appLine(p, 'all', 'slack'), appLine(p, ['gmail'], 'slack')]).toEqual([
      'Allowed to do anything here without asking',
      'Reads freely. Asks before it changes things.',
      'Not loaded for this bot',
    ]);
  });
});
