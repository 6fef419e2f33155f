import { useLayoutEffect, type RefObject } from 'react';

/**
 * Grows a text box with what it holds, up to `max` pixels, then it scrolls.
 * CSS `field-sizing: content` does this where the engine has it; WebKitGTK
 * has not, so the height is set from the content on every change.
 */
export function useGrowToContent(box: RefObject<HTMLTextAreaElement | null>, value: string, max: number): void {
  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    el.style.height = 'auto';
    el.style.height = `${Math.min(max, el.scrollHeight)}px`;
  }, [box, value, max]);
}
