import { useCallback, useEffect, useId, useState } from 'react';
import { money } from '../../model/labels';
import {
  answerError,
  canContinue,
  chosenGpu,
  chosenQuant,
  downloadShare,
  estimate,
  FIT_LABELS,
  loadOwn,
  newDraft,
  ownCall,
  ownChange,
  askApiForm,
  diskDc,
  gpuDot,
  ownState,
  QUANTS,
  readCheck,
  setOwn,
  setupStep,
  startChatWith,
  SLEEP_CHOICES,
  statusLine,
  SUGGESTED,
  useOwnModels,
  wakeWords,
  type GpuModel,
  type GpuRow,
  type ModelCheck,
  type RouteAnswer,
} from '../../components/own-models/ownModels';
import { config } from '../../config';
import { platformWords } from '../../lib/platform';
import { Button, Dialog, ErrorLine, TextField } from '../../ui';
import { openOutside } from './aiShared';

// Running an open model on a GPU rented from RunPod: connecting the account,
// the models on it, and the three-step creation flow inside "AI and models".

const keyStore = () => platformWords().keyStore;
const usd = (n: number) => money(n, 'USD');

function Connect() {
  const [open, setOpen] = useState(false);
  const [key, setKey] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const connect = async () => {
    if (!key.trim()) return setError('Paste your RunPod key first.');
    setBusy(true);
    setError(null);
    const a = await ownChange('bots_own_connect', { key: key.trim() });
    setBusy(false);
    if (a.ok) setKey('');
    else setError(answerError(a));
  };
  return (
    <div className="ai-panel">
      <h3 className="settings-row-title">Your own model, on a GPU you rent</h3>
      <p>Norva sets it all up for you. It wakes when you write, answers, then goes back to sleep. Most people pay $6 to $15 a month.</p>
      {!open ? (
        <>
          <Button variant="primary" onClick={() => setOpen(true)}>
            Connect RunPod
          </Button>
          <p className="muted">You pay RunPod directly. Norva never sees your card.</p>
        </>
      ) : (
        <form
          className="ai-form"
          onSubmit={(e) => {
            e.preventDefault();
            void connect();
          }}
        >
          <strong>Get my key</strong>
          <p className="muted">Norva needs a key to rent the GPU and keep your model's disk. It takes about a minute.</p>
          <ol>
            <li>Sign in on RunPod's web site. New users add $10 of credit to start.</li>
            <li>Open Settings, then API Keys, and click Create API Key.</li>
            <li>Name the key Norva, keep "All" ticked, then copy the key.</li>
          </ol>
          <Button icon="external" onClick={() => openOutside(config.runpodKeys)}>
            Open RunPod
          </Button>
          <TextField label="Your RunPod key" type="password" autoComplete="off" placeholder="rpa_XXXXXXXXXXXXXXXXXXXXXXXXXXXX" value={key} onChange={setKey} />
          <Button type="submit" variant="primary" disabled={busy}>
            Connect
          </Button>
          {error && <ErrorLine>{error}</ErrorLine>}
          <p className="muted">{`Kept in ${keyStore()}. Norva only uses it to start, stop and check your models.`}</p>
        </form>
      )}
    </div>
  );
}

export const dotOf = (m: GpuModel) => gpuDot(m.status);

// ---- the creation flow -----------------------------------------------------------

function Steps({ at }: { at: 0 | 1 | 2 }) {
  return (
    <ol className="gpu-steps" aria-label="Steps">
      {['Connect', 'Model', 'Sleep and spend'].map((s, i) => (
        <li key={s} aria-current={i === at ? 'step' : undefined}>
          {s}
        </li>
      ))}
    </ol>
  );
}

