import { describe, expect, it } from 'vitest';
import { dayBars, modelName, readUsage, shares, type Day, type Share } from './usage';

const day = (d: number, tokens: number | null, cost: number | null): Day => ({ day: `2026-03-${String(d).padStart(2, '0')}`, runs: 1, tokens, cost });
const share = (tokens: number | null, cost: number | null): Share => ({ name: 'x', id: null, runs: 1, tokens, cost });

describe('usage', () => {
  it('draws day bars by cost, or by tokens when no day has a cost, over the last 7 or 30 days', () => {
    const days = Array.from({ length: 30 }, (_, i) => day(i + 1, (i + 1) * 10, null));
    const week = dayBars(days, 7);
    expect(week.map((b) => b.day.day)[0]).toBe('2026-03-24');
    expect(week.every((b) => b.by === 'tokens')).toBe(true);
    expect(week.at(-1)!.height).toBe(1);
    expect(week[0]!.height).toBeCloseTo(240 / 300);
    const withCost = dayBars([day(1, 900, null), day(2, 10, 2), day(3, 10, 1)], 7);
    expect(withCost.map((b) => [b.by, b.height])).toEqual([
      ['cost', 0],
      ['cost', 1],
      ['cost', 0.5],
    ]);
    expect(dayBars([day(1, null, null)], 7)[0]!.height).toBe(0);
  });

  it('shares by cost when every row with tokens has a cost, else by tokens', () => {
    expect(shares([share(100, 3), share(null, null), share(300, 1)])).toEqual([0.75, 0, 0.25]);
    expect(shares([share(100, 3), share(300, null)])).toEqual([0.25, 0.75]);
    expect(shares([share(null, null)])).toEqual([0]);
  });

  it('names models and bots as the user knows them', () => {
    expect([modelName(null), modelName('codex'), modelName('grok_acp'), modelName('gpt-5'), modelName('toString')]).toEqual([
      'Not reported',
      'ChatGPT',
      'Grok (ACP)',
      'gpt-5',
      'toString',
    ]);
    const u = readUsage({ windows: { today: { runs: 2 } }, by_bot: [{ runs: 1 }], by_model: [{ model: 'claude_code', tokens: 5 }] });
    expect(u?.windows.today).toEqual({ runs: 2, tokens: null, cost: null });
    expect(u?.byBot[0]?.name).toBe('Removed bot');
    expect(u?.byModel[0]?.name).toBe('Claude');
    expect(readUsage({ error: 'x' })).toBeNull();
  });
});
