import type { ReactNode } from 'react';
import { Icon, type IconName } from './Icon';
import { cx } from './util';
import './kit.css';

/** A turning ring; `label` is what assistive technology hears while it turns. */
export function Spinner({ label = 'Loading', size = 18, className }: { label?: string; size?: number; className?: string }) {
  return (
    <span role="status" className={cx('spinner', className)}>
      <svg width={size} height={size} viewBox="0 0 20 20" aria-hidden="true" focusable="false">
        <circle cx="10" cy="10" r="7.5" fill="none" stroke="currentColor" strokeWidth="2" strokeLinecap="round" strokeDasharray="30 50" />
      </svg>
      <span className="sr-only">{label}</span>
    </span>
  );
}

export interface EmptyStateProps {
  title: ReactNode;
  icon?: IconName;
  /** A sentence or two under the title. */
  children?: ReactNode;
  /** A button or link that gets the user going. */
  action?: ReactNode;
  className?: string;
}

/** What a list or a page shows while it has nothing in it. */
export function EmptyState({ title, icon, children, action, className }: EmptyStateProps) {
  return (
    <div className={cx('empty-state', className)}>
      {icon && <Icon name={icon} size={32} />}
      <p className="empty-title">{title}</p>
      {children && <div className="empty-body">{children}</div>}
      {action}
    </div>
  );
}

/** A failure in a line of its own, announced as it appears; nothing at all without text. */
export function ErrorLine({ children, className }: { children?: ReactNode; className?: string }) {
  if (children === null || children === undefined || children === false || children === '') return null;
  return (
    <p role="alert" className={cx('error-line', className)}>
      <Icon name="alert" size={16} />
      <span>{children}</span>
    </p>
  );
}

/** Text for assistive technology only, such as a label a sighted user reads from the layout. */
export function VisuallyHidden({ children }: { children: ReactNode }) {
  return <span className="sr-only">{children}</span>;
}
