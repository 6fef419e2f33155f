import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { FORCED_ERROR, ForcedError, Guard } from './Guard';

let boom = true;
function Flaky() {
  if (boom) throw new Error('kaput');
  return <p>fine again</p>;
}

describe('render-error guard', () => {
  it('names "this part of Norva" in the card and "a view" in the console without a label', () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    render(
      <Guard>
        <ForcedError />
      </Guard>,
    );
    expect(screen.getByRole('alert').textContent).toContain(
      'this part of Norva hit an unexpected error. Your notes and data are safe. You can reload this view and keep going.',
    );
    expect(screen.getByText(FORCED_ERROR).tagName).toBe('PRE');
    expect(screen.getByRole('button', { name: 'Reload this view' })).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Dismiss' })).toBeNull();
    expect(log.mock.calls.some((c) => c[0] === 'Norva caught a render error in' && c[1] === 'a view')).toBe(true);
  });

  it('whole-window variant reloads Norva and keeps the rest of the page working', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    render(
      <div>
        <button type="button">outside</button>
        <Guard label="Norva" fill>
          <ForcedError />
        </Guard>
      </div>,
    );
    expect(screen.getByText(/Norva hit an unexpected error/).textContent).toContain('You can reload Norva and keep going.');
    expect(screen.getByRole('button', { name: 'Reload Norva' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'outside' })).toBeTruthy();
  });

  it('reload renders the children again even when the reset action fails', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    boom = true;
    const reset = vi.fn(() => {
      boom = false;
      throw new Error('reset failed');
    });
    render(
      <Guard label="Notes" onReset={reset}>
        <Flaky />
      </Guard>,
    );
    fireEvent.click(screen.getByRole('button', { name: 'Reload this view' }));
    expect(reset).toHaveBeenCalledOnce();
    expect(screen.getByText('fine again')).toBeTruthy();
  });

  it('dismiss clears and then runs the dismiss action', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    boom = true;
    const order: string[] = [];
    render(
      <Guard label="Quick capture" onReset={() => order.push('reset')} onDismiss={() => order.push('dismiss')}>
        <Flaky />
      </Guard>,
    );
    boom = false;
    fireEvent.click(screen.getByRole('button', { name: 'Dismiss' }));
    expect(order).toEqual(['reset', 'dismiss']);
    expect(screen.getByText('fine again')).toBeTruthy();
  });

  it('a new reset key shows the new view without the card', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const View = ({ name }: { name: string }) => (name === 'broken' ? <ForcedError /> : <p>{name} screen</p>);
    const { rerender } = render(
      <Guard label="This view" resetKeys="broken">
        <View name="broken" />
      </Guard>,
    );
    expect(screen.getByRole('alert')).toBeTruthy();
    rerender(
      <Guard label="This view" resetKeys="notes">
        <View name="notes" />
      </Guard>,
    );
    expect(screen.queryByRole('alert')).toBeNull();
    expect(screen.getByText('notes screen')).toBeTruthy();
  });

  it('shows the text form of a thrown non-error', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const ThrowsText = () => {
      // eslint-disable-next-line @typescript-eslint/only-throw-error -- the guard must show whatever a screen throws
      throw 'plain text failure';
    };
    render(
      <Guard>
        <ThrowsText />
      </Guard>,
    );
    expect(screen.getByText('plain text failure')).toBeTruthy();
  });
});
