import { useEffect, useId, useLayoutEffect, useRef, useState, type KeyboardEvent } from 'react';
import { createPortal } from 'react-dom';
import { Icon } from '../../ui';
import { placeMenu, type Placement } from './placement';

// A drop-down of choices: a button showing the current one, and a menu of
// radio items placed beside it by `placeMenu`. Other screens use it too.

export interface SelectOption<V extends string> {
  value: V;
  label: string;
  /** A second line under the label. */
  detail?: string;
  disabled?: boolean;
}

export interface MenuSelectProps<V extends string> {
  /** The control's name for assistive technology ("Sort", "When"). */
  label: string;
  value: V;
  options: ReadonlyArray<SelectOption<V>>;
  onChange: (value: V) => void;
  className?: string;
}

export function MenuSelect<V extends string>({ label, value, options, onChange, className }: MenuSelectProps<V>) {
  const [open, setOpen] = useState(false);
  const [place, setPlace] = useState<Placement | null>(null);
  const button = useRef<HTMLButtonElement>(null);
  const menu = useRef<HTMLDivElement>(null);
  const menuId = useId();
  const current = options.find((o) => o.value === value);

  const close = (refocus: boolean) => {
    setOpen(false);
    setPlace(null);
    if (refocus) button.current?.focus();
  };

  // Placed once drawn, when the menu's own height is known.
  useLayoutEffect(() => {
    if (!open || !button.current || !menu.current) return;
    const r = button.current.getBoundingClientRect();
    setPlace(placeMenu(r, { width: window.innerWidth, height: window.innerHeight }, menu.current.scrollHeight));
  }, [open]);

  useEffect(() => {
    if (!open) return;
    const items = enabledItems();
    (items.find((el) => el.getAttribute('aria-checked') === 'true') ?? items[0])?.focus();
    const inside = (t: EventTarget | null) => t instanceof Node && (menu.current?.contains(t) || button.current?.contains(t));
    const onPress = (e: Event) => {
      if (!inside(e.target)) close(false);
    };
    const onScroll = (e: Event) => {
      if (!(e.target instanceof Node && menu.current?.contains(e.target))) close(false);
    };
    const onResize = () => close(false);
    document.addEventListener('mousedown', onPress, true);
    document.addEventListener('touchstart', onPress, true);
    window.addEventListener('scroll', onScroll, true);
    window.addEventListener('resize', onResize);
    return () => {
      document.removeEventListener('mousedown', onPress, true);
      document.removeEventListener('touchstart', onPress, true);
      window.removeEventListener('scroll', onScroll, true);
      window.removeEventListener('resize', onResize);
    };
  }, [open]);

  function enabledItems(): HTMLElement[] {
    return [...(menu.current?.querySelectorAll<HTMLElement>('[role="menuitemradio"]:not([aria-disabled="true"])') ?? [])];
  }

  const choose = (o: SelectOption<V>) => {
    if (o.disabled) return;
    close(true);
    if (o.value !== value) onChange(o.value);
  };

  const onMenuKey = (e: KeyboardEvent) => {
    const items = enabledItems();
    const at = items.indexOf(document.activeElement as HTMLElement);
    const go = (i: number) => items[(i + items.length) % items.length]?.focus();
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
    } else return;
    e.preventDefault();
  };

  return (
    <>
      <button
        ref={button}
        type="button"
        className={className ? `btn menu-select ${className}` : 'btn menu-select'}
        aria-haspopup="menu"
        aria-expanded={open}
        aria-controls={open ? menuId : undefined}
        aria-label={`${label}: ${current?.label ?? ''}`}
        onClick={() => (open ? close(false) : setOpen(true))}
        onKeyDown={(e) => {
          if (!open && (e.key === 'ArrowDown' || e.key === 'ArrowUp')) {
            e.preventDefault();
            setOpen(true);
          }
        }}
      >
        {current?.label ?? label}
        <Icon name="chevron-down" size={14} />
      </button>
      {open &&
        createPortal(
          <div
            ref={menu}
            id={menuId}
            role="menu"
            aria-label={label}
            className="menu menu-select-menu"
            onKeyDown={onMenuKey}
            style={
              place
                ? { position: 'fixed', left: place.left, top: place.top, width: place.width, maxHeight: place.maxHeight }
                : { position: 'fixed', visibility: 'hidden', left: 0, top: 0 }
            }
          >
            {options.map((o) => (
              <div
                key={o.value}
                role="menuitemradio"
                aria-checked={o.value === value}
                aria-disabled={o.disabled || undefined}
                tabIndex={-1}
                className="menu-item menu-select-item"
                onClick={() => choose(o)}
                onKeyDown={(e) => {
                  if (e.key === 'Enter' || e.key === ' ') {
                    e.preventDefault();
                    choose(o);
                  }
                }}
              >
                <span className="menu-select-tick">{o.value === value && <Icon name="check" size={14} />}</span>
                <span className="menu-select-text">
                  <span>{o.label}</span>
                  {o.detail && <span className="menu-select-detail">{o.detail}</span>}
                </span>
              </div>
            ))}
          </div>,
          document.body,
        )}
    </>
  );
}
