import { describe, expect, it } from 'vitest';
import { answeringName, barLengths, botLine, claudeName, costText, localModelOffer, modelName, money, shortForm, routineModelName } from './labels';
import { bot } from './testBots';
import { readModelSettings, type BotMessage } from '../api/replies/bots';

const msg = (fields: Partial<BotMessage>): BotMessage => ({ id: 1, role: 'bot', kind: null, text: '', bot_id: null, run_id: null, created_at: 0, data: {}, ...fields });

describe('shared labels', () => {
  it.each([
    ['', 'Not reported'],
    ['claude-opus-4-1-20250805', 'Claude Opus 4.1'],
    ['claude-sonnet-4-20250514', 'Claude Sonnet 4'],
    ['sonnet', 'Claude Sonnet 5.5'],
    ['anthropic::claude-haiku-4-5[1m]', 'Claude Haiku 4.5'],
    ['bedrock::opus', 'Claude Opus 5.5'],
    ['gpt-5', 'gpt-5'],
    ['claude-instant', 'claude-instant'],
  ])('model id %j reads %j', (id, name) => expect(modelName(id)).toBe(name));

  it.each([
    [null, 'Claude Sonnet 5.5'],
    ['opus', 'Claude Opus 5.5'],
    ['claude-fable-5-2', 'Claude Fable 5.2'],
    ['claude-mystery-1', 'Claude Mystery'],
    ['gpt-5', 'Claude Sonnet 5.5'],
  ])('the Claude name of %j is %j', (model, name) => expect(claudeName(model)).toBe(name));

  it('names what answers the chat from the chat view, else from the default settings', () => {
    const cur = (c: object) => ({ current: { ai: 'claude_code', model: null, preset: null, label: null, where: null, source: 'app', ...c } });
    expect(answeringName(cur({ model: 'opus' }), null, 'haiku', 'computer')).toMatchObject({ name: 'Claude Opus 5.5' });
    expect(answeringName(cur({ ai: 'codex' }), null, null, 'computer')).toMatchObject({ name: 'ChatGPT (Codex)' });
    expect(answeringName(cur({ ai: 'open_model', preset: 'p', label: 'Qwen', where: 'Here' }), null, null, 'computer')).toEqual({ name: 'Qwen', where: 'Here', ai: 'open_model' });
    const settings = { mode: 'open_model', preset: 'ollama', model: 'qwen', scope: null, providers: [{ id: 'ollama', name: 'Ollama', own: true, here: true, allowed: true, models: [{ id: 'qwen', label: 'Qwen 3', allowed: true, recommended: false }] }] };
    expect(answeringName(null, settings, null, 'PC')).toEqual({ name: 'Qwen 3', where: 'This PC', ai: 'open_model' });
    expect(answeringName(null, { ...settings, mode: 'grok' }, null, 'PC')).toMatchObject({ name: 'Grok', where: 'Grok CLI' });
    expect(answeringName(null, null, 'haiku', 'PC')).toMatchObject({ name: 'Claude Haiku 5.5', where: 'Claude Code' });
  });

  it('names what runs a routine: an open model only when it covers more than chats, never Grok or Codex', () => {
    const open = { mode: 'open_model', preset: 'cloud', model: 'llama', scope: 'everything', providers: [{ id: 'cloud', name: 'Together', own: false, here: false, allowed: true, models: [] }] };
    const claude = { name: 'Claude Opus 5.5', where: 'Claude Code' };
    expect(routineModelName(open, 'opus', 'Mac')).toEqual({ name: 'llama', where: 'Together' });
    expect(routineModelName({ ...open, providers: [{ id: 'cloud', name: 'Ollama', own: true, here: true, allowed: true, models: [] }] }, 'opus', 'Mac')).toEqual({ name: 'llama', where: 'This Mac' });
    expect(routineModelName({ ...open, scope: 'chats_only' }, 'opus', 'Mac')).toEqual(claude);
    expect(routineModelName({ ...open, mode: 'codex' }, 'opus', 'Mac')).toEqual(claude);
    expect(routineModelName({ ...open, model: null, preset: 'gone' }, 'opus', 'Mac')).toEqual({ name: 'Open model', where: null });
    expect(routineModelName(null, null, 'Mac')).toEqual({ name: 'Claude Sonnet 5.5', where: 'Claude Code' });
    // A bot without its own model runs on the app-wide default model; its own model comes first.
    expect(routineModelName(null, null, 'Mac', 'haiku')).toEqual({ name: 'Claude Haiku 5.5', where: 'Claude Code' });
    expect(routineModelName({ ...open, mode: 'claude_code' }, 'opus', 'Mac', 'haiku')).toEqual(claude);
  });

  it.each([
    [0.004, 'USD', '<$0.01'],
    [0, 'USD', '$0.00'],
    [12.5, 'EUR', '€12.50'],
    [1234.4, 'GBP', '£1,234'],
    [3, 'CHF', 'CHF 3.00'],
  ])('money %d %s reads %s', (n, cur, text) => expect(money(n, cur)).toBe(text));

  it('joins a cost with its estimates, sizes bars and cuts short forms', () => {
    expect(costText(1.5, { EUR: 1.4 })).toBe('$1.50 + €1.40 est.');
    expect(barLengths([0, null, 1, 50, 100])).toEqual([0, 0, 3, 50, 100]);
    expect(shortForm('\n**  **\n# Title here\nmore')).toBe('Title here');
    expect(shortForm('x'.repeat(100))).toBe(`${'x'.repeat(89)}…`);
  });

  it.each([
    [{ active_run_id: 'r' }, 'Working on it…'],
    [{ role: 'Writes' }, 'Writes'],
    [{}, 'Say hello'],
    [{ last_message: msg({ kind: 'routine', data: { status: 'error' } }) }, "Routine didn't finish"],
    [{ last_message: msg({ kind: 'routine', data: { job_name: 'Digest' } }) }, 'Digest ran'],
    [{ last_message: msg({ kind: 'routine', text: 'raw', data: { brief: '**Sent** 3' } }) }, 'Sent 3'],
    [{ last_message: msg({ role: 'user', text: 'hi\nthere' }) }, 'You: hi'],
    [{ role: 'R', last_message: msg({ text: '' }) }, 'R'],
  ])('the bot line of %o is %j', (fields, line) => expect(botLine(bot('a', fields as never))).toBe(line));
});

