import { act, renderHook } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { shell } from '../../test/bridge';
import type { Script } from '../../shell/testBridge';
import { NOT_READY } from './pdfs';
import { usePdfConversions } from './PdfJob';

const pdf = (name: string) => ({ path: `/v/${name}.pdf`, name: `${name}.pdf`, converted: false });
const ALL = [pdf('a'), pdf('b'), pdf('c')];

/** `convert_pdf` answering per file name. */
const answers =
  (by: Record<string, { value: unknown } | { error: string }>): Script =>
  (args) =>
    by[String(args.path).replace(/^\/v\//, '')] ?? { value: { ok: true } };

async function convertAll(by: Record<string, { value: unknown } | { error: string }>) {
  const tb = shell({ convert_pdf: answers(by) });
  const converted = vi.fn();
  const { result } = renderHook(() => usePdfConversions(converted));
  await act(() => result.current.convertAll(ALL));
  return { tb, converted, job: result.current.job, result };
}

describe('converting every PDF of a folder', () => {
  it('stops at the first "not ready" failure and reports the stop, not a count', async () => {
    const { tb, job, result } = await convertAll({ 'b.pdf': { error: 'tovak_down' } });
    expect(tb.callsOf('convert_pdf').map((c) => (c.args as { path: string }).path)).toEqual(['/v/a.pdf', '/v/b.pdf']);
    expect(job).toMatchObject({ phase: 'error', title: 'PDF conversion stopped', detail: NOT_READY });
    expect(result.current.states.get('/v/a.pdf')).toMatchObject({ phase: 'done', target: '/v/a.md' });
    expect(result.current.pending(ALL).map((p) => p.name)).toEqual(['b.pdf', 'c.pdf']);
  });

  it('goes on past a failure of one PDF and counts it, opening the latest note converted', async () => {
    const { tb, converted, job } = await convertAll({ 'b.pdf': { value: { error: 'File too large' } }, 'c.pdf': { value: { target: '/v/out/c.md' } } });
    expect(tb.callsOf('convert_pdf')).toHaveLength(3);
    expect(converted).toHaveBeenCalledTimes(2);
    expect(job).toMatchObject({ phase: 'error', title: 'PDF conversion finished', detail: 'Converted 2 of 3. 1 failed.', target: '/v/out/c.md', actionLabel: 'Open latest' });
  });

  it('one PDF that fails offers a retry of that PDF', async () => {
    shell({ convert_pdf: { value: { available: false } } });
    const { result } = renderHook(() => usePdfConversions(() => {}));
    await act(() => result.current.convert('/v/a.pdf'));
    expect(result.current.job).toMatchObject({ phase: 'error', title: 'PDF conversion failed', detail: NOT_READY, actionLabel: 'Retry', retry: '/v/a.pdf' });
    expect(result.current.busy).toBe(false);
  });
});
