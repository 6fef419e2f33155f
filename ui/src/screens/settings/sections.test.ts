import { describe, expect, it } from 'vitest';
import { resolveName, resultWhere, searchSettings, SEARCH_LIMIT, type Visibility } from './sections';

const user: Visibility = {
  members: false,
  outlook: false,
  internal: false,
  legacy: false,
  ownGpu: false,
  restricted: false,
  desktop: true,
  mac: false,
  notify: true,
  onboarding: true,
  backup: false,
};
const internal: Visibility = { ...user, members: true, internal: true, legacy: true, ownGpu: true };

describe('opening a section by name', () => {
  it.each([
    ['cloudsync', user, { kind: 'page', page: 'privacy', anchor: null }],
    ['about#Theme', user, { kind: 'page', page: 'account', anchor: 'Theme' }],
    ['agents', internal, { kind: 'page', page: 'legacy', anchor: null }],
    ['agents', user, { kind: 'unknown', name: 'agents' }],
    ['security#Filters', user, { kind: 'page', page: 'security', anchor: 'Filters' }],
    // a hidden sub-page under a visible parent opens the parent, without the anchor
    ['mymodels#GPU', user, { kind: 'page', page: 'model', anchor: null }],
    ['import', { ...user, restricted: true }, { kind: 'page', page: 'apps', anchor: null }],
    // a sub-page whose parent is hidden is refused like an unknown name
    ['team', user, { kind: 'unknown', name: 'team' }],
    ['team', internal, { kind: 'page', page: 'team', anchor: null }],
    ['members', user, { kind: 'unknown', name: 'members' }],
    ['internal', user, { kind: 'unknown', name: 'internal' }],
    ['nonsense', internal, { kind: 'unknown', name: 'nonsense' }],
    ['routines', user, { kind: 'screen', screen: 'routines' }],
    ['archived', user, { kind: 'screen', screen: 'archived' }],
  ] as const)('%s', (name, v, want) => {
    expect(resolveName(name, v)).toEqual(want);
  });
});

describe('the settings search', () => {
  const labels = (q: string, v = user) => searchSettings(q, v).map((e) => e.label);

  it.each([
    // equal rank keeps list order; the Account page's own words do not hold "dark"
    ['dark', ['Appearance', 'Theme']],
    // a label that starts with the query comes first
    ['theme', ['Theme', 'Appearance']],
    // punctuation and case do not matter; every word must occur
    ['  SECURITY-log ', ['Security log', 'Security log']],
    ['zzqq', []],
  ])('%j', (q, want) => {
    expect(labels(q)).toEqual(want);
  });

  it('ranks pages before settings of equal match and names where each lives', () => {
    const found = searchSettings('security log', user);
    expect(found.map(resultWhere)).toEqual(['Privacy and storage page', 'Privacy and storage']);
    expect(searchSettings('usage', user).map(resultWhere)[0]).toBe('Page');
  });

  it('keeps gated settings and hidden sections out', () => {
    expect(labels('team memory')).toEqual([]);
    expect(labels('team memory', internal)).toEqual(['Team memory']);
    expect(labels('memory locations', { ...user, desktop: false })).toEqual([]);
    expect(labels('grok', { ...user, restricted: true })).toEqual([]);
    expect(labels('grok')).toContain('Grok Bot');
  });

  it(`shows at most ${SEARCH_LIMIT}`, () => {
    expect(searchSettings('e', internal)).toHaveLength(SEARCH_LIMIT);
  });
});
