import type { SVGProps } from 'react';
import { ICONS, type IconName } from './icons';

export type { IconName } from './icons';
export { ICON_NAMES } from './icons';

export interface IconProps extends Omit<SVGProps<SVGSVGElement>, 'name' | 'children'> {
  name: IconName;
  /** Width and height in pixels. */
  size?: number;
  /** Makes the icon an image with this name; without it the icon is decoration, hidden from assistive technology. */
  label?: string;
}

/** One icon of the set, drawn in the text colour. */
export function Icon({ name, size = 18, label, className, ...rest }: IconProps) {
  const named = label !== undefined || rest['aria-label'] !== undefined || rest['aria-labelledby'] !== undefined;
  return (
    <svg
      width={size}
      height={size}
      viewBox="0 0 20 20"
      fill="none"
      stroke="currentColor"
      strokeWidth={1.5}
      strokeLinecap="round"
      strokeLinejoin="round"
      focusable="false"
      className={className ? `icon ${className}` : 'icon'}
      data-icon={name}
      role={named ? 'img' : undefined}
      aria-label={label}
      aria-hidden={named ? undefined : true}
      {...rest}
    >
      {ICONS[name]}
    </svg>
  );
}
