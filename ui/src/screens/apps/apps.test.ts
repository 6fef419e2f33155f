import { describe, expect, it } from 'vitest';
import { broughtOverLine, connectorAction, connectorLine, filledKeys, foundLine, preTicked, type Found } from './apps';

describe('connectors', () => {
  it.each([
    [{ name: 'gmail', status: 'connected', tools: 1 }, '1 action', null],
    [{ name: 'Claude.ai Calendar', status: 'needs-auth', tools: 0 }, 'Needs you to connect it in Claude', 'connect'],
    [{ name: 'linear', status: 'needs-auth', tools: 0 }, 'Sign in: in Claude Code, type /mcp and pick it', null],
    [{ name: 'claude.ai Drive', status: 'failed', tools: 0 }, 'Not connected', 'connect'],
    [{ name: 'notion', status: 'failed', tools: 0 }, 'Not connected', 'retry'],
  ])('%j', (c, line, action) => {
    expect(connectorLine(c)).toBe(line);
    expect(connectorAction(c)).toBe(action);
  });

  it('brought over: ready, or the keys still missing', () => {
    const base = { name: 'x', from_label: 'Cursor', where: 'global', ready: false };
    expect(broughtOverLine({ ...base, needs: [{ key: 'k', label: 'API key', set: true }] })).toBe('From Cursor, global. Ready for your bots.');
    expect(broughtOverLine({ ...base, where: null, needs: [{ key: 'k', label: 'API key', set: false }] })).toBe('From Cursor. Needs API key before your bots can use it.');
    expect(broughtOverLine({ ...base, needs: [{ key: 'a', label: 'Token', set: false }, { key: 'b', label: 'Secret', set: false }] })).toBe(
      'From Cursor, global. Needs 2 keys (Token, Secret) before your bots can use it.',
    );
  });

  it('a scan ticks what is new, on there and not from Claude Code', () => {
    const f = (id: string, fields: Partial<Found>): Found => ({ id, name: id, from: 'cursor', from_label: 'Cursor', where: null, needs: 0, disabled: false, duplicate: false, exists: false, ...fields });
    const found = [f('a', {}), f('b', { from: 'claude_code', from_label: 'Claude Code' }), f('c', { disabled: true, needs: 2 }), f('d', { duplicate: true }), f('e', { exists: true })];
    expect(preTicked(found)).toEqual(['a']);
    expect(foundLine(found[1]!)).toBe('From Claude Code. Already works for bots on Claude Code');
    expect(foundLine(found[2]!)).toBe('From Cursor. 2 keys to add again. Turned off there');
    expect(filledKeys({ a: ' ', b: 'sk-1' })).toEqual({ b: 'sk-1' });
  });
});
