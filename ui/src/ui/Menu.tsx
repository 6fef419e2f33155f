import { useEffect, useId, useLayoutEffect, useRef, useState, type KeyboardEvent, type ReactNode } from 'react';
import { Button, IconButton, type ButtonVariant } from './Button';
import { Icon, type IconName } from './Icon';
import { cx } from './util';
import './kit.css';

export interface MenuItem {
  label: string;
  onSelect: () => void;
  icon?: IconName;
  disabled?: boolean;
  /** Drawn in the error colour: the item deletes or cannot be undone. */
  danger?: boolean;
  /** A short line under the label: what the action costs or when it is needed. */
  hint?: string;
}

export type MenuEntry = MenuItem | 'separator';

export interface MenuProps {
  /** The trigger's name; with `icon` the trigger shows only the icon. */
  label: string;
  icon?: IconName;
  variant?: ButtonVariant;
  items: MenuEntry[];
  /** Which edge of the trigger the popup lines up with. */
  align?: 'start' | 'end';
  className?: string;
  /** What the trigger shows in place of the icon or the label (its name stays `label`). */
  face?: ReactNode;
}

/** Where a popup of this size goes beside its trigger so it stays inside the window. */
export function placePopup(trigger: { top: number; bottom: number; left: number; right: number }, popup: { width: number; height: number }, view: { width: number; height: number }, align: 'start' | 'end', gap = 4): { up: boolean; end: boolean } {
  const below = view.height - trigger.bottom - gap;
  const above = trigger.top - gap;
  const up = popup.height > below && above > below;
  const end = align === 'end' ? trigger.right - popup.width >= 0 || trigger.left + popup.width > view.width : trigger.left + popup.width > view.width && trigger.right - popup.width >= 0;
  return { up, end };
}

const TYPE_AHEAD_MS = 500;

/**
 * A button that opens a list of actions. Arrow keys move (wrapping), Home and
 * End jump, typing a letter moves to the next item starting with what was
 * typed, Escape closes and gives focus back to the button.
 */
export function Menu({ label, icon, variant, items, align = 'start', className, face }: MenuProps) {
  const [open, setOpen] = useState<false | 'first' | 'last'>(false);
  const [place, setPlace] = useState<{ up: boolean; end: boolean }>({ up: false, end: align === 'end' });
  const anchor = useRef<HTMLDivElement>(null);
  const trigger = useRef<HTMLButtonElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const typed = useRef({ text: '', at: 0 });
  const menuId = useId();

  const itemEls = () => [...(list.current?.querySelectorAll<HTMLButtonElement>('[role="menuitem"]:not([aria-disabled="true"])') ?? [])];

  // Placed before it paints and before it takes the focus: a popup that hangs
  // past the window's edge would scroll its container when focused, and that
  // scroll outlives the menu.
  useLayoutEffect(() => {
    if (!open || !list.current || !trigger.current) return;
    const t = trigger.current.getBoundingClientRect();
    const m = list.current.getBoundingClientRect();
    setPlace(placePopup(t, { width: m.width, height: m.height }, { width: window.innerWidth, height: window.innerHeight }, align));
  }, [open, align]);

  useEffect(() => {
    if (!open) return;
    const els = itemEls();
    (open === 'last' ? els[els.length - 1] : els[0])?.focus({ preventScroll: true });
    const away = (e: MouseEvent) => {
      if (!anchor.current?.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener('mousedown', away);
    return () => document.removeEventListener('mousedown', away);
  }, [open]);

  const close = (refocus: boolean) => {
    setOpen(false);
    if (refocus) trigger.current?.focus();
  };

  const onTriggerKey = (e: KeyboardEvent) => {
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      setOpen(e.key === 'ArrowDown' ? 'first' : 'last');
    }
  };

  const onMenuKey = (e: KeyboardEvent) => {
    const els = itemEls();
    const at = els.indexOf(document.activeElement as HTMLButtonElement);
    const go = (i: number) => els[(i + els.length) % els.length]?.focus({ preventScroll: true });
    if (e.key === 'ArrowDown') go(at + 1);
    else if (e.key === 'ArrowUp') go(at < 0 ? -1 : at - 1);
    else if (e.key === 'Home') go(0);
    else if (e.key === 'End') go(-1);
    else if (e.key === 'Escape') {
      e.stopPropagation();
      close(true);
    } else if (e.key === 'Tab') {
      close(false);
      return;
    } else if (e.key.length === 1 && !e.ctrlKey && !e.metaKey && !e.altKey && e.key !== ' ') {
      const now = e.timeStamp;
      const t = typed.current;
      t.text = now - t.at > TYPE_AHEAD_MS ? e.key.toLowerCase() : t.text + e.key.toLowerCase();
      t.at = now;
      // One letter, or the same letter again and again, looks past the current
      // item so repeating it cycles through the matches; more letters narrow.
      const cycling = [...t.text].every((c) => c === t.text[0]);
      const wanted = cycling ? t.text[0]! : t.text;
      const from = cycling ? at + 1 : Math.max(at, 0);
      const order = els.map((_, i) => els[(from + i) % els.length]!);
      order.find((el) => (el.textContent ?? '').trim().toLowerCase().startsWith(wanted))?.focus({ preventScroll: true });
    } else return;
    e.preventDefault();
  };

  const triggerProps = {
    ref: trigger,
    'aria-haspopup': 'menu' as const,
    'aria-expanded': Boolean(open),
    'aria-controls': open ? menuId : undefined,
    onClick: () => setOpen(open ? false : 'first'),
    onKeyDown: onTriggerKey,
  };

  return (
    <div ref={anchor} className={cx('menu-anchor', className)}>
      {face ? (
        <Button variant={variant} aria-label={label} className="menu-face" {...triggerProps}>
          {face}
        </Button>
      ) : icon ? (
        <IconButton icon={icon} label={label} variant={variant} {...triggerProps} />
      ) : (
        <Button variant={variant} {...triggerProps}>
          {label}
          <Icon name="chevron-down" size={14} />
        </Button>
      )}
      {open && (
        <div ref={list} id={menuId} role="menu" aria-label={label} className={cx('menu', place.end && 'end', place.up && 'up')} onKeyDown={onMenuKey}>
          {items.map((item, i) =>
            item === 'separator' ? (
              <div key={`sep-${i}`} role="separator" className="menu-separator" />
            ) : (
              <button
                key={item.label}
                type="button"
                role="menuitem"
                tabIndex={-1}
                className={cx('menu-item', item.danger && 'danger')}
                aria-disabled={item.disabled || undefined}
                aria-describedby={item.hint ? `${menuId}-hint-${i}` : undefined}
                onClick={() => {
                  if (item.disabled) return;
                  close(true);
                  item.onSelect();
                }}
              >
                {item.icon && <Icon name={item.icon} size={16} />}
                {item.hint ? (
                  <span className="menu-label">
                    {item.label}
                    {/* Read as the item's description, not as part of its name. */}
                    <span className="menu-hint" id={`${menuId}-hint-${i}`} aria-hidden="true">
                      {item.hint}
                    </span>
                  </span>
                ) : (
                  item.label
                )}
              </button>
            ),
          )}
        </div>
      )}
    </div>
  );
}
