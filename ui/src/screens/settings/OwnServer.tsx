import { useCallback, useEffect, useId, useState } from 'react';
import { botsCall, callRoute, type BotsRoute, type BotsRouteArgs } from '../../api/bots';
import { readCustomTest, readDetect, readDownloadView, readMemoryEngine, readModelView, readServerSaved, readWrite, type FoundServer, type ModelProvider, type ModelView, type TestResult } from '../../api/replies/aiSettings';
import { platformWords } from '../../lib/platform';
import { config } from '../../config';
import { Button, Dialog, ErrorLine, TextField } from '../../ui';
import { customTestLine, editBaseUrl, plainHttpRemote, remembers, sizeGb, windowSizes, windowWord } from './aiModels';
import { ConnectionCheck, errorLine, openOutside, Radio, thisComputer } from './aiShared';

// The user's own model servers (this computer, the office, a partner) and the
// custom OpenAI-compatible servers added by address.

const keyStore = () => platformWords().keyStore;
export const PLAIN_HTTP_WARNING = 'Plain http addresses work only inside your own network, so a key never crosses the internet unprotected.';
const DOWNLOAD_POLL_MS = 1000;

const trimSlash = (s: string) => s.replace(/\/+$/, '');

function memoryPlace(engine: { kind: string | null; host: string | null } | null, p: ModelProvider | undefined): string {
  if (!engine || engine.kind === 'cloud') return 'a cloud engine, outside your network';
  if (engine.kind === 'here') return thisComputer();
  if (p?.origin && engine.host && trimSlash(engine.host) === trimSlash(p.origin)) return p.name;
  return engine.host ?? 'your server';
}

function SuggestedDownload({ view, setView, provider }: { view: ModelView; setView: (v: ModelView) => void; provider: ModelProvider }) {
  const s = view.suggestedDownload;
  const d = view.downloads[provider.id];
  const running = !!d && !d.done && !d.error;
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    if (!running) return;
    const timer = window.setInterval(() => {
      botsCall('bots_model_download_status', { id: provider.id }).then(
        (r) => {
          const v = readDownloadView(r);
          if (v) setView(v);
        },
        () => {},
      );
    }, DOWNLOAD_POLL_MS);
    return () => window.clearInterval(timer);
  }, [running, provider.id, setView]);
  if (!s) return null;
  const present = provider.models.some((m) => m.id === s.id);
  if (present && !running && !d?.error) return null;
  const start = async () => {
    setError(null);
    const w = readWrite(await botsCall('bots_model_download', { id: provider.id }).catch((e: unknown) => ({ ok: false, error: errorLine(e) })));
    if (!w.ok) setError(w.error);
    const v = readModelView(await botsCall('bots_model_get', {}).catch(() => null));
    if (v) setView(v);
  };
  if (running)
    return (
      <div className="ai-card" role="status">
        <p>{`Downloading ${s.label}… ${Math.round(d.percent)}%`}</p>
        <progress max={100} value={d.percent} aria-label={`Downloading ${s.label}`} />
        <p className="muted">{`${sizeGb(s.bytes)}. You can keep using Norva; this carries on in the background.`}</p>
      </div>
    );
  return (
    <div className="ai-card">
      <p>{provider.models.length === 0 ? `Get ${s.label}, the best fit for this computer` : `A better fit for this computer: ${s.label}`}</p>
      <p className="muted">
        {s.fits
          ? `${sizeGb(s.bytes)} download. Uses tools, reads images, remembers long chats. Free, and it runs only on this computer.`
          : `Needs about ${Math.ceil(s.bytes / 1e9) + 10} GB free on this computer, and there is ${Math.floor(s.free / 1e9)} GB. Free up some space to download it.`}
      </p>
      <Button disabled={!s.fits} onClick={() => void start()}>
        {d?.error ? 'Try again' : 'Download'}
      </Button>
      {(error ?? d?.error) && <ErrorLine>{error ?? d?.error}</ErrorLine>}
    </div>
  );
}

