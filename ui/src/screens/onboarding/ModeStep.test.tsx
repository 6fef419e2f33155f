import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { shell } from '../../test/bridge';
import type { Script } from '../../shell/testBridge';
import { ModeStep } from './ModeStep';

// Picking the engine by hand: what is saved, where each choice leads, and that a
// failure changes nothing.

const echo: Script = (a) => ({ value: { settings: a.settings ?? {} } });
const refused: Script = { value: { ok: false, error: 'Saving is not possible now.' } };
const settle = () => act(async () => {});

function drawn(commands: Record<string, Script>) {
  const tb = shell({ local_models_status: { value: { settings: { aiMode: 'local' } } }, start_home_index: { value: null }, bots_call: { value: { ok: true, data: { providers: [] } } }, ...commands });
  const props = { setAiMode: vi.fn(), finish: vi.fn(), goBrain: vi.fn() };
  render(<ModeStep {...props} />);
  return { tb, ...props };
}

describe('the memory engine step', () => {
  it.each([
    ["Use Norva's AI", 'managed', (p: ReturnType<typeof drawn>) => expect(p.finish).toHaveBeenCalledWith('ready')],
    ['Private · on your device', 'local', (p: ReturnType<typeof drawn>) => expect(p.goBrain).toHaveBeenCalledTimes(1)],
    ['Bring your own key', 'cloud', () => screen.getByRole('heading', { name: 'Add your AI key' })],
  ] as const)('"%s" saves the choice as settings and moves on', async (card, mode, movedOn) => {
    const p = drawn({ local_models_set: echo });
    fireEvent.click(screen.getByRole('radio', { name: new RegExp(`^${card}`) }));
    if (mode === 'cloud') screen.getByText('Next: paste your provider API key.');
    fireEvent.click(screen.getByRole('button', { name: 'Continue' }));
    await settle();
    expect(p.tb.callsOf('local_models_set').map((c) => c.args)).toEqual([{ settings: { aiMode: mode, engineChosen: true } }]);
    expect(p.setAiMode).toHaveBeenCalledWith(mode);
    expect(p.tb.callsOf('start_home_index')).toHaveLength(mode === 'managed' ? 1 : 0);
    movedOn(p);
  });

  it.each([
    ["Use Norva's AI", "Could not switch Norva's AI on. You have NOT been put on a local model, so nothing is set up wrongly. Try again."],
    ['Private · on your device', 'Could not save that choice. Nothing has changed. Try again.'],
  ])('a refused "%s" says so and changes nothing', async (card, text) => {
    const p = drawn({ local_models_set: refused });
    fireEvent.click(screen.getByRole('radio', { name: new RegExp(`^${card}`) }));
    fireEvent.click(screen.getByRole('button', { name: 'Continue' }));
    await settle();
    screen.getByText(text);
    expect([p.setAiMode, p.finish, p.goBrain].map((f) => f.mock.calls.length)).toEqual([0, 0, 0]);
    expect(p.tb.callsOf('start_home_index')).toHaveLength(0);
  });

  it('links an assistant only after it answered a live test', async () => {
    let answered = false;
    const p = drawn({
      local_models_set: echo,
      bots_call: (a) =>
        a.route === 'bots_engine_check'
          ? { value: { ok: true, data: { engine: 'codex', reply_ok: answered, reason: answered ? null : 'Codex is not signed in.' } } }
          : { value: { ok: true, data: { providers: [] } } },
    });
    fireEvent.click(screen.getByRole('radio', { name: /^The AI you already pay for/ }));
    expect(screen.queryByRole('button', { name: 'Continue' })).toBeNull();
    const rows = screen.getAllByRole('button', { name: 'Link' });
    fireEvent.click(rows[1]!);
    await settle();
    screen.getByText('Codex is not signed in.');
    expect(p.tb.callsOf('local_models_set')).toHaveLength(0);

    answered = true;
    fireEvent.click(rows[1]!);
    await settle();
    const checks = p.tb.callsOf('bots_call').filter((c) => (c.args as { route: string }).route === 'bots_engine_check');
    expect(checks.map((c) => (c.args as { args: unknown }).args)).toEqual([
      { engine: 'codex', live: true, refresh: true },
      { engine: 'codex', live: true, refresh: true },
    ]);
    expect(p.tb.callsOf('local_models_set').map((c) => c.args)).toEqual([{ settings: { aiMode: 'subscription', subscriptionEngine: 'codex', engineChosen: true } }]);
    expect(p.setAiMode).toHaveBeenCalledWith('subscription');
    expect(p.finish).toHaveBeenCalledWith('ready');
  });
});
