import { describe, expect, it } from 'vitest';
import { matchGaps, rankActions, readQuery } from './rank';

const labels = (text: string) => rankActions(text).map((a) => a.label);
const ALL = ['Dashboard', 'Memories', 'Library', 'Inbox', 'Settings', 'Quick capture', 'Forget or update…'];

describe('palette text', () => {
  it.each([
    ['#work', { tag: true, q: 'work' }],
    ['#', { tag: true, q: '' }],
    ['plan #x', { tag: false, q: 'plan #x' }],
  ])('%j reads %j', (text, query) => expect(readQuery(text)).toEqual(query));
});

describe('ranking actions', () => {
  it.each([
    ['abc', 'aXbXXc', 3],
    ['mem', 'Memories', 0],
    ['ms', 'Memories', 6],
    ['MEM', 'memories', 0],
    ['z', 'Memories', null],
    ['sm', 'Memories', null],
  ])('%j in %j skips %j', (typed, label, gaps) => expect(matchGaps(typed, label)).toBe(gaps));

  it.each([
    ['', ALL],
    ['#anything', ALL],
    ['set', ['Settings']],
    ['in', ['Inbox', 'Settings']],
    ['or', ['Memories', 'Forget or update…', 'Dashboard']],
    ['qc', ['Quick capture']],
    ['e', ['Memories', 'Settings', 'Quick capture', 'Forget or update…']],
    ['xyz', []],
  ])('%j lists %j', (text, expected) => expect(labels(text)).toEqual(expected));
});
