import type { ReactNode } from 'react';
import { formatCount } from '../../lib/format';

// What every source panel is made of: the "reading on its own" line, the
// figure tiles and the info line where the panel's messages land.

/** A local date and time, or "never" when nothing was read yet. */
export function whenText(at: unknown): string {
  if (typeof at !== 'number' && typeof at !== 'string') return 'never';
  const d = new Date(at);
  return Number.isNaN(d.getTime()) || d.getTime() <= 0 ? 'never' : d.toLocaleString();
}

export function ActiveLine({ n, noun, lastAt }: { n: number; noun: string; lastAt: unknown }) {
  return (
    <div className="conn-active">
      <strong>Active. Norva is reading this automatically.</strong>
      <p className="muted">
        {formatCount(n)} {noun} so far. Last read {whenText(lastAt)}. New ones are picked up on their own, no button needed.
      </p>
    </div>
  );
}

export interface Tile {
  value: ReactNode;
  label: string;
}

export function Tiles({ tiles }: { tiles: readonly Tile[] }) {
  return (
    <dl className="conn-tiles">
      {tiles.map((t) => (
        <div key={t.label} className="conn-tile">
          <dd>{typeof t.value === 'number' ? formatCount(t.value) : t.value}</dd>
          <dt>{t.label}</dt>
        </div>
      ))}
    </dl>
  );
}

export function InfoLine({ text }: { text: string | null }) {
  return (
    <p className="conn-info" role="status">
      {text ?? ''}
    </p>
  );
}
