import { describe, expect, it } from 'vitest';
import { BotsRouteError } from '../../api/bots';
import { canContinue, chosenGpu, downloadShare, editArgs, editOf, estimate, gpuDot, gpuTag, longestWake, ownCall, pollInterval, readCheck, readOwnView, setupStep, statusLine, wakeWords, type GpuEdit, type ModelCheck } from './ownModels';

describe('the never-rejecting call', () => {
  it('keeps a refusal, adds ok to any other reply, and turns a failure into a value', async () => {
    expect(await ownCall('bots_own_view', {}, () => Promise.resolve({ ok: false, error: { code: 'x', message: 'No GPU' } }))).toEqual({ ok: false, error: { code: 'x', message: 'No GPU' } });
    expect(await ownCall('bots_own_view', {}, () => Promise.resolve({ id: 'm1' }))).toEqual({ id: 'm1', ok: true });
    expect(await ownCall('bots_own_view', {}, () => Promise.resolve(null))).toEqual({ value: null, ok: true });
    expect(await ownCall('bots_own_view', {}, () => Promise.reject(new BotsRouteError('Not available on this computer.')))).toEqual({
      ok: false,
      error: { code: 'failed', message: 'Not available on this computer.' },
    });
    expect(await ownCall('bots_own_view', {}, () => Promise.reject(new Error('')))).toEqual({ ok: false, error: { code: 'failed', message: 'Something went wrong.' } });
  });
});

describe('words', () => {
  it('reads a wake time: 10 s at least, rounded to 5 below a minute, else minutes; 40 s when unknown', () => {
    const cases: [number | null, string][] = [
      [3, 'about 10s'],
      [12, 'about 10s'],
      [13, 'about 15s'],
      [42, 'about 40s'],
      [57, 'about 55s'],
      [60, 'about 1 min'],
      [150, 'about 3 min'],
      [null, 'about 40s'],
    ];
    for (const [s, text] of cases) expect(wakeWords(s), String(s)).toBe(text);
  });

  it('tells the chat menu the longest wake time of the GPU models listed, 40 s for one not known', () => {
    const g = (gpu: boolean, wake_s: number | null) => ({ gpu, wake_s });
    expect(longestWake([g(true, 25), g(true, 130), g(false, 900)])).toBe('about 2 min');
    expect(longestWake([g(true, 12), g(true, null)])).toBe('about 40s');
    expect(longestWake([g(false, 30)])).toBeNull();
  });

  it('gives each status its line', () => {
    const m = (status: string, fields: Record<string, unknown> = {}) => statusLine({ status, sleepsInMin: null, wakeS: 40, error: null, ...fields });
    expect(m('awake', { sleepsInMin: 12 })).toBe('Awake, sleeps in 12 min');
    expect(m('awake')).toBe('Awake');
    expect(m('asleep', { wakeS: 90 })).toBe('Asleep, wakes in about 2 min');
    expect(m('waking')).toBe('Waking up, about 40s');
    expect(m('limit')).toBe('Asleep, monthly limit reached');
    expect(m('failed')).toBe('Setup failed');
    expect(m('failed', { error: 'Out of memory' })).toBe('Out of memory');
  });

  it.each([
    // status, tag in the model menu, sleep mark, dot
    ['asleep', 'My GPU', true, 'off'],
    ['waking', 'My GPU · waking', false, 'busy'],
    ['busy', 'My GPU · awake', false, 'on'],
    ['awake', 'My GPU · awake', false, 'on'],
    ['ready', 'My GPU · ready', false, 'on'],
    ['limit', 'My GPU · limit', false, 'off'],
    ['credit', 'My GPU · no credit', false, 'off'],
    ['no_gpu', 'My GPU · no GPU free', false, 'off'],
    ['unreachable', 'My GPU · offline', false, 'bad'],
    ['setting_up', 'My GPU · setting up', false, 'busy'],
    ['failed', 'My GPU · failed', false, 'bad'],
    ['something_new', 'My GPU', false, 'off'],
    [null, 'My GPU', false, 'off'],
  ])('a GPU model %s is tagged in the model menu', (status, text, asleep, dot) => {
    expect(gpuTag(status)).toEqual({ text, asleep });
    expect(gpuDot(status)).toBe(dot);
  });

  it('estimates a month from the sleep setting, the GPU price, the disk and work hours', () => {
    // 15 min at 0.5 USD an hour with a 10 GB model: 1.5 to 3.75 awake plus a 12 GB disk at 0.07.
    const e = estimate({ sleepMin: 15, price: 0.5, filesGb: 10, highPerformance: false, keepAwake: false });
    expect([e.awakeLow, e.awakeHigh, e.diskGb]).toEqual([1.5, 3.75, 12]);
    expect(e.disk).toBeCloseTo(0.84);
    expect([e.low, e.high].map((x) => x.toFixed(2))).toEqual(['2.34', '4.59']);
    const fast = estimate({ sleepMin: 60, price: 1, filesGb: 0.2, highPerformance: true, keepAwake: true });
    expect([fast.diskGb, fast.disk, fast.keepAwake, fast.low, fast.high]).toEqual([1, 0.1, 198, 206.1, 216.1]);
  });

  it('polls every 4 s while something changes or the flow is open, else every 20 s', () => {
    const v = (status: string, fields: Record<string, unknown> = {}) => readOwnView({ configs: [{ id: 'm', status, ...fields }] });
    expect(pollInterval(v('asleep'), false)).toBe(20000);
    expect(pollInterval(v('asleep'), true)).toBe(4000);
    expect(pollInterval(v('waking'), false)).toBe(4000);
    expect(pollInterval(v('asleep', { state: 'creating' }), false)).toBe(4000);
    expect(pollInterval(v('awake', { sleeps_in_min: 1 }), false)).toBe(4000);
    expect(pollInterval(v('awake', { sleeps_in_min: 9 }), false)).toBe(20000);
    expect(pollInterval(null, false)).toBe(20000);
  });
});

