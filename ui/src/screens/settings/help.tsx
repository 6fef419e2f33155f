import { useCallback, useEffect, useState } from 'react';
import { callCommand, errorText } from '../../api/call';
import { appVersion, checkUpdate, installUpdate } from '../../api/updater';
import { isObj, objects, str } from '../../lib/json';
import { Guard } from '../../frame/Guard';
import { screens, type SupportProps } from '../../frame/screens';
import { inShell } from '../../shell/bridge';
import { Button, Dialog, ErrorLine } from '../../ui';
import { PageHead, Row } from './small';

// Updates and support: the version, the update check and install, support,
// replaying the first-run setup and rebuilding memory.

// The home folder, or the root marked as home where the reply lists roots.
function homeOf(reply: unknown): string | null {
  if (!isObj(reply)) return null;
  return str(reply.home) ?? str(objects(reply.roots).find((r) => r.kind === 'home')?.path);
}

type UpdateState =
  | { at: 'idle' }
  | { at: 'checking' }
  | { at: 'available'; version: string }
  | { at: 'installing'; version: string }
  | { at: 'latest' }
  | { at: 'failed'; error: string; version?: string };

function updateLine(s: UpdateState): string {
  switch (s.at) {
    case 'idle':
    case 'checking':
      return 'Norva checks for updates by itself. You can also check now.';
    case 'available':
    case 'installing':
      return `Version ${s.version} is ready to install.`;
    case 'latest':
      return 'You have the latest version.';
    case 'failed':
      return s.error;
  }
}

function Updates() {
  const [version, setVersion] = useState('');
  const [state, setState] = useState<UpdateState>({ at: 'idle' });
  useEffect(() => {
    void appVersion().then(setVersion);
  }, []);
  const check = async () => {
    setState({ at: 'checking' });
    const u = await checkUpdate();
    if (u.available) setState({ at: 'available', version: u.version });
    else if (u.error) setState({ at: 'failed', error: u.error || 'Could not check for updates.' });
    else setState({ at: 'latest' });
  };
  const install = async (v: string) => {
    setState({ at: 'installing', version: v });
    const r = await installUpdate();
    if (!r.ok) setState({ at: 'failed', error: r.error || 'The update did not install.', version: v });
  };
  const ready = state.at === 'available' || state.at === 'installing' || (state.at === 'failed' && state.version);
  return (
    <div>
      <h3 className="settings-row-title" data-anchor="group">
        Updates
      </h3>
      <Row title={`Norva ${version || '—'}`} text={updateLine(state)}>
        {ready ? (
          <Button variant="primary" disabled={state.at === 'installing'} onClick={() => void install((state as { version: string }).version)}>
            {state.at === 'installing' ? 'Installing…' : 'Install and restart'}
          </Button>
        ) : (
          <Button disabled={state.at === 'checking'} onClick={() => void check()}>
            {state.at === 'checking' ? 'Checking…' : 'Check for updates'}
          </Button>
        )}
      </Row>
    </div>
  );
}

function Rebuild() {
  const [home, setHome] = useState<string | null>(null);
  const [asking, setAsking] = useState(false);
  const [busy, setBusy] = useState(false);
  const [line, setLine] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    callCommand('roots').then(
      (r) => setHome(homeOf(r)),
      () => {},
    );
  }, []);
  const rebuild = async () => {
    setAsking(false);
    setBusy(true);
    setError(null);
    try {
      const r = await callCommand('build_rebuild_all', { root: home! });
      if (isObj(r) && r.unavailable === true) setError(str(r.error) ?? 'Your memory is offline right now.');
      else setLine('Rebuilding your memory from your notes. You can keep working.');
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(false);
    }
  };
  return (
    <Row title="Rebuild memory" text="Reads every note again from the start. Rarely needed, and it can take a while.">
      <Button disabled={!home || busy} onClick={() => setAsking(true)}>
        {busy ? 'Rebuilding…' : 'Rebuild'}
      </Button>
      {line && <p role="status">{line}</p>}
      <ErrorLine>{error}</ErrorLine>
      <Dialog
        open={asking}
        title="Rebuild memory"
        onClose={() => setAsking(false)}
        actions={
          <>
            <Button onClick={() => setAsking(false)}>Cancel</Button>
            <Button variant="primary" onClick={() => void rebuild()}>
              Rebuild
            </Button>
          </>
        }
      >
        <p>This reads every note again from the start. Your memories stay until the new ones are ready.</p>
      </Dialog>
    </Row>
  );
}

// A person to talk to: the support dialog in help or bug mode, with the version.
function Support() {
  const [kind, setKind] = useState<SupportProps['kind'] | null>(null);
  const [version, setVersion] = useState('');
  useEffect(() => {
    void appVersion().then(setVersion);
  }, []);
  const close = useCallback(() => setKind(null), []);
  return (
    <div>
      <h3 className="settings-row-title" data-anchor="group">
        Support
      </h3>
      <Row title="Ask for help" text="A real person reads it and writes back.">
        <Button onClick={() => setKind('help')}>Contact support</Button>
      </Row>
      <Row title="Report a bug" text="Your version is added for you. Diagnostics can attach a full report.">
        <Button onClick={() => setKind('bug')}>Report</Button>
      </Row>
      {kind && (
        <Guard label="Contact support" onDismiss={close}>
          <screens.support version={version} kind={kind} onClose={close} />
        </Guard>
      )}
    </div>
  );
}

export function HelpSection({ replayOnboarding }: { replayOnboarding?: () => void }) {
  return (
    <section aria-label="Updates and support">
      <PageHead title="Updates and support" lead="Your version of Norva, a person to talk to, and a few rarely needed fixes." />
      <Updates />
      <Support />
      <h3 className="settings-row-title" data-anchor="group">
        Start over
      </h3>
      <div>
        {replayOnboarding && (
          <Row title="Replay onboarding" text="Walk through the first-run setup again. Your bots, memories and settings stay.">
            <Button onClick={replayOnboarding}>Replay</Button>
          </Row>
        )}
        {inShell() && <Rebuild />}
      </div>
    </section>
  );
}
