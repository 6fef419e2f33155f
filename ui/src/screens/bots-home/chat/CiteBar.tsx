import { useEffect, useRef, useState, type RefObject } from 'react';
import { raise, WINDOW_EVENTS } from '../../../lib/events';
import { Button } from '../../../ui';

// A selection inside one message offers "Cite" (into the message box) and
// "Copy", in a small bar above it.

interface Bar {
  text: string;
  mid: string;
  top: number;
  left: number;
}

const messageOf = (node: Node | null): HTMLElement | null => {
  const el = node instanceof HTMLElement ? node : node?.parentElement ?? null;
  return el?.closest<HTMLElement>('[data-mid]') ?? null;
};

export function CiteBar({ container }: { container: RefObject<HTMLElement | null> }) {
  const [bar, setBar] = useState<Bar | null>(null);
  const [copied, setCopied] = useState(false);
  const timer = useRef<number | undefined>(undefined);

  useEffect(() => {
    const read = () => {
      const sel = window.getSelection();
      const root = container.current;
      if (!sel || sel.isCollapsed || !root || sel.rangeCount === 0) return setBar(null);
      const a = messageOf(sel.anchorNode);
      const b = messageOf(sel.focusNode);
      if (!a || a !== b || !root.contains(a)) return setBar(null);
      const text = sel.toString().trim();
      if (!text) return setBar(null);
      const rect = sel.getRangeAt(0).getBoundingClientRect();
      const w = window.innerWidth;
      setBar({
        text: text.slice(0, 4000),
        mid: a.dataset.mid ?? '',
        top: Math.max(8, rect.top - 42),
        left: Math.min(Math.max(90, rect.left + rect.width / 2), w - 90),
      });
    };
    const later = () => window.setTimeout(read, 10);
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') setBar(null);
      else if (e.shiftKey) later();
    };
    const onDown = (e: MouseEvent) => {
      if (!(e.target instanceof Element && e.target.closest('.cite-bar'))) setBar(null);
    };
    const close = () => setBar(null);
    const onSel = () => {
      if (window.getSelection()?.isCollapsed) setBar(null);
    };
    const el = container.current;
    document.addEventListener('mouseup', later);
    document.addEventListener('keyup', onKey);
    document.addEventListener('mousedown', onDown);
    document.addEventListener('selectionchange', onSel);
    window.addEventListener('resize', close);
    el?.addEventListener('scroll', close);
    return () => {
      document.removeEventListener('mouseup', later);
      document.removeEventListener('keyup', onKey);
      document.removeEventListener('mousedown', onDown);
      document.removeEventListener('selectionchange', onSel);
      window.removeEventListener('resize', close);
      el?.removeEventListener('scroll', close);
      window.clearTimeout(timer.current);
    };
  }, [container]);

  if (!bar) return null;
  return (
    <div className="cite-bar" role="toolbar" aria-label="Selection" style={{ top: bar.top, left: bar.left }}>
      <Button
        variant="ghost"
        onClick={() => {
          raise(WINDOW_EVENTS.cite, { text: bar.text, mid: bar.mid });
          window.getSelection()?.removeAllRanges();
          setBar(null);
        }}
      >
        Cite
      </Button>
      <Button
        variant="ghost"
        onClick={() =>
          void navigator.clipboard?.writeText(bar.text).then(
            () => {
              setCopied(true);
              timer.current = window.setTimeout(() => {
                setCopied(false);
                setBar(null);
              }, 700);
            },
            () => {},
          )
        }
      >
        {copied ? 'Copied' : 'Copy'}
      </Button>
    </div>
  );
}
