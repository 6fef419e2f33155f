import { useEffect, useState } from 'react';
import { botsCall } from '../../api/bots';
import { api, failureOf } from '../../api/call';
import { readEngineCheck, type Assistant } from '../../api/replies/botsSetup';
import { readCloudKeyStatus, readLocalModels } from '../../api/replies/models';
import { cloudProvider, startingModel, type CloudProviderId } from '../../components/engine-panels/cloud';
import { KeyField, OpenRouterExplainer, ProviderPicker, TierPicker } from '../../components/engine-panels/CloudKeyPanel';
import { useAccounts } from '../../components/plan-usage/accounts';
import { UsageLine } from '../../components/plan-usage/UsageLine';
import type { AiMode } from '../../frame/appState';
import { Button, ErrorLine } from '../../ui';
import { savedChoice } from '../../model/savedSettings';
import { Screen } from './Screen';
import { AI_MODE_CARDS as CARDS, type AiModeCard as Card } from '../../model/aiModes';
import './onboarding.css';

// Step "mode": the user picks the engine that builds memories themselves, and
// the key page that follows a choice of their own cloud key.

const LINKABLE: { id: Assistant; title: string }[] = [
  { id: 'claude_code', title: 'Claude Code' },
  { id: 'codex', title: 'ChatGPT (Codex)' },
  { id: 'grok', title: 'Grok' },
];

export interface ModeStepProps {
  setAiMode: (m: AiMode) => void;
  /** Done: finish the onboarding with this brain state. */
  finish: (brain: 'ready' | 'off') => void;
  goBrain: () => void;
  onBack?: () => void;
}

export function ModeStep({ setAiMode, finish, goBrain, onBack }: ModeStepProps) {
  const [chosen, setChosen] = useState<Card>('managed');
  const [open, setOpen] = useState<Partial<Record<Card, boolean>>>({});
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [keyPage, setKeyPage] = useState(false);

  if (keyPage) return <KeyPage finish={finish} onBack={() => setKeyPage(false)} />;

  const save = async (settings: Record<string, unknown>) => savedChoice(await api.localModelsSet(settings), settings);

  const carryOn = async () => {
    setBusy(true);
    setError(null);
    const mode = chosen as Exclude<Card, 'subscription'>;
    const ok = await save({ aiMode: mode, engineChosen: true }).catch(() => false);
    setBusy(false);
    if (!ok) {
      setError(
        mode === 'managed'
          ? "Could not switch Norva's AI on. You have NOT been put on a local model, so nothing is set up wrongly. Try again."
          : 'Could not save that choice. Nothing has changed. Try again.',
      );
      return;
    }
    setAiMode(mode);
    if (mode === 'managed') {
      void api.startHomeIndex().catch(() => {});
      finish('ready');
    } else if (mode === 'cloud') {
      setKeyPage(true);
    } else {
      goBrain();
    }
  };

  return (
    <Screen
      kicker="Memory engine"
      title="Which AI should build your memory?"
      subtitle="Norva reads your files and dictations and distills them into memories your AI draws on. This picks the engine that does it."
      onBack={onBack}
      name="mode"
      stickyFooter
      footer={
        chosen !== 'subscription' && (
          <>
            {chosen === 'cloud' && <span className="muted ob-footer-note">Next: paste your provider API key.</span>}
            <Button variant="primary" disabled={busy} onClick={() => void carryOn()}>
              {busy ? 'Saving...' : 'Continue'}
            </Button>
          </>
        )
      }
    >
      <div className="ob-cards" role="radiogroup" aria-label="Memory engine">
        {CARDS.map((c) => (
          <div key={c.id} className="ob-mode-card" data-mode={c.id}>
            <button type="button" role="radio" aria-checked={chosen === c.id} className="ob-mode-pick" onClick={() => setChosen(c.id)}>
              <span className="ob-mode-title">
                {c.title}
                {c.id === 'managed' && <span className="chip">Recommended</span>}
                {chosen === c.id && <span className="chip ob-ready">Active</span>}
              </span>
              <span className="muted">{c.blurb}</span>
            </button>
            <Button variant="ghost" className="link-button" aria-expanded={!!open[c.id]} onClick={() => setOpen({ ...open, [c.id]: !open[c.id] })}>
              {open[c.id] ? 'Hide details' : 'What does this mean?'}
            </Button>
            {open[c.id] && <p className="ob-details">{c.details}</p>}
          </div>
        ))}
      </div>
      {chosen === 'subscription' && <LinkList setAiMode={setAiMode} onLinked={() => finish('ready')} />}
      <ErrorLine>{error}</ErrorLine>
    </Screen>
  );
}

