import { useCallback, useEffect, useId, useState } from 'react';
import { botsCall } from '../../api/bots';
import {
  readAiGroups,
  readBridge,
  readChore,
  readClaudeStatus,
  readCliStatus,
  readModelView,
  readTeamRules,
  readTestResult,
  readWrite,
  type AiGroups,
  type ClaudeStatus,
  type ModelView,
  type TestResult,
} from '../../api/replies/aiSettings';
import { readEngineCheck, type AiId, type EngineCheck } from '../../api/replies/botsSetup';
import { AiMark } from '../../components/ai-choice/AiChoiceCards';
import { EngineFix } from '../../components/engine-fix/EngineFix';
import { useAccounts } from '../../components/plan-usage/accounts';
import { UsageLine } from '../../components/plan-usage/UsageLine';
import { planInSummary } from '../../components/plan-usage/usage';
import { config } from '../../config';
import { useFlag, usePreviewMode } from '../../lib/preview';
import { ownState } from '../../components/own-models/ownModels';
import { platform, platformWords } from '../../lib/platform';
import { Button, ErrorLine, Switch, TextField } from '../../ui';
import {
  backupCandidates,
  GROUP_NOTES,
  groupProviders,
  modelTags,
  pickArgs,
  providerLines,
  restricted,
  shownChoice,
  subscriptionsLine,
  tileState,
  VERDICTS,
  type Choice,
} from './aiModels';
import { OwnGpuPanel } from './OwnGpu';
import { CustomServers, OwnServerPanel } from './OwnServer';
import { PlansPanel } from './Plans';
import { Block, ConnectionCheck, errorLine, openOutside, Radio, TestView, thisComputer } from './aiShared';
import { PageHead } from './small';
import './ai.css';
import '../../components/own-models/ownModels.css';

// "AI and models": what the bots think with. Every value lives in the brain
// server; each block reads what it shows and writes through bots routes, and
// a failed route leaves its words beside the block that called it.

// Platform words are read when drawn, never at import.
const returnKey = () => (platform() === 'mac' ? 'Return' : 'Enter');
const terminal = () => platformWords().terminal;

// ---- subscriptions ---------------------------------------------------------------

const AI_IDS: readonly string[] = ['claude_code', 'codex', 'grok', 'hermes', 'openclaw'];

/** `checked` changes whenever the Claude panel heard from Claude Code: the tiles read the same state again. */
function Subscriptions({ mode, checked }: { mode: string; checked: number }) {
  const accounts = useAccounts();
  const [groups, setGroups] = useState<AiGroups | null>(null);
  const [checking, setChecking] = useState(false);
  const [checks, setChecks] = useState<Record<string, EngineCheck>>({});
  const [error, setError] = useState<string | null>(null);
  const load = useCallback(
    () =>
      botsCall('bots_ai_models', {}).then(
        (r) => setGroups(readAiGroups(r)),
        (e: unknown) => setError(errorLine(e)),
      ),
    [],
  );
  useEffect(() => void load(), [load, checked]);
  const checkEngine = async (ai: string, extra: Record<string, unknown> = {}) => {
    try {
      const c = readEngineCheck(await botsCall('bots_engine_check', { engine: ai, ...extra }));
      if (c.ready) {
        setChecks(({ [ai]: _done, ...rest }) => rest);
        await load();
      } else setChecks((all) => ({ ...all, [ai]: c }));
    } catch (e) {
      setError(errorLine(e, 'The check did not run. Try again.'));
    }
  };
  const armFocus = (ai: string) => window.addEventListener('focus', () => void checkEngine(ai, { refresh: true }), { once: true });
  const checkAgain = async () => {
    setChecking(true);
    await botsCall('bots_agents_status', { refresh: true }).catch(() => {});
    await load();
    setChecking(false);
  };
  const list = groups?.groups ?? [];
  return (
    <Block title="Your AI subscriptions">
      {error && <ErrorLine>{error}</ErrorLine>}
      <div className="ai-tiles">
        {list.map((g) => (
          <div key={g.ai} className="ai-tile" data-ai={g.ai}>
            <div className="ai-tile-head">
              {AI_IDS.includes(g.ai) && <AiMark id={g.ai as AiId} />}
              <strong>{g.name}</strong>
              <span className="chip">{tileState(g)}</span>
              {g.ai === mode && <span className="chip">Default</span>}
            </div>
            {g.summary && <p className="muted">{planInSummary(g.summary, accounts?.providers.find((p) => p.provider === g.ai)?.accounts ?? [])}</p>}
            {g.connected ? (
              <UsageLine accounts={accounts} aiId={g.ai} />
            ) : checks[g.ai] ? (
              <EngineFix
                engine={g.ai}
                check={checks[g.ai]!}
                onCheckAgain={() => void checkEngine(g.ai, { refresh: true })}
                onTest={() => void checkEngine(g.ai, { live: true })}
                onSigninStarted={() => armFocus(g.ai)}
              />
            ) : (
              <Button onClick={() => void checkEngine(g.ai)}>Connect</Button>
            )}
          </div>
        ))}
      </div>
      <Button disabled={checking} onClick={() => void checkAgain()}>
        {checking ? 'Checking…' : 'Check again'}
      </Button>
      <p className="muted">A bot uses its AI in this order: what you picked in that chat, then that bot's own default, then your default for all bots below.</p>
      {groups && <p>{subscriptionsLine(list)}</p>}
      {list.some((g) => g.ai === 'grok') && (
        <p className="muted">Grok runs through the Grok CLI, signed in with your Grok account. The Grok Bot app is separate: see Grok Bot under "Your memory in other AIs".</p>
      )}
    </Block>
  );
}

