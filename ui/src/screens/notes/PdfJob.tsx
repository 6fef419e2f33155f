import { useCallback, useRef, useState } from 'react';
import { api, errorText } from '../../api/call';
import type { ListedPdf } from '../../api/replies/notes';
import { baseName } from '../../model/fileAddress';
import { Button, IconButton } from '../../ui';
import { noteLabel } from './noteText';
import { batchEnd, pdfErrorMessage, readConversion, stopsBatch } from './pdfs';

// PDFs in the listing turned into notes, one by one or all at once, with one
// card that says how it goes and opens the result.

export interface PdfState {
  phase: 'converting' | 'done' | 'error';
  error?: string;
  target?: string;
  skipped?: boolean;
}

export interface PdfJobCard {
  phase: 'running' | 'done' | 'error';
  title: string;
  detail: string;
  /** 0-100, or null while there is no figure. */
  progress: number | null;
  target: string | null;
  actionLabel: string | null;
  retry: string | null;
}

export interface PdfConversions {
  states: ReadonlyMap<string, PdfState>;
  busy: boolean;
  job: PdfJobCard | null;
  pending: (listed: readonly ListedPdf[]) => ListedPdf[];
  convert: (path: string) => Promise<void>;
  convertAll: (pdfs: readonly ListedPdf[]) => Promise<void>;
  dismiss: () => void;
}

type Result = { ok: true; target: string; skipped: boolean } | { ok: false; message: string };

export function usePdfConversions(onConverted: () => void): PdfConversions {
  const [states, setStates] = useState<ReadonlyMap<string, PdfState>>(new Map());
  const [job, setJob] = useState<PdfJobCard | null>(null);
  const [running, setRunning] = useState(0);
  const [batch, setBatch] = useState(false);
  const converting = useRef(new Set<string>());

  const setState = (path: string, s: PdfState) => setStates((m) => new Map(m).set(path, s));

  const one = useCallback(
    async (path: string): Promise<Result> => {
      converting.current.add(path);
      setRunning((n) => n + 1);
      setState(path, { phase: 'converting' });
      let result: Result;
      try {
        result = readConversion(await api.convertPdf(path), path);
      } catch (e) {
        result = { ok: false, message: pdfErrorMessage(errorText(e)) };
      }
      converting.current.delete(path);
      setRunning((n) => n - 1);
      if (result.ok) {
        setState(path, { phase: 'done', target: result.target, skipped: result.skipped });
        onConverted();
      } else {
        setState(path, { phase: 'error', error: result.message });
      }
      return result;
    },
    [onConverted],
  );

  const convert = useCallback(
    async (path: string) => {
      if (converting.current.has(path)) return;
      const r = await one(path);
      setJob(
        r.ok
          ? {
              phase: 'done',
              title: r.skipped ? 'Already converted' : 'PDF converted',
              detail: noteLabel(baseName(r.target)),
              progress: 100,
              target: r.target,
              actionLabel: 'Open',
              retry: null,
            }
          : { phase: 'error', title: 'PDF conversion failed', detail: r.message, progress: null, target: null, actionLabel: 'Retry', retry: path },
      );
    },
    [one],
  );

  const convertAll = useCallback(
    async (pdfs: readonly ListedPdf[]) => {
      const todo = pdfs.filter((p) => !converting.current.has(p.path));
      const n = todo.length;
      if (n === 0) return;
      setBatch(true);
      const card = (detail: string, progress: number | null): PdfJobCard => ({
        phase: 'running',
        title: 'Converting PDFs',
        detail,
        progress,
        target: null,
        actionLabel: null,
        retry: null,
      });
      setJob(card(`Starting 1 of ${n}`, null));
      let ok = 0;
      let failed = 0;
      let latest: string | null = null;
      try {
        for (const [i, pdf] of todo.entries()) {
          if (i > 0) setJob(card(`${i + 1} of ${n}: ${pdf.name}`, Math.round((i / n) * 100)));
          const r = await one(pdf.path);
          if (r.ok) {
            ok++;
            latest = r.target;
            continue;
          }
          failed++;
          if (stopsBatch(r.message)) {
            setJob({ phase: 'error', title: 'PDF conversion stopped', detail: r.message, progress: null, target: null, actionLabel: null, retry: null });
            return;
          }
        }
        const end = batchEnd(ok, failed, n);
        setJob({
          phase: failed > 0 ? 'error' : 'done',
          title: end.title,
          detail: end.detail,
          progress: 100,
          target: latest,
          actionLabel: latest ? (ok > 1 ? 'Open latest' : 'Open') : null,
          retry: null,
        });
      } finally {
        setBatch(false);
      }
    },
    [one],
  );

  const pending = useCallback(
    (listed: readonly ListedPdf[]) => listed.filter((p) => !p.converted && states.get(p.path)?.phase !== 'done'),
    [states],
  );

  return { states, busy: running > 0 || batch, job, pending, convert, convertAll, dismiss: () => setJob(null) };
}

export function PdfJobView({ job, onOpen, onRetry, onDismiss }: { job: PdfJobCard; onOpen: (path: string) => void; onRetry: (path: string) => void; onDismiss: () => void }) {
  const width = job.phase === 'running' ? (job.progress ?? 35) : null;
  return (
    <div className={`pdf-job ${job.phase}`} role="status" aria-live="polite">
      <div className="pdf-job-text">
        <strong>{job.title}</strong>
        <span>{job.detail}</span>
      </div>
      {width !== null && (
        <div className="bar" role="progressbar" aria-label={job.title} aria-valuemin={0} aria-valuemax={100} aria-valuenow={job.progress ?? undefined}>
          <span style={{ width: `${width}%` }} />
        </div>
      )}
      {job.actionLabel && job.target && (
        <Button variant="primary" onClick={() => onOpen(job.target!)}>
          {job.actionLabel}
        </Button>
      )}
      {job.actionLabel === 'Retry' && job.retry && <Button onClick={() => onRetry(job.retry!)}>Retry</Button>}
      <IconButton icon="close" label="Dismiss" onClick={onDismiss} />
    </div>
  );
}
