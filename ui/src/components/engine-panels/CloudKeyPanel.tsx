import { useCallback, useEffect, useId, useRef, useState } from 'react';
import { api, errorText, failureOf } from '../../api/call';
import { Newest } from '../../api/latest';
import { readCloudKeyStatus, readCloudModels, readCloudTest, type CloudKeyStatus, type CloudModel } from '../../api/replies/models';
import { Button, SearchField, VirtualList } from '../../ui';
import { CLOUD_PROVIDERS, cloudProvider, keySettings, matchingModels, testText, TIERS, type CloudProvider, type CloudProviderId } from './cloud';
import { links } from './links';
import './enginePanels.css';

// The cloud key panel: which provider, its key (saved, tested, replaced) and
// the model it uses. The key is typed into a password field, sent only to be
// saved or tested, cleared once saved, and never shown in a message.

/** The provider choice, as radio cards. */
export function ProviderPicker({ value, onChange, disabled }: { value: CloudProviderId; onChange: (id: CloudProviderId) => void; disabled?: boolean }) {
  const name = useId();
  return (
    <fieldset className="engine-choices provider-picker">
      <legend>Provider</legend>
      {CLOUD_PROVIDERS.map((p) => (
        <label key={p.id} className="engine-choice">
          <input type="radio" name={name} checked={value === p.id} disabled={disabled} onChange={() => onChange(p.id)} />
          <span>
            <strong>{p.label}</strong> {p.tag && <span className="chip">{p.tag}</span>}
          </span>
        </label>
      ))}
    </fieldset>
  );
}

/** The model tiers of a provider without a model list. */
export function TierPicker({
  provider,
  value,
  onChange,
  disabled,
}: {
  provider: 'anthropic' | 'openai';
  value: string | null;
  onChange: (id: string) => void;
  disabled?: boolean;
}) {
  const tiers = TIERS[provider];
  const current = tiers.find((t) => t.id === value)?.id ?? tiers.find((t) => t.recommended)!.id;
  return (
    <div className="tier-picker" role="group" aria-label="Model">
      {tiers.map((t) => (
        <button key={t.id} type="button" className="tier" aria-pressed={current === t.id} disabled={disabled} onClick={() => onChange(t.id)}>
          <strong>{t.label}</strong>
          <span className="eyebrow">{t.tier}</span>
          <span className="muted">{t.note}</span>
        </button>
      ))}
    </div>
  );
}

/** The password field a key is typed into: never filled in by the browser, never echoed. */
export function KeyField({
  provider,
  value,
  onChange,
  onEnter,
  placeholder,
}: {
  provider: CloudProvider;
  value: string;
  onChange: (v: string) => void;
  onEnter?: () => void;
  placeholder?: string;
}) {
  const id = useId();
  return (
    <div className="field">
      <label htmlFor={id}>{provider.label} API key</label>
      <input
        id={id}
        type="password"
        autoComplete="off"
        spellCheck={false}
        placeholder={placeholder ?? provider.placeholder}
        value={value}
        onChange={(e) => onChange(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter' && onEnter) {
            e.preventDefault();
            onEnter();
          }
        }}
      />
    </div>
  );
}

/** "New to OpenRouter? What is it?": one key reaches almost every model. */
export function OpenRouterExplainer() {
  const [open, setOpen] = useState(false);
  return (
    <div className="openrouter-explainer">
      <Button variant="ghost" className="link-button" aria-expanded={open} onClick={() => setOpen(!open)}>
        {open ? 'Hide' : 'New to OpenRouter? What is it?'}
      </Button>
      {open && (
        <div className="muted">
          <p>
            OpenRouter is one account that reaches almost every AI model: Claude, ChatGPT, DeepSeek, Llama and many more. You add credit once and
            paste one key here, and Norva can use any of them.
          </p>
          <Button icon="external" onClick={() => void api.openExternal(links.openrouter).catch(() => {})}>
            Open OpenRouter
          </Button>
        </div>
      )}
    </div>
  );
}