function PickModel({ check, openMyModels }: { check: (hf: string) => Promise<ModelCheck>; openMyModels: () => void }) {
  const { draft, checks, view } = useOwnModels();
  const dc = diskDc(view);
  const [own, setOwnName] = useState('');
  const [looking, setLooking] = useState(false);
  const [gpuOpen, setGpuOpen] = useState(false);
  // Each suggested model is checked once as the step opens.
  useEffect(() => {
    for (const s of SUGGESTED) if (!ownState().checks[s.hf]) void check(s.hf);
  }, [check]);
  const current = checks[draft.hf] ? readCheck(checks[draft.hf]!) : null;
  const quant = current ? chosenQuant(current, draft) : null;
  const gpu = current ? chosenGpu(current, draft) : null;
  const facts = current && quant ? current.by[quant] : undefined;
  const lookUp = async () => {
    if (!own.trim()) return;
    setLooking(true);
    setOwn({ draft: { ...ownState().draft, hf: own.trim(), quant: null, pool: null } });
    await check(own.trim());
    setLooking(false);
  };
  return (
    <div className="ai-panel">
      <h3 className="settings-row-title">Pick a model</h3>
      <p className="muted">Free, open models. You only pay for the GPU while it's awake. We pick the GPU for you.</p>
      <div className="gpu-cards" role="radiogroup" aria-label="Suggested models">
        {SUGGESTED.map((s) => {
          const c = checks[s.hf] ? readCheck(checks[s.hf]!) : null;
          const q = c ? chosenQuant(c, { quant: null }) : null;
          const f = c && q ? c.by[q] : undefined;
          const row = c ? chosenGpu(c, { quant: null, pool: null }) : null;
          return (
            <button
              key={s.hf}
              type="button"
              role="radio"
              aria-checked={draft.hf === s.hf}
              className="gpu-card"
              onClick={() => setOwn({ draft: { ...ownState().draft, hf: s.hf, quant: null, pool: null } })}
            >
              <strong>{s.label}</strong>
              {s.recommended && <span className="chip">Recommended</span>}
              <span>{c?.name || s.hf}</span>
              <span className="muted">{s.line}</span>
              {!c ? (
                <span className="muted">Checking…</span>
              ) : c.warning?.code === 'too_big' || !row ? (
                <span>{`Too big ${c.warning?.message ?? c.error ?? ''}`}</span>
              ) : (
                <>
                  <span>{`While awake ${usd(row.price)} an hour`}</span>
                  <span>{`First reply after sleep ${wakeWords(f?.wakeS ?? null)}`}</span>
                  <span>{`GPU, picked for you ${row.name} · ${row.memory} GB`}</span>
                </>
              )}
            </button>
          );
        })}
      </div>
      <form
        className="ai-row-head"
        onSubmit={(e) => {
          e.preventDefault();
          void lookUp();
        }}
      >
        <TextField label="Your pick" hint="Seen a model you like on Hugging Face? Paste its name and we check if it fits." value={own} onChange={setOwnName} />
        <Button type="submit">Check</Button>
      </form>
      {looking && <p className="muted">Looking it up on Hugging Face…</p>}
      {current && !SUGGESTED.some((s) => s.hf === draft.hf) && (
        <p>
          {`${gpu && gpu.fit !== 'small' ? 'Fits' : 'Too big'} · ${current.name || draft.hf}${current.paramsB ? ` · ${current.paramsB}B` : ''} · needs about ${facts?.needGb ?? '?'} GB memory${current.tools ? '' : ' · chat only, no tools'}`}
        </p>
      )}
      {current?.warning && (
        <div className="ai-card" role="alert">
          <strong>{current.warning.code === 'too_big' ? "This model doesn't fit on one GPU" : 'This one is expensive to run'}</strong>
          <p>{[current.warning.message, current.warning.hint].filter(Boolean).join(' ')}</p>
          {current.variants.map((v) => (
            <Button key={v.repo} onClick={() => setOwn({ draft: { ...ownState().draft, hf: v.repo, quant: null, pool: null } })}>
              {`Try ${v.repo} (${v.paramsB ?? '?'}B)`}
            </Button>
          ))}
          <Button
            onClick={() => {
              askApiForm();
              openMyModels();
            }}
          >
            Add as an API model
          </Button>
        </div>
      )}
      {current && gpu && facts && (
        <div className="ai-card gpu-box">
          <p>{`${current.name || draft.hf} runs on ${gpu.name} · ${gpu.memory} GB`}</p>
          <p>
            {`${facts.needGb} of ${gpu.memory} GB used`} <span className="chip">{FIT_LABELS[gpu.fit] ?? gpu.fit}</span>
          </p>
          <progress max={gpu.memory} value={Math.min(facts.needGb, gpu.memory)} aria-label="GPU memory used" />
          {dc && gpu.stock === 'out' && gpu.stockAny && <p className="settings-warning">{`Not free in ${dc}, where your disk is, so this one runs without the shared disk. Each wake downloads the model again.`}</p>}
          <Button onClick={() => setGpuOpen(!gpuOpen)}>Change GPU</Button>
          {gpuOpen && (
            <GpuChooser
              check={current}
              quant={quant}
              gpu={gpu}
              dc={dc}
              onQuant={(q) => setOwn({ draft: { ...ownState().draft, quant: q, pool: null } })}
              onPool={(pool) => setOwn({ draft: { ...ownState().draft, quant, pool } })}
            />
          )}
        </div>
      )}
      <div className="ai-row-head">
        <Button onClick={() => setOwn({ flow: null })}>AI and models</Button>
        <Button
          variant="primary"
          disabled={!canContinue(gpu)}
          onClick={() => setOwn({ flow: 'spend', draft: { ...ownState().draft, quant, pool: gpu?.id ?? null, name: ownState().draft.name || current?.name || draft.hf } })}
        >
          Continue
        </Button>
      </div>
    </div>
  );
}

