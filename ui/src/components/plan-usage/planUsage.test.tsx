import { act, render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { deferred } from '../../test/bridge';
import { createAccountsCache, readAccountsData, useAccounts, type Account, type Accounts, type AccountsCache, type UsageWindow } from './accounts';
import { accountUsage, limitTimeText, planInSummary, planLeft, resetText, usageLine } from './usage';

const MIN = 60_000;
const HOUR = 60 * MIN;

describe('the accounts cache', () => {
  const answer = (n: number) => ({ providers: [{ provider: 'codex', name: 'Codex', installed: true, accounts: [{ id: `a${n}` }] }] });

  function counted(reply: (n: number) => Promise<unknown> = async (n) => answer(n)) {
    const calls: unknown[] = [];
    let t = 1_000_000;
    const clock = { advance: (ms: number) => (t += ms) };
    const cache = createAccountsCache(
      (route: string, args?: unknown) => {
        calls.push([route, args]);
        return reply(calls.length);
      },
      () => t,
    );
    return { cache, calls, clock };
  }

  it('two views within 45 s share one call; an older cache or fresh and force read again', async () => {
    const { cache, calls, clock } = counted();
    const [a, b] = await Promise.all([cache.read(), cache.read()]);
    expect(a).toBe(b);
    clock.advance(44 * 1000);
    await cache.read();
    expect(calls).toEqual([['bots_accounts', {}]]);

    await cache.read({ fresh: true });
    await cache.read({ force: true });
    expect(calls.slice(1)).toEqual([
      ['bots_accounts', { fresh: true }],
      ['bots_accounts', {}],
    ]);
    clock.advance(45 * 1000);
    await cache.read();
    expect(calls).toHaveLength(4);
  });

  it('fresh and force do not wait on the pending read, and every answer reaches every view', async () => {
    const slow = deferred<unknown>();
    const { cache, calls } = counted((n) => (n === 1 ? slow.promise : Promise.resolve(answer(n))));
    const heard: Accounts[] = [];
    cache.subscribe((a) => heard.push(a));
    const first = cache.read();
    const forced = await cache.read({ force: true });
    expect(forced.providers[0]!.accounts[0]!.id).toBe('a2');
    slow.resolve(answer(1));
    await first;
    expect(calls).toHaveLength(2);
    expect(heard.map((a) => a.providers[0]!.accounts[0]!.id)).toEqual(['a2', 'a1']);
  });

  it('a failure answers the last data, or an empty list marked as an error', async () => {
    let fail = true;
    const { cache } = counted(async (n) => {
      if (fail) throw new Error('down');
      return answer(n);
    });
    expect(await cache.read()).toEqual({ providers: [], crossAuto: false, error: true });
    fail = false;
    const good = await cache.read({ force: true });
    fail = true;
    expect(await cache.read({ force: true })).toBe(good);
  });

  it('a reply without a providers list reads as none', () => {
    expect(readAccountsData({ providers: 'x', cross_auto: true })).toEqual({ providers: [], crossAuto: true });
    expect(readAccountsData(null)).toEqual({ providers: [], crossAuto: false });
  });

  describe('a shown view', () => {
    afterEach(() => vi.useRealTimers());

    function View({ cache, seen }: { cache: AccountsCache; seen: Array<Accounts | null> }) {
      seen.push(useAccounts(cache));
      return null;
    }

    it('reads when shown, again every two minutes, and stops when gone', async () => {
      vi.useFakeTimers();
      const calls: unknown[] = [];
      // The faked clock ages the cache along with the timers.
      const cache = createAccountsCache(async (route: string, args?: unknown) => {
        calls.push([route, args]);
        return answer(calls.length);
      }, Date.now);
      const seen: Array<Accounts | null> = [];
      const { unmount } = render(<View cache={cache} seen={seen} />);
      render(<View cache={cache} seen={[]} />);
      await act(async () => {});
      expect(calls).toHaveLength(1);
      expect(seen.at(-1)?.providers[0]?.name).toBe('Codex');
      await act(async () => vi.advanceTimersByTime(120_000));
      // Both views ask again; the second one shares the first one's read.
      expect(calls).toHaveLength(2);
      unmount();
      await act(async () => vi.advanceTimersByTime(120_000));
      expect(calls).toHaveLength(3);
    });
  });
});

describe('reset and limit times', () => {
  const now = new Date(2026, 5, 1, 10, 0, 0).getTime();

  it.each([
    [30 * 1000, 'resets now'],
    [60 * 1000, 'resets now'],
    [61 * 1000, 'resets in 1m'],
    [45 * MIN, 'resets in 45m'],
    [2 * HOUR, 'resets in 2h'],
    [2 * HOUR + 5 * MIN, 'resets in 2h 5m'],
    [23 * HOUR + 59 * MIN, 'resets in 23h 59m'],
    [3 * 24 * HOUR, 'resets Thu, Jun 4'],
  ])('%i ms ahead: %s', (ahead, text) => expect(resetText(now + ahead, now)).toBe(text));

  it('a limit ends today as a time, else with its weekday', () => {
    expect(limitTimeText(new Date(2026, 5, 1, 14, 5).getTime(), now)).toBe('2:05 PM');
    expect(limitTimeText(new Date(2026, 5, 2, 9, 30).getTime(), now)).toBe('Tue 9:30 AM');
  });
});

describe('usage texts', () => {
  const now = new Date(2026, 5, 1, 10, 0, 0).getTime();
  const account = (over: Partial<Account> = {}): Account => ({
    id: 'a', label: 'Main', plan: 'Max', email: 'ann@x.io', isDefault: true, signedIn: true, limitedUntil: null, sameAsMain: false,
    usage: { available: true, reason: null, windows: [] }, ...over,
  });
  const unavailable = (reason: string | null) => account({ usage: { available: false, reason, windows: [] } });

  it.each([
    [account({ usage: null }), 'Checking…'],
    [unavailable('not_signed_in'), 'Not signed in yet.'],
    [unavailable('not_subscription'), 'Signed in with an API key, so there is no plan limit to show.'],
    [unavailable('unsupported'), "This version of Codex can't report plan usage. Updating it should fix that."],
    [unavailable('timed_out'), "Didn't answer in time. Try Refresh."],
    [unavailable('not_installed'), "Codex isn't installed."],
    [unavailable('not_supported'), 'Usage not available for Codex yet.'],
    [unavailable('unreadable'), "Couldn't read usage right now."],
    [unavailable('something_new'), "Couldn't read usage right now."],
    [account(), 'No limits reported for this plan.'],
    [account({ isDefault: false, signedIn: false }), 'Not signed in yet.'],
  ])('account %#', (a, text) => expect(accountUsage(a, 'Codex', now)).toEqual({ text }));

  const win = (id: string, usedPercent: number | null, over: Partial<UsageWindow> = {}): UsageWindow => ({ id, label: id, usedPercent, idle: false, resetsAt: null, ...over });
  const withWindows = (windows: UsageWindow[], over: Partial<Account> = {}) => account({ usage: { available: true, reason: null, windows }, ...over });
  const today = (h: number, m = 0) => new Date(2026, 5, 1, h, m).getTime();
  it.each([
    // what, account, text in the model menu (null: none), at limit
    ['no usage yet', account({ usage: null }), null, false],
    ['usage not available', unavailable('not_signed_in'), null, false],
    ['no windows', account(), null, false],
    ['the most used window', withWindows([win('session', 12.4), win('week', 61.6)]), '38% left', false],
    ['an idle window does not count', withWindows([win('session', 99, { idle: true }), win('week', 20)]), '80% left', false],
    ['extra usage does not count', withWindows([win('extra_usage', 100), win('week', 5)]), '95% left', false],
    ['a window without a percent does not count', withWindows([win('session', null)]), null, false],
    ['at 100 % with a reset today', withWindows([win('session', 100, { resetsAt: today(14, 30) })]), 'limit, resets 2:30 PM', true],
    ['above 100 % with a reset tomorrow', withWindows([win('week', 140, { resetsAt: new Date(2026, 5, 2, 9, 0).getTime() })]), 'limit, resets tomorrow 9:00 AM', true],
    ['at 100 % without a reset', withWindows([win('week', 100)]), 'at limit', true],
    ['limited until later this week', withWindows([win('week', 10)], { limitedUntil: new Date(2026, 5, 4, 8, 0).getTime() }), 'limit, resets Thu 8:00 AM', true],
    ['a limit already past', withWindows([win('week', 10)], { limitedUntil: today(9) }), '90% left', false],
  ])('plan left in the model menu: %s', (_what, a, text, atLimit) => {
    expect(planLeft(a, now)).toEqual(text === null ? null : { text, atLimit });
  });

  it('one line per window: percent kept within 0..100, the bar high from 70 and full from 90', () => {
    const windows = [
      { id: 's', label: 'Session', usedPercent: 69.6, idle: false, resetsAt: now + 2 * HOUR },
      { id: 'w', label: 'Week', usedPercent: 89.4, idle: false, resetsAt: null },
      { id: 'x', label: 'Opus', usedPercent: 140, idle: false, resetsAt: now + 30 * 1000 },
      { id: 'i', label: 'Idle', usedPercent: 0, idle: true, resetsAt: null },
    ];
    const got = accountUsage(account({ usage: { available: true, reason: null, windows } }), 'Claude Code', now);
    expect('windows' in got && got.windows.map((w) => [w.percent, w.level, w.used, w.reset])).toEqual([
      [70, 'high', '70% used', 'resets in 2h'],
      [89, 'high', '89% used', ''],
      [100, 'full', '100% used', 'resets now'],
      [0, 'ok', 'Not started', 'starts with your next message'],
    ]);
  });

  const withProvider = (accounts: Account[], installed = true): Accounts => ({
    providers: [{ provider: 'grok', name: 'Grok', installed, accounts }],
    crossAuto: false,
  });
  const line = (a: Accounts | null, id = 'grok') => usageLine(a, id, now)?.map((p) => p.text).join(' ') ?? null;

  it.each([
    [null, null],
    [withProvider([account()], false), null],
    [withProvider([account({ usage: null })]), 'Checking plan…'],
    [withProvider([account()]), 'No plan limits reported'],
    [withProvider([unavailable('not_supported')]), 'Usage not available for Grok yet'],
    [withProvider([unavailable('not_signed_in')]), 'Plan usage shows once signed in'],
    [withProvider([unavailable('not_subscription')]), 'API key, no plan limit'],
    [withProvider([unavailable('timed_out')]), 'Plan usage not available right now'],
    [withProvider([account(), account({ id: 'b' })]), 'No plan limits reported +1 account'],
    [withProvider([account(), account({ id: 'b' }), account({ id: 'c' })]), 'No plan limits reported +2 accounts'],
  ])('usage line %#', (accounts, text) => expect(line(accounts)).toBe(text));

  it('the usage line shows each window with its tooltip, and grok_acp reads the Grok plan', () => {
    const windows = [
      { id: 's', label: 'Session', usedPercent: 12.2, idle: false, resetsAt: now + 45 * MIN },
      { id: 'w', label: 'Week', usedPercent: 0, idle: true, resetsAt: null },
    ];
    const parts = usageLine(withProvider([account({ usage: { available: true, reason: null, windows } })]), 'grok_acp', now);
    expect(parts).toEqual([
      { text: 'Session 12% used', title: 'Session: 12% used, resets in 45m' },
      { text: '·' },
      { text: 'Week not started', title: 'Week: not started' },
    ]);
    expect(line(withProvider([account()]), 'claude_code')).toBeNull();
  });

  it.each([
    ['Signed in as ann@x.io (Pro plan)', [account()], 'Signed in as ann@x.io (Max plan)'],
    ['Signed in as ANN@X.IO (max plan)', [account()], 'Signed in as ANN@X.IO (max plan)'],
    ['Signed in as bob@x.io (Pro plan)', [account({ email: 'ann@x.io' })], 'Signed in as bob@x.io (Max plan)'],
    ['Signed in as bob@x.io (Pro plan)', [account(), account({ id: 'b', email: 'cy@x.io', plan: 'Team' })], 'Signed in as bob@x.io (Pro plan)'],
    ['Signed in as bob@x.io (Pro plan)', [account(), account({ id: 'b', email: 'bob@x.io', plan: 'Team' })], 'Signed in as bob@x.io (Team plan)'],
    ['Codex 1.2 is ready', [account()], 'Codex 1.2 is ready'],
  ])('plan in the summary %#', (summary, accounts, shown) => expect(planInSummary(summary, accounts)).toBe(shown));
});
