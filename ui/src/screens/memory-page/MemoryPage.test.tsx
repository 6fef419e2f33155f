import { act, render, screen } from '@testing-library/react';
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
