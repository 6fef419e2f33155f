import type { Progress, Stage } from '../../api/replies/building';
import { formatCount } from '../../lib/format';
import { downloadSize, percentOf } from '../../model/counts';

// What the pill shows of a progress reading: one row a job that is at work,
// in a fixed order.

export type TaskKind = 'download' | 'index' | 'dedup' | 'linkedin' | 'website' | 'gmail' | 'gdrive' | 'memories';

export interface TaskRow {
  key: TaskKind;
  label: string;
  /** 0..100, or null when the job gives no total. */
  percent: number | null;
  detail: string;
  kind: TaskKind;
  pausable: boolean;
  paused: boolean;
}

const DOWNLOADING = new Set(['downloading', 'verifying', 'checking']);
const STARTING = 'starting…';

/** The first build after onboarding is still at work: its rows speak of "your first memories". */
export function initialBuildMode(stored: string | null, p: Progress): boolean {
  const phase = p.memories?.phase;
  return stored === 'pending' && (phase === 'running' || phase === 'paused');
}

/** Whether a reading ends the first build, so `norva-initial-build` turns "done". */
export function endsInitialBuild(stored: string | null, p: Progress): boolean {
  if (stored !== 'pending') return false;
  const phase = p.memories?.phase;
  return phase === 'done' || phase === 'error' || p.build.approval !== null;
}

const fileName = (path: string) => (path.split(/[\\/]/).pop() ?? path).replace(/\.(md|markdown|mdx)$/i, '');

function counter(s: Stage, unit: string): string {
  return `${formatCount(s.done)} / ${formatCount(s.total)} ${unit}`;
}

function sourceRow(key: TaskKind, s: Stage | null, label: string, unit: string): TaskRow | null {
  if (s?.phase !== 'running') return null;
  return {
    key,
    kind: key,
    label,
    percent: percentOf(s.done, s.total),
    detail: s.total > 0 ? counter(s, unit) : STARTING,
    pausable: false,
    paused: false,
  };
}

function localRow(key: TaskKind, s: Stage | null, label: string): TaskRow | null {
  if (s?.phase !== 'running') return null;
  return {
    key,
    kind: key,
    label,
    percent: percentOf(s.done, s.total),
    detail: s.total > 0 ? counter(s, 'files') : s.label || STARTING,
    pausable: false,
    paused: false,
  };
}

function downloadRow(p: Progress): TaskRow | null {
  const d = p.download;
  if (!d || d.state === null || !DOWNLOADING.has(d.state)) return null;
  const verifying = d.state === 'verifying';
  let detail = 'checking the download';
  if (!verifying) detail = d.total > 0 ? `${downloadSize(d.completed)} of ${downloadSize(d.total)}` : d.model || STARTING;
  const percent = d.percent === null ? null : Math.max(0, Math.min(100, Math.round(d.percent)));
  return {
    key: 'download',
    kind: 'download',
    label: verifying ? 'Verifying model' : 'Downloading the brain',
    percent,
    detail,
    pausable: false,
    paused: false,
  };
}

function memoriesRow(p: Progress, initial: boolean): TaskRow | null {
  const m = p.memories;
  if (!m || (m.phase !== 'running' && m.phase !== 'paused')) return null;
  const paused = m.phase === 'paused';
  const onBattery = !paused && m.waiting === 'battery';
  const row = { key: 'memories', kind: 'memories', percent: percentOf(m.done, m.total), pausable: true, paused } as const;
  if (initial) {
    return {
      ...row,
      label: 'Building your first memories…',
      detail: onBattery ? 'Waiting for power to save your battery' : 'Running in the background',
    };
  }
  let detail = m.total > 0 ? counter(m, 'notes checked') : STARTING;
  if (m.added > 0) detail += ` · ${formatCount(m.added)} new memories`;
  if (paused) detail += ' · paused';
  else if (onBattery) detail += ' · waiting for power to save your battery';
  else if (m.currentFile) detail += ` · ${fileName(m.currentFile)}`;
  return { ...row, label: paused ? 'Memories paused' : 'Building memories', detail };
}

/** The pill's rows for one progress reading. */
export function taskRows(p: Progress, initialBuild: string | null): TaskRow[] {
  const rows = [
    downloadRow(p),
    localRow('index', p.index, 'Indexing your home'),
    localRow('dedup', p.dedup, 'Finding duplicates'),
    sourceRow('linkedin', p.linkedin, 'Pulling LinkedIn posts', 'posts'),
    sourceRow('website', p.website, 'Scanning your website', 'pages'),
    sourceRow('gmail', p.gmail, p.gmail?.label || 'Reading forwarded email', 'emails'),
    sourceRow('gdrive', p.gdrive, 'Reading Google Drive files', 'files'),
    memoriesRow(p, initialBuildMode(initialBuild, p)),
  ];
  return rows.filter((r): r is TaskRow => r !== null);
}

/** A row is at work unless it is paused; the prompts wait while any is. */
export const anyRunning = (rows: readonly TaskRow[]) => rows.some((r) => !r.paused);
