// Finding a setting on a section by its label and drawing the eye to it.

const HEADING_LIKE = '[data-anchor], h1, h2, h3, h4, legend, label, .settings-row-title, .settings-choice-title';

const flat = (s: string | null | undefined) => (s ?? '').replace(/\s+/g, ' ').trim().toLowerCase();

/** The heading-like element whose text is the label, else the first that starts with it. */
export function findAnchor(root: HTMLElement, label: string): HTMLElement | null {
  const want = flat(label);
  if (!want) return null;
  const all = [...root.querySelectorAll<HTMLElement>(HEADING_LIKE)];
  return all.find((el) => flat(el.textContent) === want) ?? all.find((el) => flat(el.textContent).startsWith(want)) ?? null;
}

export const HIGHLIGHT_MS = 1800;

/** Highlight the element (a group label with what follows it) for a while; answers the undo. */
export function highlight(el: HTMLElement, ms = HIGHLIGHT_MS): () => void {
  const marked = [el];
  if (el.dataset.anchor === 'group' && el.nextElementSibling instanceof HTMLElement) marked.push(el.nextElementSibling);
  for (const m of marked) m.classList.add('settings-highlight');
  const clear = () => marked.forEach((m) => m.classList.remove('settings-highlight'));
  const timer = window.setTimeout(clear, ms);
  return () => {
    window.clearTimeout(timer);
    clear();
  };
}