/** The GPU chooser of the flow, also used by My models' edit: the compression choices and every GPU row. */
export function GpuChooser({ check, quant, gpu, dc = null, onQuant, onPool }: { check: ModelCheck; quant: string | null; gpu: GpuRow | null; dc?: string | null; onQuant: (quant: string) => void; onPool: (pool: string) => void }) {
  const names = useId();
  const facts = quant ? check.by[quant] : undefined;
  if (!facts) return null;
  return (
    <div className="gpu-chooser">
      {check.format === 'gguf' && <p className="muted">{`This is a GGUF model (${check.ggufQuant ?? ''}), so it runs on llama.cpp. Safetensors models run on vLLM. Norva picks the engine from the file format.`}</p>}
      {check.diskNote && <p className="muted">{check.diskNote}</p>}
      <p className="muted">{`Your model needs about ${facts.needGb} GB of GPU memory. We pick the cheapest GPU where it fits with room for long chats, and that's in stock${dc ? ` in ${dc}, where your disk is` : ''}`}</p>
      {check.prequant ? (
        <p className="muted">{`This model is published already compressed (${check.prequant}), so it runs as it is.`}</p>
      ) : (
        <div className="ai-row-head" role="radiogroup" aria-label="Compression">
          {check.quants.map((q) => (
            <label key={q} className="settings-choice">
              <input type="radio" name={`${names}-quant`} checked={quant === q} onChange={() => onQuant(q)} />
              <span>
                {QUANTS[q]?.label ?? q} <span className="muted">{QUANTS[q]?.line}</span>
              </span>
            </label>
          ))}
        </div>
      )}
      <ul className="settings-list">
        {facts.rows.map((r) => {
          const reason = r.fit === 'small' ? `Too small: needs ${facts.needGb} GB, this GPU has ${r.memory} GB.` : r.stock === 'out' && !r.stockAny ? 'Out of stock right now. Check again in a few minutes.' : null;
          return (
            <li key={r.id} className="settings-row">
              <label className="settings-choice">
                <input type="radio" name={`${names}-gpu`} disabled={!!reason} checked={gpu?.id === r.id} onChange={() => onPool(r.id)} />
                <span>
                  <strong>{`${r.name} · ${r.memory} GB`}</strong> <span className="chip">{FIT_LABELS[r.fit] ?? r.fit}</span>
                  {r.id === facts.rec && <span className="chip">Picked for you</span>}
                  <span className="muted">
                    {[r.speed ? `about ${r.speed} words a second` : "Won't run", `${usd(r.price)} an hour`, r.stock === 'in' ? 'In stock' : r.stock === 'low' ? 'Low stock' : 'Out of stock'].join(' · ')}
                  </span>
                  {reason && <span className="muted">{reason}</span>}
                  {!reason && dc && r.stock === 'out' && <span className="muted">{`Not free in ${dc}, where your disk is. It would run without the shared disk.`}</span>}
                  {!reason && r.fit === 'tight' && <span className="muted">Works, but long chats get cut shorter so it fits in memory.</span>}
                </span>
              </label>
            </li>
          );
        })}
      </ul>
      <p className="muted">{`Speed is a rough guide for ${check.name}. Prices are RunPod's serverless rates, per hour awake, live from RunPod.`}</p>
    </div>
  );
}

