import { useEffect, useState, type KeyboardEvent } from 'react';
import type { BotsRoute, RouteArgsParam } from '../../api/bots';
import { isObj, objects, str } from '../../lib/json';
import { platformWords } from '../../lib/platform';
import { config } from '../../config';
import { money } from '../../model/labels';
import {
  answerError,
  canContinue,
  chosenGpu,
  chosenQuant,
  editArgs,
  editOf,
  newDraft,
  ownCall,
  ownChange,
  QUANTS,
  readCheck,
  setOwn,
  SLEEP_CHOICES,
  statusLine,
  diskDc,
  ownState,
  takeApiForm,
  useOwnModels,
  type ApiModel,
  type GpuEdit,
  type GpuModel,
  type ModelCheck,
} from '../../components/own-models/ownModels';
import { Button, Dialog, ErrorLine, Menu, Switch, TextField } from '../../ui';
import { customTestLine, plainHttpRemote } from './aiModels';
import { openOutside } from './aiShared';
import { dotOf, GpuChooser } from './OwnGpu';
import { PLAIN_HTTP_WARNING } from './OwnServer';
import { PageHead } from './small';

// "My models": the user's GPU and API models, what they cost this month, how
// they sleep, and the network disk they share.

const keyStore = () => platformWords().keyStore;
const usd = (n: number) => money(n, 'USD');

function NameEdit({ name, onSave, onDone }: { name: string; onSave: (name: string) => void; onDone: () => void }) {
  const [text, setText] = useState(name);
  const onKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === 'Enter' && text.trim() && text.trim() !== name) onSave(text.trim());
    if (e.key === 'Enter' || e.key === 'Escape') {
      e.stopPropagation();
      onDone();
    }
  };
  return <input aria-label="Name" autoFocus maxLength={60} value={text} onChange={(e) => setText(e.target.value)} onKeyDown={onKey} onBlur={onDone} />;
}

function GpuEdit({ m, onDone }: { m: GpuModel; onDone: (error: string | null) => void }) {
  const [edit, setEdit] = useState(() => editOf(m));
  const [check, setCheck] = useState<ModelCheck | null>(null);
  const [checking, setChecking] = useState(true);
  const [saving, setSaving] = useState(false);
  const set = (change: Partial<GpuEdit>) => setEdit((e) => ({ ...e, ...change }));
  // The GPUs are checked afresh as the edit opens: stock and prices move.
  useEffect(() => {
    let current = true;
    void ownCall('bots_own_check', { hf: m.repo, quant: m.quant }).then((a) => {
      if (!current) return;
      setCheck(a.ok ? readCheck(a) : null);
      setChecking(false);
    });
    return () => {
      current = false;
    };
  }, [m.repo, m.quant]);
  const quant = check ? chosenQuant(check, edit) : null;
  const gpu = check ? chosenGpu(check, { quant, pool: edit.pool }) : null;
  const gpuPicked = edit.quant !== m.quant || edit.pool !== m.pool;
  const capOk = edit.cap === '' || Number.isFinite(Number(edit.cap));
  const save = async () => {
    const args = editArgs(m, edit, check);
    if (!args) return onDone(null);
    setSaving(true);
    const a = await ownChange('bots_own_update', args);
    onDone(answerError(a));
  };
  return (
    <div className="ai-form">
      <fieldset className="settings-choices">
        <legend>Sleep after</legend>
        <div className="ai-row-head">
          {SLEEP_CHOICES.map((s) => (
            <label key={s} className="settings-choice">
              <input type="radio" name={`sleep-${m.id}`} checked={edit.sleepMin === s} onChange={() => set({ sleepMin: s })} />
              <span>{`${s} min`}</span>
            </label>
          ))}
        </div>
      </fieldset>
      <TextField label="Monthly limit" inputMode="decimal" value={edit.cap} onChange={(v) => set({ cap: v.replace(/[^0-9.]/g, '') })} />
      <label className="settings-choice">
        <input type="checkbox" checked={edit.keepAwake} onChange={(e) => set({ keepAwake: e.target.checked })} />
        <span>Keep awake 9am to 6pm on weekdays</span>
      </label>
      {checking ? (
        <p className="muted" role="status">
          Checking GPUs…
        </p>
      ) : check ? (
        <GpuChooser check={check} quant={quant} gpu={gpu} dc={diskDc(ownState().view)} onQuant={(q) => set({ quant: q, pool: null })} onPool={(pool) => set({ quant, pool })} />
      ) : null}
      <div className="ai-row-head">
        <Button variant="primary" disabled={saving || !capOk || (gpuPicked && !canContinue(gpu))} onClick={() => void save()}>
          Save
        </Button>
        <Button onClick={() => onDone(null)}>Cancel</Button>
      </div>
    </div>
  );
}