// ---- default for all bots ----------------------------------------------------------

function DefaultChoice({ view, setView, choice, setPicked }: { view: ModelView; setView: (v: ModelView) => void; choice: Choice; setPicked: (c: Choice | null) => void }) {
  const name = useId();
  const gpu = useFlag('own_gpu_models');
  const locked = restricted(view);
  const [note, setNote] = useState<string | null>(null);
  const [cli, setCli] = useState<Record<string, { installed: boolean; signedIn: boolean }>>({});
  useEffect(() => {
    for (const ai of ['codex', 'grok'] as const)
      botsCall(`bots_${ai}_status`, {}).then(
        (r) => setCli((c) => ({ ...c, [ai]: readCliStatus(r) })),
        () => {},
      );
  }, []);
  const pick = async (c: Choice) => {
    setNote(null);
    if (c === choice) return;
    if (c === 'codex' || c === 'grok') {
      const s = readCliStatus(await botsCall(`bots_${c}_status`, {}).catch(() => ({})));
      setCli((all) => ({ ...all, [c]: s }));
      if (!s.installed) {
        setNote(
          c === 'codex'
            ? `Codex isn't installed on this computer yet. Install Codex, sign in once in ${terminal()}, then choose it again.`
            : `The Grok CLI isn't installed on this computer yet. Install the Grok CLI from ${config.grokCliPage}, sign in once in ${terminal()}, then choose it again.`,
        );
        return;
      }
    }
    if (c === 'gpu' || c === 'own') setPicked(c);
    const args = pickArgs(view, c, choice);
    if (!args) return;
    try {
      const v = readModelView(await botsCall('bots_model_set', args));
      if (v) setView(v);
      if (c !== 'own') setPicked(null);
    } catch (e) {
      setNote(errorLine(e));
    }
  };
  const tag = (ai: 'codex' | 'grok') => {
    const s = cli[ai];
    if (!s) return null;
    if (!s.installed) return ' Not installed';
    return s.signedIn ? null : ai === 'codex' ? ' Needs Codex sign-in' : ' Needs Grok sign-in';
  };
  const signinNote =
    (choice === 'codex' || choice === 'grok') && cli[choice]?.installed && !cli[choice]?.signedIn
      ? `${choice === 'codex' ? 'Codex' : 'Grok'} is not signed in. Open ${terminal()}, type ${choice === 'codex' ? 'codex login' : 'grok login'} and press ${returnKey()}, then follow the steps.`
      : null;
  return (
    <fieldset className="settings-choices">
      <legend>Default for all bots</legend>
      <Radio name={name} checked={choice === 'open'} disabled={view.policy.ownServersOnly} onPick={() => void pick('open')} title="Open models" tag="Recommended" line="A provider you choose runs an open model. Pick one in your region and your data stays there, never used for training." />
      <Radio name={name} checked={choice === 'own'} disabled={!view.policy.allowOwnServers} onPick={() => void pick('own')} title="Your own server" line="This computer, your firm's server, or one your IT partner runs for you. Nothing leaves your network, and there is nothing to pay per message." />
      {gpu && <Radio name={name} checked={choice === 'gpu'} onPick={() => void pick('gpu')} title="Run your own model" tag="New" line="An open model on a GPU you rent from RunPod. It sleeps when you are quiet, so you pay for the minutes it works." />}
      <Radio name={name} checked={choice === 'claude_code'} disabled={locked} onPick={() => void pick('claude_code')} title="Claude" line="The most capable option. Uses Claude Code with your Claude plan. Anthropic processes your data in the US." />
      <Radio name={name} checked={choice === 'codex'} disabled={locked} onPick={() => void pick('codex')} title={`ChatGPT subscription, through Codex${tag('codex') ?? ''}`} line="Chats use Codex with your ChatGPT plan. Routines and bot-to-bot questions use Claude when it is connected, otherwise this. OpenAI processes your data." />
      <Radio name={name} checked={choice === 'grok'} disabled={locked} onPick={() => void pick('grok')} title={`Grok subscription, through the Grok CLI${tag('grok') ?? ''}`} line="Chats use the Grok CLI with your Grok subscription. Routines and bot-to-bot questions use Claude when it is connected, otherwise this. xAI processes your data." />
      {(note ?? signinNote) && <p role="status">{note ?? signinNote}</p>}
    </fieldset>
  );
}

