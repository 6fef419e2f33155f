import { useState } from 'react';
import { botsCall } from '../../api/bots';
import { api } from '../../api/call';
import { readSigninStarted, type EngineCheck } from '../../api/replies/botsSetup';
import { platformWords } from '../../lib/platform';
import { Button } from '../../ui';
import { capitalised, copyText } from '../clipboard';
import './engineFix.css';

// What to do about an AI assistant that is not ready: the reason, the button
// its fix calls for (sign in, test, install) and always "Check again". It
// takes the check and callbacks only, so any screen can offer it.

export interface EngineFixProps {
  engine: string;
  check: EngineCheck;
  /** Check again (with `refresh`). */
  onCheckAgain: () => void;
  /** A live test, for a "test" fix. */
  onTest: () => void;
  /** A sign-in started in a terminal: check again when the window regains focus. */
  onSigninStarted: () => void;
  busy?: boolean;
}

export function EngineFix({ engine, check, onCheckAgain, onTest, onSigninStarted, busy = false }: EngineFixProps) {
  const words = platformWords();
  const [note, setNote] = useState<string | null>(null);
  const fix = check.fix;

  const signIn = async () => {
    const ok = await botsCall('bots_engine_signin', { engine }).then(readSigninStarted, () => false);
    if (ok) {
      setNote('Terminal is open. Finish signing in there and come back. Norva checks again when you return.');
      onSigninStarted();
      return;
    }
    const command = fix?.command ?? '';
    const terminal = capitalised(words.terminal);
    if (command && (await copyText(command))) {
      setNote(`${terminal} did not open. We copied ${command}, so paste it into ${words.terminal} yourself and press ${words.enter}.`);
    } else {
      setNote(`${terminal} did not open. Run this in ${words.terminal} yourself: ${command}`);
    }
  };

  const copyInstall = async () => {
    const command = fix?.command ?? '';
    setNote(
      (await copyText(command))
        ? `Copied. Paste it into ${words.terminal} and press ${words.enter}, then check again.`
        : `Copy this into ${words.terminal}: ${command}`,
    );
  };

  const openGuide = async (url: string) => {
    try {
      await api.openExternal(url);
    } catch {
      setNote(`Open this in your browser: ${url}`);
    }
  };

  return (
    <div className="engine-fix" data-engine={engine}>
      {check.reason && <p className="engine-fix-reason">{check.reason}</p>}
      <div className="engine-fix-actions">
        {fix?.kind === 'signin' && (
          <Button variant="primary" disabled={busy} onClick={() => void signIn()}>
            {fix.label || 'Sign in'}
          </Button>
        )}
        {fix?.kind === 'test' && (
          <Button variant="primary" disabled={busy} onClick={onTest}>
            {fix.label || 'Test'}
          </Button>
        )}
        {fix?.kind === 'install' && (
          <>
            {fix.command && (
              <Button variant="primary" disabled={busy} onClick={() => void copyInstall()}>
                Copy the install command
              </Button>
            )}
            {fix.url && (
              <Button icon="external" disabled={busy} onClick={() => void openGuide(fix.url!)}>
                {fix.label || 'Install guide'}
              </Button>
            )}
          </>
        )}
        <Button disabled={busy} onClick={onCheckAgain}>
          Check again
        </Button>
      </div>
      {fix?.kind === 'signin' && !note && <p className="muted engine-fix-note">Opens {words.terminal} and runs this for you.</p>}
      {fix?.kind === 'test' && <p className="muted engine-fix-note">Sends one short message, which counts toward your plan.</p>}
      {note && (
        <p className="engine-fix-note" role="status">
          {note}
        </p>
      )}
    </div>
  );
}
