import { useCallback, useEffect, useRef, useState, useSyncExternalStore, type KeyboardEvent } from 'react';
import { cachedAccount } from '../../api/account';
import { api, errorText } from '../../api/call';
import { config } from '../../config';
import { dictation, WARNING_FROM_MS, MAX_DICTATION_MS, type DictationResult } from '../../dictation/controller';
import { openMicrophoneSettings, prewarmMicrophone, releaseWarmMicrophone } from '../../dictation/engine';
import { mergeDrafts, saveDictation } from '../../dictation/notes';
import type { ClassicScreenProps } from '../../frame/screens';
import { isObj } from '../../lib/json';
import { raise, useWindowEvent, WINDOW_EVENTS } from '../../lib/events';
import { readString, removeKey, STORAGE_KEYS, writeString } from '../../lib/storage';
import { Button, Icon, Spinner } from '../../ui';
import { clock } from './clock';
import './dictation.css';

// The Dictation screen: record, see the words arrive, correct them and keep
// them as a note in the Dictations folder of the notes.

const SIGN_IN_POLL_MS = 3_000;
const DISCARD_ARM_MS = 3_500;
const PARTNER_FLASH_MS = 2_400;
const TICK_MS = 250;

type Phase = 'idle' | 'review' | 'saved';

function useController() {
  return useSyncExternalStore(dictation.subscribe, dictation.getState);
}

/** Signed in by the cached account at once, then by the team service unless it cannot say. */
function useSignedIn(): [boolean | null, (v: boolean) => void] {
  const [signedIn, setSignedIn] = useState<boolean | null>(() => (cachedAccount() ? true : null));
  const ask = useCallback(() => {
    api.teamSession().then(
      (r) => {
        if (isObj(r) && r.unavailable !== true) setSignedIn(r.signedIn === true);
      },
      () => {},
    );
  }, []);
  useEffect(ask, [ask]);
  useEffect(() => {
    if (signedIn !== false) return;
    const timer = setInterval(ask, SIGN_IN_POLL_MS);
    return () => clearInterval(timer);
  }, [signedIn, ask]);
  useWindowEvent('focus', () => {
    if (signedIn === false) ask();
  });
  return [signedIn, setSignedIn];
}