// ---- open models ------------------------------------------------------------------

function KeyBlock({ view, setView, provider, onSaved }: { view: ModelView; setView: (v: ModelView) => void; provider: { id: string; name: string; setupUrl: string | null; keyUrl: string | null }; onSaved: () => void }) {
  const [key, setKey] = useState('');
  const [replacing, setReplacing] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const saved = view.keys[provider.id];
  const reload = async () => {
    const v = readModelView(await botsCall('bots_model_get', {}).catch(() => null));
    if (v) setView(v);
  };
  const save = async () => {
    if (!key.trim()) return;
    setBusy(true);
    setError(null);
    try {
      const w = readWrite(await botsCall('bots_key_save', { preset: provider.id, key: key.trim() }));
      if (!w.ok) setError(w.error ?? 'That did not work.');
      else {
        setKey('');
        setReplacing(false);
        await reload();
        onSaved();
      }
    } catch (e) {
      setError(errorLine(e));
    }
    setBusy(false);
  };
  const clear = async () => {
    try {
      await botsCall('bots_key_clear', { preset: provider.id });
      await reload();
    } catch (e) {
      setError(errorLine(e));
    }
  };
  return (
    <div className="ai-key">
      <div className="ai-row-head">
        <strong>Access key</strong>
        {provider.setupUrl && (
          <Button variant="ghost" icon="external" onClick={() => openOutside(provider.setupUrl)}>
            Setup guide
          </Button>
        )}
        {provider.keyUrl && (
          <Button variant="ghost" icon="external" onClick={() => openOutside(provider.keyUrl)}>
            Get a key
          </Button>
        )}
      </div>
      {saved?.saved && !replacing ? (
        <div className="ai-row-head">
          <span>{`Saved in ${platformWords().keyStore}, ends in ${saved.hint ?? '…'}`}</span>
          <Button onClick={() => setReplacing(true)}>Replace</Button>
          <Button onClick={() => void clear()}>Remove</Button>
        </div>
      ) : (
        <form
          className="ai-row-head"
          onSubmit={(e) => {
            e.preventDefault();
            void save();
          }}
        >
          <TextField label={`Paste your ${provider.name} access key`} type="password" autoComplete="off" value={key} onChange={setKey} />
          <Button type="submit" variant="primary" disabled={busy || !key.trim()}>
            Save and test
          </Button>
        </form>
      )}
      {error && <ErrorLine>{error}</ErrorLine>}
      <p className="muted">{`The key stays on ${thisComputer()}. Norva never shows it again or sends it anywhere except ${provider.name}.`}</p>
    </div>
  );
}

