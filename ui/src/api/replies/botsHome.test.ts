import { describe, expect, it } from 'vitest';
import { readBotsList, readModelSettings } from './bots';
import { readAccountAdded, readClaudeStatus, readCreated, readCreatedProject, readIconSource, readThink, readThreadPicks, readRefusal, readThreadPreview } from './botsHome';

// The smaller bots home replies: good ones read to their typed shape, a field of
// the wrong type reads as its default, a missing list as empty, and an item
// without the id it needs is left out.

describe('bots home replies', () => {
  it.each([
    ['a new bot', () => readCreated({ id: 'b7' }), { id: 'b7' }],
    ['a new bot without an id', () => readCreated({ id: 7 }), { id: null }],
    ['a code bot in a git project', () => readCreatedProject({ bot: { id: 'b_code', name: 'site' }, project: { git: true } }), { bot: { id: 'b_code', name: 'site' }, git: true }],
    ['a code bot whose git flag is text', () => readCreatedProject({ bot: { id: 'b_code', name: 3 }, project: { git: 'yes' } }), { bot: { id: 'b_code', name: null }, git: false }],
    ['a code bot reply without the bot', () => readCreatedProject({ bot: { name: 'site' }, project: { git: true } }), { bot: null, git: true }],
    ['Claude not installed', () => readClaudeStatus({ ok: false, error: { code: 'not_installed', message: 'x' } }), { ok: false, code: 'not_installed' }],
    ['Claude status as text', () => readClaudeStatus({ ok: 'true', error: 'broken' }), { ok: false, code: null }],
    ['Think on', () => readThink({ available: true, on: true }), { available: true, on: true }],
    ['Think without a usable on', () => readThink({ available: 1, on: 'yes' }), { available: false, on: null }],
    ['a picture', () => readIconSource({ mime: 'image/png', data: 'iVBOR' }), { mime: 'image/png', data: 'iVBOR' }],
    ['a picture without data', () => readIconSource({ mime: 'image/png', data: '' }), null],
  ])('%s', (_name, read, want) => expect(read()).toEqual(want));

  it('reads thread suggestions, leaving out those without a bot or run', () => {
    const picks = readThreadPicks({
      threads: [
        { bot_id: 'b1', run: 'r1', title: 'Plan', bot_name: 'Pip', own: true, at: 5 },
        { bot_id: 'b2', run: 'r2', title: 9, own: 'no', at: 'later' },
        { run: 'r3', title: 'no bot' },
        { bot_id: 'b4', run: '' },
        'junk',
      ],
    });
    expect(picks).toEqual([
      { bot_id: 'b1', run: 'r1', title: 'Plan', bot_name: 'Pip', own: true, at: 5 },
      { bot_id: 'b2', run: 'r2', title: '', bot_name: '', own: false },
    ]);
    expect(readThreadPicks({})).toEqual([]);
    expect(readThreadPicks([{ bot_id: 'b1', run: 'r1' }])).toEqual([]);
  });

  it('reads a thread preview, leaving out lines of no known role', () => {
    expect(readThreadPreview({ lines: [{ role: 'user', text: 'hi' }, { role: 'assistant', text: 'x' }, { role: 'bot', text: 4 }] })).toEqual([
      { role: 'user', text: 'hi' },
      { role: 'bot', text: '' },
    ]);
    expect(readThreadPreview({ lines: 'none' })).toEqual([]);
    expect(readThreadPreview(null)).toEqual([]);
  });

  it('reads the model view with the policy flags, dropping providers and models without an id', () => {
    const v = readModelSettings({
      settings: { mode: 'open_model', preset: 'ollama', model: 'qwen', scope: null },
      providers: [
        { id: 'ollama', name: 'Ollama', own: true, here: true, models: [{ id: 'qwen', label: 'Qwen', recommended: true }, { id: 'big', allowed: false }, { label: 'no id' }] },
        { name: 'no id', own: true, here: true, models: [{ id: 'x' }] },
        { id: 'cloud', own: 'yes', allowed: false },
      ],
    });
    expect(v?.providers).toEqual([
      {
        id: 'ollama', name: 'Ollama', own: true, here: true, allowed: true,
        models: [{ id: 'qwen', label: 'Qwen', allowed: true, recommended: true }, { id: 'big', label: '', allowed: false, recommended: false }],
      },
      { id: 'cloud', name: '', own: false, here: false, allowed: false, models: [] },
    ]);
    expect(readModelSettings({ providers: [] })).toBeNull();
  });

  it('reads the device of the bots list only when it has an id', () => {
    expect(readBotsList({ device: { id: 'd1', name: 'Desk' } }).device).toEqual({ id: 'd1', name: 'Desk' });
    expect(readBotsList({ device: { name: 'Desk' } }).device).toBeNull();
    expect(readBotsList({ device: 'd1' }).device).toBeNull();
  });

  it.each([
    ['the id alone', { id: 'a2' }, 'a2', null],
    ['the id on the account', { ok: true, account: { id: 'a3' } }, 'a3', null],
    ['a refusal with its reason', { ok: false, error: 'Already signed in there.' }, null, 'Already signed in there.'],
    ['a refusal without one', { ok: false }, null, "That didn't work. Try again."],
    ['no reply', null, null, null],
  ])('an account reply: %s', (_name, reply, id, refusal) => {
    expect([readAccountAdded(reply), readRefusal(reply)]).toEqual([id, refusal]);
  });
});

