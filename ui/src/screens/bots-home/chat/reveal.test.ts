import { afterEach, describe, expect, it, vi } from 'vitest';
import { centreTop, FLASH_MS, revealMessage } from './reveal';

describe('centring a message in the pane', () => {
  const pane = { scrollTop: 1000, scrollHeight: 3000, clientHeight: 400, top: 50 };
  it.each([
    ['above the view', { top: -150, height: 40 }, 1000 - 200 - 180],
    ['below the view', { top: 850, height: 100 }, 1000 + 800 - 150],
    ['near the start, kept at 0', { top: -960, height: 40 }, 0],
    ['near the end, kept at the last scroll position', { top: 2000, height: 40 }, 2600],
    ['taller than the pane: from its start', { top: 250, height: 600 }, 1000 + 200],
  ])('%s', (_, el, want) => {
    expect(centreTop(pane, el)).toBe(want);
  });
});

describe('revealing a quoted message', () => {
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
    document.body.innerHTML = '';
  });

  const page = () => {
    document.body.innerHTML =
      '<div class="chat-scroll"><div class="chat-list"><div class="msg" data-mid="m1">one</div><div class="msg" data-mid="m10">ten</div></div></div>';
    const pane = document.querySelector<HTMLElement>('.chat-scroll')!;
    const scrollTo = vi.fn();
    pane.scrollTo = scrollTo as typeof pane.scrollTo;
    return { pane, scrollTo, m1: document.querySelector<HTMLElement>('[data-mid="m1"]')!, m10: document.querySelector<HTMLElement>('[data-mid="m10"]')! };
  };

  it('scrolls smoothly to the exact message and flashes it for its time, a second click restarting the flash', () => {
    vi.useFakeTimers();
    const { scrollTo, m1, m10 } = page();
    expect(revealMessage('m1')).toBe(true);
    expect(scrollTo).toHaveBeenCalledWith({ top: 0, behavior: 'smooth' });
    expect(m1.hasAttribute('data-flash')).toBe(true);
    expect(m10.hasAttribute('data-flash')).toBe(false);
    vi.advanceTimersByTime(FLASH_MS - 200);
    revealMessage('m1');
    vi.advanceTimersByTime(400);
    expect(m1.hasAttribute('data-flash')).toBe(true);
    vi.advanceTimersByTime(FLASH_MS);
    expect(m1.hasAttribute('data-flash')).toBe(false);
  });

  it('jumps without motion when reduced motion is asked for', () => {
    const { scrollTo } = page();
    // jsdom has no matchMedia of its own to spy on.
    vi.stubGlobal('matchMedia', (q: string) => ({ matches: q.includes('reduce') }) as MediaQueryList);
    revealMessage('m10');
    expect(scrollTo).toHaveBeenCalledWith({ top: 0, behavior: 'auto' });
  });

  it('does nothing for a message that is not drawn or sits outside the conversation', () => {
    const { scrollTo } = page();
    document.body.insertAdjacentHTML('beforeend', '<div class="msg" data-mid="m2"></div>');
    expect(revealMessage('m2')).toBe(false);
    expect(revealMessage('gone')).toBe(false);
    expect(scrollTo).not.toHaveBeenCalled();
  });
});