function OpenModelsPanel({ view, setView }: { view: ModelView; setView: (v: ModelView) => void }) {
  const name = useId();
  const modelName = useId();
  const [fresh, setFresh] = useState<TestResult | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [params, setParams] = useState<Record<string, string>>({});
  const set = async (args: Record<string, unknown>) => {
    setError(null);
    try {
      const v = readModelView(await botsCall('bots_model_set', args));
      if (v) setView(v);
      if ('preset' in args || 'model' in args) setFresh(null);
    } catch (e) {
      setError(errorLine(e));
    }
  };
  const groups = groupProviders(view);
  const provider = view.providers.find((p) => p.id === view.preset && !p.own);
  const limited = view.policy.allowedRegions.length > 0 || view.policy.allowedProviders.length > 0;
  const keyReady = !!provider && (provider.keyless || !!view.keys[provider.id]?.saved);
  const saveParam = (fieldId: string, old: string) => {
    const value = params[fieldId];
    if (!provider || value === undefined || value === old) return;
    void set({ params: { [provider.id]: { [fieldId]: value } } });
  };
  const test = async () => {
    try {
      setFresh(readTestResult(await botsCall('bots_model_test', {})));
    } catch (e) {
      setFresh({ verdict: 'not_ready', steps: [], error: { message: errorLine(e), hint: null, action: null }, preset: view.preset, model: view.model });
    }
  };
  return (
    <div className="ai-panel">
      {view.destination && (
        <p>
          {`Your data goes to: ${view.destination.line} `}
          {view.destination.dpaUrl && (
            <Button variant="ghost" icon="external" onClick={() => openOutside(view.destination!.dpaUrl)}>
              Read their data processing agreement
            </Button>
          )}
        </p>
      )}
      {error && <ErrorLine>{error}</ErrorLine>}
      {groups.map((g, i) => (
        <fieldset key={g.id} className="settings-choices ai-group" data-group={g.id}>
          <legend>{g.label}</legend>
          {GROUP_NOTES[g.id] && <p className="muted">{GROUP_NOTES[g.id]}</p>}
          {i === 0 && limited && <p className="muted">{`Set by your admin (${view.policy.setBy ?? 'your admin'})`}</p>}
          {g.providers.map((p) => {
            const lines = providerLines(p);
            return (
              <Radio
                key={p.id}
                name={name}
                checked={view.preset === p.id}
                disabled={!p.allowed}
                onPick={() => void set({ preset: p.id })}
                title={lines.title}
                tag={[view.keys[p.id]?.saved ? 'key saved' : null, p.id === view.defaultPreset ? 'Recommended' : null].filter(Boolean).join(' · ') || null}
                line={lines.under}
              />
            );
          })}
        </fieldset>
      ))}
      {provider && (
        <>
          <fieldset className="settings-choices">
            <legend>Model</legend>
            {provider.models.map((m) => (
              <Radio key={m.id} name={modelName} checked={view.model === m.id} disabled={!m.allowed} onPick={() => void set({ model: m.id })} title={m.label} line={modelTags(m).join(' · ')} />
            ))}
            <p className="muted">Every model here can use tools, so your bots can read files and connected apps. Your firm can allow or block models by where they were made.</p>
          </fieldset>
          {provider.params.map((f) => (
            <div key={f.id} className="ai-row-head">
              <TextField
                label={`Your ${provider.name} ${f.label}`}
                value={params[f.id] ?? f.value}
                hint={f.hint ?? undefined}
                onChange={(v) => setParams((all) => ({ ...all, [f.id]: v }))}
                onBlur={() => saveParam(f.id, f.value)}
                onKeyDown={(e) => e.key === 'Enter' && saveParam(f.id, f.value)}
              />
              {f.helpUrl && (
                <Button variant="ghost" icon="external" onClick={() => openOutside(f.helpUrl)}>
                  Find it
                </Button>
              )}
            </div>
          ))}
          {!provider.keyless && <KeyBlock view={view} setView={setView} provider={provider} onSaved={() => void test()} />}
          <ConnectionCheck
            view={view}
            keyReady={keyReady}
            fresh={fresh}
            setFresh={setFresh}
            where={(model, place) => `${model} at ${place}`}
            pressLine="Press Test to check the key, the model and tool use."
            noKeyLine="Add your key to finish. Until then your bots keep using Claude."
          />
        </>
      )}
    </div>
  );
}

