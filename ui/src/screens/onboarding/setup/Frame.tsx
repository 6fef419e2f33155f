import { api } from '../../../api/call';
import type { ReactNode } from 'react';

/** A set-up page: kicker, title, sub-title, body and a footer of buttons. */
export function SetupFrame({ kicker, title, sub, children, footer }: { kicker?: string; title?: string; sub?: ReactNode; children: ReactNode; footer: ReactNode }) {
  return (
    <section className="setup-page" aria-label={title ?? kicker ?? 'Set-up'}>
      {kicker && <p className="eyebrow">{kicker}</p>}
      {title && <h1>{title}</h1>}
      {sub && <p className="muted">{sub}</p>}
      <div className="setup-body">{children}</div>
      <footer className="setup-footer">{footer}</footer>
    </section>
  );
}

export interface SetupPageProps {
  /** On to the next page; `finished` when this one's work was done rather than skipped. */
  next: (finished: boolean) => void;
}

/** Reports never hold a page up, and a failed one is ignored. */
export function report(event: string, stage: string, props: Record<string, unknown>): void {
  api.reportEvent(event, stage, props).catch(() => {});
}