function FindServers({ view, setView, afterAdd, hasServers }: { view: ModelView; setView: (v: ModelView) => void; afterAdd: () => void; hasServers: boolean }) {
  const [found, setFound] = useState<FoundServer[] | null>(null);
  const [looking, setLooking] = useState(true);
  const [connecting, setConnecting] = useState<string | null>(null);
  const [address, setAddress] = useState('');
  const [key, setKey] = useState('');
  const [needsKey, setNeedsKey] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const detected = useCallback((r: unknown) => {
    const d = readDetect(r);
    setFound(d.found);
    setError(d.error);
    setLooking(false);
  }, []);
  const notDetected = useCallback((e: unknown) => {
    setError(errorLine(e));
    setLooking(false);
  }, []);
  const detect = () => {
    setLooking(true);
    botsCall('bots_servers_detect', {}).then(detected, notDetected);
  };
  useEffect(() => {
    botsCall('bots_servers_detect', {}).then(detected, notDetected);
  }, [detected, notDetected]);
  const add = async (to: string, withKey: string | null) => {
    setConnecting(to);
    setError(null);
    try {
      const w = readWrite(await botsCall('bots_server_add', { address: to.trim(), key: withKey }));
      if (w.extra.needs_key === true) {
        setNeedsKey(true);
        setAddress(to);
        // A key was sent and the server did not take it: say so beside the field.
        if (withKey) setError(w.error);
      } else if (!w.ok) setError(w.error);
      else {
        setAddress('');
        setKey('');
        setNeedsKey(false);
        if (w.view) setView(w.view);
        detect();
        afterAdd();
      }
    } catch (e) {
      setError(errorLine(e));
    }
    setConnecting(null);
  };
  const fresh = (found ?? []).filter((f) => !f.saved);
  const knownOrigins = new Set(view.providers.filter((p) => p.own).map((p) => trimSlash(p.origin ?? '')));
  const shown = fresh.filter((f) => !knownOrigins.has(trimSlash(f.address)));
  return (
    <div className="ai-find">
      <div className="ai-row-head">
        <strong>{hasServers ? 'Also found' : 'Found on this computer and your network'}</strong>
        <Button disabled={looking} onClick={detect}>
          Look again
        </Button>
      </div>
      {looking && <p className="muted">Looking for Ollama, LM Studio, llama.cpp, vLLM and Jan…</p>}
      {!looking && found && shown.length === 0 && (
        hasServers ? (
          <p className="muted">Nothing new found.</p>
        ) : (
          <>
            <p className="muted">No model server running on this computer.</p>
            <p className="muted">
              Get{' '}
              <Button variant="ghost" icon="external" onClick={() => openOutside(config.ollamaDownload)}>
                Ollama
              </Button>{' '}
              or{' '}
              <Button variant="ghost" icon="external" onClick={() => openOutside(config.lmStudioDownload)}>
                LM Studio
              </Button>
              , download a model such as Qwen3 8B, and look again. Or add your firm's server below.
            </p>
          </>
        )
      )}
      <ul className="settings-list">
        {shown.map((f) => (
          <li key={f.address} className="settings-row">
            <div>
              <strong>{f.name}</strong>
              <p className="muted">
                {[f.fromAdmin ? 'From your IT team' : null, f.here ? 'This computer' : f.ok ? f.address : 'Not reachable right now'].filter(Boolean).join(' · ')}
                {f.models === 0 ? ' · no models downloaded yet' : f.toolModels === 0 ? ' · no model here can use tools yet' : ` · ${f.toolModels} of ${f.models} models can run bots`}
              </p>
            </div>
            <Button disabled={connecting !== null} onClick={() => void add(f.address, null)}>
              {connecting === f.address ? 'Connecting…' : 'Use'}
            </Button>
          </li>
        ))}
      </ul>
      <form
        className="ai-row-head"
        onSubmit={(e) => {
          e.preventDefault();
          if (address.trim()) void add(address, needsKey && key ? key : null);
        }}
      >
        <TextField label="Add a server by address" value={address} onChange={setAddress} placeholder="http://192.168.1.20:11434" />
        {needsKey && <TextField label="Access key from your IT team" type="password" autoComplete="off" value={key} onChange={setKey} />}
        <Button type="submit" disabled={!address.trim() || connecting !== null}>
          Connect
        </Button>
        {!needsKey && (
          <Button variant="ghost" onClick={() => setNeedsKey(true)}>
            The server needs a key
          </Button>
        )}
      </form>
      {plainHttpRemote(address) && <p className="settings-warning">{PLAIN_HTTP_WARNING}</p>}
      {error && <ErrorLine>{error}</ErrorLine>}
      <p className="muted">{`${PLAIN_HTTP_WARNING} A key stays in ${keyStore()}.`}</p>
    </div>
  );
}