// ---- Claude ---------------------------------------------------------------------------

function ClaudePanel({ onChecked }: { onChecked: () => void }) {
  const [status, setStatus] = useState<ClaudeStatus | null>(null);
  const [busy, setBusy] = useState(true);
  const answered = useCallback(
    (r: unknown) => {
      setStatus(readClaudeStatus(r));
      setBusy(false);
      onChecked();
    },
    [onChecked],
  );
  const failed = useCallback((e: unknown) => {
    setStatus({ ok: false, version: null, summary: null, test: { verdict: 'not_ready', steps: [], error: { message: errorLine(e), hint: null, action: null }, preset: null, model: null } });
    setBusy(false);
  }, []);
  const ask = (fresh: boolean, tiny: boolean) => {
    setBusy(true);
    botsCall('bots_claude_status', { fresh, tiny }).then(answered, failed);
  };
  useEffect(() => {
    botsCall('bots_claude_status', { fresh: false, tiny: false }).then(answered, failed);
  }, [answered, failed]);
  const version = status?.version?.replace(/\s*\(Claude Code\)\s*$/, '');
  const error = status?.test?.error;
  return (
    <div className="ai-panel">
      <dl className="ai-facts">
        <dt>Runs on</dt>
        <dd>This computer, with Claude Code</dd>
        <dt>Program</dt>
        <dd>{version ? `Claude Code ${version}` : 'Claude Code'}</dd>
        <dt>Your data goes to</dt>
        <dd>Anthropic, United States</dd>
        <dt>Found</dt>
        <dd>{status?.summary ?? (busy ? 'Checking…' : '')}</dd>
      </dl>
      <div className="ai-row-head">
        <Button disabled={busy} onClick={() => ask(true, false)}>
          Check again
        </Button>
        {status?.ok && (
          <Button disabled={busy} title="Sends one short message, which counts toward your plan" onClick={() => ask(true, true)}>
            Test it
          </Button>
        )}
      </div>
      {status?.test && status.test.steps.length > 0 && <TestView result={status.test} title={VERDICTS[status.test.verdict]} />}
      {error && (
        <div className="ai-card">
          <ErrorLine>{[error.message, error.hint].filter(Boolean).join(' ')}</ErrorLine>
          {error.action === 'install' && (
            <Button icon="external" onClick={() => openOutside(config.claudeCodePage)}>
              Get Claude Code
            </Button>
          )}
          {error.action === 'signin' && <p>{`Open ${terminal()}, type claude, and sign in. Then come back and check again.`}</p>}
        </div>
      )}
    </div>
  );
}

// ---- sharing, defaults per AI, small jobs -----------------------------------------------

const REACH: [string, string][] = [
  ['claude_code', 'Claude Code'],
  ['codex', 'Codex'],
  ['grok', 'Grok CLI'],
];

function Sharing() {
  const [bridge, setBridge] = useState<ReturnType<typeof readBridge> | null>(null);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    botsCall('bots_bridge_get', {}).then(
      (r) => setBridge(readBridge(r)),
      (e: unknown) => setError(errorLine(e)),
    );
  }, []);
  const flip = async (on: boolean) => {
    setError(null);
    try {
      const r = await botsCall('bots_bridge_set', { on });
      setBridge((b) => readBridge({ ...(b ? { on: b.on, reach: {} } : {}), ...(typeof r === 'object' && r ? r : {}), on: (r as { on?: boolean } | null)?.on ?? on }));
    } catch (e) {
      setError(errorLine(e));
    }
  };
  return (
    <Block title="Share connectors between AI apps" tip="Each AI app keeps its own sign-ins. When this is on, an AI connected to Norva can ask another one to read from an app it lacks. Norva passes the answer back and never sees the sign-in.">
      {error && <ErrorLine>{error}</ErrorLine>}
      {bridge && (
        <>
          <Switch checked={bridge.on} onChange={(on) => void flip(on)} label="Let my AI apps ask each other" />
          <p className="muted">Read only, and it uses the subscription of the app being asked.</p>
          <ul className="settings-list">
            {REACH.map(([ai, label]) => {
              const r = bridge.reach[ai];
              const apps = r?.apps ?? [];
              const line = !r?.installed ? 'Not on this computer' : apps.length === 0 ? 'No connectors added yet' : apps.slice(0, 8).join(', ') + (apps.length > 8 ? ` and ${apps.length - 8} more` : '');
              return (
                <li key={ai} className="settings-row">
                  <span>{label}</span>
                  <span className="muted">{line}</span>
                </li>
              );
            })}
          </ul>
        </>
      )}
    </Block>
  );
}

