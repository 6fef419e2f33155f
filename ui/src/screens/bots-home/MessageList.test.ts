import { describe, expect, it } from 'vitest';
import type { BotMessage } from '../../api/replies/bots';
import { emptyLive } from './follow';
import { messageRows } from './MessageList';

const msg = (id: string, fields: Partial<BotMessage> = {}): BotMessage => ({
  id, role: 'assistant', kind: null, text: '', bot_id: 'b', run_id: 'r', created_at: 0, data: {}, ...fields,
});

describe('message rows', () => {
  it('shows a live text only while it is longer than the stored one', () => {
    const live = { ...emptyLive(), text: { a: 'Hello the', b: 'Hi' } };
    const rows = messageRows([msg('a', { text: 'Hello' }), msg('b', { text: 'Hi there' })], live);
    expect(rows.map((r) => [r.text, r.streaming])).toEqual([['Hello the', true], ['Hi there', true]]);
  });

  it('turns errors into cards and queued user messages into queued rows', () => {
    const rows = messageRows(
      [
        msg('e', { data: { error: { message: 'No engine', code: 'model_unsupported', ai: 'claude_code', action: 'retry' } } }),
        msg('k', { kind: 'error', text: 'x', data: {} }),
        msg('u', { role: 'user', text: 'wait', data: { queued: true } }),
      ],
      emptyLive(),
    );
    expect(rows[0]).toMatchObject({ role: 'error', error: { message: 'No engine', code: 'model_unsupported', ai: 'claude_code', action: 'retry' } });
    expect(rows[1]).toMatchObject({ role: 'bot', text: 'x', error: null });
    expect(rows[2]).toMatchObject({ role: 'user', queued: true });
  });

  it('adds an answer that is only live so far at the end', () => {
    const rows = messageRows([msg('a', { text: 'old' })], { ...emptyLive(), text: { fresh: 'typing', empty: '' }, thinking: { fresh: 'hm' } });
    expect(rows.map((r) => [r.id, r.text, r.thinking])).toEqual([['a', 'old', ''], ['fresh', 'typing', 'hm']]);
  });
});