function GpuRow({ m, lastOnDisk }: { m: GpuModel; lastOnDisk: boolean }) {
  const [mode, setMode] = useState<'view' | 'edit' | 'rename'>('view');
  const [error, setError] = useState<string | null>(null);
  const [asking, setAsking] = useState(false);
  const [copying, setCopying] = useState(false);
  const act = async <R extends BotsRoute>(route: R, ...args: RouteArgsParam<R>) => setError(answerError(await ownChange(route, ...args)));
  const awake = m.status === 'awake' || m.status === 'busy' || m.status === 'waking';
  const canWake = m.state === 'ready' && m.status !== 'limit';
  const remove = (deleteDisk: boolean) => {
    setAsking(false);
    void act('bots_own_remove', { id: m.id, delete_disk: deleteDisk });
  };
  return (
    <li className="mymodel" data-model={m.id}>
      <div className="ai-row-head">
        {mode === 'rename' ? (
          <NameEdit name={m.name} onSave={(name) => void act('bots_own_update', { id: m.id, name })} onDone={() => setMode('view')} />
        ) : (
          <strong>
            <span className={`gpu-dot gpu-dot-${dotOf(m)}`} aria-hidden="true" />
            {m.name}
          </strong>
        )}
        {m.nearCap && <span className="chip">80% of limit</span>}
      </div>
      <p className="muted">{[statusLine(m), m.gpuName, m.memory ? `${m.memory} GB` : null, m.dc ?? 'any data centre'].filter(Boolean).join(' · ')}</p>
      <p className="muted">
        {[m.repo, m.quant ? QUANTS[m.quant]?.label : null, `sleeps after ${m.sleepMin} min`, m.capUsd ? `${usd(m.capUsd)} a month limit` : null].filter(Boolean).join(' · ')}
      </p>
      <div className="ai-row-head">
        {awake ? (
          <Button disabled={m.status === 'waking'} onClick={() => void act('bots_own_sleep', { id: m.id })}>
            Sleep now
          </Button>
        ) : (
          m.status !== 'ready' && (
            <Button disabled={!canWake} onClick={() => void act('bots_own_wake', { id: m.id })}>
              Wake now
            </Button>
          )
        )}
        {m.state === 'error' && m.endpointId && <Button onClick={() => void act('bots_own_retry', { id: m.id })}>Try again</Button>}
        <Button onClick={() => setMode(mode === 'edit' ? 'view' : 'edit')}>Edit</Button>
        <Button onClick={() => setMode('rename')}>Rename</Button>
        <Button
          disabled={copying}
          onClick={() => {
            setCopying(true);
            void act('bots_own_duplicate', { id: m.id }).then(() => setCopying(false));
          }}
        >
          {copying ? 'Copying…' : 'Duplicate'}
        </Button>
        <Button onClick={() => setAsking(true)}>Remove</Button>
      </div>
      {mode === 'edit' && (
        <>
          <GpuEdit
            m={m}
            onDone={(e) => {
              setError(e);
              setMode('view');
            }}
          />
          <p className="muted">A new GPU or compression applies from the next wake.</p>
        </>
      )}
      {m.state === 'ready' && m.month && (
        <p className="muted">{`This month ${usd(m.month.total)} · Awake ${usd(m.month.awake)} · Disk share ${usd(m.month.disk)}${m.onDisk && m.filesGb ? ` (${m.filesGb} GB)` : ''}`}</p>
      )}
      {error && <ErrorLine>{error}</ErrorLine>}
      <Dialog
        open={asking}
        title={`Remove ${m.name}?`}
        onClose={() => setAsking(false)}
        actions={
          lastOnDisk ? (
            <>
              <Button onClick={() => remove(false)}>Remove, keep the disk</Button>
              <Button variant="danger" onClick={() => remove(true)}>
                Remove model and disk
              </Button>
            </>
          ) : (
            <>
              <Button onClick={() => setAsking(false)}>Cancel</Button>
              <Button variant="danger" onClick={() => remove(false)}>
                Remove
              </Button>
            </>
          )
        }
      >
        <p>
          {'Its RunPod endpoint is deleted, so nothing more is billed for it. Bots and chats using it go back to your default.' +
            (lastOnDisk ? " It's the last model on your disk: remove the disk too, or keep it so adding a model again is quick." : " Its files stay on your disk for your other models.")}
        </p>
      </Dialog>
    </li>
  );
}

