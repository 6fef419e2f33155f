import { useState } from 'react';
import { botsCall, routeErrorText } from '../../../api/bots';
import type { Bot } from '../../../api/replies/bots';
import { Button, Checkbox, Dialog, ErrorLine, TextField } from '../../../ui';
import { leadBot, newRoutineError } from './panel';

// A new routine said in words. Without "Run without asking" the chosen bot
// is asked to set it up in its chat; with it the routine is created at once,
// after a question that names what that means.

export function NewRoutine({ bots, send, close, saved }: { bots: Bot[]; send: (botId: string, text: string) => void; close: () => void; saved: () => void }) {
  const [botId, setBotId] = useState(() => leadBot(bots)?.id ?? '');
  const [what, setWhat] = useState('');
  const [when, setWhen] = useState('');
  const [skip, setSkip] = useState(false);
  const [confirming, setConfirming] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const ready = botId !== '' && what.trim() !== '' && when.trim() !== '';

  const create = async () => {
    setConfirming(false);
    setBusy(true);
    setError(null);
    try {
      await botsCall('bots_job_save', { job: { bot_id: botId, name: what.trim().slice(0, 80), what: what.trim(), when: when.trim(), enabled: true, skip_approvals: true } });
      saved();
      close();
    } catch (e) {
      setError(newRoutineError(routeErrorText(e)));
    } finally {
      setBusy(false);
    }
  };

  const go = () => {
    if (!ready) return;
    if (skip) setConfirming(true);
    else {
      send(botId, `Please set up a routine: ${what.trim()}. When: ${when.trim()}.`);
      close();
    }
  };

  if (confirming) {
    const name = bots.find((b) => b.id === botId)?.name ?? 'This bot';
    return (
      <Dialog
        open
        title="Run it without asking?"
        onClose={() => setConfirming(false)}
        actions={
          <>
            <Button onClick={() => setConfirming(false)}>Cancel</Button>
            <Button variant="danger" onClick={() => void create()}>
              Create routine
            </Button>
          </>
        }
      >
        <p>{name} will send, change and delete in every connected app, and run commands, on this schedule without checking with you first.</p>
      </Dialog>
    );
  }

  return (
    <Dialog
      open
      title="New routine"
      onClose={close}
      actions={
        <Button variant="primary" disabled={!ready || busy} onClick={go}>
          {skip ? 'Create routine' : 'Ask to set it up'}
        </Button>
      }
    >
      <p className="muted">Say what to do and when. The bot sets it up and confirms in its chat.</p>
      <label className="routines-field">
        <span>Who does it</span>
        <select value={botId} onChange={(e) => setBotId(e.target.value)}>
          {bots.map((b) => (
            <option key={b.id} value={b.id}>
              {b.name}
            </option>
          ))}
        </select>
      </label>
      <TextField label="What to do" value={what} placeholder="Check my inbox for invoices and add them to the sheet" onChange={setWhat} />
      <TextField label="When" value={when} placeholder="Every weekday at 09:00" onChange={setWhen} />
      <Checkbox label="Run without asking (approve everything)" checked={skip} onChange={setSkip} />
      <ErrorLine>{error}</ErrorLine>
    </Dialog>
  );
}
