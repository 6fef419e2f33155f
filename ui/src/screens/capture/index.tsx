import { useEffect, useRef, useState } from 'react';
import { api, errorText, failureOf } from '../../api/call';
import { homeFolder } from '../../api/replies/notes';
import type { QuickCaptureProps } from '../../frame/screens';
import { isObj, str } from '../../lib/json';
import { platformWords } from '../../lib/platform';
import { Button, Dialog, ErrorLine, Icon } from '../../ui';
import { appendCapture, capturePath, isNotFound } from './captureFile';
import './capture.css';

// Quick capture: one thought appended to "Captures.md" under today's date.
// A file that cannot be read is never written over: only a file that is not
// there yet starts empty.

export const CLOSE_AFTER_MS = 900;

type Read = { ok: true; content: string } | { ok: false; error: string };

async function readCaptures(path: string): Promise<Read> {
  let reply: unknown;
  try {
    reply = await api.readFile(path);
  } catch (e) {
    const error = errorText(e);
    return isNotFound(error) ? { ok: true, content: '' } : { ok: false, error };
  }
  const failure = failureOf(reply);
  if (!isObj(reply) || failure) return { ok: false, error: failure?.error ?? 'Could not read Captures.md.' };
  return { ok: true, content: str(reply.content) ?? '' };
}

async function writeCaptures(path: string, content: string): Promise<string | null> {
  try {
    const reply = await api.writeFile(path, content);
    const failure = failureOf(reply);
    return isObj(reply) && !failure ? null : (failure?.error ?? 'Could not save to Captures.md.');
  } catch (e) {
    return errorText(e);
  }
}

export default function QuickCapture({ home, close }: QuickCaptureProps) {
  const [text, setText] = useState('');
  const [state, setState] = useState<'idle' | 'saving' | 'saved'>('idle');
  const [error, setError] = useState<string | null>(null);
  const box = useRef<HTMLTextAreaElement>(null);
  const words = platformWords();

  useEffect(() => {
    if (state !== 'saved') return;
    const t = window.setTimeout(close, CLOSE_AFTER_MS);
    return () => window.clearTimeout(t);
  }, [state, close]);

  const save = async () => {
    if (text.trim() === '' || state !== 'idle') return;
    setState('saving');
    setError(null);
    // Opened before the home folder was known: ask for it now, as a bare
    // "Captures.md" is no place the native side will write.
    const root = home ?? (await api.roots().then(homeFolder, () => null));
    const path = capturePath(root);
    const read = await readCaptures(path);
    if (!read.ok) {
      setError(`Nothing was saved: Captures.md could not be read (${read.error}).`);
      setState('idle');
      return;
    }
    const failed = await writeCaptures(path, appendCapture(read.content, text, new Date()));
    if (failed) {
      setError(`Nothing was saved: ${failed}`);
      setState('idle');
      return;
    }
    setState('saved');
  };

  return (
    <Dialog
      open
      title="Quick capture"
      onClose={close}
      initialFocus={box}
      actions={
        state === 'saved' ? null : (
          <>
            <Button onClick={close}>Cancel</Button>
            <Button variant="primary" disabled={text.trim() === '' || state !== 'idle'} onClick={() => void save()}>
              Save note
            </Button>
          </>
        )
      }
    >
      {state === 'saved' ? (
        <p className="capture-done" role="status">
          <Icon name="check" size={18} /> Captured to Captures.md.
        </p>
      ) : (
        <>
          <p className="muted">Jot something down. The first line becomes the title.</p>
          <textarea
            ref={box}
            className="capture-text"
            aria-label="Capture"
            rows={6}
            placeholder={`Type anything…  (${words.modifier}+${words.enter} to save)`}
            value={text}
            onChange={(e) => setText(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter' && (e.metaKey || e.ctrlKey)) {
                e.preventDefault();
                void save();
              }
            }}
          />
          <ErrorLine>{error}</ErrorLine>
        </>
      )}
    </Dialog>
  );
}
