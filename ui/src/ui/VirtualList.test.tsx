import { act, fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { createRef } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { VirtualList, type VirtualListHandle } from './VirtualList';

// jsdom lays nothing out: give every element a 400 px tall view and a
// scroll position that keeps what is written to it.
const VIEW = 400;
const scrollTops = new WeakMap<Element, number>();
beforeEach(() => {
  vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockReturnValue(VIEW);
  Object.defineProperty(HTMLElement.prototype, 'scrollTop', {
    configurable: true,
    get(this: Element) {
      return scrollTops.get(this) ?? 0;
    },
    set(this: Element, v: number) {
      scrollTops.set(this, v);
    },
  });
});
afterEach(() => {
  delete (HTMLElement.prototype as { scrollTop?: number }).scrollTop;
});

const ROWS = Array.from({ length: 10_000 }, (_, i) => ({ id: `m${i}`, text: `Memory ${i}` }));
type Row = (typeof ROWS)[number];
const indexes = () => [...document.querySelectorAll<HTMLElement>('[data-vl-index]')].map((r) => Number(r.dataset.vlIndex));
const focusedIndex = () => Number((document.activeElement as HTMLElement | null)?.dataset.vlIndex ?? NaN);

function list(props: Partial<Parameters<typeof VirtualList<Row>>[0]> = {}) {
  return (
    <VirtualList<Row>
      items={ROWS}
      itemKey={(r) => r.id}
      rowHeight={40}
      label="Memories"
      renderItem={(r) => r.text}
      {...props}
    />
  );
}

describe('VirtualList', () => {
  it('draws 10,000 rows as one window: the view plus overscan, sized for all of them', () => {
    render(list());
    const box = screen.getByRole('list', { name: 'Memories' });
    // 400 px of 40 px rows is 10 rows (11 with the one cut at the bottom) plus 5 below.
    expect(indexes()).toEqual(Array.from({ length: 16 }, (_, i) => i));
    expect((box.firstElementChild as HTMLElement).style.height).toBe('400000px');
    const first = screen.getAllByRole('listitem')[0]!;
    expect([first.getAttribute('aria-setsize'), first.getAttribute('aria-posinset')]).toEqual(['10000', '1']);

    box.scrollTop = 200_000;
    fireEvent.scroll(box);
    // Rows 4995..5015 around the view at row 5000, and row 0, which holds the Tab stop.
    expect(indexes()).toEqual([0, ...Array.from({ length: 21 }, (_, i) => 4995 + i)]);
    expect(screen.getByText('Memory 5003').style.transform).toBe('translateY(200120px)');
  });

  it.each([
    ['ArrowDown', 0, 1, 0],
    ['ArrowUp', 0, 0, 0],
    ['ArrowUp', 5, 4, 0],
    ['End', 0, 9999, 400_000 - VIEW],
    ['Home', 9999, 0, 0],
    ['PageDown', 0, 9, 0],
    ['PageDown', 9, 18, 19 * 40 - VIEW],
    ['PageUp', 3, 0, 0],
    ['ArrowDown', 9999, 9999, 400_000 - VIEW],
  ])('%s from row %i lands on row %i, scrolled to %i', async (key, from, to, scrolled) => {
    const ref = createRef<VirtualListHandle>();
    render(list({ ref }));
    act(() => ref.current!.focusIndex(from));
    expect(focusedIndex()).toBe(from);
    await userEvent.setup().keyboard(`{${key}}`);
    expect(focusedIndex()).toBe(to);
    expect(document.activeElement?.getAttribute('tabindex')).toBe('0');
    expect(screen.getByRole('list').scrollTop).toBe(scrolled);
    expect(document.querySelectorAll('[data-vl-index][tabindex="0"]')).toHaveLength(1);
  });

  it('as a listbox: options say whether they are selected; Enter and a click activate', async () => {
    const activate = vi.fn<(id: string) => void>();
    render(list({ role: 'listbox', isSelected: (_r, i) => i === 2, onActivate: (r) => activate(r.id) }));
    expect(screen.getByRole('listbox', { name: 'Memories' })).toBeTruthy();
    expect(screen.getAllByRole('option', { selected: true }).map((o) => o.textContent)).toEqual(['Memory 2']);
    const user = userEvent.setup();
    await user.tab();
    await user.keyboard('{ArrowDown}{Enter}');
    await user.click(screen.getByText('Memory 4'));
    expect(activate.mock.calls).toEqual([['m1'], ['m4']]);
    expect(focusedIndex()).toBe(4);
  });

  it('keys typed into a control inside a row stay with the control', async () => {
    const activate = vi.fn();
    render(list({ onActivate: activate, renderItem: (r) => <input aria-label={`Edit ${r.text}`} /> }));
    const user = userEvent.setup();
    await user.click(screen.getByRole('textbox', { name: 'Edit Memory 3' }));
    await user.keyboard('{ArrowDown}{End}{Enter}');
    expect(document.activeElement).toBe(screen.getByRole('textbox', { name: 'Edit Memory 3' }));
    expect(screen.getByRole('list').scrollTop).toBe(0);
    expect(activate).toHaveBeenCalledTimes(1); // the click on the row, not the Enter
  });

  it('measures rows whose height depends on their content', () => {
    const height = (i: number) => (i % 2 ? 30 : 50);
    vi.spyOn(HTMLElement.prototype, 'offsetHeight', 'get').mockImplementation(function (this: HTMLElement) {
      return this.dataset.vlIndex ? height(Number(this.dataset.vlIndex)) : 0;
    });
    render(list({ items: ROWS.slice(0, 100), rowHeight: 20, measure: true }));
    const row = (i: number) => document.querySelector<HTMLElement>(`[data-vl-index="${i}"]`)!;
    expect(row(3).style.transform).toBe('translateY(130px)');
    expect(row(3).style.height).toBe('');
    // The rows drawn so far hold their measured height, the rest their guess.
    const box = screen.getByRole('list');
    const total = () => parseFloat((box.firstElementChild as HTMLElement).style.height);
    const sumTo = (k: number) => Array.from({ length: k }, (_, i) => height(i)).reduce((a, b) => a + b, 0);
    const k = Array.from({ length: 101 }, (_, n) => n).find((n) => sumTo(n) + (100 - n) * 20 === total());
    expect(k).toBeGreaterThanOrEqual(indexes().length);
    // Scrolled through to the end, every row has been measured.
    for (let i = 0; i < 40 && box.scrollTop + VIEW < total(); i++) {
      box.scrollTop = Math.min(box.scrollTop + 300, total() - VIEW);
      fireEvent.scroll(box);
    }
    expect(total()).toBe(4000);
    expect(row(99).style.transform).toBe('translateY(3970px)');
  });

  it('keeps a Tab stop when the rows shrink under the active one, and draws nothing for none', () => {
    const ref = createRef<VirtualListHandle>();
    const { rerender } = render(list({ ref }));
    act(() => ref.current!.focusIndex(50));
    rerender(list({ ref, items: ROWS.slice(0, 10) }));
    expect(document.querySelector('[tabindex="0"]')?.textContent).toBe('Memory 9');
    rerender(list({ ref, items: [] }));
    expect(indexes()).toEqual([]);
  });
});
