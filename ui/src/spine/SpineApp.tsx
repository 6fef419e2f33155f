import { useEffect, useState } from 'react';
import { listenFromEffect } from '../shell/bridge';
import { readChoice, STORAGE_KEYS } from '../lib/storage';
import { THEMES } from '../frame/startParams';
import type { Theme } from '../frame/screens';

export type SpineKind = 'rail' | 'card';

/** The Spine windows' app: the rail on the screen edge, or its fly-out card. */
export default function SpineApp({ kind }: { kind: SpineKind }) {
  const [theme, setTheme] = useState<Theme>(() => readChoice(STORAGE_KEYS.theme, THEMES, 'light'));

  useEffect(
    () =>
      listenFromEffect('spine:theme', (t) => {
        if (t === 'light' || t === 'dark') setTheme(t);
      }),
    [],
  );
  useEffect(() => document.documentElement.setAttribute('data-theme', theme), [theme]);

  return <div className={`spine spine-${kind}`} data-spine={kind} role="region" aria-label={kind === 'rail' ? 'Spine' : 'Spine card'} />;
}