describe('the local model offered while the server is busy', () => {
  const view = (preset: string | null, providers: object[], mode = 'open_model') => ({ settings: { mode, preset }, providers });
  const cloud = { id: 'cloud', own: false, here: false, allowed: true, models: [{ id: 'big', label: 'Big' }] };
  const mine = (models: object[], fields = {}) => ({ id: 'ollama', own: true, here: true, allowed: true, models, ...fields });

  it.each([
    ['the recommended allowed model', view('cloud', [cloud, mine([{ id: 'a', label: 'A' }, { id: 'b', label: 'B', recommended: true }])]), { preset: 'ollama', model: 'b', label: 'B' }],
    ['else the first allowed one', view('cloud', [cloud, mine([{ id: 'x', allowed: false, recommended: true }, { id: 'c' }])]), { preset: 'ollama', model: 'c', label: 'c' }],
    ['nothing while Claude answers', view('cloud', [cloud, mine([{ id: 'a' }])], 'claude_code'), null],
    ['nothing when the chosen model already runs here', view('ollama', [mine([{ id: 'a' }])]), null],
    ['nothing when the policy forbids the provider', view('cloud', [cloud, mine([{ id: 'a' }], { allowed: false })]), null],
  ])('%s', (_name, v, want) => expect(localModelOffer(readModelSettings(v))).toEqual(want));
});
