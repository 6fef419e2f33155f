import { useId, useLayoutEffect, useRef, type KeyboardEvent, type ReactNode, type RefObject } from 'react';
import { createPortal } from 'react-dom';
import { IconButton } from './Button';
import { cx, tabbables } from './util';
import './kit.css';

export interface DialogProps {
  open: boolean;
  title: ReactNode;
  /** Called on Escape, the close button and a click on the backdrop. */
  onClose: () => void;
  children?: ReactNode;
  /** Buttons along the bottom, primary last. */
  actions?: ReactNode;
  wide?: boolean;
  /** The close button's label; null leaves the button out. */
  closeLabel?: string | null;
  /** Where focus goes on opening; else the first control of the body, else the dialog. */
  initialFocus?: RefObject<HTMLElement | null>;
  /** False keeps the dialog open on a backdrop click (a form with unsaved input). */
  closeOnBackdrop?: boolean;
  className?: string;
}

/**
 * A modal dialog: focus moves in on opening, Tab stays inside, Escape closes,
 * and focus returns to where it was when it closes.
 */
export function Dialog(props: DialogProps) {
  return props.open ? createPortal(<DialogPanel {...props} />, document.body) : null;
}

function DialogPanel({ title, onClose, children, actions, wide, closeLabel = 'Close', initialFocus, closeOnBackdrop = true, className }: DialogProps) {
  const panel = useRef<HTMLDivElement>(null);
  const body = useRef<HTMLDivElement>(null);
  const pressedBackdrop = useRef(false);
  const titleId = useId();

  useLayoutEffect(() => {
    const back = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const target = initialFocus?.current ?? (body.current && tabbables(body.current)[0]) ?? (panel.current && tabbables(panel.current)[0]) ?? panel.current;
    target?.focus();
    return () => {
      if (back?.isConnected) back.focus();
    };
    // Focus moves once, on opening.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key === 'Escape') {
      e.stopPropagation();
      e.preventDefault();
      onClose();
    } else if (e.key === 'Tab' && panel.current) {
      const all = tabbables(panel.current);
      const first = all[0];
      const last = all[all.length - 1];
      const at = document.activeElement;
      if (!first || !last) {
        e.preventDefault();
      } else if (e.shiftKey && (at === first || at === panel.current)) {
        e.preventDefault();
        last.focus();
      } else if (!e.shiftKey && at === last) {
        e.preventDefault();
        first.focus();
      }
    }
  };

  return (
    <div
      className="backdrop"
      onMouseDown={(e) => {
        pressedBackdrop.current = e.target === e.currentTarget;
      }}
      onClick={(e) => {
        if (closeOnBackdrop && pressedBackdrop.current && e.target === e.currentTarget) onClose();
      }}
    >
      <div
        ref={panel}
        className={cx('dialog', wide && 'wide', className)}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        tabIndex={-1}
        onKeyDown={onKeyDown}
      >
        <h2 id={titleId} className="dialog-title">
          {title}
        </h2>
        {closeLabel !== null && <IconButton icon="close" label={closeLabel} className="close" onClick={onClose} />}
        <div ref={body} className="dialog-body">
          {children}
        </div>
        {actions && <div className="dialog-actions">{actions}</div>}
      </div>
    </div>
  );
}
