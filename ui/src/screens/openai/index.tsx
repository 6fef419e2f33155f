import { useCallback, useEffect, useRef, useState } from 'react';
import { api, errorText } from '../../api/call';
import { Newest } from '../../api/latest';
import {
  EMPTY_BRIDGE,
  readBridgeInventory,
  readBridgeResult,
  type BridgeAction,
  type BridgeInventory,
  type BridgeResult,
} from '../../api/replies/claude';
import type { ClassicScreenProps } from '../../frame/screens';
import { relativeTime } from '../../lib/format';
import { useNow } from '../../lib/useNow';
import { Button, ErrorLine, SearchField, Spinner } from '../../ui';
import { CONFIDENCE, DIRECTION, filterItems, plural, resultLine, runnable, syncLabel, SYNC_LABEL, typeCounts, typeLabel, updatedAt } from './logic';
import '../../components/assistant-setup/assistant-setup.css';

// The user's Codex setup next to their Claude setup, and the bridge that
// copies Claude skills into Codex's imported-from-Claude folder. Every copy
// is previewed first; existing files are skipped, never overwritten.

export default function CodexBridge({ openSource }: Partial<ClassicScreenProps>) {
  const [inv, setInv] = useState<BridgeInventory | null>(null);
  const [scanning, setScanning] = useState(false);
  const [updated, setUpdated] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [technical, setTechnical] = useState(false);
  const newest = useRef(new Newest());

  const load = useCallback((force: boolean) => {
    const current = newest.current.begin();
    return api.openaimodeInventory(force).then(
      (reply) => {
        if (!current()) return;
        setInv(readBridgeInventory(reply));
        setError(null);
        if (force) setUpdated(updatedAt(new Date()));
      },
      (e: unknown) => {
        if (!current()) return;
        // The inventory we had stays; with none, the screen says the brain is unavailable.
        setError(errorText(e) || 'OpenAI bridge scan failed.');
        setInv((had) => had ?? EMPTY_BRIDGE);
      },
    );
  }, []);

  useEffect(() => {
    void load(false);
    const tickets = newest.current;
    return () => tickets.drop();
  }, [load]);

  const rescan = async () => {
    setScanning(true);
    await load(true);
    setScanning(false);
  };

  const open = (path: string) => openSource?.(path);
  const reveal = (path: string) => void api.revealPath(path).catch(() => {});

  return (
    <section className="claude" data-screen="openai" aria-label="OpenAI">
      <header className="claude-head">
        <div>
          <h1>OpenAI setup audit</h1>
          <p className="eyebrow">Claude ⇄ Codex bridge</p>
          <p className="muted">
            Norva turns your Claude setup into Codex-ready definitions. The bridge only scans things it can preview, copy, convert, or compare.
          </p>
        </div>
        <div className="claude-head-actions">
          {updated && <span className="muted">{updated}</span>}
          <Button icon="refresh" disabled={scanning} onClick={() => void rescan()}>
            {scanning ? 'Scanning...' : 'Rescan'}
          </Button>
        </div>
      </header>
      <ErrorLine>{error}</ErrorLine>
      {!inv ? (
        <Spinner label="Scanning your OpenAI setup" />
      ) : inv.unavailable ? (
        <p className="claude-state">The local brain is unavailable, so Norva cannot scan OpenAI setup right now.</p>
      ) : (
        <>
          <div className="claude-figures claude-figures-4">
            {(
              [
                ['Ready to import', inv.summary.ready],
                ['Already aligned', inv.summary.overlap],
                ['Claude items', inv.summary.claudeTotal],
                ['Codex items', inv.summary.openaiTotal],
              ] as const
            ).map(([label, n]) => (
              <div key={label} className="claude-figure">
                <strong>{n}</strong>
                <span>{label}</span>
              </div>
            ))}
          </div>
          {inv.surfaces.length > 0 && (
            <ul className="claude-cards">
              {inv.surfaces.map((s) => (
                <li key={s.name} className="claude-card">
                  <div className="claude-card-head">
                    <strong>{s.name}</strong>
                    <span className="chip">{s.status === 'same-shape' ? 'Ready' : 'Needs work'}</span>
                  </div>
                  <p className="muted">{s.copy}</p>
                  <p className="muted">
                    Claude {s.claude} · Codex {s.openai}
                  </p>
                </li>
              ))}
            </ul>
          )}
          <section className="claude-section" aria-labelledby="openai-actions">
            <h2 id="openai-actions">Recommended Actions</h2>
            <p className="muted">Preview first, then copy into Codex's imported-from-Claude namespace. Existing files are skipped, not overwritten.</p>
            {inv.actions.length === 0 ? (
              <p className="muted">No bridge opportunities found yet. Rescan after adding Claude or Codex setup items.</p>
            ) : (
              <ul className="claude-cards">
                {inv.actions.map((a) => (
                  <li key={a.id}>
                    <ActionCard action={a} rescan={() => void load(true)} open={open} reveal={reveal} />
                  </li>
                ))}
              </ul>
            )}
          </section>
          <Button variant="ghost" onClick={() => setTechnical(!technical)} aria-expanded={technical}>
            {technical ? 'Hide technical inventory' : 'Show technical inventory'}
          </Button>
          {technical && <Technical inv={inv} open={open} reveal={reveal} />}
        </>
      )}
    </section>
  );
}

