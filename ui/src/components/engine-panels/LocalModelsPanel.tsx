import { useCallback, useEffect, useId, useLayoutEffect, useRef, useState } from 'react';
import { api, failureOf } from '../../api/call';
import { Newest } from '../../api/latest';
import { sameAddress, savedChoice } from '../../model/savedSettings';
import { readEnsureRunning, readLocalModels, readOllamaHost, type ChatProvider, type LocalModelsStatus } from '../../api/replies/models';
import { isLoopbackAddress } from '../../lib/addresses';
import { platformWords } from '../../lib/platform';
import { Button, Spinner, TextField } from '../../ui';
import { links } from './links';
import {
  AUTOMATIC_SETTINGS,
  chatModels,
  embeddingModels,
  ensureRunningText,
  headline,
  LMSTUDIO_DEFAULT_HOST,
  lmStudioOpenText,
  modelLabel,
  needsEngine,
  OLLAMA_DEFAULT_SHOWN,
  setupTag,
} from './localModels';
import { ModelFinder } from './ModelFinder';
import './enginePanels.css';

// The local models panel: is the local engine (Ollama, or LM Studio for chat)
// running, which models it uses, and the advanced form that picks them and the
// Ollama address. Shown in the onboarding and in settings.

export const LOCAL_POLL_MS = 4000;

interface Form {
  provider: ChatProvider;
  chatModel: string;
  embedModel: string;
  lmstudioHost: string;
  ollamaHost: string;
}

function formOf(s: LocalModelsStatus): Form {
  return {
    provider: s.settings.chatProvider,
    chatModel: s.settings.chatModel ?? '',
    embedModel: s.settings.embedModel ?? '',
    lmstudioHost: s.settings.lmstudioHost ?? LMSTUDIO_DEFAULT_HOST,
    ollamaHost: s.ollama.configured ?? '',
  };
}

async function readBoth(): Promise<LocalModelsStatus | null> {
  const [status, host] = await Promise.all([api.localModelsStatus().catch(() => null), api.ollamaGetHost().catch(() => null)]);
  const s = readLocalModels(status);
  if (!s) return null;
  const h = readOllamaHost(host);
  // The address the host command answers is laid over the status; the models stay the status's.
  if (h && !h.unavailable) s.ollama = { ...s.ollama, host: h.host ?? s.ollama.host, configured: h.configured, running: h.running || s.ollama.running };
  return s;
}

const PROVIDERS: { id: ChatProvider; label: string; line: (s: LocalModelsStatus) => string }[] = [
  { id: 'auto', label: 'Norva chooses', line: () => 'Best for most people.' },
  { id: 'ollama', label: 'Ollama', line: (s) => (s.ollama.running ? 'Running locally.' : 'Uses your Ollama app.') },
  { id: 'lmstudio', label: 'LM Studio', line: (s) => (s.lmstudio.running ? 'Server running.' : 'Chat only. Ollama still handles embeddings.') },
];

export interface LocalModelsPanelProps {
  /** Every new status, for a host that shows more than the panel. */
  onStatus?: (s: LocalModelsStatus) => void;
}