interface ApiDraft {
  id: string | null;
  name: string;
  baseUrl: string;
  key: string;
  model: string;
  keySaved: boolean;
}

function ApiForm({ draft, onDone }: { draft: ApiDraft; onDone: () => void }) {
  const [f, setF] = useState(draft);
  const [line, setLine] = useState<string | null>(null);
  const [tested, setTested] = useState<string | null>(null);
  const fill = (name: string, baseUrl: string) => setF({ ...f, name: f.name || name, baseUrl });
  const test = async () => {
    const a = await ownCall('bots_custom_test', { base_url: f.baseUrl.trim(), key: f.key.trim() || null, model: f.model.trim() || null, id: f.id });
    const model = str(a.model);
    if (a.ok) setTested(model);
    setLine(a.ok ? customTestLine(model ?? f.model, typeof a.ms === 'number' ? a.ms : 0) : answerError(a));
  };
  const save = async () => {
    const a = await ownChange('bots_custom_save', { id: f.id, name: f.name.trim(), base_url: f.baseUrl.trim(), key: f.key.trim(), model: f.model.trim() || tested || null });
    if (a.ok) onDone();
    else setLine(answerError(a));
  };
  return (
    <form
      className="ai-form"
      aria-label={f.id ? `Edit ${draft.name}` : 'Add an API model'}
      onSubmit={(e) => {
        e.preventDefault();
        void save();
      }}
    >
      <h3 className="settings-row-title">{f.id ? `Edit ${draft.name}` : 'Add an API model'}</h3>
      <p className="muted">Any service that speaks the OpenAI API: OpenRouter, Together, the model maker's own API, or any URL. You pay them per message.</p>
      <div className="ai-row-head">
        <Button onClick={() => fill('OpenRouter', config.openRouterApi)}>OpenRouter</Button>
        <Button onClick={() => fill('Together', config.togetherApi)}>Together</Button>
        <Button onClick={() => fill('DeepSeek', config.deepSeekApi)}>DeepSeek</Button>
      </div>
      <TextField label="Name" maxLength={60} value={f.name} onChange={(v) => setF({ ...f, name: v })} />
      <TextField label="Address" value={f.baseUrl} onChange={(v) => setF({ ...f, baseUrl: v })} />
      {plainHttpRemote(f.baseUrl) && <p className="settings-warning">{PLAIN_HTTP_WARNING}</p>}
      <TextField label="Key" type="password" autoComplete="off" placeholder={f.keySaved ? 'Key saved. Paste a new one to change it.' : undefined} value={f.key} onChange={(v) => setF({ ...f, key: v })} />
      <TextField label="Model" value={f.model} onChange={(v) => setF({ ...f, model: v })} />
      <div className="ai-row-head">
        <Button disabled={!f.baseUrl.trim()} onClick={() => void test()}>
          Test
        </Button>
        <Button type="submit" variant="primary" disabled={!f.name.trim() || !f.baseUrl.trim()}>
          Save
        </Button>
        <Button variant="ghost" onClick={onDone}>
          Cancel
        </Button>
      </div>
      {line && <p role="status">{line}</p>}
      <p className="muted">{`The key is kept in ${keyStore()}.`}</p>
    </form>
  );
}

