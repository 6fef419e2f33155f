import { useCallback, useEffect, useState } from 'react';

/** Copy a text; the answer reads true for `ms` after a copy that went through. */
export function useCopied(ms: number): [boolean, (text: string) => void] {
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const t = window.setTimeout(() => setCopied(false), ms);
    return () => window.clearTimeout(t);
  }, [copied, ms]);
  const copy = useCallback((text: string) => {
    navigator.clipboard?.writeText(text).then(
      () => setCopied(true),
      () => setCopied(false),
    );
  }, []);
  return [copied, copy];
}
