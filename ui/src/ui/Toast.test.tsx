import { act, fireEvent, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { toasts, useToast, VISIBLE_TOASTS } from './Toast';

afterEach(() => {
  act(() => toasts.clear());
  vi.useRealTimers();
});

const shown = () => within(screen.getByRole('region', { name: 'Notifications' })).queryAllByText(/./, { selector: '.toast-text' }).map((e) => e.textContent);

describe('toasts', () => {
  it('queue: a few at a time, the next shown as one times out, errors announced at once', () => {
    vi.useFakeTimers();
    act(() => {
      toasts.show({ text: 'Saved', tone: 'success' });
      toasts.show({ text: 'Copied' , timeout: 1000 });
      toasts.show({ text: 'Upload failed', tone: 'error', timeout: 0 });
      toasts.show({ text: 'Fourth' });
    });
    expect(VISIBLE_TOASTS).toBe(3);
    expect(shown()).toEqual(['Saved', 'Copied', 'Upload failed']);
    expect(screen.getByRole('alert').textContent).toContain('Upload failed');
    act(() => {
      vi.advanceTimersByTime(1000);
    });
    expect(shown()).toEqual(['Saved', 'Upload failed', 'Fourth']);
    act(() => {
      vi.advanceTimersByTime(4000);
    });
    expect(shown()).toEqual(['Upload failed', 'Fourth']);
    act(() => {
      vi.advanceTimersByTime(60_000);
    });
    expect(shown()).toEqual(['Upload failed']);
  });

  it('the action runs once and dismisses; the dismiss button removes it', async () => {
    const undo = vi.fn();
    const toast = useToast();
    act(() => {
      toast.show({ text: 'Note deleted', action: { label: 'Undo', run: undo } });
      toast.show({ text: 'Other' });
    });
    const user = userEvent.setup();
    await user.click(screen.getByRole('button', { name: 'Undo' }));
    expect(undo).toHaveBeenCalledOnce();
    expect(shown()).toEqual(['Other']);
    await user.click(screen.getByRole('button', { name: 'Dismiss' }));
    expect(shown()).toEqual([]);
  });

  it('the clock stops while the pointer or focus is on the toast', () => {
    vi.useFakeTimers();
    act(() => {
      toasts.show({ text: 'Moved to Archive', action: { label: 'Open', run: () => {} }, timeout: 1000 });
    });
    fireEvent.mouseEnter(screen.getByText('Moved to Archive'));
    act(() => {
      vi.advanceTimersByTime(5000);
    });
    expect(shown()).toEqual(['Moved to Archive']);
    fireEvent.mouseLeave(screen.getByText('Moved to Archive'));
    act(() => {
      screen.getByRole('button', { name: 'Open' }).focus();
    });
    act(() => {
      vi.advanceTimersByTime(5000);
    });
    expect(shown()).toEqual(['Moved to Archive']);
    act(() => {
      screen.getByRole('button', { name: 'Open' }).blur();
    });
    act(() => {
      vi.advanceTimersByTime(1000);
    });
    expect(shown()).toEqual([]);
  });
});
