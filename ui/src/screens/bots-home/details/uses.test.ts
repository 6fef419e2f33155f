import { describe, expect, it } from 'vitest';
import { readChatModelView } from '../../../api/replies/bots';
import { answeringAi, chooseArgs, gpuWord, usesLine, usesOptions } from './uses';

const view = readChatModelView({
  current: { ai: 'claude_code' },
  groups: [
    { ai: 'claude_code', name: 'Claude Code', connected: true },
    { ai: 'codex', name: 'ChatGPT', connected: true },
    { ai: 'grok', name: 'Grok', connected: false },
  ],
  accounts: { claude_code: [{ id: 'a1', label: 'Work' }, { id: 'a2', label: 'Home' }], codex: [{ id: 'c1', label: 'Me' }] },
  open_groups: [
    { id: 'gpu', name: 'My GPU', gpu: true, status: 'busy', models: [{ id: 'qwen', label: 'Qwen 3' }, { id: 'llama', label: 'Llama 4' }] },
    { id: 'mine', name: 'Office server', custom: true, tag: 'Local', models: [{ id: 'm', label: 'M' }] },
  ],
});

describe('Uses', () => {
  it('lists automatic, connected groups with their accounts, then open models', () => {
    const { options } = usesOptions(view, { ai: null, model: null, account: null });
    expect(options.map((o) => [o.label, o.line])).toEqual([
      ['Automatic (Claude Code)', null],
      ['Claude Code', 'Any account, in your order'],
      ['Claude Code · Work', 'This account only'],
      ['Claude Code · Home', 'This account only'],
      ['ChatGPT', 'Subscription'],
      ['My GPU · Qwen 3', 'My GPU, awake'],
      ['My GPU · Llama 4', 'My GPU, awake'],
      ['Office server', 'Local'],
    ]);
  });

  it('names the model a run will use when an app-wide default model is set', () => {
    const withModel = readChatModelView({ current: { ai: 'claude_code', model: 'claude-opus-4-1-20250805', source: 'app' }, groups: [{ ai: 'claude_code', name: 'Claude Code', connected: true }] });
    expect(answeringAi(withModel)).toBe('Claude Code · Claude Opus 4.1');
    expect(usesOptions(withModel, { ai: null, model: null, account: null }).options[0]!.label).toBe('Automatic (Claude Code · Claude Opus 4.1)');
    expect(answeringAi(view)).toBe('Claude Code');
    expect(answeringAi(readChatModelView({ current: { ai: 'grok' }, groups: [] }))).toBeNull();
  });

  it.each([
    [{ ai: 'open_model', model: 'gpu::qwen', account: null }, 'open:gpu::qwen'],
    [{ ai: 'claude_code', model: null, account: 'a2' }, 'account:claude_code:a2'],
    [{ ai: 'codex', model: null, account: null }, 'codex'],
    [{ ai: 'app_default', model: null, account: null }, null],
  ])('the current value of %j', (bot, current) => expect(usesOptions(view, bot).current).toBe(current));

  it('choosing sends the account, the open model or the AI with any account', () => {
    expect(chooseArgs('b', 'account:claude_code:a2')).toEqual({ bot_id: 'b', as_bot_default: true, ai: 'claude_code', account: 'a2' });
    expect(chooseArgs('b', 'open:gpu::qwen')).toEqual({ bot_id: 'b', as_bot_default: true, ai: 'open_model', preset: 'gpu', model: 'qwen' });
    expect(chooseArgs('b', 'app_default')).toEqual({ bot_id: 'b', as_bot_default: true, ai: 'app_default', account: 'auto' });
    expect([usesLine('open:gpu::qwen', null, 5), usesLine('codex', null, 5), usesLine(null, null, 2), usesLine(null, 'boom', 2)]).toEqual([
      'Always used for this bot. A chat can still switch for itself.', 'A chat can still switch for itself.', 'The one subscription you have connected.', 'boom',
    ]);
    expect([gpuWord('unreachable'), gpuWord('odd'), gpuWord(null)]).toEqual(['offline', 'asleep', 'asleep']);
  });
});
