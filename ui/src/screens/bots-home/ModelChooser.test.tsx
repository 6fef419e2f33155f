import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { readBot } from '../../api/replies/bots';
import { resetOwnForTests, startChatWith } from '../../components/own-models/ownModels';
import { accountsCache } from '../../components/plan-usage/accounts';
import { WINDOW_EVENTS } from '../../lib/events';
import { installBridge } from '../../shell/bridge';
import type { TestBridge } from '../../shell/testBridge';
import { shell } from '../../test/bridge';
import { ModelChooser } from './ModelChooser';

// The chat's model view with two GPU models and a custom API model.
const chatView = {
  current: { ai: 'claude_code', model: 'sonnet', source: 'app' },
  groups: [],
  open_groups: [
    { id: 'g1', name: 'Qwen3 8B', gpu: true, status: 'asleep', wake_s: 25, models: [{ id: 'Qwen/Qwen3-8B', label: 'Qwen3 8B' }] },
    { id: 'g2', name: 'gpt-oss', gpu: true, status: 'asleep', wake_s: 130, models: [{ id: 'openai/gpt-oss-120b', label: 'gpt-oss 120B' }] },
    { id: 'c1', name: 'OpenRouter', custom: true, tag: 'API', models: [{ id: 'x', label: 'X' }] },
  ],
  accounts: {},
};

function world(): TestBridge {
  return shell({
    bots_call: (call) => {
      const { route, args } = call as { route: string; args: Record<string, unknown> };
      if (route === 'bots_ai_models') return { value: { ok: true, data: chatView } };
      if (route === 'bots_ai_choose') return { value: { ok: true, data: { ...chatView, current: { ai: 'open_model', preset: args.preset, model: args.model, label: 'Qwen3 8B', source: 'chat' } } } };
      if (route === 'bots_model_get') return { value: { ok: true, data: { settings: { mode: 'claude_code' }, providers: [] } } };
      return { value: { ok: false, error: 'No.' } };
    },
  });
}

const chosen = (tb: TestBridge) => tb.calls.filter((c) => c.name === 'bots_call' && (c.args as { route: string }).route === 'bots_ai_choose').map((c) => (c.args as { args: unknown }).args);
const bot = readBot({ id: 'b1', name: 'Assistant', is_standard: true })!;
const draw = (working = false) => <ModelChooser bot={bot} thread={null} working={working} onEffortSaved={() => {}} openSettings={() => {}} />;

beforeEach(() => {
  localStorage.clear();
  resetOwnForTests();
});
afterEach(() => installBridge(null));

