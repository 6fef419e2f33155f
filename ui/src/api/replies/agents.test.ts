import { describe, expect, it } from 'vitest';
import { readAgent, readAgents, readRule } from './agents';

describe('agent replies', () => {
  it('reads a list or an object holding one, and nothing else', () => {
    expect(readAgents([{ id: 'a' }])?.map((a) => a.id)).toEqual(['a']);
    expect(readAgents({ agents: [{ id: 'b' }] })?.map((a) => a.id)).toEqual(['b']);
    expect(readAgents({ ok: true })).toBeNull();
    expect(readAgents('agents')).toBeNull();
    expect(readAgents(null)).toBeNull();
  });

  it('fills an agent from its defaults', () => {
    expect(readAgent({ enabled: true, last: '' }, 3)).toEqual({ id: 'agent-3', name: 'Agent', desc: '', on: true, last: '-', editsFiles: false, placeholder: '' });
    expect(readAgent({ id: 'tagger', on: false, enabled: true, editsFiles: true, rulePlaceholder: 'tag invoices' }, 0)).toMatchObject({ on: true, editsFiles: true, placeholder: 'tag invoices' });
  });

  it('gives rules only to agents that take them', () => {
    expect(readAgent({ id: 'x' }, 0).rules).toBeUndefined();
    expect(readAgent({ id: 'x', supportsRules: true }, 0).rules).toEqual([]);
    expect(readAgent({ id: 'x', rules: ['keep it short'] }, 0).rules).toHaveLength(1);
  });

  it.each([
    ['a text', 'Never touch drafts in the archive folder', 2, { id: 's2-Never touch draf', text: 'Never touch drafts in the archive folder', enabled: true, builtin: false }],
    ['an object', { id: 7, text: 'Skip PDFs', enabled: false, builtin: true }, 0, { id: '7', text: 'Skip PDFs', enabled: false, builtin: true }],
    ['an object without id', { text: 'x' }, 4, { id: 'r4', text: 'x', enabled: true, builtin: false }],
    ['anything else', 42, 1, { id: 'r1', text: '42', enabled: true, builtin: false }],
  ])('reads a rule from %s', (_n, raw, i, want) => expect(readRule(raw, i)).toEqual(want));
});
