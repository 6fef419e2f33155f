import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { shell } from '../../test/bridge';
import type { Script } from '../../shell/testBridge';
import { CloudKeyPanel } from './CloudKeyPanel';
import { LocalModelsPanel } from './LocalModelsPanel';
import { ModelFinder } from './ModelFinder';
import { ReindexLine } from './ReindexLine';

const STATUS = {
  settings: { aiMode: 'local', engineChosen: true, chatProvider: 'auto', chatModel: 'qwen3:4b', embedModel: null, lmstudioHost: 'http://127.0.0.1:1234' },
  effective: { chatProvider: 'ollama', chatModel: 'qwen3:4b', embedModel: 'nomic-embed-text' },
  ollama: {
    host: 'http://127.0.0.1:11434',
    configured: null,
    running: true,
    models: [
      { name: 'qwen3:4b', family: 'qwen3', parameterSize: '4B', source: 'ollama' },
      { name: 'nomic-embed-text', family: 'nomic-bert', parameterSize: '137M', source: 'ollama' },
    ],
    install: { installed: true },
  },
  lmstudio: { host: 'http://127.0.0.1:1234', running: false, models: [], install: { installed: false } },
};

const ok = (data: unknown) => ({ value: { ok: true, data } });
const settle = () => act(async () => {});
const wait = (ms: number) => act(async () => vi.advanceTimersByTime(ms));

