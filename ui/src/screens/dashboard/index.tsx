import { useCallback, useEffect, useState } from 'react';
import { api } from '../../api/call';
import { usePolled } from '../../api/latest';
import { readAiAppsState, readProbe, type AiAppsState, type Probe } from '../../api/replies/aiApps';
import { connectedHeader } from '../../components/ai-apps/logic';
import type { ClassicScreenProps } from '../../frame/screens';
import { raise, WINDOW_EVENTS } from '../../lib/events';
import { Button, cx } from '../../ui';
import { DevicesPrompt } from './DevicesPrompt';
import { shownPills, sourcePills, type SourcePill, type SourceReplies } from '../../model/sourcePills';
import './dashboard.css';

const MCP_PERIOD_MS = 30_000;

const orNull = (p: Promise<unknown>): Promise<unknown> => p.catch(() => null);

async function readMcp(): Promise<{ probe: Probe; apps: AiAppsState | null }> {
  const [probe, apps] = await Promise.all([orNull(api.aiAppProbe()), orNull(api.aiAppsState())]);
  return { probe: readProbe(probe), apps: readAiAppsState(apps) };
}

async function readSources(): Promise<SourceReplies> {
  const [brevix, notion, dictation, linkedin, website, gmail, gdrive, gmailImap] = await Promise.all(
    [api.brevixStatus(), api.notionStatus(), api.dictationStatus(), api.linkedinStatus(), api.websiteStatus(), api.gmailStatus(), api.gdriveStatus(), api.gmailImapStatus()].map(orNull),
  );
  return { brevix, notion, dictation, linkedin, website, gmail, gdrive, gmailImap };
}

/** The classic view's dashboard: can AI apps reach the memory, which are connected, what feeds it. */
export default function Dashboard({ go, onCount }: ClassicScreenProps) {
  const mcp = usePolled(readMcp, MCP_PERIOD_MS);
  // On show: the folders and the AI apps are read together, and whatever they
  // answer (an offline reply counts as none) the dashboard has no open items.
  useEffect(() => {
    let alive = true;
    void Promise.all([orNull(api.roots()), orNull(api.aiAppsState())]).then(() => {
      if (alive) onCount?.(0);
    });
    return () => {
      alive = false;
    };
  }, [onCount]);
  const [sources, setSources] = useState<SourcePill[] | null>(null);
  useEffect(() => {
    let alive = true;
    void readSources().then((r) => alive && setSources(sourcePills(r)));
    return () => {
      alive = false;
    };
  }, []);
  const integrations = useCallback(() => go('integrations'), [go]);

  return (
    <section className="dashboard" data-screen="dashboard" aria-label="Dashboard">
      <header className="dashboard-head">
        <div>
          <h1>Dashboard</h1>
          <p className="muted">The next useful things Norva can do with your files and AI apps.</p>
        </div>
        <div className="dashboard-actions">
          <Button icon="sparkle" onClick={() => go('memories')}>
            Memories
          </Button>
          <Button icon="note" onClick={() => go('notes')}>
            Notes
          </Button>
          <Button icon="brain" onClick={() => raise(WINDOW_EVENTS.navigate, { view: 'memories', tool: 'graph' })}>
            Memory map
          </Button>
        </div>
      </header>
      <McpLine probe={mcp.data?.probe ?? null} onOpen={integrations} />
      <div className="dashboard-boxes">
        <AppsBox apps={mcp.data === undefined ? undefined : mcp.data.apps} onManage={integrations} />
        <SourcesBox pills={sources} onConnect={integrations} />
      </div>
      <DevicesPrompt />
    </section>
  );
}

function McpLine({ probe, onOpen }: { probe: Probe | null; onOpen: () => void }) {
  const [head, tail] = !probe
    ? ['Checking memory server', 'one moment']
    : probe.ok
      ? ['MCP server is live', 'your AI apps can reach it']
      : ['MCP server is down', 'click to fix'];
  return (
    <button
      type="button"
      className={cx('dashboard-mcp', probe && (probe.ok ? 'ok' : 'down'))}
      title={probe?.ok ? "Norva's local MCP server answered." : 'Open Connections to recheck or fix the MCP server.'}
      onClick={onOpen}
    >
      <span className="dashboard-dot" aria-hidden="true" />
      <strong>{head}</strong> · <span>{tail}</span>
    </button>
  );
}

function AppsBox({ apps, onManage }: { apps: AiAppsState | null | undefined; onManage: () => void }) {
  const list = apps?.apps ?? [];
  const connected = list.filter((a) => a.connected);
  const installed = list.filter((a) => !a.connected && a.installed);
  const nConnected = apps?.totals?.connected ?? connected.length;
  const nInstalled = apps?.totals?.installed ?? list.filter((a) => a.installed).length;
  const summary =
    apps === undefined
      ? 'Checking AI apps...'
      : nConnected > 0
        ? connectedHeader(nConnected)
        : nInstalled > 0
          ? `${nInstalled} detected, none connected`
          : 'No AI apps connected yet';
  return (
    <section className="dashboard-box" aria-label="AI apps">
      <div className="dashboard-box-head">
        <h2>AI apps</h2>
        <Button variant="ghost" onClick={onManage}>
          Manage
        </Button>
      </div>
      <p>{summary}</p>
      {connected.length > 0 ? (
        <ul className="dashboard-pills">
          {connected.slice(0, 6).map((a) => (
            <li key={a.id} className="dashboard-pill on">
              {a.name}
            </li>
          ))}
          {connected.length > 6 && <li className="dashboard-pill">+{connected.length - 6} more</li>}
        </ul>
      ) : installed.length > 0 ? (
        <ul className="dashboard-pills">
          {installed.slice(0, 6).map((a) => (
            <li key={a.id} className="dashboard-pill warn">
              {a.name}
            </li>
          ))}
        </ul>
      ) : null}
      {apps !== undefined && (
        <p className="muted small">
          {nConnected > 0
            ? 'Reaching Norva through MCP.'
            : nInstalled > 0
              ? 'Connect one so it can use your memory.'
              : 'Connect Claude, ChatGPT, Cursor or another MCP app.'}
        </p>
      )}
    </section>
  );
}

function SourcesBox({ pills, onConnect }: { pills: SourcePill[] | null; onConnect: () => void }) {
  const shown = pills ? shownPills(pills) : [];
  return (
    <section className="dashboard-box" aria-label="Data sources">
      <div className="dashboard-box-head">
        <h2>Data sources</h2>
        <Button variant="ghost" onClick={onConnect}>
          Connect
        </Button>
      </div>
      {pills === null ? (
        <p className="muted">Checking sources...</p>
      ) : shown.length === 0 ? (
        <p className="muted">Connect your website, dictation, Brevix, LinkedIn or Notion to feed memories.</p>
      ) : (
        <ul className="dashboard-pills">
          {shown.map((p) =>
            p.state === 'missing' ? (
              <li key={p.id}>
                <button type="button" className="dashboard-pill missing" title={`${p.label} is not connected. Open Connections to add it.`} onClick={onConnect}>
                  {p.label} · add
                </button>
              </li>
            ) : (
              <li key={p.id} className={cx('dashboard-pill', p.state)} data-state={p.state}>
                {p.label}
              </li>
            ),
          )}
        </ul>
      )}
    </section>
  );
}
