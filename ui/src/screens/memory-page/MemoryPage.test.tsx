import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { shell } from '../../test/bridge';
import { withAppState } from '../../test/appState';
import { COUNT_MS, MemoryPage } from './MemoryPage';

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval'] });
});
afterEach(() => vi.useRealTimers());

describe('the Memory page head', () => {
  it('follows the store while open: a build that adds memories shows in the count within a poll', async () => {
    let active = 76;
    shell({
      memory_stats: () => ({ value: { active } }),
      entities_list: { value: { entities: [] } },
      roots: { value: { roots: [{ path: '/h', kind: 'home' }] } },
      bots_call: { value: { ok: true, data: { kinds: [{ kind: 'files', count: 76, lastAt: null }], folders: [], memories: [], more: false } } },
    });
    render(withAppState(<MemoryPage openNote={() => {}} browseFolder={() => {}} openSetup={() => {}} />));
    await act(() => vi.advanceTimersByTimeAsync(10));
    expect(screen.getByText(/^76 things Norva remembers/)).toBeTruthy();
    active = 78;
    await act(() => vi.advanceTimersByTimeAsync(COUNT_MS));
    expect(screen.getByText(/^78 things Norva remembers/)).toBeTruthy();
  });
});

describe('the Memory page search', () => {
  const memory = (id: number, text: string) => ({ id, text, kind: 'fact', createdAt: '2026-12-01T10:00:00Z' });
  // [reply, the heading, the rows by words, the rows by meaning alone]
  it.each([
    [{ memories: [memory(1, 'Mia is our cat sitter'), memory(2, 'Tigger sleeps on the sofa')], words: 1 }, '1 match for \u201ccat\u201d', ['Mia is our cat sitter'], ['Tigger sleeps on the sofa']],
    [{ memories: [memory(2, 'Tigger sleeps on the sofa')], words: 0 }, '0 matches for \u201ccat\u201d', [], ['Tigger sleeps on the sofa']],
    // A reply that does not say: every memory counts as holding the words.
    [{ memories: [memory(1, 'Mia is our cat sitter'), memory(3, 'The cat flap sticks')] }, '2 matches for \u201ccat\u201d', ['Mia is our cat sitter', 'The cat flap sticks'], []],
  ])('counts the word matches and shows those found by meaning alone apart (%#)', async (reply, heading, byWords, byMeaning) => {
    shell({
      memory_stats: { value: { active: 3 } },
      entities_list: { value: { entities: [] } },
      roots: { value: { roots: [{ path: '/h', kind: 'home' }] } },
      bots_call: { value: { ok: true, data: { kinds: [{ kind: 'files', count: 3, lastAt: null }], folders: [], memories: [], more: false } } },
      list_memories: { value: reply },
    });
    render(withAppState(<MemoryPage openNote={() => {}} browseFolder={() => {}} openSetup={() => {}} />));
    await act(() => vi.advanceTimersByTimeAsync(10));
    fireEvent.change(screen.getByRole('searchbox', { name: 'Search your memory' }), { target: { value: 'cat' } });
    await act(() => vi.advanceTimersByTimeAsync(400));
    const results = screen.getByRole('region', { name: 'Search results' });
    expect(results.querySelector('h2')?.textContent).toBe(heading);
    const sub = [...results.querySelectorAll('h3')].map((h) => h.textContent);
    expect(sub).toEqual(byMeaning.length > 0 ? ['Close in meaning'] : []);
    // In order: the word matches, then the subheading, then the rest.
    const order = [...results.querySelectorAll('h3, p')].map((el) => el.textContent ?? '').filter((t) => [...byWords, ...byMeaning, 'Close in meaning'].includes(t));
    expect(order).toEqual([...byWords, ...(byMeaning.length > 0 ? ['Close in meaning'] : []), ...byMeaning]);
  });
});