describe('the local models panel', () => {
  beforeEach(() => vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval'] }));
  afterEach(() => vi.useRealTimers());

  const world = (extra: Record<string, Script> = {}) =>
    shell({
      local_models_status: { value: STATUS },
      ollama_get_host: { value: { host: 'http://127.0.0.1:11434', configured: null, running: true } },
      ollama_set_host: { value: { host: 'http://127.0.0.1:11500', configured: 'http://127.0.0.1:11500', running: false } },
      // The server keeps what it is sent, in its own form of an address.
      local_models_set: (args) => ({ value: { ...STATUS, settings: { ...STATUS.settings, ...(args.settings as object), lmstudioHost: 'http://127.0.0.1:1234' } } }),
      ...extra,
    });

  it('keeps up every 4 s while the advanced form is closed, and leaves an open form alone', async () => {
    const tb = world();
    render(<LocalModelsPanel />);
    expect(screen.getByText('Checking local models...')).toBeTruthy();
    await settle();
    expect(screen.getByText('Local brain is ready')).toBeTruthy();
    const reads = () => [tb.callsOf('local_models_status').length, tb.callsOf('ollama_get_host').length];
    expect(reads()).toEqual([1, 1]);
    await wait(3900);
    expect(reads()).toEqual([1, 1]);
    await wait(100);
    expect(reads()).toEqual([2, 2]);

    fireEvent.click(screen.getByRole('button', { name: 'Advanced' }));
    await wait(12_000);
    expect(reads()).toEqual([2, 2]);
    fireEvent.click(screen.getByRole('button', { name: 'Hide advanced' }));
    await wait(4000);
    expect(reads()).toEqual([3, 3]);
  });

  it('saves the advanced form as settings, and reset puts every choice back to automatic', async () => {
    const tb = world();
    render(<LocalModelsPanel />);
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Advanced' }));
    // An embedding model is never offered for chat.
    const chat = screen.getByLabelText<HTMLSelectElement>('Chat model');
    expect([...chat.options].map((o) => o.value)).toEqual(['', 'qwen3:4b']);
    fireEvent.change(screen.getByLabelText('Ollama address'), { target: { value: '  11500 ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save advanced settings' }));
    await settle();
    expect(screen.getByText('Advanced settings saved.')).toBeTruthy();
    expect(tb.callsOf('ollama_set_host').at(-1)!.args).toEqual({ host: '11500' });
    expect(tb.callsOf('local_models_set').at(-1)!.args).toEqual({
      settings: { chatProvider: 'auto', chatModel: 'qwen3:4b', embedModel: null, lmstudioHost: 'http://127.0.0.1:1234' },
    });

    fireEvent.click(screen.getByRole('button', { name: 'Reset to automatic' }));
    await settle();
    expect(screen.getByText('Back to automatic.')).toBeTruthy();
    expect(tb.callsOf('ollama_set_host').at(-1)!.args).toEqual({ host: '' });
    expect(tb.callsOf('local_models_set').at(-1)!.args).toEqual({
      settings: { chatProvider: 'auto', chatModel: null, embedModel: null, lmstudioHost: 'http://127.0.0.1:1234' },
    });
  });

  // A refused change still answers the view as it stands (the core drops the refusal's words); an
  // address refused answers the offline reply. Neither is "saved", and the form keeps what was typed.
  it.each([
    ['a refused setting', { local_models_set: { value: STATUS } }, 'Advanced'],
    ['a refused Ollama address', { ollama_set_host: { value: { host: 'http://127.0.0.1:11434', configured: null, unavailable: true } } }, 'Advanced'],
    ['the brain server gone', { local_models_set: { value: { ...STATUS, unavailable: true } } }, 'Advanced'],
    ['a refused reset', { local_models_set: { value: STATUS } }, 'Reset'],
  ])('%s is not reported as saved', async (_name, extra, action) => {
    const tb = world(extra);
    render(<LocalModelsPanel />);
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Advanced' }));
    fireEvent.change(screen.getByLabelText('Chat model'), { target: { value: '' } });
    if (action === 'Reset') {
      fireEvent.click(screen.getByRole('button', { name: 'Reset to automatic' }));
      await settle();
      expect(screen.getByText('Could not save.')).toBeTruthy();
      expect(screen.queryByText('Back to automatic.')).toBeNull();
      return;
    }
    fireEvent.click(screen.getByRole('button', { name: 'Save advanced settings' }));
    await settle();
    expect(screen.getByText('Could not save advanced settings.')).toBeTruthy();
    expect(screen.queryByText('Advanced settings saved.')).toBeNull();
    if (_name === 'a refused Ollama address') expect(tb.callsOf('local_models_set')).toHaveLength(0);
  });

  it('an address saved in the server\'s own form counts as saved', async () => {
    world();
    render(<LocalModelsPanel />);
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Advanced' }));
    fireEvent.click(screen.getByRole('radio', { name: /^LM Studio/ }));
    fireEvent.change(screen.getByLabelText('LM Studio address'), { target: { value: ' http://127.0.0.1:1234/ ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save advanced settings' }));
    await settle();
    expect(screen.getByText('Advanced settings saved.')).toBeTruthy();
  });

  it.each([
    ['http://127.0.0.2:11434', true],
    ['http://[::1]:11434', true],
    ['http://0.0.0.0:11434', false],
    ['http://10.0.0.5:11434', false],
  ])('offers to start a stopped Ollama at %s only where the brain server would start it: %s', async (host, offered) => {
    world({
      local_models_status: { value: { ...STATUS, ollama: { ...STATUS.ollama, host, running: false, models: [] } } },
      ollama_get_host: { value: { host, configured: host, running: false } },
    });
    render(<LocalModelsPanel />);
    await settle();
    expect(screen.queryByRole('button', { name: 'Start it' }) !== null).toBe(offered);
  });

  it('a finished pull makes the panel read once, not on every render that follows', async () => {
    const tb = world({ bots_call: (a) => (a.route === 'bots_hf_pull_status' ? ok({ tag: 'x', state: 'done', completed: 1, total: 1 }) : ok({ results: [] })) });
    render(<LocalModelsPanel />);
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Find a model' }));
    await settle();
    await settle();
    expect(tb.callsOf('local_models_status')).toHaveLength(2);
  });
});

describe('the model finder', () => {
  beforeEach(() => vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval'] }));
  afterEach(() => vi.useRealTimers());

  const result = (id: string) => ({
    id,
    name: id,
    author: 'someone',
    downloads: 1_250_000,
    best: 'Q4_K_M',
    quants: [{ name: 'Q4_K_M', tag: `hf.co/${id}:Q4_K_M`, sizeLabel: '2.5 GB', fit: 'fits', fitLine: 'Fits easily', local: false }],
  });

  it('waits 350 ms after typing, asks once for the last text, and shows only the newest answer', async () => {
    const seen: string[] = [];
    const tb = shell({
      bots_call: (a) => {
        const args = a.args as { query?: string };
        if (a.route === 'bots_hf_pull_status') return ok({ tag: null, state: 'idle' });
        seen.push(String(args.query));
        // The older search answers last.
        return { ...ok({ query: args.query, machine: { label: 'laptop' }, results: [result(args.query ? `${args.query}-model` : 'popular')] }), delayMs: args.query === 'qw' ? 500 : 10 };
      },
    });
    render(<ModelFinder chatModel={null} onClose={() => {}} onChanged={() => {}} />);
    await wait(0);
    await wait(10);
    expect(seen).toEqual(['']);
    expect(screen.getByText('Popular models that fit')).toBeTruthy();

    const field = screen.getByLabelText('Search, for example qwen, gemma or llama');
    fireEvent.change(field, { target: { value: 'q' } });
    await wait(200);
    fireEvent.change(field, { target: { value: 'qw' } });
    await wait(349);
    expect(seen).toEqual(['']);
    await wait(1);
    expect(seen).toEqual(['', 'qw']);
    fireEvent.change(field, { target: { value: 'qwen' } });
    await wait(350);
    await wait(10);
    expect(screen.getByText('qwen-model')).toBeTruthy();
    await wait(500);
    expect(screen.queryByText('qw-model')).toBeNull();
    expect(screen.getByText('qwen-model')).toBeTruthy();
    expect(tb.callsOf('bots_call').filter((c) => (c.args as { route: string }).route === 'bots_hf_search')).toHaveLength(3);
  });

  it('reads the pull every 700 ms while it runs, and tells the host once when it is done', async () => {
    let n = 0;
    const states = ['downloading', 'downloading', 'done'];
    const tb = shell({
      bots_call: (a) =>
        a.route === 'bots_hf_pull_status'
          ? ok({ tag: 'hf.co/x:Q4', state: states[Math.min(n++, states.length - 1)], completed: 1, total: 2 })
          : ok({ query: '', results: [] }),
    });
    const changed = vi.fn();
    render(<ModelFinder chatModel={null} onClose={() => {}} onChanged={changed} />);
    await settle();
    const pulls = () => tb.callsOf('bots_call').filter((c) => (c.args as { route: string }).route === 'bots_hf_pull_status').length;
    expect(pulls()).toBe(1);
    await wait(699);
    expect(pulls()).toBe(1);
    await wait(1);
    await wait(700);
    expect(pulls()).toBe(3);
    expect(changed).toHaveBeenCalledTimes(1);
    await wait(2100);
    expect(pulls()).toBe(3);
    expect(changed).toHaveBeenCalledTimes(1);
  });
});

describe('the cloud key panel', () => {
  const KEY = 'sk-or-v1-secret-1234';
  const status = (hasKey: boolean, cloudModel: string | null = null) => ({
    aiMode: 'cloud',
    cloudProvider: 'openrouter',
    cloudModel,
    keyHint: hasKey ? 'sk-or-...1234' : null,
    hasOpenrouterKey: hasKey,
    hasAnthropicKey: false,
    hasOpenaiKey: false,
  });

  it('the key goes in a password field that the browser never fills, and is cleared once saved', async () => {
    const tb = shell({
      cloud_status: { seq: [{ value: status(false) }, { value: status(true) }] },
      cloud_models: { value: { chat: [{ id: 'deepseek/deepseek-v4-flash', name: 'DeepSeek V4 Flash' }], embed: [] } },
      local_models_set: { value: {} },
    });
    render(<CloudKeyPanel />);
    await settle();
    const field = screen.getByLabelText<HTMLInputElement>('OpenRouter API key');
    expect([field.type, field.autocomplete]).toEqual(['password', 'off']);
    fireEvent.change(field, { target: { value: ` ${KEY} ` } });
    fireEvent.keyDown(field, { key: 'Enter' });
    await settle();
    expect(tb.callsOf('local_models_set')[0]!.args).toEqual({
      settings: { aiMode: 'cloud', cloudProvider: 'openrouter', openrouterKey: KEY, cloudModel: 'deepseek/deepseek-v4-flash' },
    });
    expect(screen.getByText('OpenRouter key saved.')).toBeTruthy();
    expect(screen.queryByLabelText('OpenRouter API key')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Replace key' }));
    expect(screen.getByLabelText<HTMLInputElement>('OpenRouter API key').value).toBe('');
  });

  it.each([
    ['a save the server refused', { local_models_set: { value: { ok: false, error: `bad key ${KEY}` } } }, 'Save', 'Could not save the API key.'],
    ['a save that failed', { local_models_set: { error: `rejected ${KEY}` } }, 'Save', 'Could not save the API key.'],
    ['a test the provider refused', { cloud_test: { value: { ok: false, error: 'invalid key' } } }, 'Test key', 'Key test failed: invalid key'],
    ['a test that worked', { cloud_test: { value: { ok: true } } }, 'Test key', 'Key works. Cloud mode is ready.'],
  ] as const)('%s keeps the typed key out of what is shown', async (_, commands, button, text) => {
    shell({ cloud_status: { value: status(false, 'x/y') }, cloud_models: { value: { chat: [], embed: [] } }, ...commands });
    const { container } = render(<CloudKeyPanel />);
    await settle();
    fireEvent.change(screen.getByLabelText('OpenRouter API key'), { target: { value: KEY } });
    fireEvent.click(screen.getByRole('button', { name: button }));
    await settle();
    expect(screen.getByRole('status').textContent).toBe(text);
    expect(container.textContent).not.toContain(KEY);
  });
});

describe('the re-index line', () => {
  beforeEach(() => vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval'] }));
  afterEach(() => vi.useRealTimers());

  it('reads every 1.8 s while re-indexing runs and every 6 s otherwise, keeping the last state through a failure', async () => {
    const tb = shell({
      reembed_status: {
        seq: [
          { value: { running: true, notes: { total: 10, done: 2 }, memories: { total: 5, done: 1 } } },
          { value: { running: false, total: 15, done: 15 } },
          { error: 'brain server down' },
          { value: { running: true, total: 0, done: 0 } },
        ],
      },
    });
    render(<ReindexLine idle="All indexed." />);
    await settle();
    const reads = () => tb.callsOf('reembed_status').length;
    expect(screen.getByRole('status').textContent).toBe('Re-indexing notes... 3/15');
    await wait(1799);
    expect(reads()).toBe(1);
    await wait(1);
    expect([reads(), screen.getByRole('status').textContent]).toEqual([2, 'All indexed.']);
    await wait(5999);
    expect(reads()).toBe(2);
    await wait(1);
    expect([reads(), screen.getByRole('status').textContent]).toEqual([3, 'All indexed.']);
    await wait(6000);
    expect([reads(), screen.getByRole('status').textContent]).toEqual([4, 'Re-indexing notes...']);
  });
});
