import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { beginFirstScreen } from '../App';
import { config } from '../config';
import { raise, WINDOW_EVENTS } from '../lib/events';
import { STORAGE_KEYS } from '../lib/storage';
import { installBridge } from '../shell/bridge';
import { deferred, shell } from '../test/bridge';
import type { Script } from '../shell/testBridge';
import { useAppState, type AppState } from './appState';
import { MainRoot, SOURCES_REPORT_DELAY_MS } from './MainRoot';
import { backoffMs } from './readiness';
import type { OnboardingProps } from './screens';
import { readStartParams } from './startParams';

// The onboarding screen, drawn by the test when it sets `onboarding.draw`.
const onboarding = vi.hoisted(() => ({ draw: null as null | ((p: OnboardingProps) => React.ReactNode) }));
vi.mock('../screens/onboarding', async (real) => {
  const { default: Real } = await real<typeof import('../screens/onboarding')>();
  return { default: (p: OnboardingProps) => (onboarding.draw ? onboarding.draw(p) : <Real {...p} />) };
});

const UP = { value: { state: 'ready', tovak: true } };
const DOWN = { value: { state: 'off', tovak: false, unavailable: true } };

const base = (extra: Record<string, Script> = {}): Record<string, Script> => ({
  brain_status: UP,
  brain_set: UP,
  cloud_status: { value: { aiMode: 'local' } },
  capabilities: { value: {} },
  take_import_code: { value: null },
  'plugin:updater|check': { value: null },
  ...extra,
});

const mount = (search = '') => render(<MainRoot start={readStartParams(search)} />);
const flush = () => act(async () => {});

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date', 'performance'] });
});
afterEach(() => {
  vi.useRealTimers();
  onboarding.draw = null;
});

describe('readiness gate', () => {
  it('waits, retries with a growing pause, then shows the app', async () => {
    const tb = shell(base({ brain_status: { seq: [DOWN, { error: 'tovak_down' }, DOWN, UP] } }));
    localStorage.setItem(STORAGE_KEYS.phase, 'app');
    mount();
    expect(document.querySelector('[data-gate="checking"]')).not.toBeNull();
    expect(screen.queryByText('Starting your memory server')).toBeNull();
    await flush();
    expect(screen.getByText('Starting your memory server')).toBeTruthy();
    expect(screen.getByText('Your memories are on this device. One moment while Norva reconnects.')).toBeTruthy();
    for (const wait of [450, 600, 750]) {
      await act(() => vi.advanceTimersByTimeAsync(wait - 1));
      const before = tb.callsOf('brain_status').length;
      await act(() => vi.advanceTimersByTimeAsync(1));
      expect(tb.callsOf('brain_status').length).toBe(before + 1);
    }
    expect(screen.queryByText('Starting your memory server')).toBeNull();
    expect(document.querySelector('[data-screen="bots-home"]')).not.toBeNull();
  });

  it.each([
    [1, 450], [2, 600], [3, 750], [14, 2400], [15, 2500], [60, 2500],
  ])('pause after failure %i is %i ms', (n, ms) => {
    expect(backoffMs(n)).toBe(ms);
  });

  it('a focus probe during the pause does not start a second chain', async () => {
    const tb = shell(base({ brain_status: DOWN }));
    mount();
    await flush();
    await act(async () => window.dispatchEvent(new Event('focus')));
    // Two failures so far: the next probe comes 600 ms after the focus one, and only one.
    await act(() => vi.advanceTimersByTimeAsync(5000));
    const times = tb.callsOf('brain_status').map((c) => c.at);
    const gaps = times.slice(2).map((t, i) => t - times[i + 1]!);
    expect(gaps).toEqual(gaps.map((_, i) => backoffMs(i + 2)));
  });

  it('once ready never shows the waiting screen again', async () => {
    const tb = shell(base({ brain_status: { seq: [UP, DOWN] } }));
    mount();
    await flush();
    expect(document.querySelector('[data-screen="onboarding"]')).not.toBeNull();
    await act(async () => window.dispatchEvent(new Event('focus')));
    await act(() => vi.advanceTimersByTimeAsync(10_000));
    expect(tb.callsOf('brain_status')).toHaveLength(1);
    expect(document.querySelector('.waiting')).toBeNull();
  });

  it.each(['?screen=app', '?gate=off'])('%s opens without waiting or probing', async (search) => {
    const tb = shell(base({ brain_status: DOWN }));
    mount(search);
    expect(document.querySelector('.waiting')).toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(3000));
    expect(tb.callsOf('brain_status')).toHaveLength(0);
  });

  it('sends its first probe as the page starts, ahead of the frame, and takes its answer without asking again', async () => {
    const tb = shell(base({ brain_status: { value: UP.value, delayMs: 100 } }));
    beginFirstScreen(readStartParams(''));
    expect(tb.calls.map((c) => c.name)).toEqual(['brain_status']);
    // The brain server answers before the root is first drawn.
    await act(() => vi.advanceTimersByTimeAsync(100));
    mount();
    await flush();
    expect(document.querySelector('[data-screen="onboarding"]')).not.toBeNull();
    expect(tb.callsOf('brain_status')).toHaveLength(1);
    const invoked = tb.calls.filter((c) => c.kind === 'invoke').map((c) => c.name);
    expect(invoked.indexOf('brain_status')).toBeLessThan(invoked.indexOf('brain_set'));
    expect(invoked.indexOf('brain_status')).toBeLessThan(invoked.indexOf('cloud_status'));
  });

  it('counts a probe sent at the start that finds the server down as the first failure', async () => {
    const tb = shell(base({ brain_status: { seq: [DOWN, UP] } }));
    beginFirstScreen(readStartParams(''));
    mount();
    await flush();
    expect(screen.getByText('Starting your memory server')).toBeTruthy();
    expect(tb.callsOf('brain_status')).toHaveLength(1);
    await act(() => vi.advanceTimersByTimeAsync(backoffMs(1) - 1));
    expect(tb.callsOf('brain_status')).toHaveLength(1);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(tb.callsOf('brain_status')).toHaveLength(2);
    expect(document.querySelector('[data-screen="onboarding"]')).not.toBeNull();
  });

  it.each([
    ['a page opened on a phase', '?screen=app', 'main', false],
    ['a page with the gate off', '?gate=off', 'main', false],
    ['the new-user demo', '', 'main', true],
    ['the Spine rail', '', 'spine', false],
    ['the Spine card', '', 'spine-fly', false],
  ])('sends no probe at the start in %s, which never probes', (_name, search, label, demo) => {
    if (demo) {
      localStorage.setItem(STORAGE_KEYS.account, JSON.stringify({ email: config.staffEmails[0], uid: 'u' }));
      localStorage.setItem(STORAGE_KEYS.previewMode, 'demo');
    }
    const tb = shell({}, label);
    beginFirstScreen(readStartParams(search));
    expect(tb.calls).toEqual([]);
  });

  it('sends the sources report once, 20 s after the gate opens', async () => {
    const tb = shell(base({ roots: { value: { roots: [] } }, client_sources_report: { value: { ok: true } } }));
    mount();
    await flush();
    await act(() => vi.advanceTimersByTimeAsync(SOURCES_REPORT_DELAY_MS - 1));
    expect(tb.callsOf('client_sources_report')).toHaveLength(0);
    await act(() => vi.advanceTimersByTimeAsync(1));
    await act(() => vi.advanceTimersByTimeAsync(60_000));
    expect(tb.callsOf('client_sources_report')).toHaveLength(1);
  });
});

