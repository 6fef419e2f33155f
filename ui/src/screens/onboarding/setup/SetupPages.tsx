import { useEffect, useState, type ComponentType } from 'react';
import { api } from '../../../api/call';
import { Icon, cx } from '../../../ui';
import AccessPage from './AccessPage';
import ConnectPage from './ConnectPage';
import type { SetupPageProps } from './Frame';
import LinkedinPage from './LinkedinPage';
import WebsitePage from './WebsitePage';
import './setup.css';

export const SETUP_PAGES: ReadonlyArray<{ id: string; label: string; page: ComponentType<SetupPageProps> }> = [
  { id: 'connect', label: 'Connect your AI', page: ConnectPage },
  { id: 'linkedin', label: 'About you', page: LinkedinPage },
  { id: 'website', label: 'Your company', page: WebsitePage },
  { id: 'access', label: 'Your files', page: AccessPage },
];

/** The set-up pages from a given step, with the step bar; past the last one `done` is called. */
export function SetupPages({ start, done }: { start: number; done: () => void }) {
  const [step, setStep] = useState(start);
  const [reached, setReached] = useState(() => new Set([start]));
  // Only a page whose work was done gets a tick; one skipped stays plain.
  const [finished, setFinished] = useState<ReadonlySet<number>>(() => new Set());
  const current = SETUP_PAGES[step];

  useEffect(() => {
    if (current) api.reportOnboardingStage(current.id).catch(() => {});
  }, [current]);

  if (!current) return null;
  const go = (i: number) => {
    setReached((r) => new Set([...r, i]));
    setStep(i);
  };
  const next = (ok: boolean) => {
    setFinished((f) => {
      const n = new Set(f);
      if (ok) n.add(step);
      else n.delete(step);
      return n;
    });
    if (step + 1 < SETUP_PAGES.length) go(step + 1);
    else done();
  };
  const Page = current.page;
  return (
    <div className="setup">
      <nav aria-label="Set-up steps">
        <ol className="setup-steps">
          {SETUP_PAGES.map((p, i) => {
            const isDone = finished.has(i) && i !== step;
            return (
              <li key={p.id}>
                <button type="button" className={cx('setup-step', i === step && 'current')} aria-current={i === step ? 'step' : undefined} disabled={!reached.has(i)} onClick={() => go(i)}>
                  {isDone && <Icon name="check" size={14} />}
                  {p.label}
                </button>
              </li>
            );
          })}
        </ol>
      </nav>
      <Page key={current.id} next={next} />
    </div>
  );
}
