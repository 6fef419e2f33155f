import { describe, expect, it } from 'vitest';
import { batchEnd, NOT_READY, pdfErrorMessage, readConversion, stopsBatch } from './pdfs';

describe('PDF error words', () => {
  it.each([
    ['tovak_down', NOT_READY],
    ['The Norva brain is starting', NOT_READY],
    ['brain is offline', NOT_READY],
    ['Local helper missing', NOT_READY],
    ['PDF conversion is not available.', NOT_READY],
    ['File too large (40 MB)', 'This PDF is too large to convert.'],
    ['Conversion took too long', 'This PDF took too long to convert.'],
    ['request TIMEOUT', 'This PDF took too long to convert.'],
    ['looks scanned', 'Could not read this PDF. It may be scanned or protected.'],
    ['password protected', 'Could not read this PDF. It may be scanned or protected.'],
    ['Could not read page 3', 'Could not read this PDF. It may be scanned or protected.'],
    ['no readable text found', 'Could not read this PDF. It may be scanned or protected.'],
    ['Disk full', 'Disk full'],
    ['', 'PDF conversion failed.'],
    [null, 'PDF conversion failed.'],
  ])('%j → %j', (error, message) => expect(pdfErrorMessage(error)).toBe(message));

  it('stops a batch only on a failure that every PDF would meet', () => {
    expect(stopsBatch(NOT_READY)).toBe(true);
    expect(stopsBatch('PDF conversion is not available.')).toBe(true);
    expect(stopsBatch('This PDF is too large to convert.')).toBe(false);
  });
});

describe('conversion replies', () => {
  it.each([
    [{ target: '/v/a.md', skipped: true }, { ok: true, target: '/v/a.md', skipped: true }],
    [{ ok: true }, { ok: true, target: '/v/Report.md', skipped: false }],
    [{ error: 'too large' }, { ok: false, message: 'This PDF is too large to convert.' }],
    [{ unavailable: true }, { ok: false, message: NOT_READY }],
    [{ available: false, target: '/v/x.md' }, { ok: false, message: NOT_READY }],
    [null, { ok: false, message: NOT_READY }],
  ])('%j', (reply, expected) => expect(readConversion(reply, '/v/Report.PDF')).toEqual(expected));

  it.each([
    [1, 0, 1, { title: 'PDF converted', detail: 'Converted 1 PDF.' }],
    [3, 0, 3, { title: 'PDFs converted', detail: 'Converted 3 PDFs.' }],
    [2, 1, 3, { title: 'PDF conversion finished', detail: 'Converted 2 of 3. 1 failed.' }],
  ])('a batch of %i done, %i failed, %i in all', (ok, failed, total, end) => expect(batchEnd(ok, failed, total)).toEqual(end));
});