describe('root state', () => {
  it.each([
    ['no stored phase', null, 'onboarding'],
    ['stored app', 'app', 'bots-home'],
    ['garbage', 'later', 'onboarding'],
  ])('%s opens %s', async (_n, stored, slot) => {
    shell(base());
    if (stored) localStorage.setItem(STORAGE_KEYS.phase, stored);
    mount();
    await flush();
    expect(document.querySelector(`[data-screen="${slot}"]`)).not.toBeNull();
  });

  it('on load sends the stored brain state once and the theme to the Spine', async () => {
    localStorage.setItem(STORAGE_KEYS.brain, 'downloading');
    localStorage.setItem(STORAGE_KEYS.theme, 'dark');
    const tb = shell(base());
    mount();
    await flush();
    expect(tb.callsOf('brain_set').map((c) => c.args)).toEqual([{ state: 'downloading' }]);
    expect(tb.calls.filter((c) => c.kind === 'emit')).toEqual([expect.objectContaining({ name: 'spine:theme', args: 'dark' })]);
    expect(document.documentElement.getAttribute('data-theme')).toBe('dark');
  });

  it('address parameters take the place of stored values and are stored', async () => {
    localStorage.setItem(STORAGE_KEYS.theme, 'dark');
    shell(base({ cloud_status: { value: { unavailable: true } } }));
    mount('?theme=light&screen=app&aiMode=cloud');
    await flush();
    expect(localStorage.getItem(STORAGE_KEYS.theme)).toBe('light');
    expect(localStorage.getItem(STORAGE_KEYS.phase)).toBe('app');
    expect(localStorage.getItem(STORAGE_KEYS.aiMode)).toBe('cloud');
  });

  it('outside the shell still renders and emits nothing', async () => {
    installBridge(null);
    mount('?screen=app');
    await flush();
    expect(document.querySelector('[data-screen="bots-home"]')).not.toBeNull();
  });

  it('sends AI mode changes only after the cloud status has settled, and adopts its mode', async () => {
    const cloud = deferred<unknown>();
    let app: AppState | null = null;
    const Probe = () => {
      app = useAppState();
      return <p>mode {app.aiMode}</p>;
    };
    onboarding.draw = () => <Probe />;
    const tb = shell(base({ cloud_status: () => ({ value: null }), local_models_set: { value: {} } }));
    const realInvoke = tb.invoke.bind(tb);
    tb.invoke = (cmd, args) => (cmd === 'cloud_status' ? cloud.promise : realInvoke(cmd, args));
    mount('?screen=onboarding');
    await flush();
    await act(async () => app!.setAiMode('managed'));
    expect(localStorage.getItem(STORAGE_KEYS.aiMode)).toBe('managed');
    expect(tb.callsOf('local_models_set')).toHaveLength(0);
    await act(async () => cloud.resolve({ aiMode: 'cloud' }));
    expect(screen.getByText('mode cloud')).toBeTruthy();
    expect(tb.callsOf('local_models_set')).toHaveLength(0);
    await act(async () => app!.setAiMode('subscription'));
    expect(tb.callsOf('local_models_set').map((c) => c.args)).toEqual([{ settings: { aiMode: 'subscription' } }]);
  });

  it.each([
    ['the offline reply', { aiMode: 'local', hasKey: false, unavailable: true }],
    ['a reply naming no known mode', { aiMode: 'turbo' }],
  ])('keeps the stored mode over %s, and sends nothing', async (_name, reply) => {
    localStorage.setItem(STORAGE_KEYS.aiMode, 'managed');
    const tb = shell(base({ cloud_status: { value: reply }, local_models_set: { value: {} } }));
    mount('?screen=app');
    await flush();
    expect(localStorage.getItem(STORAGE_KEYS.aiMode)).toBe('managed');
    expect(tb.callsOf('local_models_set')).toHaveLength(0);
  });

  it('reads the account once the app shows, not while onboarding, and every screen sees the same answer', async () => {
    let props: OnboardingProps | null = null;
    let seen: AppState | null = null;
    const Probe = () => {
      seen = useAppState();
      return null;
    };
    onboarding.draw = (p) => {
      props = p;
      return <Probe />;
    };
    const tb = shell(base({ capabilities: { value: { signedIn: true, user: { email: 'ana@example.com', name: 'Ana' } } } }));
    mount('?screen=onboarding');
    await flush();
    expect(tb.callsOf('capabilities')).toHaveLength(0);
    expect(seen!.capabilities.signedIn).toBe(false);
    await act(async () => props!.finish('ready'));
    await flush();
    expect(tb.callsOf('capabilities')).toHaveLength(1);
    expect(screen.getByRole('button', { name: 'Account: Ana' })).toBeTruthy();
  });

  it.each([
    [null, 'pending'],
    ['done', 'done'],
  ])('finishing onboarding with initial build %s leaves it %s', async (before, after) => {
    if (before) localStorage.setItem(STORAGE_KEYS.initialBuild, before);
    let props: OnboardingProps | null = null;
    onboarding.draw = (p) => {
      props = p;
      return null;
    };
    const tb = shell(base());
    mount();
    await flush();
    await act(async () => props!.finish('ready'));
    expect(document.querySelector('[data-screen="bots-home"]')).not.toBeNull();
    expect(localStorage.getItem(STORAGE_KEYS.phase)).toBe('app');
    expect(localStorage.getItem(STORAGE_KEYS.initialBuild)).toBe(after);
    expect(tb.callsOf('brain_set').at(-1)?.args).toEqual({ state: 'ready' });
  });
});