/** `newBotsAi`: the AI new bots run on, whose row is tagged. */
function DefaultsPerAi({ newBotsAi }: { newBotsAi: string | null }) {
  const [groups, setGroups] = useState<AiGroups | null>(null);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    botsCall('bots_ai_models', {}).then(
      (r) => setGroups(readAiGroups(r)),
      (e: unknown) => setError(errorLine(e)),
    );
  }, []);
  const change = async (ai: string, model: string) => {
    try {
      setGroups(readAiGroups(await botsCall('bots_ai_defaults_set', { cli_models: { [ai]: model || null } })));
    } catch (e) {
      setError(errorLine(e));
    }
  };
  return (
    <Block title="Default model for each AI">
      {error && <ErrorLine>{error}</ErrorLine>}
      {groups?.groups
        .filter((g) => g.installed)
        .map((g) => (
          <div key={g.ai} className="settings-row">
            <div>
              <label htmlFor={`ai-default-${g.ai}`}>{g.name}</label>
              {g.ai === newBotsAi && <span className="chip">New bots</span>}
              <p className="muted">
                {g.connected ? `Shows the models your plan accepts.${g.moreNeedPlan ? ' More models need a paid plan.' : ''}` : 'Not connected yet. Connect it from the model menu in any chat.'}
              </p>
            </div>
            <select id={`ai-default-${g.ai}`} disabled={!g.connected} value={groups.cliModels[g.ai] ?? ''} onChange={(e) => void change(g.ai, e.target.value)}>
              <option value="">{g.ai === 'claude_code' ? 'Automatic (Sonnet)' : 'Automatic'}</option>
              {g.models.map((m) => (
                <option key={m.id} value={m.id}>
                  {m.line ? `${m.label} · ${m.line}` : m.label}
                </option>
              ))}
            </select>
          </div>
        ))}
      <p className="muted">Every bot uses the default picked above with this model. To change one bot, use the Uses setting in its Details, or the menu under its chat.</p>
    </Block>
  );
}

function SmallJobs() {
  const [chore, setChore] = useState<ReturnType<typeof readChore> | null>(null);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    botsCall('bots_chore_get', {}).then(
      (r) => setChore(readChore(r)),
      (e: unknown) => setError(errorLine(e)),
    );
  }, []);
  if (chore?.held) return null;
  const change = async (setting: string) => {
    try {
      setChore(readChore(await botsCall('bots_chore_set', { setting })));
    } catch (e) {
      setError(errorLine(e));
    }
  };
  const fixed = chore?.options.find((o) => o.value === chore.setting);
  const autoText = chore?.autoLabel ? `Auto, using ${chore.autoLabel}` : "Auto: no small model found, the bot's own model does it";
  const line = !chore
    ? ''
    : chore.setting === 'off'
      ? "Off: each bot's own model writes them, which uses more of your plan."
      : fixed
        ? `Always ${fixed.label}.`
        : `${autoText}. The cheapest current model of a plan you linked, so long replies get their summary without using your bot's bigger model.`;
  return (
    <Block title="Small jobs">
      {error && <ErrorLine>{error}</ErrorLine>}
      {chore && (
        <div className="settings-row">
          <div>
            <label htmlFor="ai-chore">Short summaries of long replies</label>
            <p className="muted">{line}</p>
          </div>
          <select id="ai-chore" value={chore.setting} onChange={(e) => void change(e.target.value)}>
            <option value="auto">{chore.autoLabel ? `Auto (${chore.autoLabel})` : 'Auto'} · Newest cheap model of your plan</option>
            {chore.options.map((o) => (
              <option key={o.value} value={o.value}>
                {o.aiName ? `${o.label} · ${o.aiName}` : o.label}
              </option>
            ))}
            <option value="off">Off · Use each bot's own model</option>
          </select>
        </div>
      )}
    </Block>
  );
}

