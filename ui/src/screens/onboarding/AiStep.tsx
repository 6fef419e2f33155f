import { useEffect, useRef, useState } from 'react';
import { botsCall, routeErrorText } from '../../api/bots';
import { Newest } from '../../api/latest';
import {
  AGENT_APPS,
  ASSISTANTS,
  failedEngineCheck,
  NOTHING_DETECTED,
  readDetection,
  readEngineCheck,
  readFoundConnectors,
  readImportScan,
  readModelMode,
  type AiId,
  type Assistant,
  type Candidate,
  type Detection,
  type EngineCheck,
  type FoundConnector,
} from '../../api/replies/botsSetup';
import { AI_TITLES, AiChoiceCard, AiMark, IMPORT_SOURCE } from '../../components/ai-choice/AiChoiceCards';
import { GrokBringAll, type GrokPaste } from '../../components/bots-import/GrokBringAll';
import { ListPicker } from '../../components/bots-import/ListPicker';
import { ConnectedAppsPicker, preselectedApps, tickedApps } from '../../components/connected-apps/ConnectedAppsPicker';
import { EngineFix } from '../../components/engine-fix/EngineFix';
import { useAccounts } from '../../components/plan-usage/accounts';
import { planInSummary } from '../../components/plan-usage/usage';
import { UsageLine } from '../../components/plan-usage/UsageLine';
import { useWindowEvent } from '../../lib/events';
import { setStartOn, startOn, type StartOn } from '../../lib/preview';
import { Button, ErrorLine, Icon, Spinner } from '../../ui';
import { pageTwoButton, pageTwoSubtitle, pageTwoTitle, type PageTwoFacts } from './pageTwo';
import { firstPicks, storedPicks, storePicks, type Picks } from './picks';
import { Screen } from './Screen';

// Step "ai": which assistants the user pays for (first page), then what was
// found on this computer and whether each assistant is ready (second page).
// Scans, engine checks and the starter bot run side by side; "Continue"
// imports what is ticked, waits for the checks and hands back the assistants
// that are ready.

const BLURBS: Record<AiId, string> = {
  claude_code: 'Runs on your Claude plan.',
  codex: 'Runs on your ChatGPT plan.',
  grok: 'Runs on your Grok plan. Works for Grok Bot agents too.',
  hermes: 'Its agents, memory and schedules come in as bots. They run on the AI you pick above.',
  openclaw: 'Its agents, memory and schedules come in as bots. They run on the AI you pick above.',
};

type Scan = { state: 'running' } | { state: 'done'; items: Candidate[] } | { state: 'error'; message: string };
// A check asked again keeps showing the answer it had until the new one comes.
type Check = { state: 'checking'; last: EngineCheck | null } | { state: 'done'; check: EngineCheck };
type AppsScan = { state: 'idle' | 'running' | 'done'; servers: FoundConnector[] };

const NO_PASTE: GrokPaste = { text: '', ids: [], reading: false, count: 0 };

/** Found items start ticked unless they are already here or were never set up. */
const preselected = (items: Candidate[]) => Object.fromEntries(items.filter((c) => !c.exists && !c.fresh).map((c) => [c.id, true]));

const ticked = (items: Candidate[], picks: Record<string, boolean> | undefined) => items.filter((c) => !c.exists && picks?.[c.id]).map((c) => c.id);

/** "A, B and C". */
const joined = (names: string[]) => (names.length <= 1 ? (names[0] ?? '') : `${names.slice(0, -1).join(', ')} and ${names[names.length - 1]}`);

export interface AiStepProps {
  demo: boolean;
  /** Done, with the assistants that answered ready (none after "skip"). */
  onFinished: (ready: Assistant[]) => void;
}

