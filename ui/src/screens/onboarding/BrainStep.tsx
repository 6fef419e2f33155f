import { useEffect, useRef, useState } from 'react';
import { api } from '../../api/call';
import { readLocalModels, type LocalModelsStatus } from '../../api/replies/models';
import { LocalModelsPanel } from '../../components/engine-panels/LocalModelsPanel';
import { runningEngineName } from '../../components/engine-panels/localModels';
import type { BrainState } from '../../frame/screens';
import { Button } from '../../ui';
import { Screen } from './Screen';

// Step "brain": the private AI on this computer. When a local engine already
// runs with a chat model there is nothing to do; otherwise the local models
// panel helps, or Norva sets it up in the background.

export const LEAVE_AFTER_SETUP_MS = 1600;

export interface BrainStepProps {
  setBrain: (b: BrainState) => void;
  finish: (brain?: BrainState) => void;
  onBack?: () => void;
}

const chatModelOf = (s: LocalModelsStatus) => s.effective.chatModel ?? s.settings.chatModel;
const embedModelOf = (s: LocalModelsStatus) => s.effective.embedModel ?? s.settings.embedModel;

export function BrainStep({ setBrain, finish, onBack }: BrainStepProps) {
  const [status, setStatus] = useState<LocalModelsStatus | null | undefined>(undefined);
  const [settingUp, setSettingUp] = useState(false);
  const [manage, setManage] = useState(false);
  const leaving = useRef<number | undefined>(undefined);

  useEffect(() => {
    let alive = true;
    api.localModelsStatus().then(
      (r) => alive && setStatus(readLocalModels(r)),
      () => alive && setStatus(null),
    );
    return () => {
      alive = false;
      window.clearTimeout(leaving.current);
    };
  }, []);

  const ready = !!status && !!chatModelOf(status) && (status.ollama.running || status.lmstudio.running);
  useEffect(() => {
    if (ready) setBrain('ready');
  }, [ready, setBrain]);

  if (status === undefined) {
    return (
      <Screen kicker="Private AI" title="Turn on your private brain" subtitle="Checking this computer for a local AI engine..." onBack={onBack} name="brain" />
    );
  }

  if (settingUp) {
    return (
      <Screen
        kicker="Private AI"
        title="Setting up in the background"
        subtitle="Starting your local engine and pulling a small model. The status lives in the corner of the app."
        name="brain"
      />
    );
  }

  if (ready && status) {
    const embed = embedModelOf(status);
    return (
      <Screen
        kicker="Private AI"
        title="Your private AI is ready"
        subtitle="Norva found a local AI engine already running on this computer, so there is nothing to install. Your memories are built right here, and nothing ever leaves your device."
        onBack={onBack}
        name="brain"
        footer={
          <Button variant="primary" onClick={() => finish('ready')}>
            Continue
          </Button>
        }
      >
        <p>
          <strong>{runningEngineName(status)} detected and running</strong>
        </p>
        <p className="muted">
          Using {chatModelOf(status)} for chat{embed ? ` and ${embed} for recall` : ''}. Norva builds and recalls your memories with these, fully on your
          device.
        </p>
        <Button variant="ghost" className="link-button" aria-expanded={manage} onClick={() => setManage(!manage)}>
          Change the model or manage local AI
        </Button>
        {manage && <LocalModelsPanel />}
      </Screen>
    );
  }

  const setUpAutomatically = () => {
    setBrain('downloading');
    void api.brainDownloadStart().catch(() => {});
    setSettingUp(true);
    leaving.current = window.setTimeout(() => finish('downloading'), LEAVE_AFTER_SETUP_MS);
  };

  return (
    <Screen
      kicker="Private AI"
      title="Set up your private AI"
      subtitle="Norva runs AI fully on your device through Ollama, a free local engine. Get it running below, then continue. Nothing ever leaves this computer."
      onBack={onBack}
      name="brain"
      stickyFooter
      footer={
        <>
          <Button variant="ghost" onClick={() => finish()}>
            I'll finish this later
          </Button>
          {status?.ollama.installed !== false && (
            <Button variant="primary" onClick={setUpAutomatically}>
              Set up automatically
            </Button>
          )}
        </>
      }
    >
      <LocalModelsPanel />
    </Screen>
  );
}
