import type { ComponentPropsWithRef } from 'react';
import { Icon, type IconName } from './Icon';
import { cx } from './util';

export type ButtonVariant = 'primary' | 'secondary' | 'ghost' | 'danger';

export interface ButtonProps extends ComponentPropsWithRef<'button'> {
  variant?: ButtonVariant;
  /** An icon before the text. */
  icon?: IconName;
}

/** A button of the app's look; `type` is "button" unless given. */
export function Button({ variant = 'secondary', icon, type = 'button', className, children, ...rest }: ButtonProps) {
  return (
    <button type={type} className={cx('btn', variant !== 'secondary' && variant, className)} {...rest}>
      {icon && <Icon name={icon} size={16} />}
      {children}
    </button>
  );
}

export interface IconButtonProps extends Omit<ComponentPropsWithRef<'button'>, 'children' | 'aria-label'> {
  icon: IconName;
  /** The button's name for assistive technology: an icon alone says nothing. */
  label: string;
  variant?: ButtonVariant;
  size?: number;
}

/** A button that shows only an icon; its label is its accessible name. */
export function IconButton({ icon, label, variant = 'ghost', size = 18, type = 'button', className, ...rest }: IconButtonProps) {
  return (
    <button type={type} className={cx('btn icon', variant !== 'secondary' && variant, className)} aria-label={label} {...rest}>
      <Icon name={icon} size={size} />
    </button>
  );
}
