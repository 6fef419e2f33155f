import { useCallback, useEffect, useState } from 'react';
import { api, callCommand, errorText } from '../../api/call';
import { readProgress } from '../../api/replies/building';
import { appVersion, checkUpdate, installUpdate } from '../../api/updater';
import { isObj, objects, str } from '../../lib/json';
import { Guard } from '../../frame/Guard';
import { screens, type SupportProps } from '../../frame/screens';
import { inShell } from '../../shell/bridge';
import { Button, Dialog, ErrorLine } from '../../ui';
import { MemoryLocations } from './locations';
import { PageHead, Row } from './small';

// Updates and support: the version, the update check and install, support,
// replaying the first-run setup and rebuilding memory.

// The home folder, or the root marked as home where the reply lists roots.
function homeOf(reply: unknown): string | null {
  if (!isObj(reply)) return null;
  return str(reply.home) ?? str(objects(reply.roots).find((r) => r.kind === 'home')?.path);
}

export type UpdateState =
  | { at: 'idle' }
  | { at: 'checking' }
  | { at: 'available'; version: string }
  | { at: 'installing'; version: string }
  | { at: 'latest' }
  | { at: 'failed'; error: string; version?: string };

export type HelpWording = 'settings' | 'classic';

const UPDATE_WORDS = {
  settings: {
    idle: 'Norva checks for updates by itself. You can also check now.',
    available: (v: string) => `Version ${v} is ready to install.`,
    latest: 'You have the latest version.',
    checkFailed: 'Could not check for updates.',
    install: 'Install and restart',
    installFailed: 'The update did not install.',
  },
  classic: {
    idle: 'Norva checks for updates automatically. You can also check now.',
    available: (v: string) => `Version ${v} is available.`,
    latest: "You're on the latest version.",
    checkFailed: "Couldn't check for updates.",
    install: 'Install & restart',
    installFailed: 'Update failed.',
  },
} as const;

export function updateLine(s: UpdateState, wording: HelpWording = 'settings'): string {
  const w = UPDATE_WORDS[wording];
  switch (s.at) {
    case 'idle':
    case 'checking':
      return w.idle;
    case 'available':
    case 'installing':
      return w.available(s.version);
    case 'latest':
      return w.latest;
    case 'failed':
      return s.error;
  }
}

function Updates({ wording = 'settings' }: { wording?: HelpWording }) {
  const w = UPDATE_WORDS[wording];
  const [version, setVersion] = useState('');
  const [state, setState] = useState<UpdateState>({ at: 'idle' });
  useEffect(() => {
    void appVersion().then(setVersion);
  }, []);
  const check = async () => {
    setState({ at: 'checking' });
    const u = await checkUpdate();
    if (u.available) setState({ at: 'available', version: u.version });
    else if (u.error) setState({ at: 'failed', error: u.error || w.checkFailed });
    else setState({ at: 'latest' });
  };
  const install = async (v: string) => {
    setState({ at: 'installing', version: v });
    const r = await installUpdate();
    if (!r.ok) setState({ at: 'failed', error: r.error || w.installFailed, version: v });
  };
  const ready = state.at === 'available' || state.at === 'installing' || (state.at === 'failed' && state.version);
  return (
    <div>
      <h3 className="settings-row-title" data-anchor="group">
        Updates
      </h3>
      <Row title={`Norva ${version || '—'}`} text={updateLine(state, wording)}>
        {ready ? (
          <Button variant="primary" disabled={state.at === 'installing'} onClick={() => void install((state as { version: string }).version)}>
            {state.at === 'installing' ? 'Installing…' : w.install}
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

const REBUILD_WORDS = {
  settings: {
    text: 'Reads every note again from the start. Rarely needed, and it can take a while.',
    question: 'Rebuild memory',
    body: 'This reads every note again from the start. Your memories stay until the new ones are ready.',
    started: 'Rebuilding your memory from your notes. You can keep working.',
  },
  classic: {
    text: "Reads every note again from the start. This can take a while and isn't usually needed.",
    question: 'Rebuild memory from your notes?',
    body: 'This reads every note again from the start. Your existing memories stay until the new ones are ready.',
    started: 'Rebuilding your memory from your notes.',
  },
} as const;

// How often the rebuild's line asks whether the build still runs.
export const REBUILD_POLL_MS = 1200;

function Rebuild({ wording = 'settings' }: { wording?: HelpWording }) {
  const w = REBUILD_WORDS[wording];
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
  // The line says a rebuild runs only while it does: it goes once the build is no longer running or paused.
  useEffect(() => {
    if (line === null) return;
    let alive = true;
    const timer = window.setInterval(() => {
      api.tovakProgress().then(
        (reply) => {
          const phase = readProgress(reply).memories?.phase;
          if (alive && phase !== 'running' && phase !== 'paused') setLine(null);
        },
        () => {},
      );
    }, REBUILD_POLL_MS);
    return () => {
      alive = false;
      window.clearInterval(timer);
    };
  }, [line]);
  const rebuild = async () => {
    setAsking(false);
    setBusy(true);
    setError(null);
    try {
      const r = await callCommand('build_rebuild_all', { root: home! });
      if (isObj(r) && r.unavailable === true) setError(str(r.error) ?? 'Your memory is offline right now.');
      else setLine(w.started);
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(false);
    }
  };
  return (
    <Row
      title="Rebuild memory"
      text={w.text}
      note={
        <>
          {line && <p role="status">{line}</p>}
          <ErrorLine>{error}</ErrorLine>
        </>
      }
    >
      <Button disabled={!home || busy} onClick={() => setAsking(true)}>
        {busy ? 'Rebuilding…' : 'Rebuild'}
      </Button>
      <Dialog
        open={asking}
        title={w.question}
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
        <p>{w.body}</p>
      </Dialog>
    </Row>
  );
}

// A person to talk to: the support dialog in help or bug mode, with the version.
function Support({ wording = 'settings' }: { wording?: HelpWording }) {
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
      {wording === 'classic' ? (
        <Row title="Need a hand?" text="Send us a message and a real person will get back to you.">
          <Button onClick={() => setKind('help')}>Contact support</Button>
        </Row>
      ) : (
        <>
          <Row title="Ask for help" text="A real person reads it and writes back.">
            <Button onClick={() => setKind('help')}>Contact support</Button>
          </Row>
          <Row title="Report a bug" text="Your version is added for you. Diagnostics can attach a full report.">
            <Button onClick={() => setKind('bug')}>Report</Button>
          </Row>
        </>
      )}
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

// The classic settings window's General tab keeps these in its own words and
// order: updates, support, where memories come from, and the rebuild.
export function ClassicMaintenance() {
  return (
    <>
      <Updates wording="classic" />
      <Support wording="classic" />
      {inShell() && <MemoryLocations wording="classic" />}
      {inShell() && (
        <div>
          <h3 className="settings-row-title" data-anchor="group">
            Memory
          </h3>
          <Rebuild wording="classic" />
        </div>
      )}
    </>
  );
}
