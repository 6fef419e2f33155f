import { useCallback, useEffect, useState } from 'react';
import { api, errorText } from '../../api/call';
import { homeFolder } from '../../api/replies/notes';
import {
  readAiAppSet,
  readAiAppsState,
  readMcpConfig,
  readProbe,
  readSigninFinish,
  readSigninStart,
  type AiAppRow,
  type AiAppsState,
  type McpConfig,
  type Probe,
} from '../../api/replies/aiApps';
import { DEEP_LINKS } from '../../api/deepLinks';
import { useDeepLink } from '../../lib/deepLink';
import { Button, Dialog, ErrorLine, Icon, cx } from '../../ui';
import { ClaudeInstruction } from './ClaudeInstruction';
import { hintTargetOf, type HintTarget } from './hintBlock';
import { addHint, removeHint } from './hintFile';
import {
  ACTION_LABELS,
  actionOf,
  appScopeWords,
  compactOrder,
  connectedHeader,
  connectedLine,
  isConnectable,
  judgeCallback,
  MISMATCH_TEXT,
  sheetTitle,
  statusLabel,
  visibleApps,
  type PendingSignin,
} from './logic';
import { ManualSetup } from './ManualSetup';
import './aiApps.css';

export type PanelLayout = 'full' | 'compact' | 'sheet';

export interface PanelReport {
  loading: boolean;
  connectedCount: number;
  connectableCount: number;
}

export interface AiAppsPanelProps {
  layout?: PanelLayout;
  /** Leave OpenClaw out of the list. */
  withoutOpenclaw?: boolean;
  onReport?: (report: PanelReport) => void;
}

const STATE_FAILED = 'Could not check AI apps.';

