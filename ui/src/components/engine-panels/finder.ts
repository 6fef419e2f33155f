import type { Fit, PullStatus } from '../../api/replies/models';

// The model finder's small rules: how downloads and sizes read, the fit
// words, and which running pull belongs to which model.

export const SEARCH_WAIT_MS = 350;
export const PULL_POLL_MS = 700;

/** Ollama names a model pulled from Hugging Face with this prefix, then the model id and ":<quant>". */
export const HF_PREFIX = 'hf.co/';

/** 950, 12K, 1.2M, 12M. */
export function downloadsText(n: number): string {
  if (n >= 10_000_000) return `${Math.floor(n / 1_000_000)}M`;
  if (n >= 1_000_000) return `${(Math.floor(n / 100_000) / 10).toFixed(1)}M`;
  if (n >= 1_000) return `${Math.floor(n / 1_000)}K`;
  return String(n);
}

const GIB = 1024 ** 3;
const MIB = 1024 ** 2;

/** GB with one decimal from 1 GiB, else whole MB. */
export function sizeText(bytes: number): string {
  return bytes >= GIB ? `${(bytes / GIB).toFixed(1)} GB` : `${Math.round(bytes / MIB)} MB`;
}

export function fitWord(fit: Fit | null): string {
  return fit === 'fits' ? 'fits' : fit === 'tight' ? 'tight fit' : fit === 'too_big' ? 'too big' : '';
}

export function pullBelongsTo(pull: Pick<PullStatus, 'tag'>, modelId: string): boolean {
  return !!pull.tag && pull.tag.toLowerCase().startsWith(`${HF_PREFIX}${modelId}:`.toLowerCase());
}

export const pullRunning = (pull: Pick<PullStatus, 'state'> | null): boolean => pull?.state === 'checking' || pull?.state === 'downloading';

/** "<completed> of <total>", or "Starting" before the size is known. */
export function pullProgressText(pull: Pick<PullStatus, 'completed' | 'total'>): string {
  return pull.total > 0 ? `${sizeText(pull.completed)} of ${sizeText(pull.total)}` : 'Starting';
}

export function machinePhrase(label: string | null): string {
  return label ? `your ${label}` : 'this computer';
}