export function AiStep({ demo, onFinished }: AiStepProps) {
  const accounts = useAccounts();
  const [detection, setDetection] = useState<Detection | null>(null);
  const [picks, setPicks] = useState<Picks | null>(null);
  const [page, setPage] = useState<1 | 2>(1);
  const [startChoice, setStartChoice] = useState<StartOn>(startOn);

  const [scans, setScans] = useState<Partial<Record<AiId, Scan>>>({});
  const [botPicks, setBotPicks] = useState<Partial<Record<AiId, Record<string, boolean>>>>({});
  const [apps, setApps] = useState<AppsScan>({ state: 'idle', servers: [] });
  const [appPicks, setAppPicks] = useState<Record<string, boolean>>({});
  const [checks, setChecks] = useState<Partial<Record<Assistant, Check>>>({});
  const [grokOpen, setGrokOpen] = useState(false);
  const [grok, setGrok] = useState<GrokPaste>(NO_PASTE);
  const [busy, setBusy] = useState<PageTwoFacts['busy']>('idle');
  const [checksIn, setChecksIn] = useState(false);
  const [importError, setImportError] = useState<string | null>(null);

  const starter = useRef<Promise<unknown> | null>(null);
  const checkCalls = useRef<Partial<Record<Assistant, Promise<EngineCheck>>>>({});
  const checkTickets = useRef<Record<Assistant, Newest>>({ claude_code: new Newest(), codex: new Newest(), grok: new Newest() });
  const armed = useRef(new Set<Assistant>());

  useEffect(() => {
    let alive = true;
    // The starter bot is made while the user reads; the import waits for it.
    starter.current = botsCall('bots_ensure_standard', {}).catch(() => null);
    void botsCall('bots_ai_detect', {})
      .then(readDetection, () => NOTHING_DETECTED)
      .then((d) => {
        if (!alive) return;
        setDetection(d);
        setPicks((p) => p ?? firstPicks(demo ? null : storedPicks(), d));
      });
    return () => {
      alive = false;
    };
  }, [demo]);

  const scan = (ai: AiId) => {
    const source = IMPORT_SOURCE[ai];
    if (!source) return;
    setScans((s) => ({ ...s, [ai]: { state: 'running' } }));
    void botsCall('bots_importfrom_scan', { source }).then(
      (d) => {
        const items = readImportScan(d);
        setScans((s) => ({ ...s, [ai]: { state: 'done', items } }));
        setBotPicks((p) => ({ ...p, [ai]: preselected(items) }));
      },
      (e: unknown) => setScans((s) => ({ ...s, [ai]: { state: 'error', message: routeErrorText(e) || 'Could not look for bots.' } })),
    );
  };

  const scanApps = () => {
    setApps({ state: 'running', servers: [] });
    void botsCall('bots_connectors_import_scan', {}).then(
      (d) => {
        const servers = readFoundConnectors(d).filter((s) => !s.duplicate);
        setApps({ state: 'done', servers });
        setAppPicks(preselectedApps(servers));
      },
      // A failed look shows no apps.
      () => setApps({ state: 'done', servers: [] }),
    );
  };

  const check = (engine: Assistant, options: Record<string, unknown> = {}): Promise<EngineCheck> => {
    const current = checkTickets.current[engine].begin();
    setChecks((c) => {
      const was = c[engine];
      return { ...c, [engine]: { state: 'checking', last: was?.state === 'done' ? was.check : (was?.last ?? null) } };
    });
    const call = botsCall('bots_engine_check', { engine, ...options }).then(readEngineCheck, (e: unknown) => failedEngineCheck(engine, routeErrorText(e)));
    checkCalls.current[engine] = call;
    void call.then((result) => {
      if (!current()) return;
      if (result.ready) armed.current.delete(engine);
      setChecks((c) => ({ ...c, [engine]: { state: 'done', check: result } }));
    });
    return call;
  };

  // A sign-in started from a fix box finishes in a terminal; coming back checks again.
  useWindowEvent('focus', () => {
    for (const engine of armed.current) void check(engine, { refresh: true });
  });

  if (!picks || !detection) {
    return (
      <Screen kicker="Step 1 of 2" title="Which AIs do you use?" subtitle="Your bots run on the plans you already pay for. Pick all that apply." name="ai">
        <p className="ob-status">
          <Spinner label="Looking for AI apps" size={16} /> Looking for AI apps on this computer…
        </p>
      </Screen>
    );
  }

  const pickedAssistants = ASSISTANTS.filter((a) => picks[a]);
  const toggle = (ai: AiId, on: boolean) => setPicks({ ...picks, [ai]: on });

  const toPageTwo = () => {
    if (!demo) storePicks(picks);
    for (const ai of [...ASSISTANTS, ...AGENT_APPS]) if (picks[ai] && IMPORT_SOURCE[ai] && !scans[ai]) scan(ai);
    if (apps.state === 'idle') scanApps();
    for (const a of pickedAssistants) if (!checks[a]) void check(a);
    if (picks.grok && detection.installed.grok_bot) setGrokOpen(true);
    setPage(2);
  };

  if (page === 1) {
    const found = (ai: AiId): string | null => {
      if (detection.installed[ai]) return 'Found on this computer';
      return ai === 'grok' && detection.installed.grok_bot ? 'Grok Bot found' : null;
    };
    const apps = AGENT_APPS.filter((a) => detection.installed[a]);
    const choose = (value: StartOn) => {
      setStartChoice(value);
      setStartOn(value);
    };
    return (
      <Screen
        kicker="Step 1 of 2"
        title="Which AIs do you use?"
        subtitle="Your bots run on the plans you already pay for. Pick all that apply."
        name="ai"
        stickyFooter
        footer={
          <>
            <Button variant="ghost" onClick={() => onFinished([])}>
              I use something else, skip
            </Button>
            <Button variant="primary" disabled={pickedAssistants.length === 0} onClick={toPageTwo}>
              Continue
            </Button>
          </>
        }
      >
        <div className="ob-cards" role="group" aria-label="Your AI assistants">
          {ASSISTANTS.map((a) => (
            <AiChoiceCard
              key={a}
              id={a}
              checked={picks[a]}
              onToggle={(on) => toggle(a, on)}
              blurb={BLURBS[a]}
              found={found(a)}
              usage={<UsageLine accounts={accounts} aiId={a} />}
            />
          ))}
        </div>
        {apps.length > 0 && (
          <>
            <h2 className="ob-subhead">Also bring over from</h2>
            <div className="ob-cards" role="group" aria-label="Also bring over from">
              {apps.map((a) => (
                <AiChoiceCard key={a} id={a} checked={picks[a]} onToggle={(on) => toggle(a, on)} blurb={BLURBS[a]} found="Found on this computer" />
              ))}
            </div>
          </>
        )}
        <fieldset className="ob-start-on">
          <legend className="ob-subhead">What brings you to Norva?</legend>
          {(
            [
              ['bots', 'Run bots that do work'],
              ['memory', 'Give my AI apps a memory'],
            ] as const
          ).map(([value, label]) => (
            <label key={value} className="ob-choice">
              <input type="radio" name="ob-start-on" checked={startChoice === value} onChange={() => choose(value)} />
              <span>{label}</span>
            </label>
          ))}
        </fieldset>
      </Screen>
    );
  }

  // ---- the second page ---------------------------------------------------------

  const pickedApps = AGENT_APPS.filter((a) => picks[a]);
  const pickedAis: AiId[] = [...pickedAssistants, ...pickedApps];
  const itemsOf = (ai: AiId): Candidate[] => {
    const s = scans[ai];
    return s?.state === 'done' ? s.items : [];
  };
  const doneCheck = (a: Assistant): EngineCheck | null => {
    const c = checks[a];
    return c?.state === 'done' ? c.check : null;
  };
  const scanning = pickedAis.some((ai) => scans[ai]?.state === 'running') || apps.state === 'running';
  const botCount = pickedAis.reduce((n, ai) => n + ticked(itemsOf(ai), botPicks[ai]).length, 0) + grok.count;
  const appIds = tickedApps(apps.servers, appPicks);
  const notReady = pickedAssistants.some((a) => doneCheck(a)?.ready === false);
  const facts: PageTwoFacts = { scanning, bots: botCount, apps: appIds.length, notReady, busy, checksIn };
  const checking = pickedAssistants.filter((a) => checks[a]?.state === 'checking');
  const nothingToShow = !scanning && pickedAis.every((ai) => itemsOf(ai).length === 0) && apps.servers.length === 0;

  const waitForChecks = async (): Promise<Assistant[]> => {
    // A check started again while waiting is waited for too.
    for (;;) {
      const calls = pickedAssistants.map((a) => checkCalls.current[a] ?? check(a));
      const results = await Promise.all(calls);
      if (pickedAssistants.every((a, i) => checkCalls.current[a] === calls[i])) return pickedAssistants.filter((_, i) => results[i]!.ready);
    }
  };

  const bringIn = async (): Promise<boolean> => {
    await starter.current;
    for (const ai of pickedAis) {
      const source = IMPORT_SOURCE[ai];
      const ids = ticked(itemsOf(ai), botPicks[ai]);
      if (!source || ids.length === 0) continue;
      await botsCall('bots_importfrom_run', { source, ids });
      setBotPicks((p) => ({ ...p, [ai]: {} }));
    }
    if (grok.count > 0) {
      await botsCall('bots_importfrom_agents_apply', { text: grok.text, ids: grok.ids });
      setGrok(NO_PASTE);
    }
    if (appIds.length > 0) {
      await botsCall('bots_connectors_import_run', { ids: appIds });
      setAppPicks({});
    }
    return true;
  };

  const finish = async () => {
    setImportError(null);
    if (botCount > 0 || appIds.length > 0) {
      setBusy('importing');
      try {
        await bringIn();
      } catch (e) {
        setImportError(`${routeErrorText(e) || 'Some bots could not be added.'} Press the button to try again. Anything already added stays added.`);
        setBusy('idle');
        return;
      }
    }
    setBusy('waiting');
    const ready = await waitForChecks();
    setChecksIn(true);
    if (!demo) {
      try {
        const mode = readModelMode(await botsCall('bots_model_get', {}));
        const first = ASSISTANTS.find((a) => ready.includes(a));
        if (mode !== 'open_model' && !ready.some((a) => a === mode) && first) await botsCall('bots_model_set', { mode: first });
      } catch {
        // The bots keep the AI they had.
      }
    }
    onFinished(ready);
  };

  const providerAccounts = (a: Assistant) => accounts?.providers.find((p) => p.provider === a)?.accounts ?? [];
  const fromLabels = [...new Set(apps.servers.map((s) => s.fromLabel).filter(Boolean))];

  return (
    <Screen
      kicker="Step 2 of 2"
      title={pageTwoTitle(facts)}
      subtitle={pageTwoSubtitle(facts)}
      onBack={busy === 'idle' ? () => setPage(1) : undefined}
      name="ai-found"
      stickyFooter
      footer={
        <>
          {notReady && <span className="muted ob-footer-note">You can finish these later in Settings.</span>}
          <Button variant="primary" disabled={busy !== 'idle' || scanning || grok.reading} onClick={() => void finish()}>
            {pageTwoButton(facts)}
          </Button>
        </>
      }
    >
      {pickedAssistants.map((a) => {
        const items = itemsOf(a);
        const state = checks[a];
        const result = state?.state === 'done' ? state.check : (state?.last ?? null);
        const scanState = scans[a];
        if (items.length === 0 && !result && scanState?.state !== 'error') return null;
        return (
          <section key={a} className="ob-section" aria-label={AI_TITLES[a]} data-ai-section={a}>
            <header className="ob-section-head">
              <AiMark id={a} />
              <h2>{AI_TITLES[a]}</h2>
              {result && state?.state === 'done' ? (
                <span className={result.ready ? 'chip ob-ready' : 'chip ob-not-ready'}>{result.ready ? 'Ready' : 'One step left'}</span>
              ) : (
                <span className="ob-checking">
                  <Spinner label={`Checking ${AI_TITLES[a]}`} size={14} /> Checking
                </span>
              )}
            </header>
            {result?.summary && <p className="muted">{planInSummary(result.summary, providerAccounts(a))}</p>}
            {items.length > 0 && (
              <ListPicker
                candidates={items}
                checked={botPicks[a] ?? {}}
                onChange={(c) => setBotPicks({ ...botPicks, [a]: c })}
                adding={busy !== 'idle'}
                label={`Bots from ${AI_TITLES[a]}`}
              />
            )}
            {scanState?.state === 'error' && (
              <div className="ob-row">
                <ErrorLine>{scanState.message}</ErrorLine>
                <Button onClick={() => scan(a)}>Try again</Button>
              </div>
            )}
            {result && !result.ready && (
              <EngineFix
                engine={a}
                check={result}
                onCheckAgain={() => void check(a, { refresh: true })}
                onTest={() => void check(a, { live: true })}
                onSigninStarted={() => armed.current.add(a)}
                busy={checks[a]?.state === 'checking'}
              />
            )}
          </section>
        );
      })}
      {pickedApps.map((a) => {
        const items = itemsOf(a);
        if (items.length === 0) return null;
        return (
          <section key={a} className="ob-section" aria-label={AI_TITLES[a]} data-ai-section={a}>
            <header className="ob-section-head">
              <AiMark id={a} />
              <h2>{AI_TITLES[a]}</h2>
            </header>
            <p className="muted">Agents, memory and schedules. They run on your AI above.</p>
            <ListPicker
              candidates={items}
              checked={botPicks[a] ?? {}}
              onChange={(c) => setBotPicks({ ...botPicks, [a]: c })}
              adding={busy !== 'idle'}
              label={`Bots from ${AI_TITLES[a]}`}
            />
          </section>
        );
      })}
      {apps.servers.length > 0 && (
        <section className="ob-section" aria-label="Connected apps">
          <header className="ob-section-head">
            <h2>Connected apps</h2>
          </header>
          <p className="muted">Found in {joined(fromLabels)}. Keys and passwords are not copied: you add them again in Settings, Apps and tools.</p>
          <ConnectedAppsPicker servers={apps.servers} checked={appPicks} onChange={setAppPicks} disabled={busy !== 'idle'} />
        </section>
      )}
      {picks.grok && (
        <section className="ob-section" aria-label="Grok Bot">
          {grokOpen ? (
            <>
              <header className="ob-section-head">
                <h2>Your Grok Bot agents</h2>
              </header>
              <p className="muted">
                They live on Grok's servers, so Norva can't fetch them. Three quick steps bring them all over, and nothing in Grok Bot changes.
              </p>
              <GrokBringAll onReport={setGrok} />
            </>
          ) : (
            <button type="button" className="ob-fold" aria-expanded={false} onClick={() => setGrokOpen(true)}>
              Have agents in Grok Bot? Bring them over <Icon name="chevron-right" size={16} />
            </button>
          )}
        </section>
      )}
      {scanning && <p className="ob-status">Looking through your AI apps…</p>}
      {nothingToShow && <p className="ob-status">No bots to bring over from here. Your starter bot is all set, and you can add more any time from the Bots page.</p>}
      {checking.length > 0 && <p className="ob-status">Checking {checking.map((a) => AI_TITLES[a]).join(' and ')}…</p>}
      <ErrorLine>{importError}</ErrorLine>
    </Screen>
  );
}
