import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DEMO_ANSWER, DEMO_GOOGLE_OFF, DEMO_STEP_REFUSED, demoCommand, demoEmail, demoRoute, resetDemo } from './demo';
import { botsCall } from './bots';
import { callCommand } from './call';

beforeEach(() => resetDemo());

describe('the demo command table', () => {
  it.each([
    ['a command with nothing but unavailable answers ok', 'memory_scope', {}, { ok: true }],
    ['a browser reply keeps its shape without unavailable', 'roots', {}, { roots: [] }],
    ['a refusal says the step does not run in the demo', 'convert_pdf', {}, { ok: false, error: DEMO_STEP_REFUSED }],
    ['the server is up', 'tovak_up', {}, { up: true }],
    ['Google sign-in is off', 'team_auth0_login', {}, { ok: false, error: DEMO_GOOGLE_OFF }],
    ['deep-link takers answer null', 'take_invite_code', {}, null],
  ] as const)('%s', async (_, cmd, args, want) => {
    expect(await demoCommand(cmd, args)).toEqual(want);
  });

  it('sign-up always succeeds and the account shows in the capabilities; Start over forgets it', async () => {
    expect(await demoCommand('capabilities', {})).toMatchObject({ signedIn: false });
    expect(await demoCommand('team_start', { email: ' new@user.test ' })).toMatchObject({ ok: true });
    expect(await demoCommand('team_verify_email', { email: 'new@user.test', code: '000000' })).toMatchObject({ ok: true });
    expect(demoEmail()).toBe('new@user.test');
    expect(await demoCommand('capabilities', {})).toMatchObject({ signedIn: true, user: { email: 'new@user.test' } });
    resetDemo();
    expect(demoEmail()).toBeNull();
  });

  it('switches the demo AI apps', async () => {
    const before = (await demoCommand('ai_apps_state', {})) as { apps: { id: string; connected: boolean }[] };
    expect(before.apps.map((a) => a.id)).toEqual(['claude_desktop', 'claude_code', 'codex']);
    const after = (await demoCommand('ai_app_set', { id: 'codex', enabled: true })) as { apps: { id: string; connected: boolean }[]; totals: { connected: number } };
    expect(after.apps.find((a) => a.id === 'codex')!.connected).toBe(true);
    expect(after.totals.connected).toBe(1);
  });
});

describe('the demo bots', () => {
  const names = async () => ((await demoRoute('bots_list', {})) as { bots: { name: string; is_standard: boolean }[] }).bots.map((b) => [b.name, b.is_standard]);

  it('the app opens with the everyday bot and the bots the onboarding found and brought in, once each', async () => {
    expect(await names()).toEqual([['Sunny', true]]);
    const found = (await demoRoute('bots_importfrom_scan', { source: 'claude' })) as { items: { id: string; name: string }[] };
    expect(found.items.map((i) => i.name)).toEqual(['Writer', 'Code reviewer']);
    await demoRoute('bots_importfrom_run', { source: 'claude', ids: ['writer'] });
    await demoRoute('bots_importfrom_run', { source: 'claude', ids: ['writer', 'nope'] });
    await demoRoute('bots_importfrom_agents_apply', { text: '{"agents": [{"name": "Scout", "role": "Finds leads"}]}', ids: ['grok_1'] });
    expect(await names()).toEqual([['Sunny', true], ['Writer', false], ['Scout', false]]);
    resetDemo();
    expect(await names()).toEqual([['Sunny', true]]);
  });

  it('Sunny is the standard one; a message gets the fixed answer and is not sent anywhere', async () => {
    expect(await names()).toEqual([['Sunny', true]]);
    await demoRoute('bots_send', { id: 'demo_sunny', text: 'hello' });
    const msgs = (await demoRoute('bots_messages', { id: 'demo_sunny' })) as { role: string; text: string }[];
    expect(msgs.map((m) => [m.role, m.text])).toEqual([['user', 'hello'], ['bot', DEMO_ANSWER]]);
    expect(await demoRoute('bots_not_in_table', {})).toEqual({ ok: true });
  });

  it('engine checks answer after their own delays, all ready', async () => {
    vi.useFakeTimers();
    try {
      const done: string[] = [];
      for (const engine of ['codex', 'claude_code', 'grok']) void demoRoute('bots_engine_check', { engine }).then(() => done.push(engine));
      await vi.advanceTimersByTimeAsync(1400);
      expect(done).toEqual(['claude_code']);
      await vi.advanceTimersByTimeAsync(400);
      expect(done).toEqual(['claude_code', 'grok']);
      await vi.advanceTimersByTimeAsync(500);
      expect(done).toEqual(['claude_code', 'grok', 'codex']);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('the command layer in the demo', () => {
  beforeEach(() => {
    localStorage.setItem('norva-account', JSON.stringify({ email: 'team@norva.app', uid: 'staff' }));
    localStorage.setItem('norva-preview-mode', 'demo');
  });
  afterEach(() => localStorage.clear());

  it('answers from the demo tables, outside the shell too, and keeps no account', async () => {
    expect(await callCommand('tovak_up')).toEqual({ up: true });
    expect(await botsCall('bots_ensure_standard')).toEqual({ id: 'demo_sunny', created: false });
    await callCommand('team_verify_email', { baseUrl: null, email: 'x@y.test', code: '123456' });
    expect(JSON.parse(localStorage.getItem('norva-account')!)).toEqual({ email: 'team@norva.app', uid: 'staff' });
  });
});
