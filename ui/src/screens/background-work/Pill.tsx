import { useState } from 'react';
import { Button, Icon } from '../../ui';
import type { TaskRow } from './tasks';

// The pill in the bottom-right corner while background work runs, and the
// panel it opens with every job.

export type Control = { op: 'pause' | 'resume' } | null;

interface Props {
  rows: TaskRow[];
  control: Control;
  onControl: (op: 'pause' | 'resume') => void;
}

function Bar({ percent }: { percent: number | null }) {
  return (
    <span className="bw-bar" aria-hidden="true">
      <span className={percent === null ? 'bw-bar-fill unknown' : 'bw-bar-fill'} style={percent === null ? undefined : { width: `${percent}%` }} />
    </span>
  );
}

function PauseButton({ row, control, onControl }: { row: TaskRow; control: Control; onControl: Props['onControl'] }) {
  if (!row.pausable) return null;
  const waiting = control !== null;
  const label = waiting ? (control.op === 'pause' ? 'Pausing…' : 'Resuming…') : row.paused ? 'Resume' : 'Pause';
  return (
    <Button variant="ghost" className="bw-row-button" disabled={waiting} onClick={() => onControl(row.paused ? 'resume' : 'pause')}>
      <Icon name={row.paused ? 'play' : 'pause'} size={14} />
      {label}
    </Button>
  );
}

export function Pill({ rows, control, onControl }: Props) {
  const [open, setOpen] = useState(false);
  const first = rows[0];
  if (!first) return null;
  const more = rows.length - 1;
  return (
    <div className="bw-pill-wrap">
      {open && (
        <section className="bw-panel" aria-label="Working in the background">
          <header className="bw-panel-head">
            <h2>Working in the background</h2>
            <Button variant="ghost" onClick={() => setOpen(false)}>
              Hide
            </Button>
          </header>
          <ul className="bw-rows">
            {rows.map((row) => (
              <li key={row.key} className="bw-row" data-task={row.key}>
                <div className="bw-row-head">
                  {!row.paused && <span className="bw-pulse" aria-hidden="true" />}
                  <span className="bw-row-label">{row.label}</span>
                  <PauseButton row={row} control={row.key === 'memories' ? control : null} onControl={onControl} />
                  {row.percent !== null && <span className="bw-percent">{row.percent}%</span>}
                </div>
                <Bar percent={row.percent} />
                <p className="bw-detail">{row.detail}</p>
              </li>
            ))}
          </ul>
          <p className="bw-foot">Everything stays on this machine. You can keep working.</p>
        </section>
      )}
      <button type="button" className="bw-pill" data-pill="" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        <span className="bw-pill-text">
          <span className="bw-pill-label">
            {first.label}
            {first.percent !== null && ` · ${first.percent}%`}
          </span>
          <span className="bw-detail">{first.detail}</span>
        </span>
        {more > 0 && <span className="bw-more">+{more}</span>}
        <Bar percent={first.percent} />
      </button>
    </div>
  );
}
