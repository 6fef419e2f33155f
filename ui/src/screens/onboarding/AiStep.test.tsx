import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { shell } from '../../test/bridge';
import type { Step } from '../../shell/testBridge';
import { AiStep } from './AiStep';

// The AI step against a stand-in brain server answering bots routes from a table.

type Route = (args: Record<string, unknown>) => Step;
const ok = (data: unknown): Step => ({ value: { ok: true, data } });

function world(table: Record<string, Route>) {
  const tb = shell({
    bots_call: (a) => {
      const answer = table[String(a.route)];
      return answer ? answer((a.args ?? {}) as Record<string, unknown>) : { value: { ok: false, error: `${String(a.route)} is not available on this computer.` } };
    },
  });
  const routes = (name: string) => tb.callsOf('bots_call').filter((c) => (c.args as { route: string }).route === name).map((c) => (c.args as { args: unknown }).args);
  return { tb, routes };
}

const detected = (...installed: string[]) =>
  ok(Object.fromEntries(['claude_code', 'codex', 'grok', 'grok_bot', 'hermes', 'openclaw'].map((id) => [id, { installed: installed.includes(id) }])));

const common: Record<string, Route> = {
  bots_ensure_standard: () => ok({ id: 'b1', created: true }),
  bots_accounts: () => ok({ providers: [] }),
  bots_importfrom_scan: (a) => ok({ source: a.source, items: [] }),
  bots_connectors_import_scan: () => ok({ servers: [] }),
};

const settle = () => act(async () => {});

async function toPageTwo(pick: string[] = []) {
  await settle();
  for (const name of pick) fireEvent.click(screen.getByRole('checkbox', { name }));
  fireEvent.click(screen.getByRole('button', { name: 'Continue' }));
  await settle();
}

describe('the AI step', () => {
  beforeEach(() => localStorage.clear());

  it('an engine check that fails offers "Check again", which asks afresh', async () => {
    let answers = 0;
    const { routes } = world({
      ...common,
      bots_ai_detect: () => detected('claude_code'),
      bots_engine_check: () => (answers++ === 0 ? { value: { ok: false, error: '' } } : ok({ engine: 'claude_code', ready: true, found: true, summary: 'Signed in' })),
    });
    render(<AiStep demo={false} onFinished={() => {}} />);
    await toPageTwo();
    const section = screen.getByRole('region', { name: 'Claude Code' });
    within(section).getByText('Norva could not check this AI.');
    within(section).getByText('One step left');
    screen.getByRole('heading', { name: 'Almost there' });
    fireEvent.click(within(section).getAllByRole('button', { name: 'Check again' })[0]!);
    await settle();
    within(section).getByText('Ready');
    expect(routes('bots_engine_check')).toEqual([{ engine: 'claude_code' }, { engine: 'claude_code', refresh: true }]);
  });

  it('a sign-in started from the fix box is checked again when the window regains focus, and only then', async () => {
    const { routes } = world({
      ...common,
      bots_ai_detect: () => detected('codex'),
      bots_engine_check: (a) => ok({ engine: a.engine, ready: false, found: true, reason: 'Not signed in.', fix: { kind: 'signin', label: 'Sign in' } }),
      bots_engine_signin: () => ok({ ok: true }),
    });
    render(<AiStep demo={false} onFinished={() => {}} />);
    await toPageTwo();
    act(() => void window.dispatchEvent(new Event('focus')));
    await settle();
    expect(routes('bots_engine_check')).toHaveLength(1);
    fireEvent.click(screen.getByRole('button', { name: 'Sign in' }));
    await settle();
    screen.getByText('Terminal is open. Finish signing in there and come back. Norva checks again when you return.');
    act(() => void window.dispatchEvent(new Event('focus')));
    await settle();
    expect(routes('bots_engine_check')).toEqual([{ engine: 'codex' }, { engine: 'codex', refresh: true }]);
  });

  // [bots' default AI, assistants picked, which answer ready, the default set afterwards (null: left alone)]
  it.each([
    ['open_model', ['Claude Code'], ['claude_code'], null],
    ['codex', ['Codex / ChatGPT'], ['codex'], null],
    ['claude_code', ['Codex / ChatGPT'], [], null],
    ['claude_code', ['Codex / ChatGPT', 'Grok'], ['grok', 'codex'], 'codex'],
  ] as const)('finishing with the default AI %s, picks %j and %j ready sets %s', async (mode, pick, ready, expected) => {
    const { routes } = world({
      ...common,
      bots_ai_detect: () => detected(),
      bots_engine_check: (a) => ok({ engine: a.engine, ready: (ready as readonly string[]).includes(String(a.engine)), found: true }),
      bots_model_get: () => ok({ settings: { mode } }),
      bots_model_set: (a) => ok({ settings: a }),
    });
    const onFinished = vi.fn();
    render(<AiStep demo={false} onFinished={onFinished} />);
    // Nothing installed: Claude Code starts picked.
    const names: readonly string[] = pick;
    await toPageTwo(names.includes('Claude Code') ? [] : ['Claude Code', ...names]);
    fireEvent.click(screen.getByRole('button', { name: /^(Continue|Opening Norva…)$/ }));
    await settle();
    expect(onFinished).toHaveBeenCalledTimes(1);
    expect([...(onFinished.mock.calls[0]![0] as string[])].sort()).toEqual([...ready].sort());
    expect(routes('bots_model_set')).toEqual(expected ? [{ mode: expected }] : []);
  });
});
