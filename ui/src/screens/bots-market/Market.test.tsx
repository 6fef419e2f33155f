import { fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { installBridge } from '../../shell/bridge';
import type { Script } from '../../shell/testBridge';
import { shell } from '../../test/bridge';
import { toasts } from '../../ui';
import BotsMarket from './index';
import { withAppState } from '../../test/appState';

// The screen against route answers: the stand-in's refusals, a catalogue
// with a featured listing, and the form's save guard.

type Routes = Record<string, (args: Record<string, unknown>) => unknown>;
const NO = 'Not available on this computer.';

function bots(routes: Routes): Script {
  return (call) => {
    const a = call as { route: string; args?: Record<string, unknown> };
    const answer = routes[a.route];
    if (!answer) return { value: { ok: false, error: NO } };
    try {
      return { value: { ok: true, data: answer(a.args ?? {}) } };
    } catch (e) {
      return { value: { ok: false, error: (e as Error).message } };
    }
  };
}

const draw = (routes: Routes, signedIn = false) => {
  const tb = shell({ bots_call: bots(routes) });
  const props = { back: vi.fn(), openBot: vi.fn(), openScreen: vi.fn(), openClassic: vi.fn() };
  render(withAppState(<BotsMarket {...props} />, { capabilities: { signedIn } }));
  return { tb, props };
};
afterEach(() => {
  installBridge(null);
  toasts.clear();
});

const routesOf = (tb: ReturnType<typeof shell>, route: string) =>
  tb.callsOf('bots_call').filter((c) => (c.args as { route: string }).route === route);

const listing = (id: string, category: string, extra: Record<string, unknown> = {}) => ({
  id,
  name: `Bot ${id}`,
  tagline: `${id} tagline`,
  category,
  priceCents: 0,
  samples: [{ type: 'image', src: `data:image/png;base64,${id}` }],
  ...extra,
});

describe('bots marketplace', () => {
  it('against the stand-in: the catalogue failure and the signed-out Owned tab say so', async () => {
    draw({ bots_market_owned: () => ({ signedIn: false, purchases: [] }) });
    expect(await screen.findByText(`Could not load the marketplace. ${NO}`)).toBeTruthy();
    fireEvent.click(screen.getByRole('tab', { name: 'Owned' }));
    expect(await screen.findByText('Sign in to see your bots')).toBeTruthy();
  });

  it('features a paid listing, hides it from the cards, and filters by category', async () => {
    const demo = [
      { role: 'user', text: 'Plan my week' },
      { role: 'bot', text: 'x'.repeat(160) },
    ];
    draw({
      bots_market_owned: () => ({ signedIn: true, purchases: [] }),
      bots_market_catalog: () => ({
        bots: [listing('a', 'Sales'), listing('f', 'Content', { priceCents: 1900, demo }), listing('b', 'Content'), listing('c', 'Research')],
      }),
    });
    const featured = await screen.findByRole('region', { name: 'Featured: Bot f' });
    expect(within(featured).getByText(`${'x'.repeat(147)}...`)).toBeTruthy();
    const cards = () => within(screen.getByRole('list', { name: 'Bots' })).getAllByRole('button').map((b) => b.dataset.listing);
    expect(cards()).toEqual(['a', 'b', 'c']);
    fireEvent.click(screen.getByRole('button', { name: 'Content' }));
    expect(screen.queryByRole('region', { name: /Featured/ })).toBeNull();
    expect(cards()).toEqual(['f', 'b']);
    fireEvent.click(screen.getByRole('button', { name: /Bot f/ }));
    expect(await screen.findByRole('button', { name: 'Not for sale yet' })).toHaveProperty('disabled', true);
    expect(screen.getByText('$19')).toBeTruthy();
  });

  it('asks before installing a listing with scripts, then gets and installs it at once', async () => {
    let owned = { signedIn: true, purchases: [] as unknown[] };
    const { tb } = draw(
      {
        bots_market_owned: () => owned,
        bots_market_catalog: () => ({ bots: [listing('s', 'Sales', { fileList: ['instructions.md', 'scripts/post.py', 'page.html'] })] }),
        bots_market_checkout: (a) => {
          owned = { signedIn: true, purchases: [{ botId: a.botId, paidAt: Date.now() }] };
          return { free: true };
        },
        bots_market_install: () => ({ id: 'local-1' }),
      },
      true,
    );
    fireEvent.click(await screen.findByRole('button', { name: /Bot s/ }));
    fireEvent.click(await screen.findByRole('button', { name: 'Get it free' }));
    const ask = await screen.findByRole('dialog');
    expect(within(ask).getAllByRole('listitem').map((li) => li.textContent)).toEqual(['scripts/post.py', 'page.html']);
    expect(routesOf(tb, 'bots_market_checkout')).toHaveLength(0);
    fireEvent.click(within(ask).getByRole('button', { name: 'Install' }));
    expect(await screen.findByRole('button', { name: 'Open Bot s' })).toBeTruthy();
    expect(routesOf(tb, 'bots_market_install').map((c) => (c.args as { args: unknown }).args)).toEqual([{ botId: 's' }]);
  });

  it('the form saves no draft without a name, and then saves one with it', async () => {
    const { tb } = draw({ bots_market_owned: () => ({ signedIn: true, purchases: [] }), bots_market_terms: () => ({}), bots_market_save: () => ({ id: 'L9' }) }, true);
    fireEvent.click(await screen.findByRole('button', { name: 'List your bot' }));
    fireEvent.click(await screen.findByRole('button', { name: 'Save draft' }));
    expect(await screen.findByText('Give the bot a name first.')).toBeTruthy();
    expect(routesOf(tb, 'bots_market_save')).toHaveLength(0);
    fireEvent.change(screen.getByLabelText('Name'), { target: { value: 'Reel' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save draft' }));
    expect(await screen.findByRole('button', { name: 'Saved' })).toBeTruthy();
    const [save] = routesOf(tb, 'bots_market_save');
    expect((save!.args as { args: Record<string, unknown> }).args).toMatchObject({ name: 'Reel', priceCents: 2900, tools: [{ name: 'Claude Code', required: true }] });
  });

  it.each([
    [['instructions.md'], 'Updated to v2.0. Your edited files are in update-backups.'],
    [[], 'Updated to v2.0.'],
  ])('an update keeping %j says so', async (kept, text) => {
    const { tb } = draw({
      bots_market_catalog: () => ({ bots: [listing('u', 'Sales', { version: '2.0', changelog: [{ version: '2.0', note: 'Weekly summary' }] })] }),
      bots_market_owned: () => ({ signedIn: true, purchases: [{ botId: 'u', installedId: 'local-u', version: '1.0', updateAvailable: '2.0' }] }),
      bots_market_update: () => ({ id: 'local-u', version: '2.0', keptCopies: kept }),
    });
    fireEvent.click(await screen.findByRole('tab', { name: 'Owned · 1' }));
    expect(await screen.findByText('Update to v2.0')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Open' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Update' }));
    expect(await screen.findByText(text)).toBeTruthy();
    expect(routesOf(tb, 'bots_market_update').map((c) => (c.args as { args: unknown }).args)).toEqual([{ botId: 'u' }]);
  });

  it('saves the listing skill only where the save dialog said', async () => {
    const tb = shell({
      bots_call: bots({ bots_market_owned: () => ({ signedIn: true, purchases: [] }), bots_market_terms: () => ({}) }),
      'plugin:dialog|save': { value: '/home/me/Skills/SKILL.md' },
      write_file: { value: { ok: true } },
    });
    render(withAppState(<BotsMarket back={vi.fn()} openBot={vi.fn()} openScreen={vi.fn()} openClassic={vi.fn()} />, { capabilities: { signedIn: true } }));
    fireEvent.click(await screen.findByRole('button', { name: 'List your bot' }));
    fireEvent.click(await screen.findByRole('button', { name: 'Download skill' }));
    expect(await screen.findByText('Saved SKILL.md')).toBeTruthy();
    const [save] = tb.callsOf('plugin:dialog|save');
    expect(save!.args).toEqual({ options: { defaultPath: 'SKILL.md', filters: [{ name: 'Markdown', extensions: ['md'] }] } });
    const writes = tb.callsOf('write_file').map((c) => c.args as { path: string; content: string });
    expect(writes.map((w) => w.path)).toEqual(['/home/me/Skills/SKILL.md']);
    expect(writes[0]!.content).toMatch(/^---\nname: norva-bot-listing\n/);
    expect(writes[0]!.content).toContain('/v1/marketplace/guest/listings');
  });
});