describe('render error in the content area', () => {
  it('shows the whole-window card under the test bridge while the title bar keeps working', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    shell(base());
    mount('?forceError=frame');
    await flush();
    expect(screen.getByRole('button', { name: 'Reload Norva' })).toBeTruthy();
    expect(screen.getByText('Norva', { selector: '.title-name' })).toBeTruthy();
  });

  it('ignores the test-only switch inside the real shell', async () => {
    const tb = shell(base());
    installBridge(tb); // the same bridge, but not flagged as a test bridge
    mount('?forceError=frame');
    await flush();
    expect(screen.queryByRole('alert')).toBeNull();
  });
});

describe('shared-setup import dialog', () => {
  const pack = { ok: true, name: 'Writing kit', items: [{ type: 'agent' }, { type: 'skill' }, { type: 'skill' }, { type: 'widget' }] };

  it('takes the launch code once, previews and imports', async () => {
    const tb = shell(base({
      take_import_code: { value: ' abcd1234 ' },
      pack_by_code: { value: pack },
      config_import_code: { value: { ok: true, applied: ['x'] } },
    }));
    mount('?screen=app');
    await flush();
    expect(tb.callsOf('take_import_code')).toHaveLength(1);
    expect(tb.callsOf('pack_by_code')[0]?.args).toEqual({ code: 'abcd1234' });
    expect(screen.getByText('Shared setup')).toBeTruthy();
    expect(screen.getByText('Verified safe · 0 secrets')).toBeTruthy();
    expect(screen.getByText('4 items to add')).toBeTruthy();
    expect([...document.querySelectorAll('.type-rows li')].map((li) => li.textContent)).toEqual(['2 Skills', '1 Agent', '1 widget']);
    fireEvent.click(screen.getByRole('button', { name: 'Add to my Claude setup' }));
    await flush();
    expect(tb.callsOf('config_import_code')[0]?.args).toEqual({ importCode: 'abcd1234' });
    expect(screen.getByText('Added 1 item to your Claude setup.')).toBeTruthy();
    const navigated = vi.fn();
    window.addEventListener(WINDOW_EVENTS.navigate, (e) => {
      navigated((e as CustomEvent<unknown>).detail);
    }, { once: true });
    fireEvent.click(screen.getByRole('button', { name: 'Share your own setup' }));
    expect(navigated).toHaveBeenCalledWith({ view: 'team' });
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it.each([
    ['an unknown code', { value: { ok: false, error: 'not found' } }, "This shared link isn't available."],
    ['a failed call', { error: 'tovak_down' }, "This shared link isn't available."],
  ])('%s shows the unavailable text', async (_n, reply, text) => {
    shell(base({ pack_by_code: reply as Script }));
    mount('?screen=app');
    await flush();
    await act(async () => raise(WINDOW_EVENTS.importCode, { code: 'zzzz' }));
    expect(screen.getByText(text)).toBeTruthy();
  });

  it('a lookup answering unavailable shows nothing', async () => {
    shell(base({ pack_by_code: { value: { unavailable: true } } }));
    mount('?screen=app');
    await flush();
    await act(async () => raise(WINDOW_EVENTS.importCode, { code: 'zzzz' }));
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it.each([
    ['Unauthorized (401)', 'Sign in on the Team tab to import, or use Copy manual setup on the web page.'],
    ['No active session', 'Sign in on the Team tab to import, or use Copy manual setup on the web page.'],
    ['Pack is empty.', 'Pack is empty.'],
    [null, 'Import failed.'],
  ])('an import failing with %s says %s', async (error, text) => {
    shell(base({ pack_by_code: { value: pack }, config_import_code: { value: { ok: false, error } } }));
    mount('?screen=app');
    await flush();
    await act(async () => raise(WINDOW_EVENTS.importCode, { code: 'zzzz' }));
    fireEvent.click(screen.getByRole('button', { name: 'Add to my Claude setup' }));
    await flush();
    expect(screen.getByText("Couldn't import")).toBeTruthy();
    expect(screen.getByText(text)).toBeTruthy();
  });

  it('ignores a second code while the first is loading, and a native event code', async () => {
    const slow = deferred<unknown>();
    const tb = shell(base({ pack_by_code: { value: pack } }));
    const realInvoke = tb.invoke.bind(tb);
    tb.invoke = (cmd, args) => (cmd === 'pack_by_code' && tb.callsOf('pack_by_code').length === 0
      ? (realInvoke(cmd, args), slow.promise)
      : realInvoke(cmd, args));
    mount('?screen=app');
    await flush();
    await act(async () => tb.fire('deep-link://import', 'first1'));
    await act(async () => raise(WINDOW_EVENTS.importCode, { code: 'second2' }));
    expect(screen.getByText('Loading shared setup…')).toBeTruthy();
    await act(async () => slow.resolve(pack));
    expect(tb.callsOf('pack_by_code').map((c) => c.args)).toEqual([{ code: 'first1' }]);
  });
});

describe('background work', () => {
  const building = { tovak_progress: { value: { memories: { phase: 'running', done: 1, total: 4 }, build: { pending: 0, pausedByUser: false } } } };

  it.each([
    ['the bots home', false, 'bots-home'],
    ['the classic view', true, 'memories'],
  ])('draws its pill over %s in phase "app"', async (_n, classic, view) => {
    shell(base(building));
    if (classic) {
      localStorage.setItem(STORAGE_KEYS.account, JSON.stringify({ email: 'team@norva.app', uid: 'staff' }));
      localStorage.setItem(STORAGE_KEYS.classicView, '1');
    }
    mount('?screen=app&view=memories');
    await flush();
    await flush();
    expect(document.querySelector(`[data-screen="${view}"]`)).not.toBeNull();
    expect(document.querySelector('[data-pill]')?.textContent).toContain('Building memories');
  });

  it('is not drawn during onboarding', async () => {
    const tb = shell(base(building));
    mount('?screen=onboarding');
    await flush();
    expect(document.querySelector('[data-pill]')).toBeNull();
    expect(tb.callsOf('tovak_progress')).toHaveLength(0);
  });
});
