import { useId, useRef, type KeyboardEvent, type ReactNode } from 'react';
import { Icon, type IconName } from './Icon';
import { cx } from './util';
import './kit.css';

export interface TabItem<K extends string> {
  id: K;
  label: string;
  icon?: IconName;
  /** A small count after the label, such as unread items. */
  badge?: ReactNode;
}

export interface TabsProps<K extends string> {
  /** The tab list's name. */
  label: string;
  tabs: ReadonlyArray<TabItem<K>>;
  value: K;
  onChange: (id: K) => void;
  /** The selected tab's panel. */
  children?: ReactNode;
  className?: string;
}

/**
 * A row of tabs over one panel. Only the selected tab is a Tab stop; the
 * arrow keys, Home and End move between tabs and select as they go.
 */
export function Tabs<K extends string>({ label, tabs, value, onChange, children, className }: TabsProps<K>) {
  const base = useId();
  const row = useRef<HTMLDivElement>(null);
  const tabId = (id: string) => `${base}-tab-${id}`;
  const panelId = `${base}-panel`;

  const onKeyDown = (e: KeyboardEvent) => {
    const at = tabs.findIndex((t) => t.id === value);
    const to =
      e.key === 'ArrowRight' ? (at + 1) % tabs.length
      : e.key === 'ArrowLeft' ? (at - 1 + tabs.length) % tabs.length
      : e.key === 'Home' ? 0
      : e.key === 'End' ? tabs.length - 1
      : null;
    const next = to === null ? undefined : tabs[to];
    if (!next) return;
    e.preventDefault();
    onChange(next.id);
    row.current?.querySelectorAll<HTMLElement>('[role="tab"]')[to!]?.focus();
  };

  return (
    <div className={cx('tabs', className)}>
      <div ref={row} role="tablist" aria-label={label} className="tab-list" onKeyDown={onKeyDown}>
        {tabs.map((t) => {
          const on = t.id === value;
          return (
            <button
              key={t.id}
              id={tabId(t.id)}
              type="button"
              role="tab"
              className="tab"
              aria-selected={on}
              aria-controls={on ? panelId : undefined}
              tabIndex={on ? 0 : -1}
              onClick={() => onChange(t.id)}
            >
              {t.icon && <Icon name={t.icon} size={16} />}
              {t.label}
              {t.badge !== undefined && <span className="tab-badge">{t.badge}</span>}
            </button>
          );
        })}
      </div>
      <div id={panelId} role="tabpanel" aria-labelledby={tabId(value)} className="tab-panel" tabIndex={0}>
        {children}
      </div>
    </div>
  );
}