describe('the model chooser and own models', () => {
  it('picks the model "Start a chat" asked for, for this chat, once', async () => {
    const tb = world();
    startChatWith('g1');
    const { rerender } = render(draw());
    await act(async () => {});
    expect(chosen(tb)).toEqual([{ bot_id: 'b1', ai: 'open_model', model: 'Qwen/Qwen3-8B', as_bot_default: false, preset: 'g1' }]);
    expect(screen.getByRole('button', { name: /Qwen3 8B/ })).toBeTruthy();
    rerender(draw(true));
    await act(async () => {});
    expect(chosen(tb)).toHaveLength(1);
  });

  it('in the internal preview says how long the slowest GPU model takes to wake, with the way to My models', async () => {
    world();
    render(draw());
    await act(async () => {});
    fireEvent.click(screen.getByRole('button', { name: /Sonnet/ }));
    await act(async () => {});
    expect(screen.queryByText(/Asleep models wake in/)).toBeNull();

    localStorage.setItem('norva-account', JSON.stringify({ email: 'team@norva.app', uid: 'staff' }));
    act(() => {
      window.dispatchEvent(new CustomEvent(WINDOW_EVENTS.previewMode));
    });
    const line = screen.getByText(/Asleep models wake in/);
    expect(line.textContent).toBe('Asleep models wake in about 2 min. Manage them in My models.');
    let opened: unknown = null;
    const listen = (e: Event) => (opened = (e as CustomEvent<unknown>).detail);
    window.addEventListener(WINDOW_EVENTS.openSettings, listen);
    fireEvent.click(screen.getByRole('button', { name: 'My models' }));
    window.removeEventListener(WINDOW_EVENTS.openSettings, listen);
    expect(opened).toEqual({ section: 'mymodels' });
  });

  it('shows each GPU model with its dot and tag, and how much of each plan is left on rows and account buttons', async () => {
    const soon = Date.now() + 3 * 3600_000;
    const gpu = (id: string, status: string) => ({ id, name: id, gpu: true, status, wake_s: 30, models: [{ id: `${id}-m`, label: `${id} model` }] });
    const view = {
      current: { ai: 'codex', model: 'gpt-5', source: 'app' },
      groups: [
        { ai: 'codex', name: 'ChatGPT', connected: true, models: [{ id: 'gpt-5', label: 'GPT-5' }] },
        { ai: 'claude_code', name: 'Claude', connected: true, models: [{ id: 'sonnet', label: 'Sonnet' }] },
      ],
      open_groups: [gpu('sleepy', 'asleep'), gpu('rising', 'waking'), gpu('broke', 'credit')],
      accounts: { claude_code: [{ id: 'c1', label: 'Work' }, { id: 'c2', label: 'Home' }] },
    };
    const usage = (percent: number) => ({ available: true, windows: [{ id: 'session', label: 'Session', used_percent: percent }] });
    const accounts = {
      providers: [
        { provider: 'codex', name: 'Codex', installed: true, accounts: [{ id: 'x1', label: 'Main', usage: usage(60) }] },
        { provider: 'claude_code', name: 'Claude Code', installed: true, accounts: [{ id: 'c1', label: 'Work', usage: usage(25) }, { id: 'c2', label: 'Home', limited_until: soon, usage: usage(10) }] },
      ],
    };
    shell({
      bots_call: (call) => {
        const { route } = call as { route: string };
        if (route === 'bots_ai_models') return { value: { ok: true, data: view } };
        if (route === 'bots_accounts') return { value: { ok: true, data: accounts } };
        return { value: { ok: false, error: 'No.' } };
      },
    });
    await accountsCache.read({ force: true });
    render(draw());
    await act(async () => {});
    fireEvent.click(screen.getByRole('button', { name: /ChatGPT \(Codex\)/ }));
    await act(async () => {});
    const rowText = (name: RegExp) => screen.getByRole('button', { name }).textContent;
    const cases: [RegExp, string][] = [
      [/sleepy model/, 'sleepy modelMy GPU'],
      [/rising model/, 'rising modelMy GPU · waking'],
      [/broke model/, 'broke modelMy GPU · no credit'],
      [/^GPT-5/, 'GPT-5ChatGPT · 40% left'],
      [/^Sonnet/, 'SonnetClaude'],
    ];
    for (const [name, text] of cases) expect(rowText(name)).toBe(text);
    // The sleep mark is the set's icon, named for assistive technology; each GPU row has its dot.
    expect(screen.getByRole('button', { name: /sleepy model/ }).querySelector('[data-icon="moon"]')?.getAttribute('aria-label')).toBe('asleep');
    expect([...document.querySelectorAll('.chooser-row .gpu-dot')].map((d) => d.className)).toEqual(['gpu-dot gpu-dot-off', 'gpu-dot gpu-dot-busy', 'gpu-dot gpu-dot-off']);

    const work = screen.getByRole('button', { name: /^Work/ });
    const home = screen.getByRole('button', { name: /^Home/ });
    expect([work.title, work.textContent]).toEqual(['Run this chat on Work (75% left)', 'Work75% left']);
    expect(home.title).toMatch(/^Run this chat on Home \(limit, resets .+\)$/);
    expect([work.classList.contains('chooser-at-limit'), home.classList.contains('chooser-at-limit')]).toEqual([false, true]);
    expect(home.querySelector('[data-icon="alert"]')?.getAttribute('aria-label')).toBe('At limit');
  });
});
