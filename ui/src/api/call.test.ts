import { describe, expect, it } from 'vitest';
import { shell } from '../test/bridge';
import { STORAGE_KEYS } from '../lib/storage';
import { botsCall } from './bots';
import { api, cachedAccount, callCommand, failureOf } from './call';
import type { CommandName } from './commands';

// A name the command table does not have: only the native side can refuse it.
const unknownCommand = (name: string) => name as CommandName;

describe('api argument objects', () => {
  const cases: Array<[string, () => Promise<unknown>, string, Record<string, unknown>]> = [
    ['listMemories with nothing', () => api.listMemories(), 'list_memories', { q: '', status: 'active', limit: 1000 }],
    ['memoriesForSource', () => api.memoriesForSource('/n/a.md'), 'list_memories', { q: '', status: 'active', limit: 500, sourcePath: '/n/a.md' }],
    ['addIgnore defaults', () => api.addIgnore('/x'), 'add_ignore', { path: '/x', kind: 'folder', ai: false }],
    ['ignoreCascade keeps an explicit false', () => api.ignoreCascade('/x', 'folder', false), 'ignore_cascade', { path: '/x', kind: 'folder', removeMemories: false }],
    ['entityBundle with key only', () => api.entityBundle('acme'), 'entity_bundle', { key: 'acme', id: null, includeHierarchy: null }],
    ['renameEntity', () => api.renameEntity('acme', 'Acme Inc'), 'entity_rename', { key: 'acme', name: 'Acme Inc', id: null }],
    ['listEntities', () => api.listEntities(), 'entities_list', { q: '', type: null, status: 'active', limit: 50, offset: 0, onlyLinked: false }],
    ['gdriveListFiles options', () => api.gdriveListFiles({ page: 3 }), 'gdrive_list_files', { query: '', page: 3, fresh: false }],
    ['websiteScan options', () => api.websiteScan({ siteId: 's1' }), 'website_scan', { mode: 'commit', maxPages: null, siteId: 's1', forceFull: false }],
    ['teamLogin order', () => api.teamLogin('a@b.c', 'pw'), 'team_login', { email: 'a@b.c', password: 'pw', baseUrl: null }],
    ['openSettingsPane default pane', () => api.openSettingsPane(), 'open_settings_pane', { url: null }],
    [
      'teamAuth0Login sends token fields only when given and not empty',
      () => api.teamAuth0Login({ baseUrl: 'https://t', teamName: 'T', accessToken: '', idToken: null, code: 'c0de' }),
      'team_auth0_login',
      { baseUrl: 'https://t', teamName: 'T', code: 'c0de' },
    ],
  ];
  it.each(cases)('%s', async (_name, run, cmd, args) => {
    const tb = shell({ [cmd]: { value: { ok: true } } });
    await run();
    expect(tb.callsOf(cmd).map((c) => c.args)).toEqual([args]);
  });

  it.each(['javascript:alert(1)', 'file:///etc/passwd', 'norva://import?code=abcd', 'not a url'])(
    'openExternal refuses %s without reaching the shell',
    async (url) => {
      const tb = shell({ open_settings_pane: { value: { ok: true } } });
      await expect(api.openExternal(url)).rejects.toBeTruthy();
      expect(tb.callsOf('open_settings_pane')).toEqual([]);
    },
  );

  it.each(['https://norva.app/x', 'http://localhost:3000', 'mailto:help@norva.app'])('openExternal passes %s', async (url) => {
    const tb = shell({ open_settings_pane: { value: { ok: true } } });
    await api.openExternal(url);
    expect(tb.callsOf('open_settings_pane')[0]?.args).toEqual({ url });
  });
});

