import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { api, errorText } from '../../api/call';
import { Newest } from '../../api/latest';
import { actionFailure, readIgnoreRules, readInventory, type Artifact, type IgnoreRules, type Inventory } from '../../api/replies/claude';
import { Button, IconButton, SearchField, Spinner, Tabs } from '../../ui';
import { FindingsList } from './Findings';
import { ItemsView } from './Items';
import { Overview } from './Overview';
import { Transfer } from './Transfer';
import { Viewer } from './Viewer';
import { fromPlugin, headerCounts, placeInventory, type Places, isHidden, itemMatches, limitLines, TYPE_ORDER, typeLabel, type View } from './logic';
import '../../components/assistant-setup/assistant-setup.css';

// What Claude Code loads before the user types, as the brain server's scout
// reads it: costs, what to fix, plugins, and every item the user made. The
// screen only reads; every change is an explicit action sent to the brain.

const SEARCH_WAIT_MS = 140;
const NO_RULES: IgnoreRules = { folders: [], files: [] };

export interface SwitchNotice {
  text: string;
  keys: string;
  /** The op that undoes the switch. */
  undo: 'pluginOn' | 'pluginOff';
}

export default function ClaudeSetup() {
  const [inv, setInv] = useState<Inventory | null>(null);
  const [rules, setRules] = useState<IgnoreRules>(NO_RULES);
  const [scanning, setScanning] = useState(false);
  const [turningOn, setTurningOn] = useState(false);
  const [view, setView] = useState<View>('all');
  const [typed, setTyped] = useState('');
  const [search, setSearch] = useState('');
  const [showHidden, setShowHidden] = useState(false);
  const [notice, setNotice] = useState<string | null>(null);
  const [viewing, setViewing] = useState<{ name: string; path: string } | null>(null);
  const newest = useRef(new Newest());
  const places = useRef<Places>({ actions: [], plugins: null });

  const load = useCallback(async (force: boolean) => {
    const current = newest.current.begin();
    let next: Inventory;
    try {
      next = readInventory(await api.claudemodeInventory(force));
    } catch {
      // A failed call reads as a brain that is not answering.
      next = readInventory(null);
    }
    if (!current()) return;
    const placed = placeInventory(next, places.current);
    places.current = placed.places;
    setInv(placed.inv);
  }, []);

  useEffect(() => {
    void load(false);
    api.getIgnore().then(
      (r) => setRules(readIgnoreRules(r) ?? NO_RULES),
      () => {},
    );
    const tickets = newest.current;
    return () => tickets.drop();
  }, [load]);

  // While the brain works, the inventory is asked again.
  const period = !inv ? 0 : inv.aiPhase === 'running' ? 4000 : inv.running || inv.usage.scanning ? 3000 : 0;
  useEffect(() => {
    if (period === 0) return;
    const t = window.setInterval(() => void load(false), period);
    return () => window.clearInterval(t);
  }, [period, load]);

  useEffect(() => {
    const t = window.setTimeout(() => setSearch(typed.trim().toLowerCase()), SEARCH_WAIT_MS);
    return () => window.clearTimeout(t);
  }, [typed]);

  const rescan = useCallback(async () => {
    setScanning(true);
    try {
      await load(true);
    } finally {
      setScanning(false);
    }
  }, [load]);

  const turnOn = async () => {
    setTurningOn(true);
    try {
      await api.setAgent('claudemode', true);
      await rescan();
    } catch (e) {
      setNotice(errorText(e));
    } finally {
      setTurningOn(false);
    }
  };

  const own = useMemo(() => (inv ? inv.artifactList.filter((a) => !fromPlugin(a)) : []), [inv]);
  const hiddenCount = own.filter((a) => isHidden(a, rules)).length;
  const visible = useMemo(() => own.filter((a) => showHidden || !isHidden(a, rules)), [own, rules, showHidden]);
  const types = TYPE_ORDER.filter((t) => visible.some((a) => a.type === t));

  const setHidden = async (a: Artifact, hide: boolean, target: { path: string; kind: 'folder' | 'file' }) => {
    try {
      const reply = hide ? await api.addIgnore(target.path, target.kind) : await api.removeIgnore(target.path);
      const next = readIgnoreRules(reply);
      if (!next) throw new Error('no rules');
      setRules(next);
    } catch {
      setNotice(hide ? 'Could not exclude that item. Try again.' : 'Could not show that item again. Try again.');
    }
  };

  const switchPlugins = async (op: 'pluginOn' | 'pluginOff', keys: string): Promise<{ ok: true; names: string[] } | { ok: false }> => {
    let failure: string | null;
    let names: string[] = [];
    try {
      const reply = await api.claudemodeAction(op, keys);
      failure = actionFailure(reply, 'Norva could not change that plugin.');
      const n = (reply as { names?: unknown } | null)?.names;
      if (Array.isArray(n)) names = n.filter((x): x is string => typeof x === 'string');
    } catch (e) {
      failure = errorText(e) || 'Norva could not change that plugin.';
    }
    void load(false);
    if (failure) {
      setNotice(failure);
      return { ok: false };
    }
    return { ok: true, names };
  };

  const subtitle = !inv
    ? ''
    : inv.unavailable
      ? "Norva's brain needs to be running before your setup can be read."
      : !inv.ok
        ? 'Something went wrong reading your setup.'
        : !inv.enabled
          ? 'One switch away from seeing your whole Claude setup.'
          : 'What Claude Code loads before you type, and what to fix first.';

  const busyScan = scanning || !!inv?.running;
  const rescanButton = (
    <Button icon="refresh" onClick={() => void rescan()} disabled={busyScan}>
      {busyScan ? 'Scanning…' : 'Rescan'}
    </Button>
  );

  return (
    <section className="claude" data-screen="claude" aria-label="Claude">
      <header className="claude-head">
        <div>
          <h1>Claude</h1>
          <p className="muted">{subtitle}</p>
        </div>
        {inv && inv.ok && inv.enabled && !inv.unavailable && (
          <div className="claude-head-actions">
            {hiddenCount > 0 && (
              <Button variant="ghost" icon={showHidden ? 'eye-off' : 'eye'} onClick={() => setShowHidden(!showHidden)}>
                {showHidden ? 'Hide hidden items' : `Show hidden (${hiddenCount})`}
              </Button>
            )}
            <Button icon="upload" onClick={() => setView('export')}>
              Move your setup
            </Button>
            {rescanButton}
          </div>
        )}
      </header>

      {notice && (
        <div className="claude-notice" role="alert">
          <span>{notice}</span>
          <IconButton icon="close" label="Dismiss" onClick={() => setNotice(null)} />
        </div>
      )}

      {!inv ? (
        <Spinner label="Reading your setup" />
      ) : inv.unavailable ? (
        <div className="claude-state">
          <p>
            The local brain is not answering, so your setup cannot be read right now. Make sure Norva's brain is on, then rescan. Norva only reads
            your config. It never changes anything by itself.
          </p>
          {rescanButton}
        </div>
      ) : !inv.ok ? (
        <div className="claude-state">
          <p>
            {inv.error ? `Could not read your setup: ${inv.error}` : 'Could not read your setup.'}
            {' Rescan to try again.'}
          </p>
          {rescanButton}
        </div>
      ) : !inv.enabled ? (
        <div className="claude-state">
          <p>
            The Claude Code scout is off, so nothing has been scanned yet. Turn it on to see your skills, agents, commands and config. Norva only
            reads your config. It never changes anything by itself.
          </p>
          <Button variant="primary" onClick={() => void turnOn()} disabled={turningOn}>
            {turningOn ? 'Turning on…' : 'Turn on the scout'}
          </Button>
        </div>
      ) : view === 'export' ? (
        <Transfer items={own} back={() => setView('all')} />
      ) : (
        <>
          <div className="claude-facts muted">
            {headerCounts(visible) && <p>{headerCounts(visible)}</p>}
            {limitLines(inv.limits).map((l) => (
              <p key={l}>{l}</p>
            ))}
          </div>
          <Tabs
            label="Your setup by type"
            tabs={[{ id: 'all', label: 'Overview' }, ...types.map((t) => ({ id: t, label: typeLabel(t) }))]}
            value={types.includes(view) ? view : 'all'}
            onChange={(v) => setView(v)}
          >
            <div className="claude-body">
              <SearchField
                label={`Search ${visible.length} items by name, type, project or path…`}
                placeholder={`Search ${visible.length} items by name, type, project or path…`}
                value={typed}
                onChange={setTyped}
              />
              {search && <p className="muted">{matchCount(visible, view, search)}</p>}
              {view === 'all' && !search ? (
                <Overview
                  inv={inv}
                  items={visible}
                  rescan={() => void rescan()}
                  scanning={busyScan}
                  openType={setView}
                  openFile={setViewing}
                  switchPlugins={switchPlugins}
                  setNotice={setNotice}
                  onDismissed={(key) => setInv({ ...inv, findings: inv.findings.filter((f) => f.key !== key), actions: inv.actions.filter((a) => a.key !== key && a.id !== key) })}
                />
              ) : (
                <>
                  <FindingsList
                    key={`${view}:${search ? 's' : ''}`}
                    inv={inv}
                    visible={visible.filter((a) => itemMatches(a, view, ''))}
                    search={search}
                    startOpen={view === 'all'}
                    openFile={setViewing}
                    setNotice={setNotice}
                    onDismissed={(key) => setInv({ ...inv, findings: inv.findings.filter((f) => f.key !== key) })}
                  />
                  <ItemsView
                    inv={inv}
                    items={visible}
                    view={view}
                    search={search}
                    rules={rules}
                    openFile={setViewing}
                    setHidden={setHidden}
                    clear={() => {
                      setTyped('');
                      setSearch('');
                      setView('all');
                    }}
                  />
                </>
              )}
            </div>
          </Tabs>
        </>
      )}
      {viewing && <Viewer file={viewing} close={() => setViewing(null)} />}
    </section>
  );
}

function matchCount(items: Artifact[], view: View, search: string): string {
  const n = items.filter((a) => itemMatches(a, view, search)).length;
  return `${n} ${n === 1 ? 'match' : 'matches'}`;
}
