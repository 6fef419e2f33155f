import { afterEach, describe, expect, it, vi } from 'vitest';
import { readString, STORAGE_KEYS, writeString } from '../lib/storage';
import { DictationController, MAX_DICTATION_MS, type DictationResult, type Start } from './controller';
import { micError, speechUrl, type DictationOptions, type Recording } from './engine';
import { DictationError } from './token';

// A recording the test drives by hand: it hands back the callbacks it was given.
function fakeEngine() {
  const made: { o: DictationOptions; rec: Recording & { finish: (text: string) => void; fail: (e: unknown) => void; cancelled: boolean } }[] = [];
  const start: Start = async (o) => {
    let finish!: (t: string) => void;
    let fail!: (e: unknown) => void;
    const done = new Promise<string>((res, rej) => {
      finish = res;
      fail = rej;
    });
    const rec = { stop: () => done, cancel: () => void (rec.cancelled = true), text: () => 'partial words', finish, fail, cancelled: false };
    made.push({ o, rec });
    return rec;
  };
  return { start, made };
}

afterEach(() => {
  localStorage.clear();
  vi.useRealTimers();
});

describe('the dictation controller', () => {
  it('goes idle → starting → recording → finishing → idle and hands the final text to its listener', async () => {
    const { start, made } = fakeEngine();
    const c = new DictationController(start, () => 1_000);
    const seen: string[] = [];
    c.subscribe(() => seen.push(c.getState().status));
    const results: DictationResult[] = [];
    c.listen((r) => results.push(r));
    await c.start();
    expect(c.getState()).toMatchObject({ status: 'recording', startedAt: 1_000 });
    made[0]!.o.onUpdate({ finalText: 'hello', interim: 'wor' });
    expect(c.getState().live).toEqual({ finalText: 'hello', interim: 'wor' });
    const stopping = c.stop();
    made[0]!.rec.finish('hello world');
    await stopping;
    expect(results).toEqual([{ heard: 'hello world', error: null, stage: 'stop', inDraft: false }]);
    expect(seen.filter((s, i) => s !== seen[i - 1])).toEqual(['starting', 'recording', 'finishing', 'idle']);
    expect(c.getState().live).toEqual({ finalText: '', interim: '' });
  });

  it('ignores a second start, a stop while not recording, and callbacks of a cancelled recording', async () => {
    const { start, made } = fakeEngine();
    const c = new DictationController(start);
    const results: DictationResult[] = [];
    c.listen((r) => results.push(r));
    await c.start();
    await c.start();
    expect(made).toHaveLength(1);
    c.cancel();
    expect(made[0]!.rec.cancelled).toBe(true);
    made[0]!.o.onUpdate({ finalText: 'late', interim: '' });
    made[0]!.o.onError(new DictationError('connection_lost', 'gone'), 'late');
    await c.stop();
    expect(c.getState().status).toBe('idle');
    expect(c.getState().live.finalText).toBe('');
    expect(results).toEqual([]);
  });

  it('reports a start failure at stage start and an engine error during recording with what was heard', async () => {
    const failing: Start = () => Promise.reject(new DictationError('mic_denied', 'no mic for you'));
    const a = new DictationController(failing);
    const got: DictationResult[] = [];
    a.listen((r) => got.push(r));
    await a.start();
    expect(got[0]).toMatchObject({ heard: '', stage: 'start', error: { code: 'mic_denied' } });

    const { start, made } = fakeEngine();
    const b = new DictationController(start);
    b.listen((r) => got.push(r));
    await b.start();
    made[0]!.o.onError(new DictationError('connection_lost', 'dropped'), 'kept words');
    expect(got[1]).toMatchObject({ heard: 'kept words', stage: 'during', error: { code: 'connection_lost' } });
    expect(b.getState().status).toBe('idle');
  });

  it('a failed stop keeps the words heard so far', async () => {
    const { start, made } = fakeEngine();
    const c = new DictationController(start);
    const got: DictationResult[] = [];
    c.listen((r) => got.push(r));
    await c.start();
    const stopping = c.stop();
    made[0]!.rec.fail(new DictationError('connection_failed', 'Could not connect'));
    await stopping;
    expect(got[0]).toMatchObject({ heard: 'partial words', stage: 'stop', error: { code: 'connection_failed' } });
  });

  it('with no screen listening, the text goes into the stored draft and waits for the next listener', async () => {
    writeString(STORAGE_KEYS.dictationDraft, 'from before');
    const { start, made } = fakeEngine();
    const c = new DictationController(start);
    await c.start();
    const stopping = c.stop();
    made[0]!.rec.finish('said from the pill');
    await stopping;
    expect(readString(STORAGE_KEYS.dictationDraft)).toBe('from before\n\nsaid from the pill');
    const got: DictationResult[] = [];
    c.listen((r) => got.push(r));
    expect(got).toEqual([{ heard: 'said from the pill', error: null, stage: 'stop', inDraft: true }]);
  });

  it('a recording started by its own owner hands the result to it alone, not to the listener or the draft', async () => {
    const { start, made } = fakeEngine();
    const c = new DictationController(start);
    const screen: DictationResult[] = [];
    c.listen((r) => screen.push(r));
    const box: DictationResult[] = [];
    const owner = (r: DictationResult) => box.push(r);
    await c.start(owner);
    expect(c.getState()).toMatchObject({ status: 'recording', owner });
    made[0]!.o.onError(new DictationError('connection_lost', 'dropped'), 'half a thought');
    expect(box).toEqual([expect.objectContaining({ heard: 'half a thought', stage: 'during', inDraft: false })]);
    expect(c.getState().owner).toBeNull();

    // The next recording without an owner goes to the listener again; none reaches the draft.
    await c.start();
    const stopping = c.stop();
    made[1]!.rec.finish('for the screen');
    await stopping;
    expect(screen.map((r) => r.heard)).toEqual(['for the screen']);
    expect(box).toHaveLength(1);
    expect(readString(STORAGE_KEYS.dictationDraft)).toBeNull();
  });

  it('an owned result does not wait in the draft when no screen listens', async () => {
    const failing: Start = () => Promise.reject(new DictationError('mic_busy', 'busy'));
    const c = new DictationController(failing);
    const box: DictationResult[] = [];
    await c.start((r) => box.push(r));
    expect(box[0]).toMatchObject({ stage: 'start', error: { code: 'mic_busy' } });
    const late: DictationResult[] = [];
    c.listen((r) => late.push(r));
    expect(late).toEqual([]);
  });

  it('stops by itself after 15 minutes', async () => {
    vi.useFakeTimers();
    const { start, made } = fakeEngine();
    const c = new DictationController(start);
    await c.start();
    await vi.advanceTimersByTimeAsync(MAX_DICTATION_MS - 1);
    expect(c.getState().status).toBe('recording');
    await vi.advanceTimersByTimeAsync(1);
    expect(c.getState().status).toBe('finishing');
    made[0]!.rec.finish('long talk');
    await vi.advanceTimersByTimeAsync(0);
    expect(c.getState().status).toBe('idle');
  });
});

describe('the engine', () => {
  it.each([
    ['NotAllowedError', 'mic_denied'],
    ['SecurityError', 'mic_denied'],
    ['PermissionDeniedError', 'mic_denied'],
    ['NotFoundError', 'no_mic'],
    ['OverconstrainedError', 'no_mic'],
    ['NotReadableError', 'mic_busy'],
    ['AbortError', 'mic_busy'],
    ['TypeError', 'mic_error'],
  ])('reads a microphone failure named %s as %s', (name, code) => {
    expect(micError(Object.assign(new Error('x'), { name })).code).toBe(code);
  });

  it('asks the speech service for 16 kHz linear PCM with interim results', () => {
    const url = new URL(speechUrl('en', 'speech.example'));
    expect(`${url.protocol}//${url.host}${url.pathname}`).toBe('wss://speech.example/v1/listen');
    expect(Object.fromEntries(url.searchParams)).toEqual({
      model: 'nova-3',
      language: 'en',
      smart_format: 'true',
      punctuate: 'true',
      interim_results: 'true',
      encoding: 'linear16',
      sample_rate: '16000',
      channels: '1',
      endpointing: '300',
      utterance_end_ms: '1000',
      vad_events: 'true',
    });
  });
});
