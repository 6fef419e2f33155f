import { api } from '../api/call';
import { config } from '../config';
import { Downsampler, FRAME_SAMPLES, TARGET_RATE } from './audio';
import workletUrl from './pcm-worklet.ts?worker&url';
import { CONNECTION_FAILED, SpeechStream, type SocketLike } from './stream';
import { DictationError, TokenCache } from './token';

// The recorder: the microphone, reduced to 16 kHz frames on the audio thread,
// streamed to the speech service while the user talks. Nothing of the audio is
// written anywhere.

export const DICTATION_LANGUAGE = 'en';
export const STOP_TAIL_MS = 250;
export const CONNECT_WAIT_MS = 10_000;
export const FLUSH_WAIT_MS = 300;
export const LEVEL_EVERY_MS = 80;

export interface LiveText {
  finalText: string;
  interim: string;
}

export interface DictationOptions {
  language?: string;
  onUpdate: (text: LiveText) => void;
  onLevel: (level: number) => void;
  onError: (error: DictationError, heard: string) => void;
}

export interface Recording {
  /** Ends the recording and answers the final text (one shared run however often called). */
  stop(): Promise<string>;
  cancel(): void;
  /** The final and interim text so far. */
  text(): string;
}

// ---- the token ------------------------------------------------------------------

const tokens = new TokenCache(() => api.sttToken());

export function clearDictationToken(): void {
  tokens.clear();
}

// ---- the microphone -------------------------------------------------------------

const MIC = { audio: { channelCount: 1, echoCancellation: true, noiseSuppression: true, autoGainControl: true } };

/** The browser's error names, as the user's problem in words. */
export function micError(e: unknown): DictationError {
  const name = typeof e === 'object' && e !== null && 'name' in e ? String(e.name) : '';
  if (['NotAllowedError', 'SecurityError', 'PermissionDeniedError'].includes(name))
    return new DictationError('mic_denied', "Norva can't use your microphone. Allow microphone access for Norva in your system settings, then try again.");
  if (['NotFoundError', 'DevicesNotFoundError', 'OverconstrainedError'].includes(name)) return new DictationError('no_mic', 'No microphone found. Connect one and try again.');
  if (['NotReadableError', 'TrackStartError', 'AbortError'].includes(name))
    return new DictationError('mic_busy', 'Your microphone is busy in another app. Close it there and try again.');
  return new DictationError('mic_error', 'The microphone could not be started. Try again.');
}

const warm: { stream: MediaStream | null; wanted: boolean; pending: Promise<void> | null } = { stream: null, wanted: false, pending: null };

const isLive = (s: MediaStream | null): s is MediaStream => s !== null && s.getAudioTracks().some((t) => t.readyState === 'live');
const stopTracks = (s: MediaStream) => s.getTracks().forEach((t) => t.stop());

function keepWarm(s: MediaStream): void {
  warm.stream = s;
  for (const t of s.getAudioTracks())
    t.addEventListener('ended', () => {
      if (warm.stream === s) warm.stream = null;
    });
}

/** Opens the microphone ahead of time when its permission is already granted, so recording starts at once. */
export function prewarmMicrophone(): void {
  warm.wanted = true;
  if (isLive(warm.stream) || warm.pending || !navigator.mediaDevices?.getUserMedia || !navigator.permissions?.query) return;
  warm.pending = navigator.permissions
    .query({ name: 'microphone' })
    .then((status) => (status.state === 'granted' ? navigator.mediaDevices.getUserMedia(MIC) : null))
    .catch(() => null)
    .then((s) => {
      warm.pending = null;
      if (!s) return;
      if (!warm.wanted || isLive(warm.stream)) stopTracks(s);
      else keepWarm(s);
    });
}

export function releaseWarmMicrophone(): void {
  warm.wanted = false;
  if (warm.stream) stopTracks(warm.stream);
  warm.stream = null;
}

async function takeMicrophone(): Promise<MediaStream> {
  if (warm.pending) await warm.pending;
  if (isLive(warm.stream)) {
    const s = warm.stream;
    warm.stream = null;
    return s;
  }
  try {
    return await navigator.mediaDevices.getUserMedia(MIC);
  } catch (e) {
    throw micError(e);
  }
}

function giveBackMicrophone(s: MediaStream): void {
  if (warm.wanted && isLive(s) && !isLive(warm.stream)) keepWarm(s);
  else stopTracks(s);
}

export const isMac = (): boolean => /mac/i.test(navigator.platform || navigator.userAgent);

/** The system's microphone privacy settings; a failure is not worth telling. */
export function openMicrophoneSettings(): void {
  const url = isMac() ? 'x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone' : 'ms-settings:privacy-microphone';
  api.openSettingsPane(url).catch(() => {});
}

// ---- the service ----------------------------------------------------------------

export function speechUrl(language: string, host = config.speechHost): string {
  const query = new URLSearchParams({
    model: 'nova-3',
    language,
    smart_format: 'true',
    punctuate: 'true',
    interim_results: 'true',
    encoding: 'linear16',
    sample_rate: String(TARGET_RATE),
    channels: '1',
    endpointing: '300',
    utterance_end_ms: '1000',
    vad_events: 'true',
  });
  return `wss://${host}/v1/listen?${query.toString()}`;
}

// ---- recording ------------------------------------------------------------------

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

interface Processor {
  node: AudioNode;
  flush(): Promise<void>;
}

