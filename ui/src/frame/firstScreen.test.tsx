import { act, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

afterEach(() => {
  vi.doUnmock('../screens/onboarding');
  vi.resetModules();
});

describe("the window's first screen", () => {
  it('is fetched while the brain server is asked, and shown without a blank frame', async () => {
    let release!: () => void;
    const held = new Promise<void>((resolve) => (release = resolve));
    // A fresh frame, whose screens the test set-up has not loaded, with an onboarding whose
    // module comes only when released.
    vi.resetModules();
    vi.doMock('../screens/onboarding', async () => {
      await held;
      return { default: () => <p>onboarding drawn</p> };
    });
    const { shell } = await import('../test/bridge');
    const { MainRoot } = await import('./MainRoot');
    const { readStartParams } = await import('./startParams');
    const tb = shell({
      brain_status: { value: { state: 'ready', tovak: true } },
      brain_set: { value: {} },
      cloud_status: { value: { aiMode: 'local' } },
      take_import_code: { value: null },
      'plugin:updater|check': { value: null },
    });
    render(<MainRoot start={readStartParams('')} />);

    await act(async () => {});
    expect(tb.callsOf('brain_status')).toHaveLength(1);
    // The brain server has answered and the screen's code has not come: the window still waits
    // instead of drawing the screen's empty placeholder.
    expect(document.querySelector('[data-gate="checking"]')).not.toBeNull();
    expect(document.querySelector('.screen-loading')).toBeNull();

    await act(async () => release());
    expect(await screen.findByText('onboarding drawn')).toBeTruthy();
    expect(document.querySelector('.waiting')).toBeNull();
  });
});
