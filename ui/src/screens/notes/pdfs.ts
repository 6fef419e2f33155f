import { isObj, str } from '../../lib/json';

// Turning PDFs into notes: what a conversion reply means, the words shown for
// a failure, and how a batch is summed up.

export const NOT_READY = 'PDF conversion is not ready yet. Try again in a moment.';

/** The user's words for a conversion error, from the native side's or the brain's text. */
export function pdfErrorMessage(error: string | null | undefined): string {
  const text = error ?? '';
  const lower = text.toLowerCase();
  const has = (...words: string[]) => words.some((w) => lower.includes(w));
  if (has('tovak', 'norva brain', 'brain is offline', 'local helper', 'not available')) return NOT_READY;
  if (has('too large')) return 'This PDF is too large to convert.';
  if (has('took too long', 'timeout')) return 'This PDF took too long to convert.';
  if (has('scanned', 'protected', 'could not read', 'no readable text')) return 'Could not read this PDF. It may be scanned or protected.';
  return text !== '' ? text : 'PDF conversion failed.';
}

/** A failure that will fail the same way for every PDF, so a batch stops at it. */
export const stopsBatch = (message: string): boolean => /not ready|not available/i.test(message);

export type Conversion = { ok: true; target: string; skipped: boolean } | { ok: false; message: string };

/** Reads a `convert_pdf` reply for the PDF at `path`. */
export function readConversion(reply: unknown, path: string): Conversion {
  if (!isObj(reply)) return { ok: false, message: pdfErrorMessage('PDF conversion is not available.') };
  if (reply.error != null || reply.unavailable === true || reply.available === false) {
    return { ok: false, message: pdfErrorMessage(str(reply.error) ?? 'PDF conversion is not available.') };
  }
  return { ok: true, target: str(reply.target) ?? path.replace(/\.pdf$/i, '.md'), skipped: reply.skipped === true };
}

export interface BatchEnd {
  title: string;
  detail: string;
}

export function batchEnd(succeeded: number, failed: number, total: number): BatchEnd {
  if (failed > 0) return { title: 'PDF conversion finished', detail: `Converted ${succeeded} of ${total}. ${failed} failed.` };
  return succeeded === 1
    ? { title: 'PDF converted', detail: 'Converted 1 PDF.' }
    : { title: 'PDFs converted', detail: `Converted ${succeeded} PDFs.` };
}
