import { Downsampler, FRAME_SAMPLES } from './audio';

// Runs on the audio thread: reduces the microphone's samples to 16 kHz frames
// and hands each frame's buffer to the page without copying it.

declare const sampleRate: number;
declare function registerProcessor(name: string, ctor: unknown): void;
declare class AudioWorkletProcessor {
  readonly port: MessagePort;
}

interface Options {
  processorOptions?: { targetRate?: number; frameSamples?: number };
}

class NorvaPcmProcessor extends AudioWorkletProcessor {
  private readonly down: Downsampler;

  constructor(options: Options) {
    super();
    const frameSamples = options.processorOptions?.frameSamples ?? FRAME_SAMPLES;
    // The target rate is the downsampler's own (16 kHz); the option names it for the page's sake.
    this.down = new Downsampler(sampleRate, (frame) => this.port.postMessage({ type: 'frame', buf: frame.buffer }, [frame.buffer]), frameSamples);
    this.port.onmessage = (e: MessageEvent) => {
      if (e.data !== 'flush') return;
      this.down.flush();
      this.port.postMessage({ type: 'flushed' });
    };
  }

  process(inputs: Float32Array[][]): boolean {
    const channel = inputs[0]?.[0];
    if (channel) this.down.push(channel);
    return true;
  }
}

registerProcessor('norva-pcm', NorvaPcmProcessor);
