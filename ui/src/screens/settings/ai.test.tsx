import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { accountsCache } from '../../components/plan-usage/accounts';
import { loadOwn, resetOwnForTests, setOwn } from '../../components/own-models/ownModels';
import { OwnGpuPanel } from './OwnGpu';
import { installBridge } from '../../shell/bridge';
import type { TestBridge } from '../../shell/testBridge';
import { shell } from '../../test/bridge';
import { AiModelsSection } from './AiModels';
import { MyModelsPage } from './MyModels';
import { PlansPanel } from './Plans';

type Routes = Record<string, (args: Record<string, unknown>) => unknown>;

// A brain server answering by route; a route it lacks is refused in the stand-in's words.
function world(routes: Routes): TestBridge {
  return shell({
    bots_call: (call) => {
      const { route, args } = call as { route: string; args: Record<string, unknown> };
      const answer = routes[route];
      if (!answer) return { value: { ok: false, error: 'Not available on this computer.' } };
      const data = answer(args ?? {});
      return data instanceof Error ? { value: { ok: false, error: data.message } } : { value: { ok: true, data } };
    },
  });
}

const sent = (tb: TestBridge, route: string) =>
  tb.calls.filter((c) => c.name === 'bots_call' && (c.args as { route: string }).route === route).map((c) => (c.args as { args: unknown }).args);

const settle = () => act(async () => {});

const modelView = (settings: Record<string, unknown>, keys: Record<string, unknown> = {}) => ({
  settings: { preset: null, model: null, ...settings },
  providers: [{ id: 'eu1', name: 'Scaleway', group: 'in_region', city: 'Paris', country_name: 'France', models: [{ id: 'q', label: 'Qwen3 235B', recommended: true }] }],
  keys,
  default_preset: 'eu1',
  groups: [],
});

beforeEach(() => {
  localStorage.clear();
  resetOwnForTests();
});
afterEach(() => installBridge(null));