export function CloudKeyPanel() {
  const [status, setStatus] = useState<CloudKeyStatus | null>(null);
  const [models, setModels] = useState<CloudModel[] | null>(null);
  const [chosen, setChosen] = useState<CloudProviderId | null>(null);
  const [key, setKey] = useState('');
  const [replacing, setReplacing] = useState(false);
  const [busy, setBusy] = useState<'save' | 'test' | 'model' | null>(null);
  const [note, setNote] = useState<string | null>(null);
  const [search, setSearch] = useState('');
  const newest = useRef(new Newest());

  const readStatus = useCallback(async (): Promise<CloudKeyStatus | null> => {
    const current = newest.current.begin();
    const s = readCloudKeyStatus(await api.cloudStatus().catch(() => null));
    if (!s || !current()) return null;
    setStatus(s);
    // The saved provider becomes the chosen one the first time.
    setChosen((c) => c ?? (cloudProvider(s.cloudProvider).id));
    return s;
  }, []);

  useEffect(() => {
    const tickets = newest.current;
    void readStatus();
    let alive = true;
    api.cloudModels().then(
      (r) => alive && setModels(readCloudModels(r)?.chat ?? []),
      () => alive && setModels([]),
    );
    return () => {
      alive = false;
      tickets.drop();
    };
  }, [readStatus]);

  const provider = cloudProvider(chosen);
  const saved = !!status?.[provider.hasKey];
  const hint = status && status.cloudProvider === provider.id ? status.keyHint : null;
  const showField = !saved || replacing;

  const save = async () => {
    if (!key.trim()) return;
    setBusy('save');
    setNote(null);
    try {
      const reply = await api.localModelsSet(keySettings(provider, key.trim(), status?.cloudModel ?? null));
      // A save the server refused still answers the settings; only the status tells.
      const after = failureOf(reply) ? null : await readStatus();
      if (after && after[provider.hasKey]) {
        setKey('');
        setReplacing(false);
        setNote(`${provider.label} key saved.`);
      } else {
        setNote('Could not save the API key.');
      }
    } catch {
      setNote('Could not save the API key.');
    } finally {
      setBusy(null);
    }
  };

  const test = async () => {
    setBusy('test');
    try {
      const reply = await api.cloudTest(provider.id, key.trim() || null);
      setNote(testText({ reply: readCloudTest(reply) }));
    } catch (e) {
      setNote(testText({ failed: errorText(e) }));
    } finally {
      setBusy(null);
    }
  };

  const chooseModel = async (id: string) => {
    setBusy('model');
    try {
      await api.localModelsSet({ cloudModel: id });
    } catch {
      // The status read below shows what holds.
    }
    await readStatus();
    setBusy(null);
  };

  const openPage = (url: string) => void api.openExternal(url).catch(() => {});
  const current = status?.cloudModel ?? null;
  const shownModels = models ? matchingModels(models, search, current) : [];

  return (
    <div className="engine-panel cloud-panel">
      <ProviderPicker
        value={provider.id}
        onChange={(id) => {
          setChosen(id);
          setKey('');
          setReplacing(false);
          setNote(null);
        }}
      />
      {saved && !replacing ? (
        <>
          <h3>
            {provider.label} key saved{hint ? <span className="muted"> ({hint})</span> : null}
          </h3>
          <p className="muted">Connected. Norva will use your saved {provider.label} key for model calls.</p>
          <div className="engine-actions">
            <Button disabled={busy !== null} onClick={() => void test()}>
              {busy === 'test' ? 'Testing...' : 'Test key'}
            </Button>
            <Button variant="ghost" onClick={() => setReplacing(true)}>
              Replace key
            </Button>
          </div>
        </>
      ) : (
        <>
          <h3>Add your {provider.label} key</h3>
          <p className="muted">
            Cloud mode runs answers, memory and recall on frontier models through your own key. Your notes are sent to the provider you choose.{' '}
            <Button variant="ghost" className="link-button" icon="external" onClick={() => openPage(provider.keyUrl)}>
              Get a key
            </Button>
          </p>
        </>
      )}
      {showField && (
        <>
          <KeyField
            provider={provider}
            value={key}
            onChange={setKey}
            onEnter={() => void save()}
            placeholder={replacing ? `Paste a new ${provider.label} key` : undefined}
          />
          <div className="engine-actions">
            <Button variant="primary" disabled={!key.trim() || busy !== null} onClick={() => void save()}>
              {busy === 'save' ? 'Saving...' : 'Save'}
            </Button>
            {!saved && (
              <Button disabled={!key.trim() || busy !== null} title={key.trim() ? undefined : 'Enter or save a key first'} onClick={() => void test()}>
                {busy === 'test' ? 'Testing...' : 'Test key'}
              </Button>
            )}
            {replacing && (
              <Button
                variant="ghost"
                onClick={() => {
                  setReplacing(false);
                  setKey('');
                }}
              >
                Cancel
              </Button>
            )}
          </div>
        </>
      )}
      {note && (
        <p className="engine-note" role="status">
          {note}
        </p>
      )}

      {models === null ? (
        <p className="muted">Loading models...</p>
      ) : provider.id === 'openrouter' ? (
        <div className="cloud-models">
          <SearchField label="Cloud chat model" placeholder="Search models, e.g. deepseek, claude, gpt" value={search} onChange={setSearch} />
          {shownModels.length === 0 ? (
            <p className="muted">No matches</p>
          ) : (
            <div className="cloud-model-list">
              <VirtualList
                items={shownModels}
                itemKey={(m) => m.id}
                rowHeight={36}
                label="Cloud chat model"
                role="listbox"
                isSelected={(m) => m.id === current}
                onActivate={(m) => void chooseModel(m.id)}
                renderItem={(m) => (
                  <span className="cloud-model-row">
                    {m.name} <span className="muted">{m.id}</span>
                  </span>
                )}
              />
            </div>
          )}
          <p className="field-hint">Used for answers, memory extraction and analysis. Default is {provider.defaultModelLabel}.</p>
          <OpenRouterExplainer />
        </div>
      ) : (
        <TierPicker provider={provider.id} value={current} disabled={busy !== null} onChange={(id) => void chooseModel(id)} />
      )}
    </div>
  );
}
