import { act, render } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { shell } from '../../test/bridge';
import Dashboard from '.';

describe('the dashboard', () => {
  it.each([
    ['answered', { value: { roots: [{ name: 'Home', path: '/home/ana', kind: 'home' }] } }],
    ['offline', { value: { roots: [], unavailable: true } }],
    ['failing', { error: 'tovak_down' }],
  ])('reads the folders and the AI apps on show and reports no open items, the folders %s', async (_n, roots) => {
    const tb = shell({ roots, ai_apps_state: { value: { apps: [] } }, ai_app_probe: { value: { ok: true } } });
    const onCount = vi.fn();
    render(<Dashboard home={null} go={() => {}} openSource={() => {}} openNote={null} onCount={onCount} />);
    await act(async () => {});
    expect(tb.callsOf('roots')).toHaveLength(1);
    expect(tb.callsOf('ai_apps_state').length).toBeGreaterThanOrEqual(1);
    expect(onCount).toHaveBeenCalledWith(0);
  });
});
