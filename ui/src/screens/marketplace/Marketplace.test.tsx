import { fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { installBridge } from '../../shell/bridge';
import type { Script } from '../../shell/testBridge';
import { shell } from '../../test/bridge';
import Marketplace from './index';
import { isSignInError, linkRequest, packPage } from './rules';

const PACKS = {
  packs: [
    { code: 'wr-1', name: 'Writing kit', creator: { handle: 'ana' }, category: 'writing_tools', tags: ['long_form'], itemCount: 1, installCount: 2 },
    { name: 'no code, left out' },
  ],
};
const CHECK_MCP = {
  ok: true,
  items: [
    { type: 'skill', name: 'Outline' },
    { type: 'mcp', name: 'files', config: { command: 'npx', args: ['-y', 'fs-server', '/'] } },
  ],
};

const draw = (commands: Record<string, Script>) => {
  const tb = shell({ marketplace_list: { value: PACKS }, ...commands });
  render(<Marketplace />);
  return tb;
};
afterEach(() => installBridge(null));

const add = async () => {
  fireEvent.click(await screen.findByRole('button', { name: 'Add to my setup: Writing kit' }));
  return screen.findByRole('dialog');
};

describe('shared setups marketplace', () => {
  it('shows a card with blanks for underscores, and a pack with an MCP server is confirmed only once ticked', async () => {
    const tb = draw({ pack_by_code: { value: CHECK_MCP }, config_import_code: { value: { ok: true, applied: ['a'] } } });
    expect(await screen.findByText('by ana')).toBeTruthy();
    expect(screen.getByText('writing tools')).toBeTruthy();
    expect(screen.getByText('1 item')).toBeTruthy();
    expect(screen.getByText('2 installs')).toBeTruthy();
    expect(screen.getAllByRole('listitem', { name: undefined }).filter((li) => li.className === 'pack-card')).toHaveLength(1);

    const dialog = await add();
    expect(within(dialog).getByRole('heading', { name: 'Add 2 items to your Claude setup?' })).toBeTruthy();
    expect(within(dialog).getByText('npx -y fs-server /')).toBeTruthy();
    expect(within(dialog).queryByText(/verified|secrets/i)).toBeNull();
    const confirm = within(dialog).getByRole<HTMLButtonElement>('button', { name: 'Confirm' });
    expect(confirm.disabled).toBe(true);
    fireEvent.click(within(dialog).getByRole('checkbox', { name: 'I trust these MCP servers to run on this computer' }));
    expect(confirm.disabled).toBe(false);
    fireEvent.click(confirm);
    expect(await within(dialog).findByText('Added 1 item.')).toBeTruthy();
    expect(tb.callsOf('config_import_code').map((c) => c.args)).toEqual([{ importCode: 'wr-1' }]);
  });

  it.each<[string, Script, string, boolean]>([
    ['a sign-in error', { value: { ok: false, error: 'Unauthorized: no session' } }, 'Sign in on the Team tab first, then try adding again.', false],
    ['another error', { value: { ok: false, error: 'Pack is empty.' } }, 'Pack is empty.', true],
    ['no words', { value: { ok: false } }, 'Import failed.', true],
  ])('import refused with %s', async (_, reply, text, retry) => {
    draw({ pack_by_code: { value: { ok: true, itemCount: 3 } }, config_import_code: reply });
    const dialog = await add();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Confirm' }));
    expect(await within(dialog).findByText(text)).toBeTruthy();
    expect(!!within(dialog).queryByRole('button', { name: 'Try again' })).toBe(retry);
  });

  it.each<[string, Script, string]>([
    ['offline', { value: { ok: false, unavailable: true } }, 'Adding a pack is available inside the Norva app.'],
    ['refused', { value: { ok: false } }, "This pack isn't available."],
  ])('a pack check %s stays on the card', async (_, reply, text) => {
    draw({ pack_by_code: reply });
    fireEvent.click(await screen.findByRole('button', { name: 'Add to my setup: Writing kit' }));
    expect(await screen.findByText(text)).toBeTruthy();
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('a failed list says so with the error and offers to try again', async () => {
    shell({ marketplace_list: { error: 'tovak down' } });
    render(<Marketplace />);
    expect(await screen.findByText("Couldn't load the marketplace. tovak down")).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Try again' })).toBeTruthy();
  });
});

describe('public link', () => {
  it('sends MCP names only when chosen and present, and a category only when listed', () => {
    const base = { agents: true, skills: true, commands: false, mcp: true, buckets: ['b1'], name: '  ', listed: false, category: 'x' };
    expect(linkRequest(base, [])).toEqual({ selection: { agents: true, skills: true, commands: false, mcp: true, buckets: ['b1'], listed: false }, name: 'My Norva setup' });
    expect(linkRequest({ ...base, listed: true, category: ' ' }, ['fs']).selection).toMatchObject({ includeMcp: ['fs'], listed: true, category: null });
    expect(linkRequest({ ...base, mcp: false }, ['fs']).selection).not.toHaveProperty('includeMcp');
  });

  it.each([
    ['401 Unauthorized', true],
    ['You are not on a team', true],
    ['No active subscription', true],
    ['Please Sign In', true],
    ['Server exploded', false],
    [null, false],
  ])('%j reads as a sign-in error: %s', (text, want) => expect(isSignInError(text)).toBe(want));

  it('addresses a pack page by its encoded code', () => expect(packPage('a b/c', 'https://x.io/')).toBe('https://x.io/s/a%20b%2Fc'));

  it('is created with the chosen items and shows the link, held-back items and a listing', async () => {
    const tb = draw({
      team_brain_summary: { value: { agents: 2, skills: 1, commands: 0, companyFacts: 0, secretsExcludedItems: [{ title: '.env notes', categories: ['api key'] }] } },
      team_brain_buckets: { value: [{ id: 'b1', label: 'Product', facts: 4, defaultOn: true }] },
      claude_mcp_list: { value: { servers: [] } },
      share_link_create: { value: { ok: true, url: 'https://norva.app/s/abc', itemCount: 3, listed: true } },
    });
    fireEvent.click(await screen.findByRole('button', { name: 'Share your own' }));
    const dialog = await screen.findByRole('dialog');
    const mcp = await within(dialog).findByRole<HTMLInputElement>('checkbox', { name: 'MCP servers (off by default)' });
    expect(mcp.checked).toBe(false);
    expect(within(dialog).getByRole<HTMLInputElement>('checkbox', { name: 'Product (4 facts)' }).checked).toBe(true);
    fireEvent.click(mcp);
    fireEvent.click(within(dialog).getByRole('button', { name: 'Create public link' }));
    expect(await within(dialog).findByText('Your public link is ready')).toBeTruthy();
    expect(within(dialog).getByText('Anyone with this link can view and import 3 items from your setup.')).toBeTruthy();
    expect(within(dialog).getByText('Listed on the Marketplace.')).toBeTruthy();
    expect(within(dialog).getByText(/We held 1 item back/)).toBeTruthy();
    const [sent] = tb.callsOf('share_link_create');
    expect(sent!.args).toMatchObject({ name: 'My Norva setup', selection: { mcp: true, buckets: ['b1'], listed: false } });
    expect((sent!.args as { selection: object }).selection).not.toHaveProperty('includeMcp');
  });
});
