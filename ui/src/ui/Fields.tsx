import { useEffect, useId, useRef, type ComponentPropsWithRef, type ReactNode } from 'react';
import { IconButton } from './Button';
import { Icon } from './Icon';
import { cx } from './util';
import './kit.css';

export interface SwitchProps {
  checked: boolean;
  onChange: (checked: boolean) => void;
  /** Shown beside the switch and read as its name. */
  label: ReactNode;
  /** The name is read out but not shown: the row it sits in already says what it switches. */
  bare?: boolean;
  disabled?: boolean;
  className?: string;
}

/** An on/off setting that takes effect at once. */
export function Switch({ checked, onChange, label, bare = false, disabled, className }: SwitchProps) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={checked}
      disabled={disabled}
      className={cx('switch', bare && 'switch-bare', className)}
      onClick={() => onChange(!checked)}
    >
      <span className="switch-track" aria-hidden="true">
        <span className="switch-thumb" />
      </span>
      <span className="switch-label">{label}</span>
    </button>
  );
}

export interface CheckboxProps extends Omit<ComponentPropsWithRef<'input'>, 'type' | 'onChange'> {
  label: ReactNode;
  onChange: (checked: boolean) => void;
  /** Neither ticked nor clear, as a "select all" over a partial selection. */
  indeterminate?: boolean;
}

export function Checkbox({ label, onChange, indeterminate = false, className, ...rest }: CheckboxProps) {
  const box = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (box.current) box.current.indeterminate = indeterminate;
  }, [indeterminate]);
  return (
    <label className={cx('checkbox', className)}>
      <input ref={box} type="checkbox" onChange={(e) => onChange(e.target.checked)} {...rest} />
      <span>{label}</span>
    </label>
  );
}

export interface TextFieldProps extends Omit<ComponentPropsWithRef<'input'>, 'onChange' | 'value'> {
  label: ReactNode;
  value: string;
  onChange: (value: string) => void;
  /** A line of help under the field. */
  hint?: ReactNode;
  /** Replaces the hint and marks the field invalid. */
  error?: ReactNode;
}

/** A labelled one-line text input; its hint or error is read with it. */
export function TextField({ label, value, onChange, hint, error, className, id, ...rest }: TextFieldProps) {
  const own = useId();
  const inputId = id ?? own;
  const noteId = `${inputId}-note`;
  const note = error || hint;
  return (
    <div className={cx('field', Boolean(error) && 'invalid', className)}>
      <label htmlFor={inputId}>{label}</label>
      <input
        id={inputId}
        value={value}
        onChange={(e) => onChange(e.target.value)}
        aria-invalid={error ? true : undefined}
        aria-describedby={note ? noteId : undefined}
        {...rest}
      />
      {note && (
        <p id={noteId} className={error ? 'field-error' : 'field-hint'}>
          {note}
        </p>
      )}
    </div>
  );
}

export interface SearchFieldProps extends Omit<ComponentPropsWithRef<'input'>, 'onChange' | 'value' | 'type'> {
  /** The field's name (also its placeholder unless one is given). */
  label: string;
  value: string;
  onChange: (value: string) => void;
}

/** A search box with a clear button; Escape clears a field that has text. */
export function SearchField({ label, value, onChange, placeholder, className, ref, onKeyDown, ...rest }: SearchFieldProps) {
  const input = useRef<HTMLInputElement | null>(null);
  return (
    <div className={cx('search-field', className)}>
      <Icon name="search" size={16} />
      <input
        ref={(el) => {
          input.current = el;
          if (typeof ref === 'function') return ref(el);
          if (ref) ref.current = el;
        }}
        type="search"
        aria-label={label}
        placeholder={placeholder ?? label}
        value={value}
        onChange={(e) => onChange(e.target.value)}
        onKeyDown={(e) => {
          onKeyDown?.(e);
          if (!e.defaultPrevented && e.key === 'Escape' && value) {
            e.preventDefault();
            e.stopPropagation();
            onChange('');
          }
        }}
        {...rest}
      />
      {value && (
        <IconButton
          icon="close"
          label="Clear search"
          size={14}
          onClick={() => {
            onChange('');
            input.current?.focus();
          }}
        />
      )}
    </div>
  );
}