// ---- backup model ----------------------------------------------------------------------

function Backup({ view, setView }: { view: ModelView; setView: (v: ModelView) => void }) {
  const name = useId();
  const [open, setOpen] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const candidates = backupCandidates(view);
  const current = view.backup ? candidates.find((c) => c.preset === view.backup!.preset && c.model === view.backup!.model) : undefined;
  const pick = async (backup: { preset: string; model: string } | null) => {
    setError(null);
    try {
      const v = readModelView(await botsCall('bots_model_set', { backup }));
      if (v) setView(v);
      setOpen(false);
    } catch (e) {
      setError(errorLine(e));
    }
  };
  return (
    <Block title="Backup model">
      <div className="settings-row">
        <div>
          <strong>{current?.label ?? (view.backup ? `${view.backup.model ?? ''} · ${view.backup.preset}` : 'None')}</strong>
          <p className="muted">
            {view.backup
              ? 'Answers when your main model cannot, for example when the server is off. The chat says when it does.'
              : candidates.length > 0
                ? 'If your main model stops answering, a backup can take over so your bots keep working.'
                : 'Add another server or a provider key to set a backup.'}
          </p>
        </div>
        {(candidates.length > 0 || view.backup) && <Button onClick={() => setOpen(!open)}>{open ? 'Close' : view.backup ? 'Change' : 'Choose'}</Button>}
      </div>
      {open && (
        <fieldset className="settings-choices">
          <legend>Backup model</legend>
          <Radio name={name} checked={!view.backup} onPick={() => void pick(null)} title="None" line="If the main model cannot answer, the chat shows what went wrong." />
          {candidates.map((c) => (
            <Radio key={`${c.preset}:${c.model}`} name={name} checked={view.backup?.preset === c.preset && view.backup.model === c.model} onPick={() => void pick({ preset: c.preset, model: c.model })} title={c.label} line={c.where} />
          ))}
        </fieldset>
      )}
      {error && <ErrorLine>{error}</ErrorLine>}
    </Block>
  );
}

// ---- team rules --------------------------------------------------------------------------

function TeamRules({ setView }: { setView: (v: ModelView) => void }) {
  const [rules, setRules] = useState<ReturnType<typeof readTeamRules> | null>(null);
  const [servers, setServers] = useState('');
  const [memory, setMemory] = useState('');
  const [sending, setSending] = useState(false);
  const [line, setLine] = useState<{ text: string; error: boolean } | null>(null);
  useEffect(() => {
    botsCall('bots_team_rules', {}).then(
      (r) => {
        const t = readTeamRules(r);
        setRules(t);
        setServers(t.servers.join(', '));
        setMemory(t.memoryServer);
      },
      () => {},
    );
  }, []);
  if (!rules?.admin) return null;
  const team = rules.team ?? 'your team';
  const send = async () => {
    setSending(true);
    setLine(null);
    try {
      const r = await botsCall('bots_team_rules_set', { own_servers_only: rules.ownServersOnly, in_region_only: rules.inRegionOnly, servers, memory_server: memory });
      const w = readWrite(r);
      if (!w.ok) setLine({ text: w.error ?? 'That did not work.', error: true });
      else {
        if (w.view) setView(w.view);
        setRules({ ...rules, ...readTeamRules({ admin: true, team: { name: rules.team }, rules: (r as { rules?: unknown }).rules ?? { own_servers_only: rules.ownServersOnly, in_region_only: rules.inRegionOnly, servers: servers.split(',').map((s) => s.trim()).filter(Boolean), memory_server: memory } }) });
        setLine({ text: `Sent. Everyone in ${team} follows these rules from their next sync.`, error: false });
      }
    } catch (e) {
      setLine({ text: errorLine(e), error: true });
    }
    setSending(false);
  };
  return (
    <Block title={`Rules for ${team}`}>
      <Switch checked={rules.ownServersOnly} onChange={(on) => setRules({ ...rules, ownServersOnly: on })} label="Nothing leaves our network" />
      <p className="muted">Bots and memories only use your own servers. Claude and cloud AI are switched off for everyone.</p>
      <Switch checked={rules.inRegionOnly} disabled={rules.ownServersOnly} onChange={(on) => setRules({ ...rules, inRegionOnly: on })} label="Keep data in Europe" />
      <p className="muted">Only providers in the EU and Switzerland. Claude, which runs in the US, is off.</p>
      <TextField label="Your servers" hint='Everyone sees these under "Your own server", without typing anything.' value={servers} onChange={setServers} />
      <TextField label="Build memories on" hint="An Ollama server with an embedding model. Leave empty to use each person's own computer." value={memory} onChange={setMemory} />
      <div className="ai-row-head">
        <Button variant="primary" disabled={sending} onClick={() => void send()}>
          {sending ? 'Sending…' : 'Send to the team'}
        </Button>
        {line ? line.error ? <ErrorLine>{line.text}</ErrorLine> : <span role="status">{line.text}</span> : <span className="muted">{rules.shared ? 'These rules are in force for the team.' : 'Not shared yet.'}</span>}
      </div>
    </Block>
  );
}