describe('command call', () => {
  it('passes a rejection through as the plain error text', async () => {
    shell({});
    await expect(callCommand(unknownCommand('brain_statu'))).rejects.toBe('Command brain_statu not found');
  });

  it('answers offline replies outside the shell', async () => {
    expect(failureOf(await api.brainStatus())).toEqual({ unavailable: true, error: null });
    expect(await callCommand(unknownCommand('some_command_nobody_knows'))).toEqual({ unavailable: true });
    expect(failureOf(await callCommand('convert_pdf', { path: '/n/a.pdf' }))).toEqual({
      unavailable: true,
      error: 'PDF conversion is available in the Norva desktop app.',
    });
    expect(await api.takeImportCode()).toBeNull();
  });
});

describe('reply conventions', () => {
  it.each([
    [{ ok: true, data: 1 }, null],
    [{ memories: [] }, null],
    [[1, 2], null],
    [null, null],
    [{ ok: false, error: 'Name required.' }, { unavailable: false, error: 'Name required.' }],
    [{ ok: false }, { unavailable: false, error: null }],
    [{ memories: [], unavailable: true }, { unavailable: true, error: null }],
    [{ error: 'background task failed: task 7 panicked', unavailable: true }, { unavailable: true, error: 'background task failed: task 7 panicked' }],
  ])('failureOf(%j)', (reply, expected) => {
    expect(failureOf(reply)).toEqual(expected);
  });
});

describe('bots route call', () => {
  it.each([
    ['no error text', { ok: false }, 'Something went wrong.'],
    ['the brain server words', { ok: false, error: 'Bot is busy.' }, 'Bot is busy.'],
    ['missing reply', null, 'Something went wrong.'],
    ['ok not exactly true', { ok: 1, data: 'x' }, 'Something went wrong.'],
  ])('fails on %s', async (_n, reply, text) => {
    shell({ bots_call: { value: reply } });
    await expect(botsCall('bots_list')).rejects.toThrow(text);
  });

  it('sends route and args (default {}) and answers data', async () => {
    const tb = shell({ bots_call: { value: { ok: true, data: { bots: [] } } } });
    expect(await botsCall('bots_list')).toEqual({ bots: [] });
    await botsCall('bots_send', { id: 'b1', text: 'hi' });
    expect(tb.callsOf('bots_call').map((c) => c.args)).toEqual([
      { route: 'bots_list', args: {} },
      { route: 'bots_send', args: { id: 'b1', text: 'hi' } },
    ]);
  });

  it('passes a native rejection text through', async () => {
    shell({ bots_call: { error: 'not a bots route' } });
    await expect(botsCall('bots_list')).rejects.toThrow('not a bots route');
  });

  it('outside the shell says bots need the app', async () => {
    await expect(botsCall('bots_list')).rejects.toThrow('Bots run inside the Norva desktop app.');
  });
});

describe('account cache', () => {
  it('follows sign-in, session and sign-out replies', async () => {
    shell({
      team_login: { seq: [{ value: { ok: false, error: 'Wrong password.' } }, { value: { ok: true } }] },
      team_session: { seq: [{ value: { user: { email: 'Ann@x.io', id: 42 } } }, { value: { ok: true } }] },
      team_logout: { value: { ok: true } },
    });
    await api.teamLogin('ann@x.io', 'bad');
    expect(cachedAccount()).toBeNull();
    await api.teamLogin('ann@x.io', 'good');
    expect(cachedAccount()).toEqual({ email: 'ann@x.io', uid: null });
    await api.teamSession();
    expect(cachedAccount()).toEqual({ email: 'Ann@x.io', uid: '42' });
    // A reply without a user leaves the cache as it was.
    await api.teamSession();
    expect(cachedAccount()).toEqual({ email: 'Ann@x.io', uid: '42' });
    await api.teamLogout();
    expect(localStorage.getItem(STORAGE_KEYS.account)).toBeNull();
  });

  it('keeps the stored uid when a reply brings only an e-mail', async () => {
    localStorage.setItem(STORAGE_KEYS.account, JSON.stringify({ email: 'a@x.io', uid: 'u1' }));
    shell({ capabilities: { value: { user: { email: 'b@x.io' } } } });
    await api.capabilities();
    expect(cachedAccount()).toEqual({ email: 'b@x.io', uid: 'u1' });
  });
});
