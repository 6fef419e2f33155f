// Saving a note without ever losing or misrouting a keystroke. Each edit is
// bound to the path it was typed into, so a timer that fires after another
// note was opened still writes to the right file; writes go out one at a time
// in order, so an older text never lands after a newer one; a failed save
// keeps its text pending until a later write succeeds; and whoever leaves a
// note (opening another, hiding it, leaving the screen, relaunching) flushes
// first and is told when the text could not be written.

export const SAVE_DELAY_MS = 700;

export interface SaveFailure {
  path: string;
  error: string;
}

export interface PendingState {
  /** Text typed but not yet written. */
  dirty: boolean;
  /** The last write's error, while the text is still not written. */
  error: string | null;
}

interface Pending {
  content: string;
  timer: ReturnType<typeof setTimeout> | null;
  error: string | null;
  snapshot: PendingState;
}

const CLEAN: PendingState = { dirty: false, error: null };

export class NoteSaver {
  private readonly pending = new Map<string, Pending>();
  private readonly listeners = new Set<() => void>();
  private queue: Promise<unknown> = Promise.resolve();

  constructor(
    private readonly write: (path: string, content: string) => Promise<void>,
    private readonly delayMs = SAVE_DELAY_MS,
  ) {}

  /** The user typed: remember the text for this path and save it once typing pauses. */
  edit(path: string, content: string): void {
    const entry = this.hold(path, content);
    entry.timer = setTimeout(() => {
      entry.timer = null;
      void this.save(path);
    }, this.delayMs);
    this.changed();
  }

  /** Write this text for the path now (an applied suggestion). */
  saveNow(path: string, content: string): Promise<SaveFailure | null> {
    this.hold(path, content);
    this.changed();
    return this.save(path);
  }

  /**
   * Write every pending text (or only that of `path`) now and wait for it,
   * including writes already under way. Answers the texts that still could
   * not be written.
   */
  async flush(path?: string): Promise<SaveFailure[]> {
    const paths = path === undefined ? [...this.pending.keys()] : this.pending.has(path) ? [path] : [];
    for (const p of paths) this.stopTimer(p);
    const results = await Promise.all(paths.map((p) => this.save(p)));
    return results.filter((r): r is SaveFailure => r !== null);
  }

  /** The unsaved text of a path, if any: a note opened again shows it instead of the file. */
  pendingText(path: string): string | undefined {
    return this.pending.get(path)?.content;
  }

  /** The same object while nothing changed, so views can hold it as a snapshot. */
  state(path: string | null): PendingState {
    const entry = path === null ? undefined : this.pending.get(path);
    if (!entry) return CLEAN;
    if (entry.snapshot.error !== entry.error) entry.snapshot = { dirty: true, error: entry.error };
    return entry.snapshot;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private hold(path: string, content: string): Pending {
    const entry = this.pending.get(path) ?? { content, timer: null, error: null, snapshot: { dirty: true, error: null } };
    entry.content = content;
    if (entry.timer !== null) clearTimeout(entry.timer);
    entry.timer = null;
    this.pending.set(path, entry);
    return entry;
  }

  private stopTimer(path: string): void {
    const entry = this.pending.get(path);
    if (entry?.timer != null) clearTimeout(entry.timer);
    if (entry) entry.timer = null;
  }

  /** Queue a write of the path's newest text; clean only when no newer text came meanwhile. */
  private save(path: string): Promise<SaveFailure | null> {
    const run = async (): Promise<SaveFailure | null> => {
      const entry = this.pending.get(path);
      if (!entry) return null;
      const content = entry.content;
      try {
        await this.write(path, content);
      } catch (e) {
        entry.error = typeof e === 'string' ? e : e instanceof Error ? e.message : String(e);
        this.changed();
        return { path, error: entry.error };
      }
      if (this.pending.get(path) === entry && entry.content === content) {
        if (entry.timer !== null) clearTimeout(entry.timer);
        this.pending.delete(path);
      } else {
        entry.error = null;
      }
      this.changed();
      return null;
    };
    const next = this.queue.then(run, run);
    this.queue = next;
    return next;
  }

  private changed(): void {
    for (const l of [...this.listeners]) l();
  }
}
