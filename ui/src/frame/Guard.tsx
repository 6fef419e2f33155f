import { Component, type ErrorInfo, type ReactNode } from 'react';

// Keeps a screen that fails while drawing inside its own box: the card takes
// the screen's place and everything around it keeps working.

export interface GuardProps {
  label?: string;
  resetKeys?: unknown;
  onReset?: () => void;
  onDismiss?: () => void;
  /** The whole-window variant: the card fills the guarded area and reloads "Norva". */
  fill?: boolean;
  children?: ReactNode;
}

interface GuardState {
  error: unknown;
  failed: boolean;
  keys: unknown;
}

function messageOf(error: unknown): string {
  if (error instanceof Error && error.message) return error.message;
  if (typeof error === 'object' && error !== null && typeof (error as { message?: unknown }).message === 'string') {
    const m = (error as { message: string }).message;
    if (m) return m;
  }
  try {
    const text = String(error);
    return text || 'Unexpected error';
  } catch {
    return 'Unexpected error';
  }
}

export class Guard extends Component<GuardProps, GuardState> {
  override state: GuardState = { error: null, failed: false, keys: this.props.resetKeys };

  static getDerivedStateFromError(error: unknown): Partial<GuardState> {
    return { error, failed: true };
  }

  static getDerivedStateFromProps(props: GuardProps, state: GuardState): Partial<GuardState> | null {
    if (Object.is(props.resetKeys, state.keys)) return null;
    return state.failed ? { keys: props.resetKeys, failed: false, error: null } : { keys: props.resetKeys };
  }

  override componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error('Norva caught a render error in', this.props.label ?? 'a view', error, info.componentStack);
  }

  private clear = () => {
    this.setState({ failed: false, error: null });
    try {
      this.props.onReset?.();
    } catch {
      /* the view renders again whether or not its reset worked */
    }
  };

  private dismiss = () => {
    this.clear();
    this.props.onDismiss?.();
  };

  override render(): ReactNode {
    if (!this.state.failed) return this.props.children;
    const { label, fill, onDismiss } = this.props;
    const card = (
      <div className="guard-card" role="alert">
        <h2>Something went wrong</h2>
        <p>
          {label ?? 'this part of Norva'} hit an unexpected error. Your notes and data are safe. You can reload{' '}
          {fill ? 'Norva' : 'this view'} and keep going.
        </p>
        <pre>{messageOf(this.state.error)}</pre>
        <div className="guard-actions">
          <button type="button" className="btn primary" onClick={this.clear}>
            {fill ? 'Reload Norva' : 'Reload this view'}
          </button>
          {onDismiss && (
            <button type="button" className="btn" onClick={this.dismiss}>
              Dismiss
            </button>
          )}
        </div>
      </div>
    );
    return fill ? <div className="guard-fill">{card}</div> : card;
  }
}

export const FORCED_ERROR = 'Forced render error (dry-run proof of the error boundary).';

/** Throws while rendering: proves a guard works without breaking a real screen. */
export function ForcedError(): never {
  throw new Error(FORCED_ERROR);
}