function ActionCard({ action: a, rescan, open, reveal }: { action: BridgeAction; rescan: () => void; open: (p: string) => void; reveal: (p: string) => void }) {
  const [busy, setBusy] = useState<'preview' | 'apply' | null>(null);
  const [result, setResult] = useState<BridgeResult | null>(null);
  const [samples, setSamples] = useState(false);

  const run = async (dryRun: boolean) => {
    setBusy(dryRun ? 'preview' : 'apply');
    try {
      const r = readBridgeResult(await api.openaimodeApplyBridge(a.operation, dryRun));
      setResult(r);
      if (r.ok && !dryRun) rescan();
    } catch (e) {
      setResult({ ok: false, error: errorText(e), dryRun, entries: [], skipped: 0, failed: 0, targetRoot: null });
    } finally {
      setBusy(null);
    }
  };

  const sampleList = a.items.slice(0, 10);
  return (
    <article className="claude-card">
      <div className="claude-card-head">
        {a.confidence && <span className="chip">{CONFIDENCE[a.confidence] ?? a.confidence}</span>}
        {a.direction && <span className="chip">{DIRECTION[a.direction] ?? a.direction}</span>}
        {a.targetSurface && <span className="chip">{a.targetSurface}</span>}
      </div>
      <h3>{a.title}</h3>
      {a.detail && <p className="muted">{a.detail}</p>}
      {a.targetRoot && <p className="claude-path">target: {a.targetRoot}</p>}
      {runnable(a) && (
        <div className="claude-row">
          <Button disabled={busy !== null} onClick={() => void run(true)}>
            {busy === 'preview' ? 'Previewing...' : 'Preview'}
          </Button>
          <Button variant="primary" disabled={busy !== null} onClick={() => void run(false)}>
            {busy === 'apply' ? 'Copying...' : 'Copy to Codex'}
          </Button>
        </div>
      )}
      {result && (
        <div role="status" className="claude-preview">
          {!result.ok ? (
            <p role="alert">{result.error || 'OpenAI bridge scan failed.'}</p>
          ) : (
            <>
              <p>{resultLine(result)}</p>
              {(result.targetRoot ?? a.targetRoot) && <p className="claude-path">target: {result.targetRoot ?? a.targetRoot}</p>}
              <ul className="claude-plain">
                {result.entries.slice(0, 6).map((e) => (
                  <li key={e.target || e.name}>
                    <strong>{e.name}</strong> <span className="claude-path">{e.target}</span>
                  </li>
                ))}
              </ul>
              {result.failed > 0 && <p role="alert">{`${plural(result.failed, 'item')} failed. Nothing failed silently.`}</p>}
            </>
          )}
        </div>
      )}
      {sampleList.length > 0 && (
        <Button variant="ghost" onClick={() => setSamples(!samples)} aria-expanded={samples}>
          Show {sampleList.length} samples
        </Button>
      )}
      {samples && (
        <>
          <ul className="claude-plain">
            {sampleList.map((i) => (
              <li key={i.path || i.name} className="claude-row">
                <strong>{i.name}</strong>
                <span className="muted">{i.type}</span>
                <span className="claude-path">{i.path}</span>
                {i.path && (
                  <>
                    <Button variant="ghost" onClick={() => open(i.path)}>
                      Open
                    </Button>
                    <Button variant="ghost" onClick={() => reveal(i.path)}>
                      Reveal
                    </Button>
                  </>
                )}
              </li>
            ))}
          </ul>
          {a.count > sampleList.length && <p className="muted">Showing samples only. The bridge plan includes {a.count} items.</p>}
        </>
      )}
    </article>
  );
}