/** The AI apps panel: connect each app to the local MCP server and see that it answers. */
export function AiAppsPanel({ layout = 'full', withoutOpenclaw = false, onReport }: AiAppsPanelProps) {
  const [home, setHome] = useState<string | null>(null);
  const [state, setState] = useState<AiAppsState | null>(null);
  const [loading, setLoading] = useState(true);
  const [stateError, setStateError] = useState<string | null>(null);
  const [probe, setProbe] = useState<Probe | null>(null);
  const [mcp, setMcp] = useState<McpConfig | null>(null);
  const [rechecking, setRechecking] = useState(false);
  const [changing, setChanging] = useState<{ id: string; connecting: boolean } | null>(null);
  const [line, setLine] = useState<{ text: string; error: boolean } | null>(null);
  const [pulse, setPulse] = useState<string | null>(null);
  const [pending, setPending] = useState<PendingSignin | null>(null);
  const [askHint, setAskHint] = useState<HintTarget | null>(null);
  const [addingHint, setAddingHint] = useState(false);
  const [manual, setManual] = useState(false);
  const [showAll, setShowAll] = useState(false);

  // A failed read keeps the apps shown before, with the error.
  const readState = useCallback(
    () =>
      api.aiAppsState().then(
        (r) => {
          const next = readAiAppsState(r);
          if (next) setState(next);
          setStateError(next ? null : STATE_FAILED);
        },
        () => setStateError(STATE_FAILED),
      ),
    [],
  );

  const readProbeNow = useCallback(
    () =>
      api.aiAppProbe().then(
        (r) => setProbe(readProbe(r)),
        (e: unknown) => setProbe({ ok: false, toolCount: 0, error: errorText(e) }),
      ),
    [],
  );

  useEffect(() => {
    api.roots().then((r) => setHome(homeFolder(r)), () => {});
    api.claudeModeConfig().then((r) => setMcp(readMcpConfig(r)), () => setMcp(readMcpConfig(null)));
    void Promise.all([readState(), readProbeNow()]).finally(() => setLoading(false));
  }, [readState, readProbeNow]);

  useEffect(() => {
    if (!pulse) return;
    const t = window.setTimeout(() => setPulse(null), 1200);
    return () => window.clearTimeout(t);
  }, [pulse]);

  const apps = (state?.apps ?? []).filter((a) => !(withoutOpenclaw && a.id === 'openclaw'));
  const connectedCount = apps.filter((a) => a.connected).length;
  const connectableCount = apps.filter(isConnectable).length;
  useEffect(() => {
    onReport?.({ loading, connectedCount, connectableCount });
  }, [onReport, loading, connectedCount, connectableCount]);

  const recheck = async () => {
    setRechecking(true);
    await readState();
    await readProbeNow();
    setRechecking(false);
  };

  const change = async (app: AiAppRow, connect: boolean) => {
    setChanging({ id: app.id, connecting: connect });
    setLine(null);
    try {
      const reply = await api.aiAppSet(app.id, connect);
      const next = readAiAppsState(reply);
      if (next) setState(next);
      const outcome = readAiAppSet(reply);
      if (!outcome.ok) throw new Error(outcome.error ?? 'unknown error');
      if (outcome.probe) setProbe(outcome.probe);
      setLine({ text: connectedLine(app.name, connect, connect && outcome.probe?.ok ? outcome.probe.toolCount : null), error: false });
      if (connect) setPulse(app.id);
      const target = hintTargetOf(app.id);
      if (target && connect) setAskHint(target);
      if (target && !connect && home) void removeHint(home, target);
    } catch (e) {
      setLine({ text: `Could not update ${app.name}: ${errorText(e)}`, error: true });
    } finally {
      setChanging(null);
    }
  };

  const startSignin = async (app: AiAppRow) => {
    setChanging({ id: app.id, connecting: true });
    setLine(null);
    try {
      const start = readSigninStart(await api.openclawWindowsConnectStart());
      if (!start.ok) throw new Error(start.error);
      setPending({ appId: app.id, authUrl: start.authUrl, state: start.state, busy: false, error: null });
      void api.openExternal(start.authUrl).catch(() => {});
    } catch (e) {
      setLine({ text: `Could not connect ${app.name}: ${errorText(e) || 'Could not start sign-in.'}`, error: true });
    } finally {
      setChanging(null);
    }
  };

  useDeepLink(DEEP_LINKS.openclawCallback, (cb) => {
    const current = pending;
    const verdict = judgeCallback(current, { code: cb.code.trim(), state: cb.state.trim() });
    if (verdict === 'ignore' || !current) return;
    if (verdict === 'mismatch') {
      setPending({ ...current, error: MISMATCH_TEXT });
      return;
    }
    setPending({ ...current, busy: true, error: null });
    api.openclawWindowsConnectFinish(cb.code.trim()).then(
      async (reply) => {
        const finished = readSigninFinish(reply);
        if (!finished.ok) {
          setPending({ ...current, busy: false, error: finished.error });
          return;
        }
        setPending(null);
        await recheck();
        setLine({ text: 'OpenClaw connected.', error: false });
        setPulse(current.appId);
      },
      (e: unknown) => setPending({ ...current, busy: false, error: errorText(e) || 'Could not finish sign-in.' }),
    );
  });

  const act = (app: AiAppRow) => {
    const action = actionOf(app);
    if (action === 'disconnect') void change(app, false);
    else if (action === 'connect') void change(app, true);
    else if (action === 'signin') void startSignin(app);
    else if (action === 'get' && app.installUrl) void api.openExternal(app.installUrl).catch(() => {});
    else setManual(true);
  };

  const writeHint = async () => {
    if (!askHint || !home) return;
    setAddingHint(true);
    const result = await addHint(home, askHint);
    setAddingHint(false);
    setAskHint(null);
    setLine({ text: result.message, error: !result.ok });
  };

  const ordered = layout === 'full' ? apps : visibleApps(compactOrder(apps), showAll);
  const serverName = state?.serverName ?? 'norva';

  return (
    <section className={cx('aiapps', `aiapps-${layout}`)} aria-label="AI apps">
      <PanelHead layout={layout} apps={apps} connectedCount={connectedCount} />
      <div className="aiapps-row">
        <ProbeLine probe={probe} />
        <Button variant="ghost" icon="refresh" disabled={rechecking} onClick={() => void recheck()}>
          {rechecking ? 'Rechecking...' : 'Recheck'}
        </Button>
      </div>
      <ErrorLine>{stateError}</ErrorLine>
      {!loading && ordered.length === 0 && <EmptyApps layout={layout} />}
      <ul className="aiapps-list">
        {ordered.map((app) => (
          <AppCard
            key={app.id}
            app={app}
            layout={layout}
            busy={changing}
            pulsing={pulse === app.id}
            pending={pending?.appId === app.id ? pending : null}
            onAct={() => act(app)}
            onReopen={() => pending && void api.openExternal(pending.authUrl).catch(() => {})}
            onCancel={() => setPending(null)}
          />
        ))}
      </ul>
      {layout !== 'full' && apps.length > visibleApps(apps, false).length && (
        <Button variant="ghost" onClick={() => setShowAll(!showAll)}>
          {showAll ? `Show only apps found on this ${layout === 'sheet' ? 'computer' : 'device'}` : `Show all ${apps.length} apps`}
        </Button>
      )}
      {line && (
        <p className={cx('aiapps-status', line.error && 'error')} role="status">
          {line.text}
        </p>
      )}
      {layout === 'full' ? <ClaudeInstruction serverName={serverName} /> : <ClaudeInstruction serverName={serverName} folded />}
      <div>
        <Button variant="ghost" icon="terminal" aria-expanded={manual} onClick={() => setManual(!manual)}>
          {manual ? 'Hide manual setup' : 'Manual setup'}
        </Button>
        {manual && <ManualSetup mcp={mcp} platform={navigator.platform || ''} />}
      </div>
      <Dialog
        open={askHint !== null}
        title={`Tell ${askHint?.app ?? ''} about Norva?`}
        onClose={() => setAskHint(null)}
        actions={
          <>
            <Button onClick={() => setAskHint(null)}>Not now</Button>
            <Button variant="primary" disabled={addingHint || !home} onClick={() => void writeHint()}>
              {addingHint ? 'Adding…' : `Add it to ${askHint?.label ?? ''}`}
            </Button>
          </>
        }
      >
        <p>
          Norva adds a short hint to {askHint?.label} so that {askHint?.app} pulls your context from Norva and saves the durable facts it learns.
        </p>
        <p className="muted">Your existing file is kept untouched apart from one clearly marked block, and disconnecting removes it again.</p>
      </Dialog>
    </section>
  );
}