/** The worklet from the interface's own build; a page that cannot load it runs the same steps on its thread. */
async function pcmProcessor(ctx: AudioContext, onFrame: (buf: ArrayBuffer) => void): Promise<Processor> {
  try {
    if (!ctx.audioWorklet) throw new Error('no worklets');
    await ctx.audioWorklet.addModule(workletUrl);
    const node = new AudioWorkletNode(ctx, 'norva-pcm', { processorOptions: { targetRate: TARGET_RATE, frameSamples: FRAME_SAMPLES } });
    let flushed: (() => void) | null = null;
    node.port.onmessage = (e: MessageEvent<{ type?: string; buf?: ArrayBuffer }>) => {
      if (e.data.type === 'frame' && e.data.buf) onFrame(e.data.buf);
      else if (e.data.type === 'flushed') flushed?.();
    };
    return {
      node,
      flush: () =>
        new Promise<void>((resolve) => {
          flushed = resolve;
          node.port.postMessage('flush');
          setTimeout(resolve, FLUSH_WAIT_MS);
        }),
    };
  } catch {
    const node = ctx.createScriptProcessor(2048, 1, 1);
    const down = new Downsampler(ctx.sampleRate, (frame) => onFrame(frame.buffer as ArrayBuffer));
    node.onaudioprocess = (e) => down.push(e.inputBuffer.getChannelData(0));
    return {
      node,
      flush: async () => down.flush(),
    };
  }
}

type AudioContextClass = typeof AudioContext;

/** Starts a recording; fails at once when the page cannot record or the microphone cannot be opened. */
export async function startDictation(o: DictationOptions): Promise<Recording> {
  const t0 = performance.now();
  const marks: Record<string, number> = {};
  const mark = (what: string) => {
    marks[what] ??= Math.round(performance.now() - t0);
  };
  const Ctx = (window.AudioContext ?? (window as unknown as { webkitAudioContext?: AudioContextClass }).webkitAudioContext) as AudioContextClass | undefined;
  if (!Ctx || !navigator.mediaDevices?.getUserMedia) throw new DictationError('mic_error', 'Voice is not supported here.');

  let ended = false;
  let stopping: Promise<string> | null = null;
  let micOpen = false;
  let early: DictationError | null = null;
  let teardown = () => {};

  const ctx = new Ctx();
  mark('audio context');
  const stream = new SpeechStream({
    url: speechUrl(o.language ?? DICTATION_LANGUAGE),
    token: (force) =>
      tokens.get(force).then((t) => {
        mark('token');
        return t;
      }),
    connect: (url, protocols) => new WebSocket(url, protocols) as unknown as SocketLike,
    onUpdate: (text) => {
      if (ended) return;
      if (text.finalText || text.interim) mark('first words');
      o.onUpdate(text);
    },
    onError: (error) => {
      // A stop in progress settles the outcome itself.
      if (ended || stopping) return;
      if (!micOpen) {
        early = error;
        return;
      }
      ended = true;
      teardown();
      o.onError(error, stream.text());
    },
  });
  // The token and the connection start at once, beside the microphone.
  const connecting = stream.start().then(
    () => {
      mark('socket');
      return true;
    },
    () => false,
  );

  let mic: MediaStream;
  try {
    mic = await takeMicrophone();
  } catch (e) {
    ended = true;
    stream.cancel();
    void ctx.close().catch(() => {});
    throw e instanceof DictationError ? e : micError(e);
  }
  mark('microphone');

  const source = ctx.createMediaStreamSource(mic);
  const analyser = ctx.createAnalyser();
  analyser.fftSize = 1024;
  source.connect(analyser);
  const silent = ctx.createGain();
  silent.gain.value = 0;
  silent.connect(ctx.destination);
  const processor = await pcmProcessor(ctx, (buf) => {
    if (!ended) stream.send(buf);
  });
  source.connect(processor.node);
  processor.node.connect(silent);
  mark('audio graph');

  const samples = new Float32Array(analyser.fftSize);
  const level = setInterval(() => {
    analyser.getFloatTimeDomainData(samples);
    let sum = 0;
    for (const s of samples) sum += s * s;
    o.onLevel(Math.min(1, 1.8 * Math.pow(sum / samples.length, 0.25)));
  }, LEVEL_EVERY_MS);

  let audioReleased = false;
  const releaseAudio = () => {
    if (audioReleased) return;
    audioReleased = true;
    clearInterval(level);
    o.onLevel(0);
    source.disconnect();
    processor.node.disconnect();
    giveBackMicrophone(mic);
    void ctx.close().catch(() => {});
    console.info(`dictation start-up (ms): ${Object.entries(marks).map(([k, v]) => `${k} ${v}`).join(', ')}`);
  };
  teardown = releaseAudio;
  micOpen = true;

  // The first connection failing ends the recording now that the microphone is open.
  const failedEarly: DictationError | null = early;
  if (failedEarly) {
    ended = true;
    setTimeout(() => {
      releaseAudio();
      o.onError(failedEarly, stream.text());
    }, 0);
  }

  const stop = async (): Promise<string> => {
    await sleep(STOP_TAIL_MS);
    await processor.flush();
    releaseAudio();
    if (!stream.connected && !ended) await Promise.race([connecting, sleep(CONNECT_WAIT_MS)]);
    if (!stream.connected) {
      ended = true;
      stream.cancel();
      throw new DictationError('connection_failed', CONNECTION_FAILED);
    }
    const text = await stream.stop();
    ended = true;
    return text;
  };

  return {
    stop: () => (stopping ??= stop()),
    cancel: () => {
      ended = true;
      releaseAudio();
      stream.cancel();
    },
    text: () => stream.text(),
  };
}