export function OwnServerPanel({ view, setView }: { view: ModelView; setView: (v: ModelView) => void }) {
  const name = useId();
  const modelName = useId();
  const [engine, setEngine] = useState<{ kind: string | null; host: string | null } | null>(null);
  const [adding, setAdding] = useState(false);
  const [fresh, setFresh] = useState<TestResult | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [why, setWhy] = useState(false);
  useEffect(() => {
    botsCall('bots_memory_engine').then(
      (r) => setEngine(readMemoryEngine(r)),
      () => {},
    );
  }, []);
  if (!view.policy.allowOwnServers) return <p className="ai-panel">Your admin has not allowed your own servers.</p>;
  const servers = view.providers.filter((p) => p.own && !p.gpu && !p.custom);
  const chosen = servers.find((p) => p.id === view.preset);
  const take = (r: unknown) => {
    const w = readWrite(r);
    if (!w.ok) setError(w.error);
    else if (w.view) setView(w.view);
  };
  const call = async <R extends BotsRoute>(route: R, args: BotsRouteArgs[R]) => {
    setError(null);
    try {
      take(await callRoute(botsCall, route, args));
      if ('preset' in args || 'model' in args) setFresh(null);
    } catch (e) {
      setError(errorLine(e));
    }
  };
  const place = chosen ? (chosen.here ? 'nowhere. It stays on this computer.' : chosen.local ? `${chosen.name}, on your own network` : chosen.name) : null;
  const usable = chosen?.models.filter((m) => m.allowed) ?? [];
  return (
    <div className="ai-panel">
      {place && <p>{`Your data goes to: ${place}`}</p>}
      <p className="muted">No outside company sees your chats, and nothing is used for training.</p>
      {engine && <p>{`Memories from your notes are built on ${memoryPlace(engine, chosen)}.`}</p>}
      {chosen && chosen.kind === 'ollama' && !chosen.here && memoryPlace(engine, chosen) !== chosen.name && (
        <Button onClick={() => void call('bots_memory_use_server', { id: chosen.id })}>{`Build them on ${chosen.name} too`}</Button>
      )}
      {error && <ErrorLine>{error}</ErrorLine>}
      {servers.length > 0 && (
        <fieldset className="settings-choices">
          <legend>Your servers</legend>
          {servers.map((p) => (
            <div key={p.id} className="ai-row-head">
              <Radio
                name={name}
                checked={view.preset === p.id}
                onPick={() => void call('bots_model_set', { preset: p.id, region: 'own' })}
                title={p.here ? 'This computer' : (p.origin ?? p.name)}
                line={`${p.models.length} model${p.models.length === 1 ? '' : 's'} for bots${p.chatOnly.length ? `, ${p.chatOnly.length} chat only` : ''}`}
              />
              <Button variant="ghost" onClick={() => void call('bots_server_refresh', { id: p.id })}>
                Look again
              </Button>
              <Button variant="ghost" onClick={() => void call('bots_server_remove', { id: p.id })}>
                Remove
              </Button>
            </div>
          ))}
        </fieldset>
      )}
      {chosen && (
        <>
          <fieldset className="settings-choices">
            <legend>Model</legend>
            {usable.length === 0 && !(chosen.here && chosen.kind === 'ollama') && (
              <p className="muted">{`No model on ${chosen.name} can use tools yet. Ask whoever runs it to add one such as Qwen3.5 9B, then press Look again.`}</p>
            )}
            {usable.map((m) => (
              <Radio
                key={m.id}
                name={modelName}
                checked={view.model === m.id}
                onPick={() => void call('bots_model_set', { model: m.id })}
                title={m.label}
                tag={[m.recommended ? 'Recommended' : null, m.loaded ? 'Loaded' : null, m.thinking ? 'Thinks' : null, m.vision ? 'Reads images' : null, m.toolsKnown ? null : 'Tools not confirmed, Test checks']
                  .filter(Boolean)
                  .join(' · ') || null}
                line={[m.params, m.quant, m.size ? sizeGb(m.size) : null, m.ctx ? remembers(m.ctx) : null].filter(Boolean).join(' · ')}
              />
            ))}
            {chosen.chatOnly.length > 0 && (
              <Button variant="ghost" aria-expanded={why} onClick={() => setWhy(!why)}>
                {chosen.chatOnly.length === 1 ? 'Why is 1 model missing?' : `Why are ${chosen.chatOnly.length} models missing?`}
              </Button>
            )}
            {why && <p className="muted">{`${chosen.chatOnly.join(', ')} cannot use tools, so a bot could not read your files or apps with ${chosen.chatOnly.length === 1 ? 'it' : 'them'}.`}</p>}
          </fieldset>
          {chosen.here && chosen.kind === 'ollama' && <SuggestedDownload view={view} setView={setView} provider={chosen} />}
          <div className="settings-row">
            <label htmlFor={`${name}-window`}>Memory window</label>
            <select id={`${name}-window`} value={chosen.window ?? ''} onChange={(e) => void call('bots_server_set', { id: chosen.id, window: e.target.value ? Number(e.target.value) : null })}>
              <option value="">Auto</option>
              {windowSizes(chosen).map((s) => (
                <option key={s} value={s}>
                  {windowWord(s)}
                </option>
              ))}
            </select>
          </div>
          <p className="muted">
            {(chosen.window
              ? 'A bigger window remembers more of a chat but needs more memory and starts slower.'
              : chosen.here
                ? 'Auto picks the biggest window this computer has room for.'
                : 'Auto uses what the server is set to. Pick a size only if your IT team agrees.') + ' Long chats are summarised, so nothing important is lost either way.'}
          </p>
          {!chosen.keyless && (
            <p className="muted">
              {view.keys[chosen.id]?.saved ? `Saved in ${keyStore()}, ends in ${view.keys[chosen.id]!.hint ?? '…'}` : 'This server needs a key. Add it again above with the key.'}
            </p>
          )}
          {!chosen.here && chosen.origin && plainHttpRemote(chosen.origin) && (
            <p className="settings-warning">This server uses plain http. That is fine inside your office network, but ask IT for an https address if people connect from home without a VPN.</p>
          )}
          <ConnectionCheck
            view={view}
            keyReady
            fresh={fresh}
            setFresh={setFresh}
            busyLabel="Testing… the first time can take a minute while the model loads"
            where={(model) => `${model} on ${chosen.here ? 'this computer' : chosen.name}`}
            pressLine="Press Test to check the server, the model and tool use."
            noKeyLine={null}
          />
        </>
      )}
      {(!chosen || adding) && <FindServers view={view} setView={setView} hasServers={servers.length > 0} afterAdd={() => setAdding(false)} />}
      {chosen && !adding && <Button onClick={() => setAdding(true)}>Add another server</Button>}
    </div>
  );
}

