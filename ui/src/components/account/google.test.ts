import { afterEach, describe, expect, it } from 'vitest';
import { shell } from '../../test/bridge';
import { installBridge } from '../../shell/bridge';
import { STORAGE_KEYS } from '../../lib/storage';
import { base64Url, checkCallback, codeChallenge, finishGoogleSignIn, readPkce, startGoogleSignIn, type PkceRecord } from './google';

const NOW = 1_700_000_000_000;
const record: PkceRecord = { version: 1, codeVerifier: 'verifier', state: 'st4te', createdAt: NOW - 60_000 };

afterEach(() => {
  localStorage.clear();
  installBridge(null);
});

describe('PKCE', () => {
  it('makes the challenge as the URL-safe, unpadded SHA-256 of the verifier', async () => {
    // SHA-256("abc") = ba7816bf…15ad, whose Base64 has "+", "/" and padding.
    expect(await codeChallenge('abc')).toBe('ungWv48Bz-pBQUDeXa4iI7ADYaOWF3qctBD_YfIAFa0');
    expect(base64Url(new Uint8Array([251, 255]))).toBe('-_8');
  });

  it('keeps a fresh record and opens the authorize page with its challenge and state', async () => {
    const tb = shell({ open_settings_pane: { value: { ok: true } } });
    await startGoogleSignIn(NOW);
    const kept = readPkce()!;
    expect(kept.createdAt).toBe(NOW);
    expect(kept.codeVerifier).toMatch(/^[A-Za-z0-9_-]{43}$/);
    expect(kept.state).toMatch(/^[A-Za-z0-9_-]{32}$/);
    const url = new URL((tb.callsOf('open_settings_pane')[0]!.args as { url: string }).url);
    expect(url.pathname).toBe('/authorize');
    expect(url.searchParams.get('state')).toBe(kept.state);
    expect(url.searchParams.get('code_challenge')).toBe(await codeChallenge(kept.codeVerifier));
    expect(url.searchParams.get('code_challenge_method')).toBe('S256');
    expect(url.searchParams.get('connection')).toBe('google-oauth2');
  });

  it('fails with the refusal of the opener, or its default', async () => {
    shell({ open_settings_pane: { seq: [{ value: { ok: false, error: 'No browser.' } }, { value: { ok: false } }] } });
    await expect(startGoogleSignIn(NOW)).rejects.toThrow('No browser.');
    await expect(startGoogleSignIn(NOW)).rejects.toThrow('Could not open Google sign in.');
  });
});

describe('callback checks', () => {
  const ok = 'norvaai://auth/callback?code=c0de&state=st4te';
  it.each([
    ['the expected callback', ok, record, null],
    ['another scheme', 'https://auth/callback?code=c0de&state=st4te', record, 'Invalid Google callback.'],
    ['a wrong host', 'norvaai://evil/callback?code=c0de&state=st4te', record, 'Invalid Google callback.'],
    ['a wrong path', 'norvaai://auth/other?code=c0de&state=st4te', record, 'Invalid Google callback.'],
    ['not an address', 'not a link', record, 'Invalid Google callback.'],
    ['an error with its description', 'norvaai://auth/callback?error=access_denied&error_description=Nope', record, 'Nope'],
    ['an error alone', 'norvaai://auth/callback?error=access_denied&state=st4te', record, 'Google sign in was cancelled.'],
    ['no code', 'norvaai://auth/callback?state=st4te', record, 'Google did not return an authorization code.'],
    ['no record', ok, null, 'Google sign in expired. Try again.'],
    ['a record older than ten minutes', ok, { ...record, createdAt: NOW - 600_001 }, 'Google sign in expired. Try again.'],
    ['another state', 'norvaai://auth/callback?code=c0de&state=other', record, 'Google sign in expired. Try again.'],
  ] as const)('%s', (_name, address, rec, error) => {
    const r = checkCallback(address, rec, NOW);
    if (error === null) expect(r).toMatchObject({ ok: true, code: 'c0de' });
    else expect(r).toEqual({ ok: false, error });
  });

  it('exchanges a good callback once, dropping the record', async () => {
    localStorage.setItem(STORAGE_KEYS.auth0Pkce, JSON.stringify(record));
    const tb = shell({ team_auth0_login: { value: { ok: true, user: { email: 'a@b.co' } } } });
    expect(await finishGoogleSignIn('norvaai://auth/callback?code=c0de&state=st4te', NOW)).toBe('');
    expect(tb.callsOf('team_auth0_login')[0]!.args).toMatchObject({ code: 'c0de', codeVerifier: 'verifier', baseUrl: null, teamName: null });
    expect(readPkce()).toBeNull();
    // A second delivery of the same address finds no sign-in waiting and is dropped.
    expect(await finishGoogleSignIn('norvaai://auth/callback?code=c0de&state=st4te', NOW)).toBeNull();
    expect(tb.callsOf('team_auth0_login')).toHaveLength(1);
  });

  it('does not sign in on a callback of another state, and says why', async () => {
    localStorage.setItem(STORAGE_KEYS.auth0Pkce, JSON.stringify(record));
    const tb = shell({ team_auth0_login: { value: { ok: true } } });
    expect(await finishGoogleSignIn('norvaai://auth/callback?code=c0de&state=forged', NOW)).toBe('Google sign in expired. Try again.');
    expect(tb.callsOf('team_auth0_login')).toHaveLength(0);
  });

  it('reads a refused exchange as its error or the default', async () => {
    shell({ team_auth0_login: { seq: [{ value: { ok: false, error: 'Blocked.' } }, { value: { ok: true, error: 'Half.' } }, { value: null }] } });
    const go = () => {
      localStorage.setItem(STORAGE_KEYS.auth0Pkce, JSON.stringify(record));
      return finishGoogleSignIn('norvaai://auth/callback?code=c0de&state=st4te', NOW);
    };
    expect(await go()).toBe('Blocked.');
    expect(await go()).toBe('Half.');
    expect(await go()).toBe('Could not create your Norva session.');
  });
});