function PanelHead({ layout, apps, connectedCount }: { layout: PanelLayout; apps: AiAppRow[]; connectedCount: number }) {
  if (layout === 'sheet') return <h2 className="aiapps-title">{sheetTitle(apps)}</h2>;
  if (layout === 'compact')
    return (
      <p className="muted">
        {connectedCount > 0
          ? 'Nicely done. One local MCP server, and your rules decide what each app sees.'
          : 'Connect just one to start. You are not limited to one, you can connect the others later.'}
      </p>
    );
  return (
    <header>
      <h2 className="aiapps-title">{connectedHeader(connectedCount)}</h2>
      <p className="muted">
        Norva adds one local MCP server named <code>norva</code>. Your access rules still decide what each app can see.
      </p>
    </header>
  );
}

export function ProbeLine({ probe }: { probe: Probe | null }) {
  if (!probe)
    return (
      <span className="aiapps-probe" role="status">
        Checking the connection...
      </span>
    );
  return (
    <span
      className={cx('aiapps-probe', probe.ok ? 'ok' : 'down')}
      role="status"
      title={probe.ok ? "Norva's local MCP server answered." : probe.error || 'No response from the local MCP server.'}
    >
      <span className="aiapps-dot" aria-hidden="true" />
      {probe.ok ? 'Norva is ready' : 'Norva is not answering yet'}
    </span>
  );
}

function EmptyApps({ layout }: { layout: PanelLayout }) {
  if (layout === 'sheet') return <p className="muted">No AI apps found on this computer. Use Manual setup below, or Recheck after you install one.</p>;
  return (
    <div className="aiapps-empty">
      <p>We couldn't detect any AI apps on this device.</p>
      <p className="muted">
        You can connect one by hand with the Manual setup option below. If you do have one installed, use the Recheck button above to scan again.
      </p>
    </div>
  );
}

interface AppCardProps {
  app: AiAppRow;
  layout: PanelLayout;
  busy: { id: string; connecting: boolean } | null;
  pulsing: boolean;
  pending: PendingSignin | null;
  onAct: () => void;
  onReopen: () => void;
  onCancel: () => void;
}

function AppCard({ app, layout, busy, pulsing, pending, onAct, onReopen, onCancel }: AppCardProps) {
  const action = actionOf(app);
  const mine = busy?.id === app.id;
  const label = mine ? (busy.connecting ? 'Connecting...' : 'Disconnecting...') : ACTION_LABELS[action];
  const disabled = busy !== null || (action === 'disconnect' && !app.canDisconnect) || (pending?.busy ?? false);
  const status = statusLabel(app);
  return (
    <li className={cx('aiapps-app', pulsing && 'pulse')} data-app={app.id}>
      <span className={cx('aiapps-dot', app.connected ? 'ok' : app.installed || app.detected ? 'found' : 'none')} aria-hidden="true" />
      <div className="aiapps-app-text">
        <div className="aiapps-row">
          <strong>{app.name}</strong>
          <span className="chip">{status}</span>
          {app.connected && app.needsRestart && <span className="chip">restart app</span>}
          {app.legacyLocalmd && <span className="chip">legacy localmd found</span>}
        </div>
        {app.detail && <p className="muted small">{app.detail}</p>}
        {layout === 'full' && app.diagnostics.slice(0, 3).map((d, i) => <p key={i} className="muted small">{d}</p>)}
        {layout === 'full' && appScopeWords(app.scope, app.kind) && <p className="muted small">{appScopeWords(app.scope, app.kind)}</p>}
        {pending && (
          <div className="aiapps-signin">
            <p>
              {layout === 'sheet'
                ? 'Approve OpenClaw in your browser. Norva connects on its own once you do.'
                : 'Waiting for you to approve OpenClaw in your browser. Norva will connect automatically once you do.'}
            </p>
            {pending.busy && <p role="status">Finishing up...</p>}
            <ErrorLine>{pending.error}</ErrorLine>
            <div className="aiapps-row">
              <Button variant="ghost" icon="external" onClick={onReopen}>
                Open link again
              </Button>
              <Button variant="ghost" onClick={onCancel}>
                Cancel
              </Button>
            </div>
          </div>
        )}
      </div>
      <Button variant={action === 'connect' || action === 'signin' ? 'primary' : 'secondary'} disabled={disabled} onClick={onAct} aria-label={`${label} ${app.name}`}>
        {action === 'get' && <Icon name="download" size={16} />}
        {label}
      </Button>
    </li>
  );
}
