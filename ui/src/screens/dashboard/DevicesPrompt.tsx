import { useEffect, useState } from 'react';
import { api, errorText } from '../../api/call';
import { readChoice, readMultideviceStatus, type MultideviceStatus } from '../../api/replies/aiApps';
import { Button, ErrorLine } from '../../ui';
import { CHOICE_FAILED, choiceAnswer, choicePrompt, reachAnywhere } from './devices';

type Choice = 'unified' | 'separate';

/** Asks, when Norva runs on more than one computer, whether they share one set of memories. */
export function DevicesPrompt() {
  const [status, setStatus] = useState<MultideviceStatus | null>(null);
  const [closed, setClosed] = useState(false);
  const [busy, setBusy] = useState<Choice | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [answer, setAnswer] = useState<string | null>(null);

  useEffect(() => {
    api.multideviceStatus().then((r) => setStatus(readMultideviceStatus(r)), () => {});
  }, []);

  if (!status?.shouldPrompt || closed) return null;

  const choose = async (choice: Choice) => {
    setBusy(choice);
    setError(null);
    try {
      const r = readChoice(await api.multideviceChoose(choice));
      if (r.ok) setAnswer(choiceAnswer(choice, r, status.otherActiveCount));
      else setError(r.error || CHOICE_FAILED);
    } catch (e) {
      setError(errorText(e) || CHOICE_FAILED);
    }
    setBusy(null);
  };

  if (status.reason === 'reach_anywhere') {
    const t = reachAnywhere(status);
    // "Got it" is the notice's dismissal: the answer changes nothing here.
    const dismiss = async () => {
      setBusy('separate');
      await api.multideviceChoose('separate').catch(() => null);
      setClosed(true);
    };
    return (
      <section className="dashboard-box dashboard-devices" aria-label="Your computers">
        <h2>{t.lead}</h2>
        <p>{t.body}</p>
        <Button onClick={() => void dismiss()} disabled={busy !== null}>
          {busy ? 'Saving…' : 'Got it'}
        </Button>
      </section>
    );
  }

  const t = choicePrompt(status);
  return (
    <section className="dashboard-box dashboard-devices" aria-label="Your computers">
      <h2>{t.lead}</h2>
      {answer ? (
        <>
          <p role="status">{answer}</p>
          <p className="muted">You can change this any time in Settings, under Cloud sync.</p>
          <Button onClick={() => setClosed(true)}>Got it</Button>
        </>
      ) : (
        <>
          <p>{t.body}</p>
          <div className="dashboard-actions">
            <Button variant="primary" disabled={busy !== null} onClick={() => void choose('unified')}>
              {busy === 'unified' ? 'Joining…' : 'One set of memories everywhere'}
            </Button>
            <Button disabled={busy !== null} onClick={() => void choose('separate')}>
              {busy === 'separate' ? 'Saving…' : 'Keep this computer separate'}
            </Button>
          </div>
          <p className="muted small">
            Sharing turns on Cloud sync for this computer and downloads what's already there. Your AI apps keep working exactly as they are: nothing about
            how they connect to Norva changes. You can switch back whenever you like.
          </p>
          <ErrorLine>{error}</ErrorLine>
        </>
      )}
    </section>
  );
}