export default function Dictation({ home, openSource }: ClassicScreenProps) {
  const state = useController();
  const draft = readString(STORAGE_KEYS.dictationDraft);
  const [phase, setPhase] = useState<Phase>(() => (draft ? 'review' : 'idle'));
  const [text, setTextState] = useState(() => draft ?? '');
  const [note, setNote] = useState<string | null>(() => (draft ? 'Unsaved from last time' : null));
  const [alert, setAlert] = useState<{ message: string; micSettings: boolean } | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const [saveError, setSaveError] = useState<string | null>(null);
  const [saved, setSaved] = useState<string | null>(null);
  const [discardArmed, setDiscardArmed] = useState(false);
  const [flash, setFlash] = useState(false);
  const [signedIn, setSignedIn] = useSignedIn();
  // The result listener reads the text as it is when a result arrives.
  const textRef = useRef(text);
  useEffect(() => {
    textRef.current = text;
  }, [text]);

  const setText = (next: string) => {
    setTextState(next);
    setSaveError(null);
    if (next) writeString(STORAGE_KEYS.dictationDraft, next);
    else removeKey(STORAGE_KEYS.dictationDraft);
  };

  // The microphone is opened ahead while the user may record, and let go on leaving.
  const mayRecord = signedIn !== false && state.status === 'idle' && phase !== 'saved';
  useEffect(() => {
    if (mayRecord) prewarmMicrophone();
    else if (signedIn === false) releaseWarmMicrophone();
  }, [mayRecord, signedIn]);
  useEffect(() => releaseWarmMicrophone, []);

  // The partner card lights up after a clean dictation.
  useEffect(() => {
    if (!flash) return;
    const timer = setTimeout(() => setFlash(false), PARTNER_FLASH_MS);
    return () => clearTimeout(timer);
  }, [flash]);

  const onResult = useCallback(
    (r: DictationResult) => {
      const code = r.error?.code;
      if (code === 'sign_in_required') setSignedIn(false);
      if (r.heard.trim()) {
        const next = r.inDraft ? (readString(STORAGE_KEYS.dictationDraft) ?? r.heard) : mergeDrafts(textRef.current, r.heard);
        setTextState(next);
        writeString(STORAGE_KEYS.dictationDraft, next);
        setPhase('review');
        setNote(null);
        if (r.error) setNotice(code === 'sign_in_required' ? 'Sign in to keep using voice. What you said so far is kept below.' : r.error.message);
        else setFlash(true);
        return;
      }
      if (r.stage === 'stop') {
        setNotice(r.error?.message ?? 'No speech was picked up. Check your microphone and try again, or type below.');
        setPhase('review');
        return;
      }
      if (code === 'sign_in_required') return;
      setAlert({ message: r.error?.message || 'Voice could not start. Try again.', micSettings: code === 'mic_denied' });
      setPhase(textRef.current.trim() ? 'review' : 'idle');
    },
    [setSignedIn],
  );
  useEffect(() => dictation.listen(onResult), [onResult]);

  const record = () => {
    setAlert(null);
    setNotice(null);
    void dictation.start();
  };

  const save = async () => {
    if (!text.trim() || saving) return;
    setSaving(true);
    try {
      const path = await saveDictation(home, text, new Date(), (args) => api.createEntry(args));
      removeKey(STORAGE_KEYS.dictationDraft);
      setSaved(path);
      setPhase('saved');
    } catch (e) {
      setSaveError(errorText(e));
    } finally {
      setSaving(false);
    }
  };

  const discard = () => {
    if (text.trim() && !discardArmed) {
      setDiscardArmed(true);
      setTimeout(() => setDiscardArmed(false), DISCARD_ARM_MS);
      return;
    }
    setDiscardArmed(false);
    setText('');
    setNote(null);
    setNotice(null);
    setPhase('idle');
  };

  const fresh = () => {
    setText('');
    setSaved(null);
    setNote(null);
    setNotice(null);
    setAlert(null);
    setPhase('idle');
  };

  const onReviewKey = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key === 'Enter' && (e.metaKey || e.ctrlKey)) {
      e.preventDefault();
      void save();
    }
  };

  const busy = state.status !== 'idle';
  return (
    <section className="dictation" data-screen="dictation" aria-label="Dictation">
      <h1>Dictation</h1>
      {signedIn === false && !busy ? (
        <div className="dictation-card">
          <h2>Sign in to use voice</h2>
          <p className="muted">Voice works with a free Norva account. You can still type without one.</p>
          <div className="dictation-actions">
            <Button variant="primary" onClick={() => raise(WINDOW_EVENTS.openSettings, { tab: 'account' })}>
              Sign in
            </Button>
            {phase === 'idle' && <Button onClick={() => setPhase('review')}>Or type instead</Button>}
          </div>
        </div>
      ) : busy ? (
        <Recorder />
      ) : phase !== 'saved' ? (
        <div className="dictation-card">
          <button type="button" className="dictation-record" onClick={record} aria-label={phase === 'review' && text ? 'Record more' : 'Start talking'}>
            <Icon name="microphone" size={28} />
          </button>
          <p className="dictation-lead">{phase === 'review' && text ? 'Record more' : 'Start talking'}</p>
          <p className="muted">Up to 15 minutes per dictation</p>
          {phase === 'idle' && (
            <Button variant="ghost" onClick={() => setPhase('review')}>
              Or type instead
            </Button>
          )}
        </div>
      ) : null}

      {alert && (
        <div className="dictation-alert" role="alert">
          <p>{alert.message}</p>
          {alert.micSettings && <Button onClick={openMicrophoneSettings}>Open microphone settings</Button>}
        </div>
      )}
      {notice && (
        <p className="dictation-notice" role="status">
          {notice}
        </p>
      )}

      {phase === 'review' && !busy && (
        <div className="dictation-review">
          {note && <p className="muted">{note}</p>}
          <label className="sr-only" htmlFor="dictation-text">
            Dictation text
          </label>
          {/* The text is where the user goes next: it takes the focus. */}
          <textarea id="dictation-text" rows={9} value={text} autoFocus onChange={(e) => setText(e.target.value)} onKeyDown={onReviewKey} />
          {saveError && (
            <p className="dictation-error" role="alert">
              {saveError}
            </p>
          )}
          <div className="dictation-actions">
            <Button variant="primary" disabled={!text.trim() || saving} onClick={() => void save()}>
              {saving ? 'Saving…' : 'Save note'}
            </Button>
            <Button variant="ghost" onClick={discard}>
              {discardArmed ? 'Click again to discard' : 'Discard'}
            </Button>
          </div>
        </div>
      )}

      {phase === 'saved' && saved && (
        <div className="dictation-card" role="status">
          <p>
            <Icon name="check" /> Saved to Dictations/{saved.split(/[\\/]/).pop()}. Norva will learn memories from it in the background.
          </p>
          <div className="dictation-actions">
            <Button variant="primary" onClick={fresh}>
              New dictation
            </Button>
            <Button onClick={() => openSource(saved)}>Open note</Button>
          </div>
        </div>
      )}

      <button type="button" className={flash ? 'dictation-partner flash' : 'dictation-partner'} onClick={() => void api.openExternal(config.brevixSite).catch(() => {})}>
        <strong>Powered by Brevix</strong>
        <span className="muted">Dictate like this in every app on your computer.</span>
      </button>
    </section>
  );
}

