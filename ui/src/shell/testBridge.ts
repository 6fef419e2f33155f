import type { NorvaBridge } from './bridge';

// A stand-in for the desktop shell that answers from a fixture and keeps a log
// of every call, so flows can be driven and checked without the native side.

export type Step = { value: unknown; delayMs?: number } | { error: string; delayMs?: number };

/** One answer, a sequence (the last step repeats), or a function of the call. */
export type Script = Step | { seq: Step[] } | ((args: Record<string, unknown>, n: number) => Step);

export interface Fixture {
  label?: string;
  /** The shell's `fileBase` (Chromium cannot load `norvafile://`, so flows serve `http://norvafile.localhost`). */
  fileBase?: string;
  commands: Record<string, Script>;
}

export interface LoggedCall {
  kind: 'invoke' | 'listen' | 'unlisten' | 'emit';
  name: string;
  args?: unknown;
  at: number;
}

export interface TestBridge extends NorvaBridge {
  readonly calls: LoggedCall[];
  /** Deliver a native event to the page's listeners. */
  fire(event: string, payload?: unknown): void;
  /** Calls of one command, in order. */
  callsOf(name: string): LoggedCall[];
}

function pick(script: Script, args: Record<string, unknown>, n: number): Step {
  if (typeof script === 'function') return script(args, n);
  if ('seq' in script) {
    const steps = script.seq;
    const step = steps[Math.min(n, steps.length - 1)];
    if (!step) throw new Error('empty sequence in fixture');
    return step;
  }
  return script;
}

const clone = <T,>(v: T): T => (v === undefined ? v : (JSON.parse(JSON.stringify(v)) as T));

export function createTestBridge(fixture: Fixture): TestBridge {
  const calls: LoggedCall[] = [];
  const counts = new Map<string, number>();
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const now = () => (typeof performance !== 'undefined' ? performance.now() : Date.now());

  const tb: TestBridge = {
    label: fixture.label ?? 'main',
    ...(fixture.fileBase ? { fileBase: fixture.fileBase } : {}),
    calls,
    invoke(cmd, args) {
      // Arguments cross the bridge as JSON, exactly as they do to the shell.
      const sent = clone((args ?? {}) as Record<string, unknown>);
      calls.push({ kind: 'invoke', name: cmd, args: sent, at: now() });
      const script = fixture.commands[cmd];
      if (!script) return Promise.reject(`Command ${cmd} not found`);
      const n = counts.get(cmd) ?? 0;
      counts.set(cmd, n + 1);
      const step = pick(script, sent, n);
      return new Promise((resolve, reject) => {
        const settle = () => ('error' in step ? reject(step.error) : resolve(clone(step.value)));
        if (step.delayMs) setTimeout(settle, step.delayMs);
        else queueMicrotask(settle);
      });
    },
    async listen(event, handler) {
      calls.push({ kind: 'listen', name: event, at: now() });
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Set()));
      set.add(handler);
      return () => {
        calls.push({ kind: 'unlisten', name: event, at: now() });
        set?.delete(handler);
      };
    },
    async emit(event, payload) {
      calls.push({ kind: 'emit', name: event, args: clone(payload), at: now() });
    },
    fire(event, payload) {
      for (const h of [...(listeners.get(event) ?? [])]) h(clone(payload));
    },
    callsOf(name) {
      return calls.filter((c) => c.name === name);
    },
  };
  return tb;
}
