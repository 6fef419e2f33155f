import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { Button } from './Button';
import { Dialog } from './Dialog';

function Harness({ onClose = () => {}, closeOnBackdrop }: { onClose?: () => void; closeOnBackdrop?: boolean }) {
  const [open, setOpen] = useState(false);
  const close = () => {
    onClose();
    setOpen(false);
  };
  return (
    <>
      <Button onClick={() => setOpen(true)}>Rename</Button>
      <Dialog open={open} title="Rename note" onClose={close} closeOnBackdrop={closeOnBackdrop} actions={<Button onClick={close}>Cancel</Button>}>
        <input aria-label="Name" />
        <Button>Suggest</Button>
      </Dialog>
    </>
  );
}

describe('Dialog', () => {
  it('opens labelled by its title with focus on the first control, keeps Tab inside, and hands focus back on Escape', async () => {
    const user = userEvent.setup();
    const onClose = vi.fn();
    render(<Harness onClose={onClose} />);
    const opener = screen.getByRole('button', { name: 'Rename' });
    await user.click(opener);
    const dialog = screen.getByRole('dialog', { name: 'Rename note' });
    expect(dialog.getAttribute('aria-modal')).toBe('true');
    expect(document.activeElement).toBe(screen.getByRole('textbox', { name: 'Name' }));

    const visited: string[] = [];
    for (let i = 0; i < 5; i++) {
      await user.tab();
      visited.push(document.activeElement?.getAttribute('aria-label') ?? document.activeElement?.textContent ?? '');
    }
    // Name -> Suggest -> Cancel, then round to the close button at the top.
    expect(visited).toEqual(['Suggest', 'Cancel', 'Close', 'Name', 'Suggest']);
    const back: string[] = [];
    for (let i = 0; i < 3; i++) {
      await user.tab({ shift: true });
      back.push(document.activeElement?.getAttribute('aria-label') ?? document.activeElement?.textContent ?? '');
    }
    expect(back).toEqual(['Name', 'Close', 'Cancel']);

    await user.keyboard('{Escape}');
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(onClose).toHaveBeenCalledOnce();
    expect(document.activeElement).toBe(opener);
  });

  it.each([
    ['the close button', true, 1],
    ['a backdrop click', true, 1],
    ['a backdrop click when kept open', false, 0],
  ] as const)('%s', async (how, closeOnBackdrop, closes) => {
    const user = userEvent.setup();
    const onClose = vi.fn();
    render(<Harness onClose={onClose} closeOnBackdrop={closeOnBackdrop} />);
    await user.click(screen.getByRole('button', { name: 'Rename' }));
    if (how === 'the close button') await user.click(screen.getByRole('button', { name: 'Close' }));
    else await user.click(document.querySelector('.backdrop')!);
    expect(onClose).toHaveBeenCalledTimes(closes);
    // A click inside the panel never closes it.
    if (!closes) {
      await user.click(screen.getByRole('dialog'));
      expect(onClose).not.toHaveBeenCalled();
    }
  });

  it('Escape in a dialog over a dialog closes only the top one', async () => {
    const user = userEvent.setup();
    const outer = vi.fn();
    const inner = vi.fn();
    function Nested() {
      const [more, setMore] = useState(false);
      return (
        <Dialog open title="Outer" onClose={outer}>
          <Button onClick={() => setMore(true)}>More</Button>
          <Dialog open={more} title="Inner" onClose={inner} closeLabel={null}>
            <Button>Inside</Button>
          </Dialog>
        </Dialog>
      );
    }
    render(<Nested />);
    await user.click(screen.getByRole('button', { name: 'More' }));
    expect(document.activeElement?.textContent).toBe('Inside');
    await user.keyboard('{Escape}');
    expect([inner.mock.calls.length, outer.mock.calls.length]).toEqual([1, 0]);
  });
});
