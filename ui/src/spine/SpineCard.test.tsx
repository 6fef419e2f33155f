import { act, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { shell } from '../test/bridge';
import { SpineCard } from './SpineCard';

// The card's window is sized by the heights the card reports: a resize
// observer of the test's own stands in for the browser's, and each element's
// content height is set by the test.

class FakeObserver {
  static all: FakeObserver[] = [];
  readonly seen = new Set<Element>();
  constructor(private readonly callback: ResizeObserverCallback) {
    FakeObserver.all.push(this);
  }
  observe(el: Element) {
    this.seen.add(el);
  }
  unobserve(el: Element) {
    this.seen.delete(el);
  }
  disconnect() {
    this.seen.clear();
  }
  /** What the browser does after a layout change of `el`. */
  static resize(el: Element) {
    for (const o of FakeObserver.all) if (o.seen.has(el)) o.callback([], o);
  }
  static watched(): Element[] {
    return FakeObserver.all.flatMap((o) => [...o.seen]);
  }
}

// Content height by what the element holds: the loading line, or the card of a bot.
const heights = { loading: 40.2, card: 155.3 };
const realScroll = Object.getOwnPropertyDescriptor(HTMLElement.prototype, 'scrollHeight');

beforeEach(() => {
  FakeObserver.all = [];
  globalThis.ResizeObserver = FakeObserver;
  Object.defineProperty(HTMLElement.prototype, 'scrollHeight', {
    configurable: true,
    get(this: HTMLElement) {
      if (!this.classList.contains('spine-card')) return 0;
      return this.querySelector('.spine-card-head') ? heights.card : heights.loading;
    },
  });
});
afterEach(() => {
  if (realScroll) Object.defineProperty(HTMLElement.prototype, 'scrollHeight', realScroll);
  else delete (HTMLElement.prototype as { scrollHeight?: number }).scrollHeight;
});

const ok = (data: unknown) => ({ value: { ok: true, data } });
const ROUTES: Record<string, unknown> = {
  bots_list: { bots: [{ id: 'b1', name: 'Ren', role: '', is_standard: false, active_run_id: null }], rail_pins: ['b1'] },
  bots_threads_overview: { bots: [] },
  bots_approvals_list: { items: [] },
};

describe('the Spine card\'s height', () => {
  it('follows the element shown: the loading line first, then the card that replaces it, on every resize', async () => {
    const tb = shell(
      {
        spine_current: { value: { edge: 'right', bot: 'b1' } },
        spine_fly_size: { value: null },
        bots_call: (a) => ok(ROUTES[String(a.route)] ?? null),
      },
      'spine-fly',
    );
    const sizes = () => tb.callsOf('spine_fly_size').map((c) => (c.args as { height: number }).height);
    render(<SpineCard />);
    expect(sizes()).toEqual([41]);
    await act(async () => {});
    await act(async () => {});
    expect(screen.getByText('Ren')).toBeTruthy();
    const card = document.querySelector('.spine-card')!;
    // Only the card on show is watched, and its own height was reported as it appeared.
    expect(FakeObserver.watched()).toEqual([card]);
    expect(sizes()).toEqual([41, 156]);

    // Content taller than the usual window is reported whole, rounded up.
    heights.card = 679.1;
    act(() => FakeObserver.resize(card));
    expect(sizes().at(-1)).toBe(680);
  });
});