/** What shows while the controller records or finishes. */
function Recorder() {
  const state = useController();
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (state.status !== 'recording') return;
    const timer = setInterval(() => setNow(Date.now()), TICK_MS);
    return () => clearInterval(timer);
  }, [state.status]);
  const live = useRef<HTMLDivElement>(null);
  useEffect(() => {
    live.current?.scrollTo?.({ top: live.current.scrollHeight });
  }, [state.live]);

  if (state.status === 'starting')
    return (
      <div className="dictation-card">
        <Spinner label="Starting…" />
        <p>Starting…</p>
      </div>
    );
  if (state.status === 'finishing')
    return (
      <div className="dictation-card">
        <Spinner label="Finishing your transcript…" />
        <p>Finishing your transcript…</p>
      </div>
    );
  const elapsed = Math.min(MAX_DICTATION_MS, Math.max(0, now - state.startedAt));
  const empty = !state.live.finalText && !state.live.interim;
  return (
    <div className="dictation-card">
      <p className="dictation-lead">
        Listening <span className="dictation-clock">{clock(elapsed)}</span>
        <span className="muted"> / 15:00</span>
      </p>
      <div className="dictation-level" aria-hidden="true" style={{ ['--level' as string]: String(state.level) }} />
      {elapsed >= WARNING_FROM_MS && <p className="dictation-notice">Under a minute left. Recording stops at 15:00.</p>}
      <div className="dictation-live" ref={live} aria-live="polite">
        {empty ? (
          <span className="muted">Start talking. Your words show up here.</span>
        ) : (
          <>
            {state.live.finalText} <span className="muted">{state.live.interim}</span>
          </>
        )}
      </div>
      <div className="dictation-actions">
        <button type="button" className="dictation-record recording" onClick={() => void dictation.stop()} aria-label="Stop recording">
          <Icon name="stop" size={28} />
        </button>
        <Button variant="ghost" onClick={() => dictation.cancel()}>
          Cancel recording
        </Button>
      </div>
    </div>
  );
}
