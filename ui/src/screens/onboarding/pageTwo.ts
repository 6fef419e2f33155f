import { counted } from './steps';

// The wording of the AI step's second page, from what is running and what
// the user has ticked.

export interface PageTwoFacts {
  /** A scan for bots is still running. */
  scanning: boolean;
  /** Ticked bots (found items and Grok Bot agents). */
  bots: number;
  /** Ticked connected apps. */
  apps: number;
  /** A checked assistant answered that it is not ready. */
  notReady: boolean;
  /** What "Continue" is doing. */
  busy: 'idle' | 'importing' | 'waiting';
  /** Every engine check "Continue" waits for has answered. */
  checksIn: boolean;
}

type Kind = 'scanning' | 'bots' | 'apps' | 'notReady' | 'ready';

function kind(f: PageTwoFacts): Kind {
  if (f.scanning) return 'scanning';
  if (f.bots > 0) return 'bots';
  if (f.apps > 0) return 'apps';
  if (f.notReady) return 'notReady';
  return 'ready';
}

/** The ticked bots and apps: "2 bots and 1 app", or "" when nothing is ticked. */
export function whatToBring(f: Pick<PageTwoFacts, 'bots' | 'apps'>): string {
  return [f.bots > 0 ? counted(f.bots, 'bot') : null, f.apps > 0 ? counted(f.apps, 'app') : null].filter(Boolean).join(' and ');
}

export function pageTwoTitle(f: PageTwoFacts): string {
  switch (kind(f)) {
    case 'scanning':
      return 'Looking for your bots';
    case 'bots':
      return `We found ${counted(f.bots, 'bot')}`;
    case 'apps':
      return `We found ${counted(f.apps, 'app')}`;
    case 'notReady':
      return 'Almost there';
    default:
      return "You're ready to go";
  }
}

export function pageTwoSubtitle(f: PageTwoFacts): string {
  switch (kind(f)) {
    case 'scanning':
      return 'Reading your AI apps on this computer. Nothing is uploaded or changed.';
    case 'bots':
    case 'apps':
      return 'They come into Norva when you continue, and the originals stay where they are. Anything on a schedule stays off until you turn it on.';
    case 'notReady':
      return 'Do the step below, or carry on and finish it later in Settings.';
    default:
      return 'Your first bot is waiting.';
  }
}

export function pageTwoButton(f: PageTwoFacts): string {
  const what = whatToBring(f);
  if (f.busy === 'importing') return `Bringing in ${what}…`;
  if (f.busy === 'waiting') return f.checksIn ? 'Opening Norva…' : 'Checking your AI…';
  return what ? `Bring in ${what} and continue` : 'Continue';
}
