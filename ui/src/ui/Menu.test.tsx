import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { Menu, placePopup, type MenuEntry } from './Menu';

const focused = () => document.activeElement?.textContent ?? '';

function setup(extra: Partial<Record<string, () => void>> = {}) {
  const picked = vi.fn<(label: string) => void>();
  const items: MenuEntry[] = [
    { label: 'Rename', icon: 'pencil', onSelect: () => picked('Rename') },
    { label: 'Duplicate', onSelect: () => picked('Duplicate') },
    { label: 'Archive', disabled: true, onSelect: () => picked('Archive') },
    'separator',
    { label: 'Delete', danger: true, onSelect: extra.Delete ?? (() => picked('Delete')) },
    { label: 'Download', onSelect: () => picked('Download') },
  ];
  render(
    <>
      <Menu label="Note actions" icon="more" items={items} />
      <button type="button">Elsewhere</button>
    </>,
  );
  return { picked, trigger: screen.getByRole('button', { name: 'Note actions' }), user: userEvent.setup() };
}

describe('Menu', () => {
  it('opens from the keyboard on the first or last item and says so on the trigger', async () => {
    const { trigger, user } = setup();
    expect(trigger.getAttribute('aria-haspopup')).toBe('menu');
    trigger.focus();
    await user.keyboard('{ArrowDown}');
    expect(trigger.getAttribute('aria-expanded')).toBe('true');
    expect(screen.getByRole('menu', { name: 'Note actions' }).id).toBe(trigger.getAttribute('aria-controls'));
    expect(focused()).toBe('Rename');
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('menu')).toBeNull();
    expect(document.activeElement).toBe(trigger);
    await user.keyboard('{ArrowUp}');
    expect(focused()).toBe('Download');
  });

  it('arrow keys wrap and skip disabled items; Home and End jump', async () => {
    const { trigger, user } = setup();
    await user.click(trigger);
    const seen: string[] = [];
    for (const key of ['{ArrowDown}', '{ArrowDown}', '{ArrowDown}', '{ArrowDown}', '{ArrowUp}', '{Home}', '{ArrowUp}', '{End}']) {
      await user.keyboard(key);
      seen.push(focused());
    }
    expect(seen).toEqual(['Duplicate', 'Delete', 'Download', 'Rename', 'Download', 'Rename', 'Download', 'Download']);
  });

  it('type-ahead moves to the next match, cycling on a repeated letter and narrowing on more letters', async () => {
    const { trigger, user } = setup();
    await user.click(trigger);
    await user.keyboard('d');
    expect(focused()).toBe('Duplicate');
    await user.keyboard('d');
    expect(focused()).toBe('Delete');
    await user.keyboard('x');
    expect(focused()).toBe('Delete');
  });

  it('Enter picks the item, closes and gives focus back; a disabled item does nothing', async () => {
    const { trigger, user, picked } = setup();
    await user.click(trigger);
    await user.click(screen.getByRole('menuitem', { name: 'Archive' }));
    expect(screen.getByRole('menu')).toBeTruthy();
    await user.keyboard('{End}{Enter}');
    expect(picked.mock.calls).toEqual([['Download']]);
    expect(screen.queryByRole('menu')).toBeNull();
    expect(document.activeElement).toBe(trigger);
  });

  it('closes on a click elsewhere and on Tab', async () => {
    const { trigger, user } = setup();
    await user.click(trigger);
    await user.click(screen.getByRole('button', { name: 'Elsewhere' }));
    expect(screen.queryByRole('menu')).toBeNull();
    await user.click(trigger);
    await user.tab();
    expect(screen.queryByRole('menu')).toBeNull();
  });

  it('names an item by its label and reads its hint as the description; type-ahead still finds it', async () => {
    render(<Menu label="Maintenance" items={[{ label: 'Open folder', onSelect: () => {} }, { label: 'Rebuild from scratch', hint: 'Free · rarely needed', onSelect: () => {} }]} />);
    const user = userEvent.setup();
    await user.click(screen.getByRole('button', { name: 'Maintenance' }));
    const item = screen.getByRole('menuitem', { name: 'Rebuild from scratch', description: 'Free · rarely needed' });
    await user.keyboard('r');
    expect(document.activeElement).toBe(item);
  });
});

describe('where a menu opens', () => {
  const view = { width: 1000, height: 700 };
  const at = (top: number, left: number) => ({ top, bottom: top + 30, left, right: left + 30 });
  it.each([
    ['room below: below, lined up with the start', at(100, 20), 'start', { up: false, end: false }],
    ['the window foot: flips up', at(660, 20), 'start', { up: true, end: false }],
    ['no room either way, more above: up', at(400, 20), 'start', { up: true, end: false }],
    ['near the right edge: lines up with the end', at(100, 900), 'start', { up: false, end: true }],
    ['asked for the end at the left edge: the start', at(100, 10), 'end', { up: false, end: false }],
    ['asked for the end with room: the end', at(100, 500), 'end', { up: false, end: true }],
  ] as const)('%s', (_, trigger, align, want) => {
    const popup = trigger.top === 400 ? { width: 200, height: 500 } : { width: 200, height: 160 };
    expect(placePopup(trigger, popup, view, align)).toEqual(want);
  });
});

