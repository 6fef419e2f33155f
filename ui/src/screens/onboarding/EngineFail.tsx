import { Button } from '../../ui';
import { Screen } from './Screen';

// Step "enginefail": the AI that builds memories is not on. Nothing is lost,
// and Norva has not quietly put the user on a local model.

export interface EngineFailProps {
  message: string | null;
  busy: boolean;
  onTryAgain: () => void;
  onPickEngine: () => void;
  onBack?: () => void;
}

export function EngineFail({ message, busy, onTryAgain, onPickEngine, onBack }: EngineFailProps) {
  return (
    <Screen
      kicker="Memory engine"
      title="Norva has not switched its AI on"
      subtitle={message || 'Norva could not reach your account, so it has not switched its AI on yet.'}
      onBack={onBack}
      name="enginefail"
      footer={
        <>
          <Button onClick={onPickEngine}>Pick an engine myself</Button>
          <Button variant="primary" disabled={busy} onClick={onTryAgain}>
            {busy ? 'Trying...' : 'Try again'}
          </Button>
        </>
      }
    >
      <h2 className="ob-subhead">What this means</h2>
      <p>
        Everything you connected is saved and nothing has been lost. What has not happened is the reading: until an engine is on, your files and notes
        stay on this machine untouched and no memories are made from them.
      </p>
      <p>
        Norva has NOT quietly put you on a local model. If you would rather not wait, you can pick an engine yourself, but Norva's own AI is the one
        that makes the best memories, so trying again is usually the better move.
      </p>
    </Screen>
  );
}
