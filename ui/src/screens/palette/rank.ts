// The palette's text and its actions: "#" starts a tag filter, and actions
// are found by their letters in order, tightest match first.

export interface PaletteAction {
  label: string;
  /** A classic view, or "settings" / "capture". */
  target: string;
}

export const PALETTE_ACTIONS: readonly PaletteAction[] = [
  { label: 'Dashboard', target: 'dashboard' },
  { label: 'Memories', target: 'memories' },
  { label: 'Library', target: 'library' },
  { label: 'Inbox', target: 'inbox' },
  { label: 'Settings', target: 'settings' },
  { label: 'Quick capture', target: 'capture' },
  { label: 'Forget or update…', target: 'memories' },
];

export interface PaletteQuery {
  /** A tag filter: the text began with "#". */
  tag: boolean;
  /** What is searched for. */
  q: string;
}

export function readQuery(text: string): PaletteQuery {
  return text.startsWith('#') ? { tag: true, q: text.slice(1) } : { tag: false, q: text };
}

/**
 * The characters skipped between consecutive matches when `typed` is found in
 * `label` in order, ignoring case; null when it is not found.
 */
export function matchGaps(typed: string, label: string): number | null {
  const t = typed.toLowerCase();
  const l = label.toLowerCase();
  let gaps = 0;
  let at = -1;
  for (const ch of t) {
    const next = l.indexOf(ch, at + 1);
    if (next < 0) return null;
    if (at >= 0) gaps += next - at - 1;
    at = next;
  }
  return gaps;
}

/** The actions to list for the palette's text, best first. */
export function rankActions(text: string, actions: readonly PaletteAction[] = PALETTE_ACTIONS): PaletteAction[] {
  const query = readQuery(text);
  if (text === '' || query.tag) return [...actions];
  return actions
    .map((a, i) => ({ a, i, gaps: matchGaps(text, a.label) }))
    .filter((r): r is { a: PaletteAction; i: number; gaps: number } => r.gaps !== null)
    .sort((x, y) => x.gaps - y.gaps || x.i - y.i)
    .map((r) => r.a);
}
