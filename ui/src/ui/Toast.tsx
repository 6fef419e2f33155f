import { useEffect, useState, useSyncExternalStore } from 'react';
import { createRoot } from 'react-dom/client';
import { Button, IconButton } from './Button';
import { Icon } from './Icon';
import { cx } from './util';
import './kit.css';

export interface ToastInput {
  text: string;
  tone?: 'info' | 'success' | 'error';
  /** One button beside the text; running it dismisses the toast. */
  action?: { label: string; run: () => void };
  /** Milliseconds on screen (5,000 unless given); 0 keeps it until dismissed. */
  timeout?: number;
}

export interface Toast extends ToastInput {
  id: number;
}

/** How many toasts show at once; the rest wait their turn. */
export const VISIBLE_TOASTS = 3;
const DEFAULT_TIMEOUT = 5000;

// One queue for the whole window. Its viewport is a root of its own, made on
// the first toast, so a screen can raise toasts without the frame taking part.
let queue: Toast[] = [];
let nextId = 1;
let viewport: HTMLElement | null = null;
const listeners = new Set<() => void>();

const publish = (next: Toast[]) => {
  queue = next;
  listeners.forEach((l) => l());
};

function ensureViewport() {
  if (viewport?.isConnected) return;
  viewport = document.createElement('div');
  document.body.appendChild(viewport);
  createRoot(viewport).render(<ToastViewport />);
}

export const toasts = {
  /** Queues a toast; answers its id. */
  show(input: ToastInput): number {
    const id = nextId++;
    publish([...queue, { ...input, id }]);
    ensureViewport();
    return id;
  },
  dismiss(id: number) {
    if (queue.some((t) => t.id === id)) publish(queue.filter((t) => t.id !== id));
  },
  /** Empties the queue (tests, sign-out). */
  clear() {
    if (queue.length) publish([]);
  },
};

/** The toast queue, for a component: `const toast = useToast(); toast.show({ text: 'Saved' })`. */
export const useToast = () => toasts;

const subscribe = (l: () => void) => {
  listeners.add(l);
  return () => listeners.delete(l);
};

function ToastViewport() {
  const all = useSyncExternalStore(subscribe, () => queue);
  return (
    <section className="toasts" aria-label="Notifications" aria-live="polite">
      {all.slice(0, VISIBLE_TOASTS).map((t) => (
        <ToastCard key={t.id} toast={t} />
      ))}
    </section>
  );
}

function ToastCard({ toast }: { toast: Toast }) {
  const { id, text, tone = 'info', action, timeout = DEFAULT_TIMEOUT } = toast;
  // The clock stops while the pointer or the keyboard is on the toast, so it
  // never vanishes under someone reading it or reaching for its button.
  const [held, setHeld] = useState({ hover: false, focus: false });
  const paused = held.hover || held.focus;
  useEffect(() => {
    if (timeout <= 0 || paused) return;
    const timer = setTimeout(() => toasts.dismiss(id), timeout);
    return () => clearTimeout(timer);
  }, [id, timeout, paused]);

  return (
    <div
      className={cx('toast', tone)}
      role={tone === 'error' ? 'alert' : undefined}
      onMouseEnter={() => setHeld((h) => ({ ...h, hover: true }))}
      onMouseLeave={() => setHeld((h) => ({ ...h, hover: false }))}
      onFocus={() => setHeld((h) => ({ ...h, focus: true }))}
      onBlur={(e) => {
        if (!e.currentTarget.contains(e.relatedTarget)) setHeld((h) => ({ ...h, focus: false }));
      }}
    >
      <Icon name={tone === 'error' ? 'alert' : tone === 'success' ? 'check' : 'info'} size={16} />
      <span className="toast-text">{text}</span>
      {action && (
        <Button
          variant="ghost"
          onClick={() => {
            toasts.dismiss(id);
            action.run();
          }}
        >
          {action.label}
        </Button>
      )}
      <IconButton icon="close" label="Dismiss" size={14} onClick={() => toasts.dismiss(id)} />
    </div>
  );
}
