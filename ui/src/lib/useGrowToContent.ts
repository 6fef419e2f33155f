import { useLayoutEffect, useRef, type RefObject } from 'react';

/**
 * A ref for a text box that grows with what it holds, up to `max` pixels,
 * then scrolls. CSS `field-sizing: content` does this where the engine has
 * it; WebKitGTK has not, so the height is set from the content on every
 * change.
 */
export function useGrowToContent(value: string, max: number): RefObject<HTMLTextAreaElement | null> {
  const box = useRef<HTMLTextAreaElement>(null);
  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    el.style.height = 'auto';
    el.style.height = `${Math.min(max, el.scrollHeight)}px`;
  }, [value, max]);
  return box;
}
