import { act, render, waitFor } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { App } from './App';
import { readStartParams } from './frame/startParams';
import { shell } from './test/bridge';

describe('label switch', () => {
  it.each([
    ['spine', 'rail'],
    ['spine-fly', 'card'],
  ])('window %s renders the Spine %s, never the main root', async (label, kind) => {
    const tb = shell({}, label);
    render(<App start={readStartParams('')} />);
    await waitFor(() => expect(document.querySelector(`[data-spine="${kind}"]`)).not.toBeNull());
    expect(document.querySelector('.frame')).toBeNull();
    expect(tb.callsOf('brain_status')).toHaveLength(0);
  });

  it('the Spine follows spine:theme', async () => {
    const tb = shell({}, 'spine');
    render(<App start={readStartParams('')} />);
    await waitFor(() => expect(tb.calls.some((c) => c.kind === 'listen' && c.name === 'spine:theme')).toBe(true));
    await act(async () => tb.fire('spine:theme', 'dark'));
    expect(document.documentElement.getAttribute('data-theme')).toBe('dark');
  });

  it.each([null, 'main', 'other'])('label %s renders the main root', async (label) => {
    if (label !== null) shell({}, label);
    render(<App start={readStartParams('?screen=app')} />);
    await act(async () => {});
    expect(document.querySelector('.frame')).not.toBeNull();
  });
});
