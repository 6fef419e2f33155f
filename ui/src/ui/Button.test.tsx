import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { Button, IconButton } from './Button';

describe('Button', () => {
  it.each([
    ['secondary', 'btn'],
    ['primary', 'btn primary'],
    ['ghost', 'btn ghost'],
    ['danger', 'btn danger'],
  ] as const)('the %s variant wears the app classes', (variant, classes) => {
    render(<Button variant={variant}>Save</Button>);
    expect(screen.getByRole('button', { name: 'Save' }).className).toBe(classes);
  });

  it('never submits a form unless asked, and a disabled one never fires', async () => {
    const submit = vi.fn((e: SubmitEvent) => e.preventDefault());
    const click = vi.fn();
    render(
      <form onSubmit={(e) => submit(e.nativeEvent)}>
        <Button icon="add">Add</Button>
        <Button disabled onClick={click}>
          Off
        </Button>
        <Button type="submit" variant="primary">
          Send
        </Button>
      </form>,
    );
    const user = userEvent.setup();
    await user.click(screen.getByRole('button', { name: 'Add' }));
    await user.click(screen.getByRole('button', { name: 'Off' }));
    expect([submit.mock.calls.length, click.mock.calls.length]).toEqual([0, 0]);
    await user.click(screen.getByRole('button', { name: 'Send' }));
    expect(submit).toHaveBeenCalledOnce();
  });

  it('an icon button is named by its label, its icon hidden', async () => {
    const onClick = vi.fn();
    render(<IconButton icon="trash" label="Delete note" onClick={onClick} />);
    const button = screen.getByRole('button', { name: 'Delete note' });
    expect(button.querySelector('svg')?.getAttribute('aria-hidden')).toBe('true');
    button.focus();
    await userEvent.setup().keyboard('{Enter}');
    expect(onClick).toHaveBeenCalledOnce();
  });
});