export function LocalModelsPanel({ onStatus }: LocalModelsPanelProps) {
  const words = platformWords();
  const [status, setStatus] = useState<LocalModelsStatus | null>(null);
  const [form, setForm] = useState<Form | null>(null);
  const [advanced, setAdvanced] = useState(false);
  const [finder, setFinder] = useState(false);
  const [note, setNote] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const newest = useRef(new Newest());
  const ids = { provider: useId(), chat: useId(), embed: useId() };

  // The host's newest callback, so that a new function each render does not restart the reads.
  const report = useRef(onStatus);
  useLayoutEffect(() => {
    report.current = onStatus;
  });
  const take = useCallback((s: LocalModelsStatus, fillForm: boolean) => {
    setStatus(s);
    report.current?.(s);
    if (fillForm) setForm(formOf(s));
  }, []);

  const load = useCallback(
    (fillForm: boolean) => {
      const current = newest.current.begin();
      return readBoth().then((s) => {
        // A failed read keeps what is shown.
        if (s && current()) take(s, fillForm);
      });
    },
    [take],
  );

  useEffect(() => {
    const tickets = newest.current;
    void load(true);
    return () => tickets.drop();
  }, [load]);

  // While the advanced form is closed the panel keeps up with the engine; the form is never touched.
  useEffect(() => {
    if (advanced) return;
    const t = window.setInterval(() => void load(false), LOCAL_POLL_MS);
    return () => window.clearInterval(t);
  }, [advanced, load]);

  const act = async (work: () => Promise<string>) => {
    setBusy(true);
    try {
      setNote(await work());
    } finally {
      setBusy(false);
    }
  };

  const ensureRunning = () =>
    act(async () => {
      const r = await api.ollamaEnsureRunning().then(readEnsureRunning, () => null);
      void load(false);
      return ensureRunningText(r && !r.unavailable ? r : null);
    });

  const openLmStudio = () =>
    act(async () => {
      const r = await api.lmstudioEnsureRunning().then(readEnsureRunning, () => null);
      void load(false);
      return lmStudioOpenText(r && !r.unavailable ? r : null);
    });

  const switchPort = (port: string) =>
    act(async () => {
      await api.ollamaSetHost(port).catch(() => null);
      void load(false);
      return 'Switched. Connecting...';
    });

  // A refused address or setting answers the view as it stands: the answer,
  // not the call's success, tells whether anything was saved.
  const saveAll = async (host: string, settings: Record<string, unknown>, failed: string): Promise<string | null> => {
    try {
      if (failureOf(await api.ollamaSetHost(host))) {
        void load(false);
        return failed;
      }
      const reply = await api.localModelsSet(settings);
      const s = readLocalModels(reply);
      if (s && !s.unavailable) take(s, false);
      else void load(false);
      return savedChoice(reply, settings, { lmstudioHost: sameAddress }) ? null : failed;
    } catch {
      return failed;
    }
  };

  const saveAdvanced = () =>
    act(async () => {
      if (!form) return 'Could not save advanced settings.';
      const settings = {
        chatProvider: form.provider,
        chatModel: form.chatModel || null,
        embedModel: form.embedModel || null,
        lmstudioHost: form.lmstudioHost.trim(),
      };
      return (await saveAll(form.ollamaHost.trim(), settings, 'Could not save advanced settings.')) ?? 'Advanced settings saved.';
    });

  const reset = () =>
    act(async () => {
      const failed = await saveAll('', { ...AUTOMATIC_SETTINGS }, 'Could not save.');
      if (failed) return failed;
      setForm({ provider: 'auto', chatModel: '', embedModel: '', lmstudioHost: LMSTUDIO_DEFAULT_HOST, ollamaHost: '' });
      return 'Back to automatic.';
    });

  const openPage = (url: string) => void api.openExternal(url).catch(() => {});

  if (!status || !form) {
    return (
      <div className="engine-panel local-panel">
        <p className="muted">Checking local models...</p>
      </div>
    );
  }

  const needs = needsEngine(status);
  const diag = status.ollama.diagnosis;
  const wrongPort = diag?.status === 'wrong-port' && diag.foundPort ? diag.foundPort : null;
  // Offered only where the brain server starts it: on this computer. An answer that names no
  // address leaves where to start it to the brain server.
  const host = status.ollama.host;
  const canStart = status.ollama.installed === true && !status.ollama.running && (host === null || isLoopbackAddress(host));
  const lmChosen = form.provider === 'lmstudio';
  const chatChoices = chatModels(lmChosen ? status.lmstudio.models : status.ollama.models);
  const embedChoices = embeddingModels(status.ollama.models);
  const providerName = status.settings.chatProvider === 'lmstudio' ? 'LM Studio' : status.settings.chatProvider === 'ollama' ? 'Ollama' : 'Automatic';
  const set = (patch: Partial<Form>) => setForm({ ...form, ...patch });

  return (
    <div className="engine-panel local-panel">
      <div className="engine-panel-head">
        <h3>{headline(status)}</h3>
        <span className="chip">{setupTag(status)}</span>
      </div>

      {needs ? (
        <>
          <p>
            Norva's memory, recall and Q&amp;A run on a small local model engine on your {words.machine}. Your notes and search already work. Adding the
            engine takes about 2 minutes and nothing leaves your device.
          </p>
          <p className="muted">
            Norva lights up the moment it is installed. Nothing is lost.{' '}
            <Button
              variant="ghost"
              className="link-button"
              onClick={() => {
                set({ provider: 'lmstudio', chatModel: '' });
                setAdvanced(true);
              }}
            >
              Prefer LM Studio?
            </Button>
          </p>
        </>
      ) : (
        <>
          {!status.ollama.running && diag?.message && <p>{diag.message}</p>}
          <p className="muted">
            Norva chooses the right local models automatically for most people. Nothing leaves this device.{' '}
            <Button variant="ghost" className="link-button" onClick={() => setFinder(true)}>
              Find a model
            </Button>
          </p>
        </>
      )}

      <div className="engine-tiles">
        <div className="engine-tile">
          <span className="eyebrow">chat model</span>
          <strong>{status.effective.chatModel ?? 'Not ready'}</strong>
          <span className="muted">{providerName}</span>
        </div>
        <div className="engine-tile">
          <span className="eyebrow">embeddings</span>
          <strong>{status.effective.embedModel ?? 'Automatic when available'}</strong>
          <span className="muted">Used for search and recall</span>
        </div>
      </div>

      <div className="engine-actions">
        {wrongPort && (
          <Button variant="primary" disabled={busy} onClick={() => void switchPort(wrongPort)}>
            Use port {wrongPort}
          </Button>
        )}
        {(needs || status.ollama.installed === false) && (
          <Button variant="primary" icon="external" onClick={() => openPage(links.ollamaDownload)}>
            Get Ollama
          </Button>
        )}
        {needs && (
          <Button disabled={busy} onClick={() => void ensureRunning()}>
            Recheck
          </Button>
        )}
        {canStart && (
          <Button disabled={busy} onClick={() => void ensureRunning()}>
            Start it
          </Button>
        )}
        <Button variant="ghost" aria-expanded={advanced} onClick={() => setAdvanced(!advanced)}>
          {advanced ? 'Hide advanced' : 'Advanced'}
        </Button>
      </div>
      {note && (
        <p className="engine-note" role="status">
          {note}
        </p>
      )}

      {advanced && (
        <div className="engine-advanced">
          <fieldset className="engine-choices">
            <legend>Chat provider</legend>
            {PROVIDERS.map((p) => (
              <label key={p.id} className="engine-choice">
                <input type="radio" name={ids.provider} checked={form.provider === p.id} onChange={() => set({ provider: p.id, chatModel: '' })} />
                <span>
                  <strong>{p.label}</strong> <span className="muted">{p.line(status)}</span>
                </span>
              </label>
            ))}
          </fieldset>

          {lmChosen && (
            <div className="engine-lmstudio">
              <p>
                {status.lmstudio.running ? 'LM Studio server is running' : status.lmstudio.installed === false ? 'LM Studio not installed' : 'LM Studio server is not running'}
              </p>
              <div className="engine-actions">
                <Button disabled={busy} onClick={() => void openLmStudio()}>
                  Open
                </Button>
                {status.lmstudio.installed === false && (
                  <Button icon="external" onClick={() => openPage(links.lmstudio)}>
                    Install
                  </Button>
                )}
              </div>
              <TextField
                label="LM Studio address"
                value={form.lmstudioHost}
                onChange={(v) => set({ lmstudioHost: v })}
                hint="Use LM Studio for chat generation. Ollama is still used for embeddings."
              />
            </div>
          )}

          <fieldset className="engine-choices">
            <legend>Models</legend>
            <div className="field">
              <label htmlFor={ids.chat}>Chat model</label>
              <select id={ids.chat} value={form.chatModel} onChange={(e) => set({ chatModel: e.target.value })}>
                <option value="">Automatic</option>
                {chatChoices.map((m) => (
                  <option key={m.name} value={m.name}>
                    {modelLabel(m, lmChosen)}
                  </option>
                ))}
              </select>
              <p className="field-hint">Used for answers, memory extraction and analysis.</p>
            </div>
            <div className="field">
              <label htmlFor={ids.embed}>Embedding model</label>
              <select id={ids.embed} value={form.embedModel} onChange={(e) => set({ embedModel: e.target.value })}>
                <option value="">Automatic</option>
                {embedChoices.map((m) => (
                  <option key={m.name} value={m.name}>
                    {modelLabel(m)}
                  </option>
                ))}
              </select>
              <p className="field-hint">Used for semantic search, deduping and recall.</p>
            </div>
          </fieldset>

          <form
            className="engine-address"
            onSubmit={(e) => {
              e.preventDefault();
              void saveAdvanced();
            }}
          >
            <TextField
              label="Ollama address"
              value={form.ollamaHost}
              onChange={(v) => set({ ollamaHost: v })}
              hint={
                <>
                  Custom Ollama port? Enter a port like <code>11500</code>, or <code>127.0.0.1:11500</code>. Leave blank for the default. Now:{' '}
                  {status.ollama.host ?? OLLAMA_DEFAULT_SHOWN}.
                </>
              }
            />
            <Button type="submit" disabled={busy}>
              Save
            </Button>
          </form>

          <div className="engine-actions">
            <Button variant="primary" disabled={busy} onClick={() => void saveAdvanced()}>
              Save advanced settings
            </Button>
            <Button variant="ghost" disabled={busy} onClick={() => void reset()}>
              Reset to automatic
            </Button>
          </div>
        </div>
      )}

      {finder && (
        <ModelFinder
          chatModel={status.effective.chatModel}
          onClose={() => setFinder(false)}
          onChanged={() => void load(false)}
        />
      )}
      {busy && <Spinner label="Working" size={14} />}
    </div>
  );
}