/** "Link the AI that builds your memories": onboarding's list, also the classic settings' subscription panel. */
export function LinkList({ setAiMode, onLinked }: { setAiMode: (m: AiMode) => void; onLinked?: () => void }) {
  const accounts = useAccounts();
  const [linked, setLinked] = useState<string | null>(null);
  const [linking, setLinking] = useState<Assistant | null>(null);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    let alive = true;
    api.localModelsStatus().then(
      (r) => {
        const s = readLocalModels(r);
        if (alive && s?.settings.aiMode === 'subscription') setLinked(s.settings.subscriptionEngine);
      },
      () => {},
    );
    return () => {
      alive = false;
    };
  }, []);

  const link = async (engine: Assistant) => {
    setLinking(engine);
    setError(null);
    try {
      const check = await botsCall('bots_engine_check', { engine, live: true, refresh: true }).then(readEngineCheck, () => null);
      if (!check?.replyOk) {
        setError(check?.reason || 'It did not answer. Check that it is installed and signed in, then try again.');
        return;
      }
      const settings = { aiMode: 'subscription', subscriptionEngine: engine, engineChosen: true };
      const ok = await api.localModelsSet(settings).then((r) => savedChoice(r, settings), () => false);
      if (!ok) {
        setError('Could not link it. Nothing has changed. Try again.');
        return;
      }
      void api.startHomeIndex().catch(() => {});
      setAiMode('subscription');
      setLinked(engine);
      onLinked?.();
    } finally {
      setLinking(null);
    }
  };

  return (
    <div className="ob-section">
      <h2 className="ob-subhead">Link the AI that builds your memories</h2>
      <ul className="ob-link-list">
        {LINKABLE.map((a) => (
          <li key={a.id} className="ob-link-row">
            <span className="ob-link-name">
              <strong>{a.title}</strong>
              <UsageLine accounts={accounts} aiId={a.id} />
            </span>
            {linked === a.id ? (
              <span className="chip ob-ready">Linked</span>
            ) : (
              <Button disabled={linking !== null} onClick={() => void link(a.id)}>
                {linking === a.id ? 'Checking...' : 'Link'}
              </Button>
            )}
          </li>
        ))}
      </ul>
      <ErrorLine>{error}</ErrorLine>
    </div>
  );
}

function KeyPage({ finish, onBack }: { finish: (brain: 'ready' | 'off') => void; onBack: () => void }) {
  const [providerId, setProviderId] = useState<CloudProviderId>('openrouter');
  const [key, setKey] = useState('');
  const [tier, setTier] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const provider = cloudProvider(providerId);

  const save = async () => {
    const typed = key.trim();
    if (!typed || busy) return;
    setBusy(true);
    setError(null);
    const settings = { cloudProvider: provider.id, [provider.keyField]: typed, engineChosen: true, cloudModel: startingModel(provider.id, tier) };
    // The settings view never shows keys, so the cloud status tells whether the key was kept.
    const ok = await api
      .localModelsSet(settings)
      .then((r) => !failureOf(r) && api.cloudStatus().then((c) => readCloudKeyStatus(c)?.[provider.hasKey] === true))
      .catch(() => false);
    setBusy(false);
    if (!ok) {
      setError('Could not save the key. You can add it later in Settings.');
      return;
    }
    setKey('');
    void api.startHomeIndex().catch(() => {});
    finish('ready');
  };

  return (
    <Screen
      kicker="Bring your own key"
      title="Add your AI key"
      subtitle="Norva runs on your own API key. OpenRouter is the simplest: one key reaches every model. Already have a Claude or ChatGPT key? Pick it and paste that instead."
      onBack={onBack}
      name="key"
      stickyFooter
      footer={
        <>
          <Button variant="ghost" onClick={() => finish('off')}>
            Skip, I'll add it in Settings
          </Button>
          <Button variant="primary" disabled={!key.trim() || busy} onClick={() => void save()}>
            {busy ? 'Saving...' : 'Save key and continue'}
          </Button>
        </>
      }
    >
      <ProviderPicker value={provider.id} onChange={setProviderId} disabled={busy} />
      <KeyField provider={provider} value={key} onChange={setKey} onEnter={() => void save()} />
      {provider.id !== 'openrouter' && <TierPicker provider={provider.id} value={tier} onChange={setTier} disabled={busy} />}
      <p className="muted">
        The key works only while your {provider.label} account has credit.{' '}
        <Button variant="ghost" className="link-button" icon="external" onClick={() => void api.openExternal(provider.billingUrl).catch(() => {})}>
          Open billing
        </Button>
      </p>
      {provider.id === 'openrouter' && <OpenRouterExplainer />}
      <ErrorLine>{error}</ErrorLine>
    </Screen>
  );
}