describe('AI and models', () => {
  it('saves a key, empties the field and from then on shows only its end', async () => {
    const keys: Record<string, unknown> = {};
    const tb = world({
      bots_model_get: () => modelView({ mode: 'open_model', preset: 'eu1', model: 'q' }, keys),
      bots_key_save: (a) => {
        keys[String(a.preset)] = { saved: true, hint: '7f2c' };
        return { ok: true };
      },
      bots_model_test: () => ({ verdict: 'limited', steps: [{ id: 'k', label: 'Key accepted', ok: true }, { id: 't', label: 'Uses tools', skipped: true }], error: null }),
    });
    render(<AiModelsSection openPrivacy={() => {}} openMyModels={() => {}} openChat={() => {}} />);
    await settle();
    const field = screen.getByLabelText<HTMLInputElement>('Paste your Scaleway access key');
    expect([field.type, field.autocomplete]).toEqual(['password', 'off']);
    fireEvent.change(field, { target: { value: ' sk-live-abcdef7f2c ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save and test' }));
    await settle();
    expect(sent(tb, 'bots_key_save')).toEqual([{ preset: 'eu1', key: 'sk-live-abcdef7f2c' }]);
    expect(screen.queryByLabelText('Paste your Scaleway access key')).toBeNull();
    expect(screen.getByText('Saved in your system keyring, ends in 7f2c')).toBeTruthy();
    expect(document.body.textContent).not.toContain('sk-live');
    // Saving tests at once: the verdict and the unchecked step.
    expect(sent(tb, 'bots_model_test')).toHaveLength(1);
    expect(screen.getByText('Ready with limits · Qwen3 235B at Scaleway')).toBeTruthy();
    expect(screen.getByText('Not checked yet')).toBeTruthy();
  });

  it('keeps the key field and shows the refusal when the key is not saved', async () => {
    world({
      bots_model_get: () => modelView({ mode: 'open_model', preset: 'eu1', model: 'q' }),
      bots_key_save: () => ({ ok: false, error: { message: 'That key was refused.', hint: 'Copy it again from the console.' } }),
    });
    render(<AiModelsSection openPrivacy={() => {}} openMyModels={() => {}} openChat={() => {}} />);
    await settle();
    fireEvent.change(screen.getByLabelText('Paste your Scaleway access key'), { target: { value: 'bad-key' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save and test' }));
    await settle();
    expect(screen.getByText('That key was refused. Copy it again from the console.').closest('[role="alert"]')).not.toBeNull();
    expect(screen.getByText('Add your key to finish. Until then your bots keep using Claude.')).toBeTruthy();
  });

  it('choosing Codex when it is not installed keeps the previous choice and says how to install it', async () => {
    const tb = world({
      bots_model_get: () => modelView({ mode: 'claude_code' }),
      bots_codex_status: () => ({ installed: false, signed_in: false }),
      bots_grok_status: () => ({ installed: true, signed_in: false }),
    });
    render(<AiModelsSection openPrivacy={() => {}} openMyModels={() => {}} openChat={() => {}} />);
    await settle();
    expect(screen.getByRole('radio', { name: /^ChatGPT subscription, through Codex Not installed/ })).toBeTruthy();
    expect(screen.getByRole('radio', { name: /^Grok subscription, through the Grok CLI Needs Grok sign-in/ })).toBeTruthy();
    fireEvent.click(screen.getByRole('radio', { name: /^ChatGPT subscription/ }));
    await settle();
    expect(screen.getByText("Codex isn't installed on this computer yet. Install Codex, sign in once in a terminal, then choose it again.")).toBeTruthy();
    expect(sent(tb, 'bots_model_set')).toEqual([]);
    expect(screen.getByRole<HTMLInputElement>('radio', { name: /^Claude/ }).checked).toBe(true);
  });

  it('says a key cannot be kept when no keyring answers, and keeps the form', async () => {
    const notKept =
      "Norva can't keep this key: no system keyring answered on this computer, so nothing was kept. Unlock or start your desktop's keyring (GNOME Keyring or KWallet), then try again.";
    const tb = world({
      bots_model_get: () => modelView({ mode: 'claude_code' }),
      bots_custom_save: () => ({ ok: false, error: notKept, server: { id: '' } }),
    });
    render(<AiModelsSection openPrivacy={() => {}} openMyModels={() => {}} openChat={() => {}} />);
    await settle();
    const form = screen.getByRole('form', { name: 'Custom server' });
    fireEvent.change(within(form).getByLabelText('Name'), { target: { value: 'Gateway' } });
    fireEvent.change(within(form).getByLabelText('Base URL'), { target: { value: 'https://llm.example.com/v1' } });
    fireEvent.change(within(form).getByLabelText('API key'), { target: { value: 'sk-gw-123456789' } });
    fireEvent.click(within(form).getByRole('button', { name: 'Save' }));
    await settle();
    expect(sent(tb, 'bots_custom_save')).toEqual([{ id: null, name: 'Gateway', base_url: 'https://llm.example.com/v1', key: 'sk-gw-123456789', model: null }]);
    expect(screen.getByText(notKept).closest('[role="alert"]')).not.toBeNull();
    expect(screen.getByRole('form', { name: 'Custom server' })).toBeTruthy();
  });

  it('says why a server did not take the key sent with it, and keeps the key field open', async () => {
    const tb = world({
      bots_model_get: () => modelView({ mode: 'claude_code' }),
      bots_servers_detect: () => ({ found: [], allowed: true, error: null }),
      bots_server_add: () => ({ ok: false, needs_key: true, error: 'The server at 10.0.0.9:11434 did not take that key.' }),
    });
    render(<AiModelsSection openPrivacy={() => {}} openMyModels={() => {}} openChat={() => {}} />);
    await settle();
    fireEvent.click(screen.getByRole('radio', { name: /^Your own server/ }));
    await settle();
    fireEvent.change(screen.getByLabelText('Add a server by address'), { target: { value: 'http://10.0.0.9:11434' } });
    fireEvent.click(screen.getByRole('button', { name: 'The server needs a key' }));
    fireEvent.change(screen.getByLabelText('Access key from your IT team'), { target: { value: 'office-key-1234' } });
    fireEvent.click(screen.getByRole('button', { name: 'Connect' }));
    await settle();
    expect(sent(tb, 'bots_server_add')).toEqual([{ address: 'http://10.0.0.9:11434', key: 'office-key-1234' }]);
    expect(screen.getByText('The server at 10.0.0.9:11434 did not take that key.').closest('[role="alert"]')).not.toBeNull();
    expect(screen.getByLabelText('Access key from your IT team')).toBeTruthy();
  });

  it('tags the AI that new bots run on in the default model for each AI', async () => {
    world({
      bots_model_get: () => modelView({ mode: 'codex' }),
      bots_codex_status: () => ({ installed: true, signed_in: true }),
      bots_ai_models: () => ({
        groups: [
          { ai: 'claude_code', name: 'Claude Code', connected: true, models: [{ id: 'opus', label: 'Opus' }] },
          { ai: 'codex', name: 'Codex', connected: true, models: [{ id: 'gpt-5', label: 'GPT-5' }] },
        ],
      }),
    });
    render(<AiModelsSection openPrivacy={() => {}} openMyModels={() => {}} openChat={() => {}} />);
    await settle();
    const tagged = screen.getAllByText('New bots').map((tag) => tag.parentElement?.querySelector('label')?.textContent);
    expect(tagged).toEqual(['Codex']);
  });

  it('marks a custom server saved while unreachable', async () => {
    const tb = world({
      bots_model_get: () => modelView({ mode: 'claude_code' }),
      bots_custom_save: () => ({
        ok: true,
        reachable: false,
        server: { id: 'c1' },
        view: { ...modelView({ mode: 'claude_code' }), providers: [{ id: 'c1', name: 'Office box', own: true, custom: true, origin: 'http://10.0.0.5:8000', models: [{ id: 'llama' }] }] },
      }),
    });
    render(<AiModelsSection openPrivacy={() => {}} openMyModels={() => {}} openChat={() => {}} />);
    await settle();
    const form = screen.getByRole('form', { name: 'Custom server' });
    fireEvent.change(within(form).getByLabelText('Name'), { target: { value: ' Office box ' } });
    fireEvent.change(within(form).getByLabelText('Base URL'), { target: { value: 'http://10.0.0.5:8000/v1' } });
    expect(within(form).getByText(/^Plain http addresses work only inside your own network/)).toBeTruthy();
    fireEvent.click(within(form).getByRole('button', { name: 'Save' }));
    await settle();
    expect(sent(tb, 'bots_custom_save')).toEqual([{ id: null, name: 'Office box', base_url: 'http://10.0.0.5:8000/v1', key: '', model: null }]);
    expect(screen.getByText("Saved. It isn't reachable right now.")).toBeTruthy();
    expect(screen.queryByRole('form', { name: 'Custom server' })).toBeNull();
  });
});

describe('Your plans', () => {
  const account = (id: string, label: string, fields: Record<string, unknown> = {}) => ({ id, label, is_default: false, signed_in: true, usage: null, ...fields });
  const accounts = (list: Record<string, unknown>[]) => ({ providers: [{ provider: 'claude_code', name: 'Claude Code', installed: true, accounts: list }], cross_auto: false });

  it('shows each account\'s usage in the words of plan usage, and renames in place up to 40 characters', async () => {
    const list = [
      account('a', 'Work', { is_default: true, usage: { available: true, windows: [{ id: 'w', label: 'Week', used_percent: 91.6, idle: false }] } }),
      account('b', 'Side', { usage: { available: false, reason: 'not_subscription' } }),
      account('c', 'Old', { signed_in: false }),
    ];
    const tb = world({ bots_accounts: () => accounts(list), bots_account_rename: () => ({ ok: true }) });
    await accountsCache.read({ force: true });
    render(<PlansPanel />);
    await settle();
    expect(screen.getByText('92% used')).toBeTruthy();
    expect(screen.getByText('Signed in with an API key, so there is no plan limit to show.')).toBeTruthy();
    expect(screen.getByText('Not signed in yet.')).toBeTruthy();
    expect(screen.getByText('3 accounts')).toBeTruthy();
    expect(screen.getAllByRole('button', { name: 'Use earlier' })[0]!.hasAttribute('disabled')).toBe(true);
    expect(screen.getAllByRole('button', { name: 'Use later' })[2]!.hasAttribute('disabled')).toBe(true);

    const rename = () => screen.getAllByRole('button', { name: 'Rename' })[0]!;
    fireEvent.click(rename());
    fireEvent.change(screen.getByLabelText('Account name'), { target: { value: 'Changed' } });
    fireEvent.keyDown(screen.getByLabelText('Account name'), { key: 'Escape' });
    fireEvent.click(rename());
    const input = screen.getByLabelText<HTMLInputElement>('Account name');
    expect(input.value).toBe('Side');
    expect(input.maxLength).toBe(40);
    fireEvent.change(input, { target: { value: '  Personal  ' } });
    fireEvent.keyDown(input, { key: 'Enter' });
    await settle();
    expect(sent(tb, 'bots_account_rename')).toEqual([{ id: 'b', label: 'Personal' }]);
  });

  it('answers a sign-in that could not open a terminal with the command to paste', async () => {
    world({
      bots_accounts: () => accounts([account('a', 'Work', { is_default: true }), account('c', 'Old', { signed_in: false })]),
      bots_account_signin: () => ({ manual: true, command: 'claude auth login --profile old' }),
    });
    await accountsCache.read({ force: true });
    render(<PlansPanel />);
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Sign in' }));
    await settle();
    expect(screen.getByText("Norva couldn't open a terminal here. Paste this into one to sign in to Claude Code, then press Refresh.")).toBeTruthy();
    expect(screen.getByText('claude auth login --profile old')).toBeTruthy();
  });
});

describe('My models', () => {
  const gpu = (id: string, fields: Record<string, unknown> = {}) => ({ id, name: id.toUpperCase(), repo: 'Qwen/Qwen3-8B', status: 'asleep', state: 'ready', sleep_min: 15, cap_usd: 20, keep_awake: false, on_disk: true, ...fields });

  it('editing only the monthly limit sends the id and the limit alone', async () => {
    const tb = world({ bots_own_view: () => ({ connected: true, configs: [gpu('g1')] }), bots_own_update: () => ({ ok: true }) });
    render(<MyModelsPage openAiModels={() => {}} />);
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Edit' }));
    fireEvent.change(screen.getByLabelText('Monthly limit'), { target: { value: '35$' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await settle();
    expect(sent(tb, 'bots_own_update')).toEqual([{ id: 'g1', cap_usd: 35 }]);
  });

  it('edits the GPU and compression from a fresh check, and sends them together', async () => {
    const rows = (ids: string[]) => ids.map((id) => ({ id, name: id.toUpperCase(), memory: 24, fit: 'well', price: 0.4, speed: 30, stock: 'in' }));
    const check = { ok: true, model: { name: 'Qwen3 8B', repo: 'Qwen/Qwen3-8B' }, quant: 'q8', quants: ['q4', 'q8'], by: { q8: { need_gb: 14, rec: 'l4', rows: rows(['l4', 'a40']) }, q4: { need_gb: 9, rec: 't4', rows: rows(['t4', 'l4']) } } };
    const tb = world({
      bots_own_view: () => ({ connected: true, configs: [gpu('g1', { quant: 'q8', pool: 'l4' })] }),
      bots_own_check: () => check,
      bots_own_update: () => ({ ok: true }),
    });
    render(<MyModelsPage openAiModels={() => {}} />);
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Edit' }));
    expect(screen.getByText('Checking GPUs…')).toBeTruthy();
    await settle();
    expect(sent(tb, 'bots_own_check')).toEqual([{ hf: 'Qwen/Qwen3-8B', quant: 'q8' }]);
    expect(screen.getByRole('radio', { name: /^L4 · 24 GB/ })).toHaveProperty('checked', true);
    fireEvent.click(screen.getByRole('radio', { name: /^Smaller and faster/ }));
    expect(screen.getByRole('radio', { name: /^T4 · 24 GB/ })).toHaveProperty('checked', true);
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await settle();
    expect(sent(tb, 'bots_own_update')).toEqual([{ id: 'g1', pool: 't4', quant: 'q4' }]);
  });

  it('removing the last model on the disk offers to remove or keep the disk', async () => {
    const tb = world({ bots_own_view: () => ({ connected: true, configs: [gpu('g1'), gpu('g2', { on_disk: false })] }), bots_own_remove: () => ({ ok: true }) });
    render(<MyModelsPage openAiModels={() => {}} />);
    await settle();
    fireEvent.click(screen.getAllByRole('button', { name: 'Remove' })[0]!);
    const dialog = screen.getByRole('dialog', { name: 'Remove G1?' });
    expect(dialog.textContent).toContain("It's the last model on your disk: remove the disk too, or keep it so adding a model again is quick.");
    fireEvent.click(within(dialog).getByRole('button', { name: 'Remove, keep the disk' }));
    await settle();
    expect(sent(tb, 'bots_own_remove')).toEqual([{ id: 'g1', delete_disk: false }]);
  });

  const rowsOut = (stock: Record<string, string>) =>
    Object.entries(stock).map(([id, st]) => ({ id, name: id.toUpperCase(), memory: 48, fit: 'well', price: 0.6, speed: 20, stock: st, stock_any: true }));

  it('a GPU out of stock where the disk is says it runs without the shared disk, in the flow and in the chooser', async () => {
    world({
      bots_own_view: () => ({ connected: true, configs: [gpu('g1', { quant: 'q8', pool: 'a40' })], volume: { name: 'norva', dc: 'EU-RO-1', size: 50 } }),
      bots_own_check: () => ({ ok: true, model: { name: 'Qwen3 8B', repo: 'Qwen/Qwen3-8B' }, quant: 'q8', quants: ['q8'], by: { q8: { need_gb: 20, rec: 'a40', rows: rowsOut({ a40: 'out', l40: 'in' }) } } }),
    });
    render(<MyModelsPage openAiModels={() => {}} />);
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Edit' }));
    await settle();
    expect(screen.getByText(/that's in stock in EU-RO-1, where your disk is$/)).toBeTruthy();
    expect(screen.getAllByText('Not free in EU-RO-1, where your disk is. It would run without the shared disk.')).toHaveLength(1);
  });

  it('a model too big for one GPU can be added as an API model, which opens the API form in My models', async () => {
    world({
      bots_own_view: () => ({ connected: true, configs: [], volume: { dc: 'EU-RO-1' } }),
      bots_own_check: () => ({
        ok: true, model: { name: 'Big', repo: 'x/Big' }, quant: 'q4', quants: ['q4'], by: { q4: { need_gb: 90, rec: 'a40', rows: rowsOut({ a40: 'out' }) } },
        warning: { code: 'too_big', message: 'It needs 90 GB.', hint: 'Try a smaller one.' }, variants: [],
      }),
    });
    await loadOwn(true);
    setOwn({ flow: 'pick' });
    let opened = 0;
    const { unmount } = render(<OwnGpuPanel onUseForAll={() => {}} openMyModels={() => (opened += 1)} openChat={() => {}} />);
    await settle();
    expect(screen.getByText("This model doesn't fit on one GPU")).toBeTruthy();
    expect(screen.getByText('Not free in EU-RO-1, where your disk is, so this one runs without the shared disk. Each wake downloads the model again.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Add as an API model' }));
    expect(opened).toBe(1);
    unmount();
    render(<MyModelsPage openAiModels={() => {}} />);
    await settle();
    expect(screen.getByRole('heading', { name: 'Add an API model' })).toBeTruthy();
  });
});
