import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { Checkbox, SearchField, Switch, TextField } from './Fields';

describe('form controls', () => {
  it('a switch is named by its label and flips by click or Space', async () => {
    const seen: boolean[] = [];
    function Harness() {
      const [on, setOn] = useState(false);
      return (
        <Switch
          label="Start at login"
          checked={on}
          onChange={(v) => {
            seen.push(v);
            setOn(v);
          }}
        />
      );
    }
    render(<Harness />);
    const user = userEvent.setup();
    const sw = screen.getByRole('switch', { name: 'Start at login' });
    await user.click(sw);
    expect(sw.getAttribute('aria-checked')).toBe('true');
    await user.keyboard(' ');
    expect(sw.getAttribute('aria-checked')).toBe('false');
    expect(seen).toEqual([true, false]);
  });

  it('a checkbox reports its state and can be partly ticked', async () => {
    const onChange = vi.fn();
    const { rerender } = render(<Checkbox label="Select all" checked={false} indeterminate onChange={onChange} />);
    const box = screen.getByRole<HTMLInputElement>('checkbox', { name: 'Select all' });
    expect(box.indeterminate).toBe(true);
    await userEvent.setup().click(screen.getByText('Select all'));
    expect(onChange).toHaveBeenCalledWith(true);
    rerender(<Checkbox label="Select all" checked onChange={onChange} />);
    expect([box.indeterminate, box.checked]).toEqual([false, true]);
  });

  it('a text field reads its hint, or its error in place of it', () => {
    const { rerender } = render(<TextField label="Name" value="" onChange={() => {}} hint="Shown to your team" />);
    const input = screen.getByRole('textbox', { name: 'Name' });
    expect(screen.getByText(input.getAttribute('aria-describedby') ? 'Shown to your team' : '-').id).toBe(input.getAttribute('aria-describedby'));
    expect(input.getAttribute('aria-invalid')).toBeNull();
    rerender(<TextField label="Name" value="" onChange={() => {}} hint="Shown to your team" error="A name is needed" />);
    expect(document.getElementById(input.getAttribute('aria-describedby')!)?.textContent).toBe('A name is needed');
    expect(input.getAttribute('aria-invalid')).toBe('true');
    expect(screen.queryByText('Shown to your team')).toBeNull();
  });

  it('a search field clears by its button (keeping focus) or by Escape, and Escape on an empty field goes on up', async () => {
    const outer = vi.fn<() => void>();
    function Harness() {
      const [q, setQ] = useState('');
      return (
        <div onKeyDown={(e) => e.key === 'Escape' && outer()}>
          <SearchField label="Search memories" value={q} onChange={setQ} />
        </div>
      );
    }
    render(<Harness />);
    const user = userEvent.setup();
    const box = screen.getByRole('searchbox', { name: 'Search memories' });
    expect(screen.queryByRole('button', { name: 'Clear search' })).toBeNull();
    await user.type(box, 'coffee');
    await user.click(screen.getByRole('button', { name: 'Clear search' }));
    expect([(box as HTMLInputElement).value, document.activeElement === box]).toEqual(['', true]);
    await user.type(box, 'tea{Escape}');
    expect((box as HTMLInputElement).value).toBe('');
    expect(outer).not.toHaveBeenCalled();
    await user.keyboard('{Escape}');
    expect(outer).toHaveBeenCalledOnce();
  });
});
