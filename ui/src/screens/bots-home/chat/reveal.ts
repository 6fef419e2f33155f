// Bringing a message of the conversation into view from elsewhere (a quote
// chip in the message box): centred in the pane and flashed, so the eye finds
// it after the jump.

export const FLASH_MS = 1700;

const timers = new WeakMap<HTMLElement, number>();

/**
 * Where the pane's scroll top must go for `el` to sit in its middle, kept
 * within what the pane can scroll; a message taller than the pane shows from
 * its start.
 */
export function centreTop(pane: { scrollTop: number; scrollHeight: number; clientHeight: number; top: number }, el: { top: number; height: number }): number {
  const want = pane.scrollTop + (el.top - pane.top) - Math.max(0, (pane.clientHeight - el.height) / 2);
  return Math.round(Math.max(0, Math.min(want, pane.scrollHeight - pane.clientHeight)));
}

/**
 * Scrolls the conversation to message `mid` and flashes it; false when the
 * message is not drawn (another thread is in focus, or it scrolled out of the
 * stored window).
 */
export function revealMessage(mid: string, root: ParentNode = document): boolean {
  return reveal([...root.querySelectorAll<HTMLElement>('.chat-list [data-mid]')].find((x) => x.dataset.mid === mid));
}

function reveal(el: HTMLElement | undefined): boolean {
  const pane = el?.closest<HTMLElement>('.chat-scroll');
  if (!el || !pane) return false;
  const reduced = typeof window.matchMedia === 'function' && window.matchMedia('(prefers-reduced-motion: reduce)').matches;
  const p = pane.getBoundingClientRect();
  const r = el.getBoundingClientRect();
  const top = centreTop({ scrollTop: pane.scrollTop, scrollHeight: pane.scrollHeight, clientHeight: pane.clientHeight, top: p.top }, { top: r.top, height: r.height });
  if (typeof pane.scrollTo === 'function') pane.scrollTo({ top, behavior: reduced ? 'auto' : 'smooth' });
  else pane.scrollTop = top;
  // A second click restarts the flash rather than cutting it short.
  window.clearTimeout(timers.get(el));
  el.removeAttribute('data-flash');
  void el.offsetWidth;
  el.setAttribute('data-flash', '');
  timers.set(
    el,
    window.setTimeout(() => {
      el.removeAttribute('data-flash');
      timers.delete(el);
    }, FLASH_MS),
  );
  return true;
}
