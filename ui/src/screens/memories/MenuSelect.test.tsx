import { fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { MenuSelect, type SelectOption } from './MenuSelect';

// The drop-down's keyboard and closing rules, drawn in the page.

const OPTIONS: SelectOption<'a' | 'b' | 'c' | 'd'>[] = [
  { value: 'a', label: 'Alpha', detail: 'the first' },
  { value: 'b', label: 'Beta' },
  { value: 'c', label: 'Gamma', disabled: true },
  { value: 'd', label: 'Delta' },
];

function Harness({ onChange }: { onChange: (v: string) => void }) {
  const [value, setValue] = useState<'a' | 'b' | 'c' | 'd'>('b');
  return (
    <>
      <MenuSelect
        label="Pick"
        value={value}
        options={OPTIONS}
        onChange={(v) => {
          onChange(v);
          setValue(v);
        }}
      />
      <p>outside</p>
    </>
  );
}

const open = () => {
  fireEvent.click(screen.getByRole('button', { name: /^Pick:/ }));
  return screen.getByRole('menu', { name: 'Pick' });
};
const focused = () => document.activeElement?.textContent;

describe('MenuSelect', () => {
  it('opens on the checked item, moves over enabled items with wrap-around, and Escape returns to the button', () => {
    render(<Harness onChange={() => {}} />);
    const menu = open();
    expect(focused()).toBe('Beta');
    expect(screen.getByRole('menuitemradio', { name: 'Beta' }).getAttribute('aria-checked')).toBe('true');
    fireEvent.keyDown(menu, { key: 'ArrowDown' });
    expect(focused()).toBe('Delta');
    fireEvent.keyDown(menu, { key: 'ArrowDown' });
    expect(focused()).toBe('Alphathe first');
    fireEvent.keyDown(menu, { key: 'ArrowUp' });
    expect(focused()).toBe('Delta');
    fireEvent.keyDown(menu, { key: 'Escape' });
    expect(screen.queryByRole('menu')).toBeNull();
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Pick: Beta' }));
  });

  it('choosing another item changes the value; the current one or a disabled one only closes', () => {
    const onChange = vi.fn();
    render(<Harness onChange={onChange} />);
    open();
    fireEvent.click(screen.getByRole('menuitemradio', { name: 'Gamma' }));
    expect(screen.getByRole('menu')).toBeTruthy();
    fireEvent.click(screen.getByRole('menuitemradio', { name: 'Beta' }));
    expect(screen.queryByRole('menu')).toBeNull();
    expect(onChange).not.toHaveBeenCalled();
    const menu = open();
    fireEvent.keyDown(menu, { key: 'ArrowDown' });
    fireEvent.keyDown(document.activeElement!, { key: 'Enter' });
    expect(onChange).toHaveBeenCalledWith('d');
    expect(screen.getByRole('button', { name: 'Pick: Delta' })).toBeTruthy();
  });

  it.each([
    ['a press outside', () => fireEvent.mouseDown(screen.getByText('outside'))],
    ['scrolling outside', () => fireEvent.scroll(window)],
    ['a resized window', () => fireEvent(window, new Event('resize'))],
  ])('%s closes it', (_n, happen) => {
    render(<Harness onChange={() => {}} />);
    open();
    happen();
    expect(screen.queryByRole('menu')).toBeNull();
  });

  it('scrolling inside the menu keeps it open', () => {
    render(<Harness onChange={() => {}} />);
    const menu = open();
    fireEvent.scroll(menu);
    expect(screen.getByRole('menu')).toBeTruthy();
  });

  it('is placed by the rules once drawn: at least 240 px wide, right edges aligned', () => {
    render(<Harness onChange={() => {}} />);
    const button = screen.getByRole('button', { name: /^Pick:/ });
    button.getBoundingClientRect = () => ({ left: 500, right: 600, top: 100, bottom: 130, width: 100, height: 30, x: 500, y: 100, toJSON: () => ({}) });
    const menu = open();
    expect(menu.style.position).toBe('fixed');
    expect(menu.style.width).toBe('240px');
    expect(menu.style.left).toBe('360px');
    expect(menu.style.top).toBe('134px');
  });
});