// ---- custom OpenAI-compatible servers -------------------------------------------------------

interface Form {
  id: string | null;
  name: string;
  model: string;
  baseUrl: string;
  key: string;
}
const EMPTY: Form = { id: null, name: '', model: '', baseUrl: '', key: '' };

export function CustomServers({ view, setView }: { view: ModelView; setView: (v: ModelView) => void }) {
  const custom = view.providers.filter((p) => p.custom);
  const [form, setForm] = useState<Form | null>(custom.length === 0 ? EMPTY : null);
  const [tested, setTested] = useState<{ line: string; model: string | null } | null>(null);
  const [rowLines, setRowLines] = useState<Record<string, string>>({});
  const [error, setError] = useState<string | null>(null);
  const [removing, setRemoving] = useState<ModelProvider | null>(null);
  const test = async (args: { base_url: string; key: string | null; model: string | null; id: string | null }, row?: string) => {
    try {
      const r = await botsCall('bots_custom_test', args);
      const w = readWrite(r);
      const { model, ms } = readCustomTest(r);
      const line = w.ok ? customTestLine(model ?? args.model ?? '', ms) : (w.error ?? 'That did not work.');
      if (row) setRowLines((all) => ({ ...all, [row]: line }));
      else setTested({ line, model: w.ok ? model : null });
    } catch (e) {
      if (row) setRowLines((all) => ({ ...all, [row]: errorLine(e) }));
      else setTested({ line: errorLine(e), model: null });
    }
  };
  const save = async (f: Form) => {
    setError(null);
    try {
      const r = await botsCall('bots_custom_save', { id: f.id, name: f.name.trim(), base_url: f.baseUrl.trim(), key: f.key.trim(), model: f.model.trim() || tested?.model || null });
      const w = readWrite(r);
      if (!w.ok) return setError(w.error);
      if (w.view) setView(w.view);
      const saved = readServerSaved(r);
      const id = saved.id ?? f.id;
      if (!saved.reachable && id) setRowLines((all) => ({ ...all, [id]: "Saved. It isn't reachable right now." }));
      setForm(null);
      setTested(null);
    } catch (e) {
      setError(errorLine(e));
    }
  };
  const remove = async (p: ModelProvider) => {
    setRemoving(null);
    try {
      const w = readWrite(await botsCall('bots_server_remove', { id: p.id }));
      if (!w.ok) setError(w.error);
      else if (w.view) setView(w.view);
    } catch (e) {
      setError(errorLine(e));
    }
  };
  const makeDefault = async (p: ModelProvider) => {
    try {
      const v = readModelView(await botsCall('bots_model_set', { mode: 'open_model', preset: p.id, region: 'own', model: p.models[0]?.id ?? null }));
      if (v) setView(v);
    } catch (e) {
      setError(errorLine(e));
    }
  };
  const ready = !!form && form.name.trim() !== '' && form.baseUrl.trim() !== '';
  const saved = form?.id ? view.keys[form.id]?.saved : false;
  return (
    <section className="ai-block" aria-label="Custom (OpenAI-compatible)">
      <h3 className="settings-row-title">Custom (OpenAI-compatible)</h3>
      <ul className="settings-list">
        {custom.map((p) => (
          <li key={p.id} className="settings-row">
            <div>
              <strong>{p.name}</strong>
              {view.mode === 'open_model' && view.preset === p.id && <span className="chip">Default</span>}
              <p className="muted">{[p.origin, p.models[0]?.id].filter(Boolean).join(' · ')}</p>
              {rowLines[p.id] && <p role="status">{rowLines[p.id]}</p>}
            </div>
            <div className="ai-row-head">
              <Button onClick={() => void test({ base_url: p.origin ?? '', key: null, model: p.models[0]?.id ?? null, id: p.id }, p.id)}>Test</Button>
              <Button onClick={() => void makeDefault(p)}>Make default</Button>
              <Button onClick={() => setForm({ id: p.id, name: p.name, model: p.models[0]?.id ?? '', baseUrl: editBaseUrl(p.origin ?? ''), key: '' })}>Edit</Button>
              <Button onClick={() => setRemoving(p)}>Remove</Button>
            </div>
          </li>
        ))}
      </ul>
      {!form && <Button onClick={() => setForm(EMPTY)}>Add</Button>}
      {form && (
        <form
          className="ai-form"
          aria-label="Custom server"
          onSubmit={(e) => {
            e.preventDefault();
            if (ready) void save(form);
          }}
        >
          <TextField label="Name" value={form.name} readOnly={form.id !== null} onChange={(v) => setForm({ ...form, name: v })} />
          <TextField label="Model id" value={form.model} onChange={(v) => setForm({ ...form, model: v })} />
          <TextField label="Base URL" value={form.baseUrl} onChange={(v) => setForm({ ...form, baseUrl: v })} />
          {plainHttpRemote(form.baseUrl) && <p className="settings-warning">{PLAIN_HTTP_WARNING}</p>}
          <TextField
            label="API key"
            type="password"
            autoComplete="off"
            placeholder={saved ? `Saved in ${keyStore()}. Paste a new one to replace it.` : 'Leave empty if the server has none'}
            value={form.key}
            onChange={(v) => setForm({ ...form, key: v })}
          />
          <div className="ai-row-head">
            <Button disabled={!ready} onClick={() => void test({ base_url: form.baseUrl.trim(), key: form.key.trim() || null, model: form.model.trim() || null, id: form.id })}>
              Test connection
            </Button>
            <Button type="submit" variant="primary" disabled={!ready}>
              Save
            </Button>
            {custom.length > 0 && (
              <Button variant="ghost" onClick={() => setForm(null)}>
                Cancel
              </Button>
            )}
          </div>
          {tested && <p role="status">{tested.line}</p>}
        </form>
      )}
      {error && <ErrorLine>{error}</ErrorLine>}
      <p className="muted">{`Any server that speaks the OpenAI API: a RunPod pod, vLLM, LM Studio or a gateway. The key stays in ${keyStore()}. Saved ones appear in every chat's model menu.`}</p>
      <Dialog
        open={removing !== null}
        title={removing ? `Remove ${removing.name}?` : ''}
        onClose={() => setRemoving(null)}
        actions={
          <>
            <Button onClick={() => setRemoving(null)}>Cancel</Button>
            <Button variant="danger" onClick={() => removing && void remove(removing)}>
              Remove
            </Button>
          </>
        }
      >
        <p>Chats that use it go back to your default.</p>
      </Dialog>
    </section>
  );
}