function Technical({ inv, open, reveal }: { inv: BridgeInventory; open: (p: string) => void; reveal: (p: string) => void }) {
  const [type, setType] = useState('all');
  const [sync, setSync] = useState('all');
  const [search, setSearch] = useState('');
  const now = useNow();
  const items = filterItems(inv.items, type, sync, search);
  const syncs = [...new Set(inv.items.map((i) => i.syncClass).filter((c): c is string => !!c))];
  const files = (list: { name: string; path: string }[]) =>
    list.map((f) => (
      <span key={f.path} className="claude-row">
        {f.path && (
          <>
            <Button variant="ghost" onClick={() => open(f.path)}>
              Open
            </Button>
            <Button variant="ghost" onClick={() => reveal(f.path)}>
              Reveal
            </Button>
          </>
        )}
      </span>
    ));
  return (
    <div className="claude-overview">
      <section className="claude-section" aria-labelledby="openai-storage">
        <h2 id="openai-storage">Storage map</h2>
        <dl className="openai-storage">
          {inv.storage.map(([label, path]) => (
            <div key={label}>
              <dt>{label}</dt>
              <dd className="claude-path">{path}</dd>
            </div>
          ))}
        </dl>
      </section>
      {inv.findings.length > 0 && (
        <section className="claude-section" aria-labelledby="openai-findings">
          <h2 id="openai-findings">Findings by Norva</h2>
          <ul className="claude-cards">
            {inv.findings.slice(0, 12).map((f) => (
              <li key={f.key}>
                <details className="claude-card">
                  <summary>
                    <span className="eyebrow">{f.kind}</span> {f.summary}
                  </summary>
                  {f.detail && <p className="muted">{f.detail}</p>}
                  <ul className="claude-plain">
                    {f.artifacts.slice(0, 8).map((a) => (
                      <li key={a.path || a.name} className="claude-row">
                        {a.syncClass && <span className="chip">{syncLabel(a.syncClass)}</span>}
                        <strong>{a.name}</strong>
                        <span className="claude-path">{a.path}</span>
                        {files([a])}
                      </li>
                    ))}
                  </ul>
                </details>
              </li>
            ))}
          </ul>
        </section>
      )}
      <section className="claude-section" aria-label="Items">
        <div className="claude-row">
          <label>
            <span className="sr-only">Type</span>
            <select value={type} onChange={(e) => setType(e.target.value)} aria-label="Type">
              <option value="all">All types</option>
              {typeCounts(inv.items).map((t) => (
                <option key={t.type} value={t.type}>
                  {typeLabel(t.type)} ({t.n})
                </option>
              ))}
            </select>
          </label>
          <label>
            <span className="sr-only">Sync state</span>
            <select value={sync} onChange={(e) => setSync(e.target.value)} aria-label="Sync state">
              <option value="all">All sync states</option>
              {syncs.map((c) => (
                <option key={c} value={c}>
                  {SYNC_LABEL[c] ?? c}
                </option>
              ))}
            </select>
          </label>
          <SearchField label="Search setup..." placeholder="Search setup..." value={search} onChange={setSearch} />
        </div>
        <p className="muted">{items.length} matching items</p>
        {items.length === 0 ? (
          <p className="muted">No OpenAI setup items match this filter.</p>
        ) : (
          <ul className="claude-cards">
            {items.map((i) => (
              <li key={`${i.type}:${i.path || i.name}`} className="claude-card">
                <div className="claude-card-head">
                  <strong>{i.name}</strong>
                  <span className="muted">{typeLabel(i.type)}</span>
                  <span className="muted">{i.scope}</span>
                  {i.syncClass && <span className="chip">{syncLabel(i.syncClass)}</span>}
                  {i.broken && <span className="chip warn">broken</span>}
                </div>
                {i.description && <p className="claude-clamp">{i.description}</p>}
                {i.syncNote && <p className="muted">{i.syncNote}</p>}
                <p className="muted">
                  {i.mtime !== null && `edited ${relativeTime(i.mtime, now, 90)} · `}~{i.tokensEst} tokens
                </p>
                <p className="claude-path">{i.path}</p>
                {files([i])}
              </li>
            ))}
          </ul>
        )}
      </section>
    </div>
  );
}
