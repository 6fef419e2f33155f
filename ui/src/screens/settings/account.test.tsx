import { act, fireEvent, render, screen } from '@testing-library/react';
import { renderToStaticMarkup } from 'react-dom/server';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { installBridge } from '../../shell/bridge';
import { shell } from '../../test/bridge';
import { withAppState } from '../../test/appState';
import type { Script } from '../../shell/testBridge';
import { DRAWN_PACKS, PackPicture } from '../../components/bot-mark/packArt';
import { SLOTS } from '../../model/marks';
import { AccountSection } from './small';

afterEach(() => installBridge(null));

const routes = (answers: Record<string, Script>): Script => (args, n) => {
  const { route, args: inner } = args as { route: string; args: Record<string, unknown> };
  const a = answers[route];
  if (a === undefined) return { error: `no ${route}` };
  return typeof a === 'function' ? a(inner ?? {}, n) : 'seq' in a ? a.seq[Math.min(n, a.seq.length - 1)]! : a;
};
const ok = (data: unknown) => ({ value: { ok: true, data } });

const draw = (capabilities: unknown, refresh = vi.fn()) =>
  render(withAppState(<AccountSection />, { capabilities, refreshCapabilities: refresh }));

describe('the Account page: Profile', () => {
  it('signed out, it holds the sign-in form itself', async () => {
    shell({ bots_call: routes({ bots_list: ok({ bots: [], icon_pack: 'default' }) }) });
    draw({ signedIn: false });
    await act(async () => {});
    expect(screen.getByText('Sign in or create your free account')).toBeTruthy();
    expect(screen.getByRole('textbox', { name: /email/i })).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Sign out' })).toBeNull();
  });

  it('signed in, it names the account and signs out through the core, then reads the account again', async () => {
    const tb = shell({ team_logout: { value: { ok: true } }, bots_call: routes({ bots_list: ok({ bots: [], icon_pack: 'default' }) }) });
    const refresh = vi.fn();
    draw({ signedIn: true, user: { email: 'jane.doe@example.com', name: 'Jane Doe' } }, refresh);
    await act(async () => {});
    expect(screen.getByText('Jane Doe')).toBeTruthy();
    expect(screen.getByText('jane.doe@example.com')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Sign out' }));
    expect(screen.getByRole('button', { name: 'Signing out...' })).toBeTruthy();
    await act(async () => {});
    expect(tb.calls.some((c) => c.name === 'team_logout')).toBe(true);
    expect(refresh).toHaveBeenCalledTimes(1);
  });
});

describe('the Account page: Bot icons', () => {
  it('offers only packs that are drawn, each with three sample pictures of its own', async () => {
    shell({ bots_call: routes({ bots_list: ok({ bots: [], icon_pack: 'animal' }) }) });
    draw({});
    await act(async () => {});
    const group = screen.getByRole('group', { name: 'Bot icons' });
    const radios = [...group.querySelectorAll('input[type=radio]')] as HTMLInputElement[];
    expect(radios.map((r) => r.closest('label')!.querySelector('.settings-choice-title')!.textContent)).toEqual(['Default', 'Vegetables', 'Animals', 'Anime']);
    expect(radios[2]!.checked).toBe(true);
    for (const pack of DRAWN_PACKS) {
      const drawn = group.querySelectorAll(`svg[data-pack="${pack}"]`);
      expect(drawn.length).toBe(3);
      expect(new Set([...drawn].map((s) => s.getAttribute('data-slot'))).size).toBe(3);
    }
  });

  it('saves a choice and reads the list again; a refused one puts the old choice back with the reason', async () => {
    let pack = 'default';
    const tb = shell({
      bots_call: routes({
        bots_list: () => ok({ bots: [], icon_pack: pack }),
        bots_icon_pack: (a) => {
          if (a.pack === 'anime') return { value: { ok: false, error: 'Unknown icon pack.' } };
          pack = String(a.pack);
          return ok({ icon_pack: pack });
        },
      }),
    });
    draw({});
    await act(async () => {});
    const radio = (name: string) => screen.getByRole<HTMLInputElement>('radio', { name: new RegExp(`^${name}`) });
    fireEvent.click(radio('Vegetables'));
    await act(async () => {});
    expect(radio('Vegetables').checked).toBe(true);
    const listReads = tb.calls.filter((c) => (c.args as { route?: string } | undefined)?.route === 'bots_list').length;
    expect(listReads).toBe(2);
    fireEvent.click(radio('Anime'));
    await act(async () => {});
    expect(radio('Vegetables').checked).toBe(true);
    expect(screen.getByRole('alert').textContent).toContain('Unknown icon pack.');
  });
});

describe('pack pictures', () => {
  it('every slot of every drawn pack has a picture, and no two slots of a pack share one', () => {
    for (const pack of DRAWN_PACKS) {
      const pictures = SLOTS.map((slot) => renderToStaticMarkup(<PackPicture pack={pack} slot={slot} />).replace(/ data-slot="[^"]*"/, ''));
      expect(pictures.every((p) => p.startsWith('<svg'))).toBe(true);
      expect(new Set(pictures).size).toBe(SLOTS.length);
    }
  });

  it('draws nothing for a pack or slot it does not know', () => {
    expect(renderToStaticMarkup(<PackPicture pack="default" slot="lead" />)).toBe('');
    expect(renderToStaticMarkup(<PackPicture pack="veg" slot="nope" />)).toBe('');
  });
});
