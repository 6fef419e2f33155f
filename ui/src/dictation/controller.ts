import { readString, STORAGE_KEYS, writeString } from '../lib/storage';
import { clearDictationToken, startDictation, type LiveText, type Recording } from './engine';
import { mergeDrafts } from './notes';
import { DictationError } from './token';

// One dictation at a time for the whole app: the Dictation screen, the
// recording pill and the chat's message box all drive and show this
// controller. A result that arrives while no screen listens waits, and its
// text goes into the stored draft. A box that starts a recording of its own
// takes that recording's result itself, so its words never land in the
// Dictation screen's draft.

export const MAX_DICTATION_MS = 900_000;
export const WARNING_FROM_MS = 840_000;

export type DictationStatus = 'idle' | 'starting' | 'recording' | 'finishing';

export interface DictationState {
  status: DictationStatus;
  /** When recording started (ms), 0 unless recording. */
  startedAt: number;
  live: LiveText;
  level: number;
  /** Who started the recording and takes its result, when not the one listener. */
  owner: ResultHandler | null;
}

export interface DictationResult {
  heard: string;
  error: DictationError | null;
  stage: 'start' | 'during' | 'stop';
  /** The text was already merged into the stored draft. */
  inDraft: boolean;
}

export type ResultHandler = (r: DictationResult) => void;

export type Start = (o: Parameters<typeof startDictation>[0]) => Promise<Recording>;

const NO_TEXT: LiveText = { finalText: '', interim: '' };
const IDLE: DictationState = { status: 'idle', startedAt: 0, live: NO_TEXT, level: 0, owner: null };

const asDictationError = (e: unknown) => (e instanceof DictationError ? e : new DictationError('mic_error', e instanceof Error && e.message ? e.message : 'Voice could not start. Try again.'));

export class DictationController {
  private state: DictationState = IDLE;
  private readonly subscribers = new Set<() => void>();
  private recording: Recording | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private listener: ((r: DictationResult) => void) | null = null;
  private waiting: DictationResult[] = [];
  // Each recording's callbacks carry its number; those of an ended one are ignored.
  private generation = 0;

  constructor(
    private readonly start_: Start = startDictation,
    private readonly now: () => number = Date.now,
  ) {}

  getState = (): DictationState => this.state;

  subscribe = (fn: () => void): (() => void) => {
    this.subscribers.add(fn);
    return () => this.subscribers.delete(fn);
  };

  /** The one result listener; results that waited for one are handed over at once. */
  listen(fn: (r: DictationResult) => void): () => void {
    this.listener = fn;
    const waited = this.waiting;
    this.waiting = [];
    waited.forEach(fn);
    return () => {
      if (this.listener === fn) this.listener = null;
    };
  }

  /** Starts from idle only; with `owner` the result goes to it instead of the listener. */
  async start(owner: ResultHandler | null = null): Promise<void> {
    if (this.state.status !== 'idle') return;
    const gen = ++this.generation;
    this.set({ ...IDLE, status: 'starting', owner });
    let recording: Recording;
    try {
      recording = await this.start_({
        onUpdate: (live) => gen === this.generation && this.set({ ...this.state, live }),
        onLevel: (level) => gen === this.generation && this.set({ ...this.state, level }),
        onError: (error, heard) => {
          if (gen === this.generation && this.state.status === 'recording') this.end({ heard, error, stage: 'during', inDraft: false });
        },
      });
    } catch (e) {
      if (gen === this.generation) this.end({ heard: '', error: asDictationError(e), stage: 'start', inDraft: false });
      return;
    }
    if (gen !== this.generation) {
      recording.cancel();
      return;
    }
    this.recording = recording;
    this.set({ ...this.state, status: 'recording', startedAt: this.now() });
    this.timer = setTimeout(() => void this.stop(), MAX_DICTATION_MS);
  }

  async stop(): Promise<void> {
    const recording = this.recording;
    if (this.state.status !== 'recording' || !recording) return;
    const gen = this.generation;
    this.set({ ...this.state, status: 'finishing' });
    let result: DictationResult;
    try {
      result = { heard: await recording.stop(), error: null, stage: 'stop', inDraft: false };
    } catch (e) {
      result = { heard: recording.text(), error: asDictationError(e), stage: 'stop', inDraft: false };
    }
    if (gen === this.generation) this.end(result);
  }

  cancel(): void {
    this.generation += 1;
    this.recording?.cancel();
    this.recording = null;
    this.clearTimer();
    this.set(IDLE);
  }

  private end(result: DictationResult): void {
    const owner = this.state.owner;
    this.generation += 1;
    this.recording = null;
    this.clearTimer();
    this.set(IDLE);
    if (result.error?.code === 'sign_in_required') clearDictationToken();
    if (owner) {
      owner(result);
      return;
    }
    if (this.listener) {
      this.listener(result);
      return;
    }
    if (result.heard.trim()) {
      writeString(STORAGE_KEYS.dictationDraft, mergeDrafts(readString(STORAGE_KEYS.dictationDraft) ?? '', result.heard));
      result = { ...result, inDraft: true };
    }
    this.waiting.push(result);
  }

  private clearTimer(): void {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
  }

  private set(state: DictationState): void {
    this.state = state;
    this.subscribers.forEach((fn) => fn());
  }
}

/** The app's one controller. */
export const dictation = new DictationController();