function ApiRow({ a, edit }: { a: ApiModel; edit: () => void }) {
  const [renaming, setRenaming] = useState(false);
  const [asking, setAsking] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const act = async <R extends BotsRoute>(route: R, ...args: RouteArgsParam<R>) => setError(answerError(await ownChange(route, ...args)));
  return (
    <li className="mymodel" data-model={a.id}>
      {renaming ? <NameEdit name={a.name} onSave={(name) => void act('bots_own_api_rename', { id: a.id, name })} onDone={() => setRenaming(false)} /> : <strong>{`${a.name} API`}</strong>}
      <p className="muted">{`${a.host} · ${a.modelId} · always on, paid per message`}</p>
      <div className="ai-row-head">
        <Button onClick={edit}>Edit</Button>
        <Button onClick={() => setRenaming(true)}>Rename</Button>
        <Button onClick={() => void act('bots_own_api_duplicate', { id: a.id })}>Duplicate</Button>
        <Button onClick={() => setAsking(true)}>Remove</Button>
      </div>
      {error && <ErrorLine>{error}</ErrorLine>}
      <Dialog
        open={asking}
        title={`Remove ${a.name}?`}
        onClose={() => setAsking(false)}
        actions={
          <>
            <Button onClick={() => setAsking(false)}>Cancel</Button>
            <Button
              variant="danger"
              onClick={() => {
                setAsking(false);
                void act('bots_own_api_remove', { id: a.id });
              }}
            >
              Remove
            </Button>
          </>
        }
      >
        <p>{`Its key is deleted from ${keyStore()}. Bots and chats using it go back to your default.`}</p>
      </Dialog>
    </li>
  );
}

function Disk({ volume, anyUses }: { volume: Record<string, unknown>; anyUses: boolean }) {
  const [error, setError] = useState<string | null>(null);
  const size = typeof volume.size === 'number' ? volume.size : 0;
  const price = typeof volume.price_gb === 'number' ? volume.price_gb : 0;
  const used = objects(volume.used);
  const usedGb = used.reduce((t, u) => t + (typeof u.gb === 'number' ? u.gb : 0), 0);
  const dc = str(volume.dc) ?? '';
  const adopted = volume.adopted === true;
  return (
    <section className="ai-block" aria-label="Your network disk">
      <h3 className="settings-row-title">{adopted ? 'Your existing network disk' : 'Your network disk'}</h3>
      <p>{str(volume.name)}</p>
      <p className="muted">{`${Math.round(usedGb)} of ${size} GB · ${usd(size * price)} a month · ${dc}`}</p>
      {typeof volume.month === 'number' && <p className="muted">{`${usd(volume.month)} so far`}</p>}
      <ul className="settings-list">
        {used.map((u) => (
          <li key={str(u.repo) ?? ''} className="settings-row">
            <span>{Array.isArray(u.names) ? u.names.join(', ') : str(u.repo)}</span>
            <span className="muted">{`${typeof u.gb === 'number' ? u.gb : 0} GB`}</span>
          </li>
        ))}
      </ul>
      <p className="muted">{`Free ${Math.max(0, Math.round(size - usedGb))} GB`}</p>
      <p className="muted">
        {`Shared by your models in ${dc}, so each one wakes from disk instead of downloading again. Models that use the same files share one copy.`}
        {adopted && ' This disk was already yours, so Norva never deletes it.'}
      </p>
      {!anyUses && <Button onClick={() => void ownChange('bots_own_disk_delete').then((a) => setError(answerError(a)))}>{adopted ? 'Stop using this disk' : 'Delete the disk'}</Button>}
      {error && <ErrorLine>{error}</ErrorLine>}
    </section>
  );
}

