import { useEffect, useState } from 'react';
import { platform } from '../../../lib/platform';
import { Dialog } from '../../../ui';
import { isTextField, keyWords, readKey, SHORTCUT_GROUPS } from './keys';

// The chat's own keys: moving between the sidebar, the conversation and the
// message box, and the list of shortcuts. The rest of the keys the home and
// the thread list carry out themselves.

const AREAS = ['.bots-rail', '.chat-scroll', '#composer-text'];

function moveArea(by: 1 | -1) {
  const els = AREAS.map((s) => document.querySelector<HTMLElement>(s));
  const at = els.findIndex((el) => el?.contains(document.activeElement));
  for (let step = 1; step <= AREAS.length; step++) {
    const el = els[(((at < 0 ? (by > 0 ? -1 : 0) : at) + by * step) % AREAS.length + AREAS.length) % AREAS.length];
    if (!el) continue;
    if (el.tabIndex < 0 && !el.matches('textarea, input, button')) el.tabIndex = -1;
    const first = el.matches('textarea') ? el : el.querySelector<HTMLElement>('button, [tabindex="0"], a[href]') ?? el;
    first.focus();
    return;
  }
}

export function ChatKeys() {
  const [open, setOpen] = useState(false);
  const mac = platform() === 'mac';
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (document.querySelector('[role="dialog"][aria-modal="true"]')) return;
      const cmd = readKey(e, mac, isTextField(e.target));
      if (cmd?.type === 'shortcuts') {
        e.preventDefault();
        setOpen(true);
      } else if (cmd?.type === 'area') {
        e.preventDefault();
        moveArea(cmd.by);
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [mac]);
  if (!open) return null;
  return <ShortcutsSheet onClose={() => setOpen(false)} />;
}

/** The sheet of shortcuts, also opened from the Help menu. */
export function ShortcutsSheet({ onClose }: { onClose: () => void }) {
  const mac = platform() === 'mac';
  return (
    <Dialog open title="Keyboard shortcuts" onClose={onClose}>
      <div className="shortcuts">
        {SHORTCUT_GROUPS.map((g) => (
          <section key={g.title}>
            <h3>{g.title}</h3>
            <dl>
              {g.rows.map(([keys, what]) => (
                <div key={keys}>
                  <dt>
                    <kbd>{keyWords(keys, mac)}</kbd>
                  </dt>
                  <dd>{what}</dd>
                </div>
              ))}
            </dl>
          </section>
        ))}
      </div>
    </Dialog>
  );
}
