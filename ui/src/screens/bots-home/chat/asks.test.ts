import { describe, expect, it } from 'vitest';
import { readMessage, type BotMessage, type MessageRole } from '../../../api/replies/bots';
import { askFrom } from './asks';

const msg = (role: MessageRole, text: string, data: Record<string, unknown>): BotMessage => readMessage({ id: 1, role, text, bot_id: 'b', created_at: 1, data })!;
const bots = [{ id: 'b_pen', name: 'Pen' }, { id: 'b', name: 'Pip' }];

describe('an ask from another bot', () => {
  it.each([
    ['names the asker by its current name and opens its thread', msg('user', 'From Penny: check the dates', { from_bot: { id: 'b_pen', name: 'Penny' }, from_run: 'r9' }), { name: 'Pen', text: 'check the dates', open: { bot: 'b_pen', run: 'r9' } }],
    ['cannot open a thread it does not know', msg('user', 'From Pen: go', { from_bot: { id: 'b_pen', name: 'Pen' } }), { name: 'Pen', text: 'go', open: null }],
    ['cannot open a bot that was removed, and keeps the name it sent', msg('user', 'From Old: go', { from_bot: { id: 'b_old', name: 'Old' }, from_run: 'r1' }), { name: 'Old', text: 'go', open: null }],
    ['keeps a text without the prefix, and a colon later in it', msg('user', 'Note: see the From line', { from_bot: { id: 'b_pen' }, from_run: 'r1' }), { name: 'Pen', text: 'Note: see the From line', open: { bot: 'b_pen', run: 'r1' } }],
    ['has a name for an asker that sent none', msg('user', 'go', { from_bot: {} }), { name: 'Another bot', text: 'go', open: null }],
  ])('%s', (_, m, want) => {
    expect(askFrom(m, bots)).toEqual(want);
  });

  it('is not an ask when no bot sent it', () => {
    expect(askFrom(msg('user', 'From Pen: hi', {}), bots)).toBeNull();
    expect(askFrom(msg('bot', 'hi', { from_bot: { id: 'b_pen' } }), bots)).toBeNull();
  });
});