export function MyModelsPage({ openAiModels }: { openAiModels: () => void }) {
  const { view, error } = useOwnModels();
  // Opened from the GPU flow's "Add as an API model", the page starts on an empty API form.
  const [form, setForm] = useState<ApiDraft | null>(() => (takeApiForm() ? { id: null, name: '', baseUrl: '', key: '', model: '', keySaved: false } : null));
  const month = view?.month;
  const lead = month && month.total > 0
    ? `This month so far: ${usd(month.total)}${month.caps ? ` of your ${usd(month.caps)} in limits` : ''}. From RunPod's billing, which updates about once an hour.`
    : view && (view.configs.length || view.apiConfigs.length)
      ? 'Your models, what they cost and how they sleep.'
      : 'Run open models on your own GPU, or add any API model. Every bot can use them.';
  const onDisk = view?.configs.filter((c) => c.onDisk) ?? [];
  return (
    <section aria-label="My models" className="ai-settings">
      <div className="ai-row-head">
        <PageHead title="My models" lead={lead} />
        <Menu
          label="Add a model"
          items={[
            {
              label: 'On my own GPU',
              hint: "An open model on RunPod that sleeps when you're quiet",
              onSelect: () => {
                setOwn({ flow: 'pick', draft: newDraft() });
                openAiModels();
              },
            },
            { label: 'API model', hint: 'OpenRouter, Together, or any OpenAI-compatible URL', onSelect: () => setForm({ id: null, name: '', baseUrl: '', key: '', model: '', keySaved: false }) },
          ]}
        />
      </div>
      {error && <ErrorLine>{error}</ErrorLine>}
      {view?.notices.map((n) => (
        <div key={`${n.code}:${n.id ?? ''}`} className="ai-card" role="status">
          <strong>{n.title}</strong>
          <p>{n.text}</p>
          {n.code === 'credit' && (
            <Button icon="external" onClick={() => openOutside(config.runpodBilling)}>
              Add credit on RunPod
            </Button>
          )}
        </div>
      ))}
      {view && view.configs.length > 0 && (
        <div>
          <Switch checked={view.claudeWhileWaking} onChange={() => void ownChange('bots_own_prefs', { claude_while_waking: !view.claudeWhileWaking })} label="Claude answers while a model wakes" />
          <p className="muted">A sleeping model takes a moment to wake. Claude answers that message, your model takes the next one. Off: you wait for your model.</p>
        </div>
      )}
      {view && !view.connected && view.configs.length > 0 && (
        <div className="ai-card">
          <strong>RunPod isn't connected</strong>
          <p>Your GPU models can't wake until you connect RunPod again in AI and models.</p>
          <Button onClick={openAiModels}>Connect RunPod</Button>
        </div>
      )}
      {form && <ApiForm draft={form} onDone={() => setForm(null)} />}
      <ul className="settings-list">
        {view?.configs.map((m) => <GpuRow key={m.id} m={m} lastOnDisk={m.onDisk && onDisk.length === 1} />)}
        {view?.apiConfigs.map((a) => <ApiRow key={a.id} a={a} edit={() => setForm({ id: a.id, name: a.name, baseUrl: a.baseUrl, key: '', model: a.modelId, keySaved: a.needsKey })} />)}
      </ul>
      {view?.volume && isObj(view.volume) && <Disk volume={view.volume} anyUses={onDisk.length > 0} />}
    </section>
  );
}
