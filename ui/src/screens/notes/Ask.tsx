import { useState, type ReactNode } from 'react';
import { Button, Dialog, TextField } from '../../ui';

// In-page questions for the file actions: a message, a yes-or-no, and a name.
// The webview's own alert and prompt boxes block the page and look foreign.

type Question =
  | { kind: 'alert'; text: string; done: () => void }
  | { kind: 'confirm'; text: string; yes: string; done: (ok: boolean) => void }
  | { kind: 'prompt'; text: string; label: string; value: string; done: (value: string | null) => void };

export interface Ask {
  alert(text: string): Promise<void>;
  confirm(text: string, yes?: string): Promise<boolean>;
  /** The name typed, or null when cancelled. */
  prompt(title: string, label: string, value: string): Promise<string | null>;
  /** The dialog to draw, when a question is open. */
  element: ReactNode;
}

export function useAsk(): Ask {
  const [q, setQ] = useState<Question | null>(null);
  const close = () => setQ(null);
  const [ask] = useState<Omit<Ask, 'element'>>(() => ({
    alert: (text) => new Promise((done) => setQ({ kind: 'alert', text, done })),
    confirm: (text, yes = 'OK') => new Promise((done) => setQ({ kind: 'confirm', text, yes, done })),
    prompt: (text, label, value) => new Promise((done) => setQ({ kind: 'prompt', text, label, value, done })),
  }));
  return { ...ask, element: q && <QuestionDialog q={q} close={close} /> };
}

function QuestionDialog({ q, close }: { q: Question; close: () => void }) {
  const [value, setValue] = useState(q.kind === 'prompt' ? q.value : '');
  const finish = (answer: 'yes' | 'no') => {
    close();
    if (q.kind === 'alert') q.done();
    else if (q.kind === 'confirm') q.done(answer === 'yes');
    else q.done(answer === 'yes' ? value : null);
  };
  const lines = q.text.split('\n');
  return (
    <Dialog
      open
      title={q.kind === 'alert' ? 'Norva' : lines[0]}
      onClose={() => finish('no')}
      actions={
        q.kind === 'alert' ? (
          <Button variant="primary" onClick={() => finish('yes')}>
            OK
          </Button>
        ) : (
          <>
            <Button onClick={() => finish('no')}>Cancel</Button>
            <Button variant={q.kind === 'confirm' ? 'danger' : 'primary'} onClick={() => finish('yes')}>
              {q.kind === 'confirm' ? q.yes : 'OK'}
            </Button>
          </>
        )
      }
    >
      {q.kind === 'alert' && lines.map((l, i) => <p key={i}>{l}</p>)}
      {q.kind === 'confirm' && lines.slice(1).map((l, i) => <p key={i}>{l}</p>)}
      {q.kind === 'prompt' && (
        <form
          onSubmit={(e) => {
            e.preventDefault();
            finish('yes');
          }}
        >
          <TextField label={q.label} value={value} onChange={setValue} autoFocus />
        </form>
      )}
    </Dialog>
  );
}
