import { useId, type ReactNode } from 'react';
import { Button, cx } from '../../ui';

// The frame every onboarding page shares: an optional "Back", a small kicker,
// a title and a sub-title, the body, and a footer of buttons that stays at the
// bottom on the long pages.

export interface ScreenProps {
  kicker?: ReactNode;
  title: ReactNode;
  subtitle?: ReactNode;
  onBack?: () => void;
  footer?: ReactNode;
  /** Keep the footer in view while the body scrolls. */
  stickyFooter?: boolean;
  /** 520 wide, 720 on wide windows, or a given width. */
  width?: number;
  children?: ReactNode;
  name?: string;
}

export function Screen({ kicker, title, subtitle, onBack, footer, stickyFooter = false, width, children, name }: ScreenProps) {
  const heading = useId();
  return (
    <section className="ob-screen" aria-labelledby={heading} data-page={name} style={width ? { maxWidth: width } : undefined}>
      {onBack && (
        <Button variant="ghost" icon="chevron-left" className="ob-back" onClick={onBack}>
          Back
        </Button>
      )}
      {kicker && <p className="eyebrow">{kicker}</p>}
      <h1 id={heading} className="ob-title">
        {title}
      </h1>
      {subtitle && <p className="ob-subtitle">{subtitle}</p>}
      <div className="ob-body">{children}</div>
      {footer && <div className={cx('ob-footer', stickyFooter && 'sticky')}>{footer}</div>}
    </section>
  );
}