// ---- the page -----------------------------------------------------------------------------

export function AiModelsSection({ openPrivacy, openMyModels, openChat }: { openPrivacy: () => void; openMyModels: () => void; openChat: () => void }) {
  const [view, setView] = useState<ModelView | null>(null);
  const [failed, setFailed] = useState<string | null>(null);
  // A creation flow started from My models opens on the own-GPU screens.
  const [picked, setPicked] = useState<Choice | null>(() => (ownState().flow ? 'gpu' : null));
  const gpuOn = useFlag('own_gpu_models');
  const internal = usePreviewMode() === 'internal';
  const [checked, setChecked] = useState(0);
  const onChecked = useCallback(() => setChecked((n) => n + 1), []);
  useEffect(() => {
    botsCall('bots_model_get', {}).then(
      (r) => setView(readModelView(r)),
      (e: unknown) => setFailed(errorLine(e, "Couldn't read your AI settings.")),
    );
  }, []);
  const choice = view ? shownChoice(view, picked, gpuOn && picked === 'gpu') : null;
  const locked = view ? restricted(view) : false;
  const openLike = choice === 'open' || choice === 'own';
  return (
    <section aria-label="AI and models" className="ai-settings">
      <PageHead title="AI and models" />
      <p className="muted">
        Your bots think with the model you choose here. You can switch at any time, and the next message uses the new choice.{' '}
        <Button variant="ghost" onClick={openPrivacy}>
          Privacy and storage
        </Button>
      </p>
      {failed && <ErrorLine>{failed}</ErrorLine>}
      {view && choice && (
        <>
          {!locked && <Subscriptions mode={view.mode} checked={checked} />}
          <PlansPanel />
          <DefaultChoice view={view} setView={setView} choice={choice} setPicked={setPicked} />
          {choice === 'open' && <OpenModelsPanel view={view} setView={setView} />}
          {choice === 'own' && <OwnServerPanel view={view} setView={setView} />}
          {choice === 'claude_code' && <ClaudePanel onChecked={onChecked} />}
          {choice === 'gpu' && <OwnGpuPanel onUseForAll={(preset, model) => void botsCall('bots_model_set', { mode: 'open_model', preset, model, region: 'own' }).then((r) => setView(readModelView(r) ?? view), () => {})} openMyModels={openMyModels} openChat={openChat} />}
          {view.policy.allowOwnServers && choice !== 'gpu' && !gpuOn && <CustomServers view={view} setView={setView} />}
          {gpuOn && choice !== 'gpu' && (
            <div className="settings-row">
              <span>Your models, on your GPU or by API</span>
              <Button onClick={openMyModels}>My models</Button>
            </div>
          )}
          {!locked && <Sharing />}
          {!locked && choice !== 'gpu' && <DefaultsPerAi newBotsAi={view.mode} />}
          {!locked && choice !== 'gpu' && view.mode !== 'open_model' && <SmallJobs />}
          {view.mode === 'open_model' && view.preset && openLike && <Backup view={view} setView={setView} />}
          {internal && <TeamRules setView={setView} />}
        </>
      )}
    </section>
  );
}
