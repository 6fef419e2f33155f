// Forgetting a memory waits 5 s for an Undo before it is sent. Pending
// forgets are held by "<id>:<rule_id>" with one timer each; leaving the
// panel sends every one still pending at once.

export const FORGET_MS = 5000;

export class PendingForgets<T> {
  private timers = new Map<string, { item: T; timer: ReturnType<typeof setTimeout> }>();

  constructor(private readonly send: (item: T) => void) {}

  has(key: string): boolean {
    return this.timers.has(key);
  }

  forget(key: string, item: T): void {
    if (this.timers.has(key)) return;
    const timer = setTimeout(() => {
      this.timers.delete(key);
      this.send(item);
    }, FORGET_MS);
    this.timers.set(key, { item, timer });
  }

  /** False when it was already sent. */
  undo(key: string): boolean {
    const held = this.timers.get(key);
    if (!held) return false;
    clearTimeout(held.timer);
    this.timers.delete(key);
    return true;
  }

  flush(): void {
    const all = [...this.timers.values()];
    this.timers.clear();
    for (const { item, timer } of all) {
      clearTimeout(timer);
      this.send(item);
    }
  }
}

/** "1 rule" or "<n> rules": the lines of memory.md that start with "-" or "*" and a blank. */
export function ruleCount(text: string): string {
  const n = text.split('\n').filter((l) => /^\s*[-*]\s/.test(l)).length;
  return n === 1 ? '1 rule' : `${n} rules`;
}
