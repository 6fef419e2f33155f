import { describe, expect, it } from 'vitest';
import { candidateSlots, hashText, markGlyph, markPicture, markShape, markState, packSlots } from './marks';
import { bot } from './testBots';

describe('generated marks', () => {
  it('hashes like a 32-bit h*31+code, taken absolute', () => {
    expect(hashText('')).toBe(0);
    expect(hashText('ab')).toBe(97 * 31 + 98);
    // Overflows wrap as a signed 32-bit integer before the absolute value.
    expect(hashText('a'.repeat(20))).toBe(Math.abs(Array.from('a'.repeat(20)).reduce((h, c) => (Math.imul(h, 31) + c.charCodeAt(0)) | 0, 0)));
  });

  it.each([
    [{ is_standard: true, team: 'social' }, 'circle', 'lead'],
    [{ team: 'LEAD', name: 'Video maker' }, 'circle', 'lead'],
    [{ name: 'Clip cutter', role: 'YouTube shorts' }, 'circle', 'play'],
    [{ team: 'Brand team', name: 'Ana', role: 'x posts' }, 'square', 'stroke'],
    [{ team: 'content', name: 'Box', role: 'inbox helper' }, 'arch', 'dot'],
    [{ team: 'sales', name: 'Closer', role: 'cold email' }, 'diamond', 'chevron'],
    [{ team: 'ops', name: 'Xavier', avatar: { glyph: 'leaf' } }, (['square', 'arch', 'diamond', 'pill'] as const)[hashText('ops') % 4], 'slash'],
  ] as const)('%o is a %s with %s', (fields, shape, glyph) => {
    const b = bot('b1', { ...fields, avatar: 'avatar' in fields ? ({ ...fields.avatar } as never) : null });
    expect(markShape(b)).toBe(shape);
    expect(markGlyph(b)).toBe(glyph);
  });

  it('draws the bot’s own choice first, then the pack in use, then the generated mark', () => {
    const packPic = bot('a', { avatar: { pack: 'veg', pic: 'inbox', src: '/x.png', v: 2, emoji: null, cut: null, tint: null, glyph: null } });
    // Its own pack picture shows even while the pack in use is the default.
    expect(markPicture(packPic, 'default', 'hello')).toEqual({ kind: 'pack', pack: 'veg', slot: 'inbox' });
    const upload = bot('a', { avatar: { pack: null, pic: null, src: '/x.png', v: 2, emoji: '🦊', cut: null, tint: null, glyph: null } });
    expect(markPicture(upload, 'animal', 'hello')).toEqual({ kind: 'image', path: '/x.png', v: 2 });
    const cut = bot('a', { avatar: { pack: null, pic: null, src: null, v: null, emoji: null, cut: 'nonsense', tint: 'rose', glyph: null } });
    expect(markPicture(cut, 'animal', 'coffee')).toEqual({ kind: 'pack', pack: 'animal', slot: 'coffee' });
    expect(markPicture(cut, 'default', 'coffee')).toMatchObject({ kind: 'generated' });
  });

  it('reads the state from the bot unless one is given', () => {
    expect(markState(bot('a', { active_run_id: 'r', pending_approvals: 2 }))).toBe('working');
    expect(markState(bot('a', { pending_approvals: 2, paused: true }))).toBe('look');
    expect(markState(bot('a', { paused: true }))).toBe('paused');
    expect(markState(bot('a', { active_run_id: 'r' }), 'idle')).toBe('idle');
  });
});

describe('pack slots', () => {
  it('lists candidates from name, role and team in slot order without repeats', () => {
    expect(candidateSlots(bot('a', { is_standard: true, name: 'Mail', role: 'Inbox and calendar', team: 'ops' }))).toEqual(['lead', 'inbox', 'ops', 'code']);
    expect(candidateSlots(bot('a', { name: 'Chief of Staff' }))).toEqual(['lead']);
    expect(candidateSlots(bot('a', { name: 'Posthog watcher', role: 'weekly reports' }))).toEqual(['analytics']);
  });

  it('gives a contested slot to the standard bot, then to fewer candidates, then the lower id', () => {
    const std = bot('z9', { is_standard: true, name: 'Inbox' });
    const other = bot('a1', { name: 'Inbox' });
    const slots = packSlots([other, std]);
    expect(slots.z9).toBe('lead');
    expect(slots.a1).toBe('inbox');
    const two = packSlots([bot('b', { name: 'Inbox' }), bot('a', { name: 'Inbox' })]);
    expect(two.a).toBe('inbox');
    expect(['hello', 'coffee', 'idea']).toContain(two.b);
    const narrow = packSlots([bot('a', { name: 'Inbox', role: 'newsletter' }), bot('b', { name: 'Inbox' })]);
    expect(narrow).toEqual({ b: 'inbox', a: 'newsletter' });
  });

  it('spreads bots without candidates over the spare slots, then over all 24', () => {
    const many = Array.from({ length: 30 }, (_, i) => bot(`id${i}`));
    const slots = Object.values(packSlots(many));
    expect(new Set(slots.slice(0, 24)).size).toBe(24);
    expect(slots.length).toBe(30);
  });
});