describe('the creation flow', () => {
  const check = (rows: Record<string, unknown>[], rec = 'a') =>
    readCheck({ ok: true, model: { name: 'Qwen3 27B', repo: 'Qwen/Qwen3.8-27B' }, quant: 'q8', quants: ['q4', 'q8'], by: { q8: { need_gb: 30, files_gb: 28, rec, rows }, q4: { need_gb: 17, files_gb: 15, rec, rows } } });

  it('keeps the draft\'s GPU unless it is too small, and cannot continue when the fit is out of stock everywhere', () => {
    const c = check([
      { id: 'a', name: 'A40', memory: 48, fit: 'well', price: 0.4, stock: 'in' },
      { id: 'b', name: 'L4', memory: 24, fit: 'small', price: 0.2, stock: 'in' },
      { id: 'c', name: 'H100', memory: 80, fit: 'well', price: 2, stock: 'out', stock_any: false },
    ]);
    expect(chosenGpu(c, { quant: null, pool: 'b' })?.id).toBe('a');
    expect(chosenGpu(c, { quant: 'q4', pool: 'c' })?.id).toBe('c');
    expect(canContinue(chosenGpu(c, { quant: null, pool: 'c' }))).toBe(false);
    expect(canContinue(chosenGpu(c, { quant: null, pool: null }))).toBe(true);
    expect(canContinue(null)).toBe(false);
  });

  it('follows set-up through its steps and the download share', () => {
    const steps = [
      [{ state: 'creating', job: { step: 'disk', elapsedS: 1 } }, 0],
      [{ state: 'creating', job: { step: 'endpoint', elapsedS: 1 } }, 0],
      [{ state: 'creating', job: { step: 'download', elapsedS: 1 } }, 1],
      [{ state: 'creating', job: { step: 'test', elapsedS: 1 } }, 2],
      [{ state: 'ready', job: null }, 3],
      [{ state: 'error', job: null }, -1],
    ] as const;
    for (const [m, at] of steps) expect(setupStep(m)).toBe(at);
    // Elapsed over max(90, files × 9 + 120) s, never past 95 %.
    expect([downloadShare(60, 0), downloadShare(45, 2), downloadShare(500, 10)]).toEqual([50, 33, 95]);
  });
});

describe('editing a GPU model', () => {
  const check = readCheck({
    ok: true,
    model: { name: 'Qwen3 8B', repo: 'Qwen/Qwen3-8B' },
    quant: 'q8',
    quants: ['q4', 'q8'],
    by: {
      q8: { need_gb: 14, files_gb: 9, rec: 'l4', rows: [{ id: 'l4', memory: 24, fit: 'well', stock: 'in' }, { id: 'a40', memory: 48, fit: 'well', stock: 'low' }] },
      q4: { need_gb: 9, files_gb: 5, rec: 't4', rows: [{ id: 't4', memory: 16, fit: 'well', stock: 'in' }, { id: 'l4', memory: 24, fit: 'well', stock: 'in' }] },
    },
  });
  const m = readOwnView({ configs: [{ id: 'g1', repo: 'Qwen/Qwen3-8B', quant: 'q8', pool: 'l4', sleep_min: 15, cap_usd: 20, keep_awake: false }] }).configs[0]!;

  it('sends the id and only what changed, a GPU or compression as both pool and quant', () => {
    const cases: [string, Partial<GpuEdit>, ModelCheck | null, Record<string, unknown> | null][] = [
      ['nothing changed', {}, check, null],
      ['only the limit', { cap: '35' }, check, { id: 'g1', cap_usd: 35 }],
      ['the limit emptied means none', { cap: '' }, check, { id: 'g1', cap_usd: 0 }],
      ['sleep and keep awake', { sleepMin: 30, keepAwake: true }, check, { id: 'g1', sleep_min: 30, keep_awake: true }],
      ['another GPU', { pool: 'a40' }, check, { id: 'g1', pool: 'a40', quant: 'q8' }],
      ['another compression takes its picked GPU', { quant: 'q4', pool: null }, check, { id: 'g1', pool: 't4', quant: 'q4' }],
      ['compression picked back, its picked GPU the one it runs on', { quant: 'q8', pool: null }, check, null],
      ['a GPU pick before the check is in', { pool: 'a40' }, null, null],
    ];
    for (const [what, change, c, want] of cases) expect(editArgs(m, { ...editOf(m), ...change }, c), what).toEqual(want);
  });
});
