import { useEffect } from 'react';
import { readString, STORAGE_KEYS } from '../lib/storage';
import { listenFromEffect } from '../shell/bridge';
import { SpineCard } from './SpineCard';
import { SpineRail } from './SpineRail';
import { spineTheme } from './spine';
import './spine.css';

export type SpineKind = 'rail' | 'card';

const systemDark = () => typeof window.matchMedia === 'function' && window.matchMedia('(prefers-color-scheme: dark)').matches;

function applyTheme(given: unknown) {
  document.documentElement.setAttribute('data-theme', spineTheme(given, readString(STORAGE_KEYS.theme), systemDark()));
}

/** The Spine windows' app: the rail on the screen edge, or its fly-out card. It keeps nothing in the browser's storage. */
export default function SpineApp({ kind }: { kind: SpineKind }) {
  useEffect(() => {
    applyTheme(null);
    const off = listenFromEffect('spine:theme', applyTheme);
    const onFocus = () => applyTheme(null);
    window.addEventListener('focus', onFocus);
    document.body.classList.add('spine-page');
    if (kind === 'rail') document.documentElement.classList.add('spine-transparent');
    return () => {
      off();
      window.removeEventListener('focus', onFocus);
      document.body.classList.remove('spine-page');
      document.documentElement.classList.remove('spine-transparent');
    };
  }, [kind]);

  return (
    <div className={`spine spine-view-${kind}`} data-spine={kind}>
      {kind === 'rail' ? <SpineRail /> : <SpineCard />}
    </div>
  );
}
