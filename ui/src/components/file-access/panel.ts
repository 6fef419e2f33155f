// What the full-disk-access panel says in each of its states.

export const FDA_PANE = 'x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles';
export const POLL_MS = 2500;
export const OPEN_DELAY_MS = 250;
/** After this long waiting, macOS may need a restart to apply the switch. */
export const RESTART_HINT_S = 12;

export interface PanelState {
  /** null before the first answer. */
  granted: boolean | null;
  checking: boolean;
  waiting: boolean;
}

export function panelTexts({ granted, checking, waiting }: PanelState) {
  return {
    title: waiting ? 'Turn Norva on in System Settings' : 'Scan my whole computer',
    badge: waiting ? 'Waiting' : checking ? 'Checking...' : granted === null ? 'Recommended' : granted ? 'Access enabled' : 'Not enabled yet',
    body: granted
      ? 'Norva can scan notes and PDFs across your computer without more folder prompts. Nothing leaves your machine.'
      : waiting
        ? 'In Full Disk Access, find Norva and turn the switch on. Norva will start the scan automatically.'
        : 'Best if your notes are spread across apps, projects, and cloud folders. Norva finds markdown files and PDFs wherever they already live, so you do not have to move anything into one folder.',
    button: granted ? null : waiting ? 'Open Settings again' : 'Set up full scan',
  };
}

/** The sentence of systems that need no permission step. */
export const noStepText = (platform: string) =>
  `Norva can scan files on ${platform === 'windows' ? 'Windows' : 'this device'} without an extra permission step. Nothing leaves your machine.`;
