// The dictation's audio path on the page: microphone samples at the device's
// rate reduced to 16 kHz mono 16-bit frames of 1,024 samples (64 ms), and the
// buffer that holds frames while the speech service is not connected.

export const TARGET_RATE = 16_000;
export const FRAME_SAMPLES = 1_024;
/** 90 s of audio: 90,000 ms / 64 ms a frame, rounded up. */
export const OFFLINE_FRAMES = Math.ceil(90_000 / ((FRAME_SAMPLES / TARGET_RATE) * 1000));

/** A sample in −1..1 as a 16-bit integer. */
export function toInt16(sample: number): number {
  const s = Math.max(-1, Math.min(1, sample));
  return s < 0 ? Math.round(s * 32_768) : Math.round(s * 32_767);
}

/**
 * Averages the input samples that fall into each output sample. The worklet
 * and the script-processor fallback run the same steps.
 */
export class Downsampler {
  private readonly ratio: number;
  private sum = 0;
  private n = 0;
  private pos = 0;
  private last = 0;
  private frame: Int16Array;
  private filled = 0;

  constructor(
    inputRate: number,
    private readonly onFrame: (frame: Int16Array) => void,
    private readonly frameSamples = FRAME_SAMPLES,
  ) {
    this.ratio = inputRate / TARGET_RATE;
    this.frame = new Int16Array(frameSamples);
  }

  push(input: ArrayLike<number>): void {
    for (let i = 0; i < input.length; i++) {
      this.sum += input[i] ?? 0;
      this.n += 1;
      this.pos += 1;
      if (this.pos < this.ratio) continue;
      const value = this.n > 0 ? this.sum / this.n : this.last;
      this.last = value;
      this.sum = 0;
      this.n = 0;
      while (this.pos >= this.ratio) {
        this.pos -= this.ratio;
        this.write(value);
      }
    }
  }

  /** Emits what is gathered as a shorter last frame. */
  flush(): void {
    if (this.filled === 0) return;
    this.onFrame(this.frame.slice(0, this.filled));
    this.frame = new Int16Array(this.frameSamples);
    this.filled = 0;
  }

  private write(value: number): void {
    this.frame[this.filled++] = toInt16(value);
    if (this.filled === this.frameSamples) {
      this.onFrame(this.frame);
      this.frame = new Int16Array(this.frameSamples);
      this.filled = 0;
    }
  }
}

/** Frames waiting for the socket: the newest `capacity` are kept. */
export class FrameBuffer {
  private frames: ArrayBuffer[] = [];

  constructor(private readonly capacity = OFFLINE_FRAMES) {}

  add(frame: ArrayBuffer): void {
    this.frames.push(frame);
    if (this.frames.length > this.capacity) this.frames.shift();
  }

  get size(): number {
    return this.frames.length;
  }

  /** Hands every frame over in order and empties the buffer. */
  drain(send: (frame: ArrayBuffer) => void): void {
    const frames = this.frames;
    this.frames = [];
    frames.forEach(send);
  }
}