function Spend() {
  const { draft, checks } = useOwnModels();
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const check = checks[draft.hf] ? readCheck(checks[draft.hf]!) : null;
  const gpu = check ? chosenGpu(check, draft) : null;
  const facts = check && draft.quant ? check.by[draft.quant] : undefined;
  const price = gpu?.price ?? 0;
  const est = estimate({ sleepMin: draft.sleepMin, price, filesGb: facts?.filesGb ?? 0, highPerformance: false, keepAwake: draft.keepAwake });
  const cap = draft.cap === '' ? null : Number(draft.cap);
  const set = (change: Partial<typeof draft>) => setOwn({ draft: { ...ownState().draft, ...change } });
  const create = async () => {
    setBusy(true);
    setError(null);
    const a = await ownCall('bots_own_create', {
      name: draft.name.trim() || check?.name || draft.hf,
      hf: check?.repo || draft.hf,
      quant: draft.quant,
      pool: draft.pool,
      sleep_min: draft.sleepMin,
      cap_usd: cap ?? 0,
      keep_awake: draft.keepAwake,
    });
    setBusy(false);
    if (!a.ok) return setError(answerError(a));
    setOwn({ flow: 'create', draft: { ...ownState().draft, createdId: typeof a.id === 'string' ? a.id : null } });
    void loadOwn(true);
  };
  return (
    <div className="ai-panel">
      <p>{`A sleeping model costs nothing per hour. Only its disk is billed, about ${usd(est.disk)} a month.`}</p>
      <TextField label="Name" hint="How it shows in the model menu. Handy when you have more than one." maxLength={60} value={draft.name} onChange={(v) => set({ name: v.slice(0, 60) })} />
      <fieldset className="settings-choices">
        <legend>Sleep after</legend>
        <div className="ai-row-head">
          {SLEEP_CHOICES.map((m) => (
            <label key={m} className="settings-choice">
              <input type="radio" name="gpu-sleep" checked={draft.sleepMin === m} onChange={() => set({ sleepMin: m })} />
              <span>{`${m} min`}</span>
            </label>
          ))}
        </div>
      </fieldset>
      <TextField
        label="Monthly limit"
        inputMode="decimal"
        hint="When this model reaches it, it sleeps until next month and Claude answers instead. We warn you at 80%. Leave it empty for no limit."
        value={draft.cap}
        onChange={(v) => set({ cap: v.replace(/[^0-9.]/g, '') })}
      />
      <label className="settings-choice">
        <input type="checkbox" checked={draft.keepAwake} onChange={(e) => set({ keepAwake: e.target.checked })} />
        <span>
          Keep awake 9am to 6pm on weekdays
          <span className="muted">{`No waiting during work hours. Adds about $${Math.round(198 * price)} a month on ${gpu?.name ?? 'this GPU'}. Most people leave this off.`}</span>
        </span>
      </label>
      <div className="ai-card gpu-estimate" role="status">
        <strong>{`About ${usd(est.low)} to ${usd(est.high)} a month`}</strong>
        <p className="muted">{`Awake ${usd(est.awakeLow)} to ${usd(est.awakeHigh)} · disk ${usd(est.disk)}${est.keepAwake ? ` · work hours ${usd(est.keepAwake)}` : ''}`}</p>
        <p className="muted">Assumes about 20 chats a week. My models shows what it really costs, from RunPod's billing.</p>
        {cap !== null && cap > 0 && est.high > cap && <p className="settings-warning">{`This is above your $${draft.cap} limit, so your model may sleep near the end of the month.`}</p>}
      </div>
      <div className="ai-row-head">
        <Button onClick={() => setOwn({ flow: 'pick' })}>Back</Button>
        <Button variant="primary" disabled={busy} onClick={() => void create()}>
          {busy ? 'Creating…' : 'Create my model'}
        </Button>
      </div>
      {error && <ErrorLine>{error}</ErrorLine>}
    </div>
  );
}

function SettingUp({ openMyModels, openChat }: { openMyModels: () => void; openChat: () => void }) {
  const { view, draft } = useOwnModels();
  const m = view?.configs.find((c) => c.id === draft.createdId);
  const [error, setError] = useState<string | null>(null);
  if (!m) return <p className="muted">Setting up…</p>;
  const step = setupStep(m);
  const files = m.filesGb ?? 0;
  const elapsed = m.job?.elapsedS ?? 0;
  const total = Math.max(90, files * 9 + 120);
  const left = Math.max(0, Math.ceil((total - elapsed) / 60));
  const mmss = `${Math.floor(elapsed / 60)}:${String(Math.floor(elapsed % 60)).padStart(2, '0')}`;
  const title = step === 3 ? `${m.name} is ready` : step === -1 ? `${m.name} didn't start` : `Setting up ${m.name}`;
  const retry = async () => {
    const a = await ownChange('bots_own_retry', { id: m.id });
    setError(answerError(a));
  };
  const row = (i: number, label: string, line: string | null, extra?: React.ReactNode) => (
    <li data-state={step === -1 && i >= 0 ? (i === 0 ? 'failed' : 'waiting') : step > i ? 'done' : step === i ? 'running' : 'waiting'}>
      <strong>{label}</strong>
      {line && <span className="muted">{line}</span>}
      {extra}
    </li>
  );
  return (
    <div className="ai-panel" aria-label="Set-up progress">
      <h3 className="settings-row-title">{title}</h3>
      <p className="muted">
        {step === 3
          ? 'Your bots can use it now. Pick it from the model menu in any chat.'
          : step === -1
            ? 'Nothing more is billed for it. Remove it, or try another GPU.'
            : `This happens once. After this, waking it takes ${wakeWords(m.wakeS)}.`}
      </p>
      <ol className="gpu-progress">
        {row(0, m.dc ? `Getting your disk ready in ${m.dc}` : 'Getting your GPU ready', step === -1 ? `Something went wrong ${m.error ?? ''}` : null)}
        {row(
          1,
          'Saving model to your disk',
          `One time only, ${files} GB. Next time it loads from your disk.`,
          step === 1 ? (
            <>
              <progress max={100} value={downloadShare(elapsed, files)} aria-label="Saving model" />
              <span className="muted">{`${mmss} · about ${left} min left`}</span>
            </>
          ) : null,
        )}
        {row(2, 'Test reply', m.test ? `Ready. It answered "${m.test.text}" in ${(m.test.ms / 1000).toFixed(1)} seconds.` : 'A quick hello to make sure it answers.')}
      </ol>
      {step === 3 && (
        <>
          <p>{`It goes to sleep ${m.sleepMin} minutes after your last message.${view?.month ? ` This month so far: ${usd(view.month.total)}.` : ''}`}</p>
          <div className="ai-row-head">
            <Button onClick={openMyModels}>See my models</Button>
            <Button
              variant="primary"
              onClick={() => {
                startChatWith(m.id);
                setOwn({ flow: null });
                openChat();
              }}
            >
              Start a chat
            </Button>
          </div>
        </>
      )}
      {step === -1 && (
        <div className="ai-row-head">
          <Button onClick={openMyModels}>See my models</Button>
          {m.endpointId && <Button onClick={() => void retry()}>Try again</Button>}
          <Button onClick={() => setOwn({ flow: 'pick', draft: { ...ownState().draft, pool: null } })}>Try another GPU</Button>
        </div>
      )}
      {step >= 0 && step < 3 && <p className="muted">You can close this. Norva finishes in the background, and My models shows when it's ready.</p>}
      {error && <ErrorLine>{error}</ErrorLine>}
    </div>
  );
}

// ---- the panel ---------------------------------------------------------------------

export function OwnGpuPanel({ onUseForAll, openMyModels, openChat }: { onUseForAll: (preset: string, model: string | null) => void; openMyModels: () => void; openChat: () => void }) {
  const { view, error, flow } = useOwnModels();
  const [asking, setAsking] = useState(false);
  const check = useCallback(async (hf: string): Promise<ModelCheck> => {
    const a: RouteAnswer = await ownCall('bots_own_check', { hf, quant: null });
    setOwn({ checks: { ...ownState().checks, [hf]: a } });
    return readCheck(a);
  }, []);
  if (flow === 'pick')
    return (
      <>
        <Steps at={1} />
        <PickModel check={check} openMyModels={openMyModels} />
      </>
    );
  if (flow === 'spend')
    return (
      <>
        <Steps at={2} />
        <Spend />
      </>
    );
  if (flow === 'create') return <SettingUp openMyModels={openMyModels} openChat={openChat} />;
  if (!view) return error ? <ErrorLine>{error}</ErrorLine> : <p className="muted">Loading…</p>;
  if (!view.connected) return <Connect />;
  const low = view.balance !== null && view.balance <= 0.05;
  return (
    <div className="ai-panel">
      <div className={`ai-card${low || view.accountError ? ' ai-card-problem' : ''}`}>
        <strong>{view.accountError ?? 'RunPod is connected'}</strong>
        {view.balance !== null && <span>{`${usd(view.balance)} credit left`}</span>}
        <div className="ai-row-head">
          <Button icon="external" onClick={() => openOutside(config.runpodBilling)}>
            Add credit
          </Button>
          <Button onClick={() => setAsking(true)}>Disconnect</Button>
        </div>
      </div>
      <ul className="settings-list">
        {view.configs.map((m) => (
          <li key={m.id} className="settings-row">
            <div>
              <span className={`gpu-dot gpu-dot-${dotOf(m)}`} aria-hidden="true" />
              <strong>{m.name}</strong>
              <p className="muted">{[statusLine(m), m.gpuName, m.memory ? `${m.memory} GB` : null].filter(Boolean).join(' · ')}</p>
            </div>
            {(m.status === 'ready' || m.status === 'awake' || m.status === 'asleep') && m.state === 'ready' && <Button onClick={() => onUseForAll(m.id, null)}>Use for all bots</Button>}
          </li>
        ))}
        {view.apiConfigs.map((a) => (
          <li key={a.id} className="settings-row">
            <strong>{a.name}</strong>
            <span className="muted">{`API · ${a.host} · ${a.modelId}`}</span>
          </li>
        ))}
      </ul>
      <div className="ai-row-head">
        <Button variant="primary" onClick={() => setOwn({ flow: 'pick', draft: newDraft() })}>
          Add a model
        </Button>
        <Button onClick={openMyModels}>Manage in My models</Button>
      </div>
      <p className="muted">
        {view.claudeWhileWaking
          ? 'While your model wakes up, Claude answers instead, so you never wait for nothing. Change it in My models.'
          : 'Your model answers every message itself, after a short wait when it was asleep. Change it in My models.'}
      </p>
      <Dialog
        open={asking}
        title="Disconnect RunPod?"
        onClose={() => setAsking(false)}
        actions={
          <>
            <Button onClick={() => setAsking(false)}>Cancel</Button>
            <Button
              variant="danger"
              onClick={() => {
                setAsking(false);
                void ownChange('bots_own_disconnect');
              }}
            >
              Disconnect
            </Button>
          </>
        }
      >
        <p>Your models stay on RunPod but can't wake from Norva until you connect again.</p>
      </Dialog>
    </div>
  );
}
