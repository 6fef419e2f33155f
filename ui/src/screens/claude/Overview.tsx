import { useEffect, useState } from 'react';
import { useNow } from '../../lib/useNow';
import { api } from '../../api/call';
import { actionFailure, type Artifact, type FixAction, type Inventory, type Plugin } from '../../api/replies/claude';
import { copyText } from '../../components/clipboard';
import { Button, Checkbox, Icon, IconButton, Switch } from '../../ui';
import {
  costLine,
  namesLine,
  plural,
  pluginBrings,
  pluginNames,
  pluginsFigure,
  pluginUse,
  scopeName,
  theOneThing,
  tokens,
  TYPE_INFO,
  TYPE_ORDER,
  typeTokens,
  typeTokenWords,
} from './logic';
import type { SwitchNotice } from './index';

type SwitchResult = { ok: true; names: string[] } | { ok: false };

export interface OverviewProps {
  inv: Inventory;
  items: Artifact[];
  rescan: () => void;
  scanning: boolean;
  openType: (type: string) => void;
  openFile: (f: { name: string; path: string }) => void;
  switchPlugins: (op: 'pluginOn' | 'pluginOff', keys: string) => Promise<SwitchResult>;
  setNotice: (text: string | null) => void;
  onDismissed: (key: string) => void;
}

const FIRST_ACTIONS = 5;

export function Overview(props: OverviewProps) {
  const { inv, items } = props;
  const figure = pluginsFigure(inv.plugins);
  const [switched, setSwitched] = useState<SwitchNotice | null>(null);

  const undo = async () => {
    if (!switched) return;
    const r = await props.switchPlugins(switched.undo, switched.keys);
    if (r.ok) setSwitched(null);
  };

  return (
    <div className="claude-overview">
      <div className="claude-figures">
        <div className="claude-figure">
          <strong>~{tokens(inv.cost.total)}</strong>
          <span>tokens before you type</span>
          <p className="muted">{costLine(inv.cost)}</p>
        </div>
        <div className="claude-figure">
          <strong>{figure.n}</strong>
          <span>{figure.word}</span>
          <p className="muted">{figure.line}</p>
        </div>
        <div className="claude-figure">
          <strong>{inv.actions.length}</strong>
          <span>things worth fixing</span>
          <p className="muted">{inv.actions.length > 0 ? 'Biggest wins first, below.' : 'Your setup looks lean.'}</p>
        </div>
      </div>

      {switched && (
        <div className="claude-notice" role="status">
          <span>
            {switched.text} Takes effect in your next Claude Code session.
          </span>
          <Button variant="ghost" icon="undo" onClick={() => void undo()}>
            Undo
          </Button>
          <IconButton icon="close" label="Close" onClick={() => setSwitched(null)} />
        </div>
      )}

      <FixList {...props} onSwitched={setSwitched} />
      <PluginsList inv={inv} switchPlugins={props.switchPlugins} />
      <SetupCards items={items} openType={props.openType} rescan={props.rescan} scanning={props.scanning} />
    </div>
  );
}

function FixList(props: OverviewProps & { onSwitched: (n: SwitchNotice) => void }) {
  const { inv } = props;
  // The fixes arrive in the places they first had (see placeInventory).
  const ordered = inv.actions;
  const [more, setMore] = useState(false);
  const shown = more ? ordered : ordered.slice(0, FIRST_ACTIONS);

  return (
    <section className="claude-section" aria-labelledby="claude-fix">
      <h2 id="claude-fix">Fix these</h2>
      <p className="muted">Buttons act right away. For the rest, Norva writes the prompt and Claude Code does the work with you.</p>
      {inv.usage.scanning && !inv.usage.ready && (
        <p className="muted">Checking which agents and plugins you actually use, from your Claude Code history on this computer…</p>
      )}
      {inv.aiPhase === 'running' && <p className="muted">Still checking for overlaps and contradictions…</p>}
      {ordered.length === 0 ? (
        <p className="muted">Nothing to fix right now. Norva checks again whenever your setup changes.</p>
      ) : (
        <ul className="claude-cards">
          {shown.map((a) => (
            <li key={a.id}>
              <FixCard action={a} all={inv.plugins} {...props} />
            </li>
          ))}
        </ul>
      )}
      {!more && ordered.length > FIRST_ACTIONS && (
        <Button variant="ghost" onClick={() => setMore(true)}>
          Show {ordered.length - FIRST_ACTIONS} more
        </Button>
      )}
    </section>
  );
}

function FixCard({ action, all, ...props }: OverviewProps & { action: FixAction; all: Plugin[]; onSwitched: (n: SwitchNotice) => void }) {
  const [choosing, setChoosing] = useState(false);
  const [chosen, setChosen] = useState<Record<string, boolean>>(() => Object.fromEntries(action.plugins.map((p) => [p.key, true])));
  const [busy, setBusy] = useState(false);
  const [copied, setCopied] = useState(false);
  const [copyFailed, setCopyFailed] = useState(false);
  const [showPrompt, setShowPrompt] = useState(false);
  const [showFiles, setShowFiles] = useState(false);
  const names = pluginNames(action.plugins, all);

  useEffect(() => {
    if (!copied) return;
    const t = window.setTimeout(() => setCopied(false), 4000);
    return () => window.clearTimeout(t);
  }, [copied]);

  const dismiss = async () => {
    try {
      const failed = actionFailure(await api.claudemodeAction('dismiss', action.key), 'x');
      if (failed) throw new Error(failed);
      props.onDismissed(action.key);
    } catch {
      props.setNotice('Could not dismiss that finding. Try again.');
    }
  };

  const keys = action.plugins.filter((p) => chosen[p.key]).map((p) => p.key);
  const switchOff = async () => {
    setBusy(true);
    const r = await props.switchPlugins('pluginOff', keys.join(','));
    setBusy(false);
    if (r.ok) props.onSwitched({ text: `Switched off ${plural(keys.length, 'plugin')}.`, keys: keys.join(','), undo: 'pluginOn' });
  };

  const copy = async () => {
    const ok = await copyText(action.prompt);
    setCopied(ok);
    setCopyFailed(!ok);
    if (!ok) setShowPrompt(true);
  };

  return (
    <article className="claude-card">
      <div className="claude-card-head">
        <h3>{action.title}</h3>
        {action.tokens > 0 && <span className="chip">~{tokens(action.tokens)} tokens</span>}
      </div>
      {action.why && <p>{action.why}</p>}
      {action.fix === 'plugins' && (
        <>
          {choosing ? (
            <ul className="claude-plain">
              {action.plugins.map((p) => (
                <li key={p.key}>
                  <Checkbox label={names.get(p.key)} checked={!!chosen[p.key]} onChange={(c) => setChosen({ ...chosen, [p.key]: c })} />
                </li>
              ))}
            </ul>
          ) : (
            <p className="muted">{namesLine(action.plugins.map((p) => names.get(p.key) ?? p.name))}</p>
          )}
          <div className="claude-row">
            <Button variant="primary" disabled={busy || keys.length === 0} onClick={() => void switchOff()}>
              {busy ? 'Switching off…' : `Switch off ${plural(keys.length, 'plugin')}`}
            </Button>
            <Button variant="ghost" onClick={() => setChoosing(!choosing)}>
              Choose which
            </Button>
          </div>
        </>
      )}
      {action.fix === 'prompt' && (
        <>
          <div className="claude-row">
            <Button variant="primary" icon="copy" onClick={() => void copy()}>
              Copy prompt for Claude Code
            </Button>
            <Button variant="ghost" onClick={() => setShowPrompt(!showPrompt)}>
              {showPrompt ? 'Hide prompt' : 'See prompt'}
            </Button>
            {action.files.length > 0 && (
              <Button variant="ghost" onClick={() => setShowFiles(!showFiles)}>
                {action.files.length === 1 ? 'Which file?' : `Which ${action.files.length} files?`}
              </Button>
            )}
          </div>
          {copied && <p role="status">Copied. Paste it into Claude Code</p>}
          {copyFailed && <p role="alert">Could not copy automatically. Select the prompt below and copy it.</p>}
          {showPrompt && <pre className="claude-pre">{action.prompt}</pre>}
          {showFiles && (
            <ul className="claude-plain">
              {action.files.map((f) => (
                <li key={f.path} className="claude-row">
                  <span className="claude-path">{f.path}</span>
                  <Button variant="ghost" onClick={() => props.openFile(f)}>
                    View
                  </Button>
                </li>
              ))}
            </ul>
          )}
        </>
      )}
      <div className="claude-row">
        <Button variant="ghost" onClick={() => void dismiss()}>
          Dismiss
        </Button>
      </div>
    </article>
  );
}

function PluginsList({ inv, switchPlugins }: { inv: Inventory; switchPlugins: OverviewProps['switchPlugins'] }) {
  // The plugins arrive in the order they first had, so a switch does not make rows jump.
  const [touched, setTouched] = useState<string[]>([]);
  const [pending, setPending] = useState<Record<string, boolean>>({});
  const sorted = inv.plugins;
  const on = sorted.filter((p) => (pending[p.key] ?? p.enabled) || touched.includes(p.key));
  const off = sorted.filter((p) => !on.includes(p));
  const names = pluginNames(inv.plugins);
  const now = useNow();

  const flip = async (p: Plugin, next: boolean) => {
    setTouched((t) => (t.includes(p.key) ? t : [...t, p.key]));
    setPending((s) => ({ ...s, [p.key]: next }));
    await switchPlugins(next ? 'pluginOn' : 'pluginOff', p.key);
    setPending((s) => {
      const rest = { ...s };
      delete rest[p.key];
      return rest;
    });
  };

  const row = (p: Plugin) => {
    const use = pluginUse(p, inv.usage, now);
    return (
      <li key={p.key} className="claude-plugin">
        <Switch
          label={<span className="sr-only">{names.get(p.key)}</span>}
          checked={pending[p.key] ?? p.enabled}
          disabled={!p.canToggle}
          onChange={(c) => void flip(p, c)}
        />
        <div className="claude-plugin-text">
          <strong>{names.get(p.key)}</strong> <span className="muted">{p.marketplace}</span>
          <p className="muted">
            {pluginBrings(p)}
            {use && ` · ${use}`}
          </p>
          {!p.canToggle && <p className="muted">Installed for one project. Switch it from Claude Code in that project.</p>}
        </div>
        <span className="chip">~{tokens(p.descTokensEst)} tok</span>
      </li>
    );
  };

  return (
    <section className="claude-section" aria-labelledby="claude-plugins">
      <h2 id="claude-plugins">Plugins</h2>
      <p className="muted">
        Same switch as Claude Code's /plugin menu. Changes apply to your next Claude Code session, and Norva backs up your settings first.
      </p>
      {on.length ? <ul className="claude-plain">{on.map(row)}</ul> : <p className="muted">No plugins are switched on.</p>}
      {off.length > 0 && (
        <details>
          <summary>{off.length} switched off</summary>
          <ul className="claude-plain">{off.map(row)}</ul>
        </details>
      )}
    </section>
  );
}

function SetupCards({ items, openType, rescan, scanning }: { items: Artifact[]; openType: (t: string) => void; rescan: () => void; scanning: boolean }) {
  const types = TYPE_ORDER.filter((t) => items.some((a) => a.type === t));
  if (items.length <= 1) {
    const one = theOneThing(items);
    return (
      <section className="claude-section" aria-labelledby="claude-yours">
        <h2 id="claude-yours">This is where your Claude setup comes to life</h2>
        <p className="muted">
          Your own agents, commands, memory files and connectors show up here, ahead of anything you installed. Add some in Claude, then rescan to
          see them.
        </p>
        {one && (
          <div className="claude-card">
            <p className="eyebrow">The one thing we found</p>
            <strong>{one.name}</strong> <span className="muted">{scopeName(one.scope)}</span>
          </div>
        )}
        <Button icon="refresh" onClick={rescan} disabled={scanning}>
          {scanning ? 'Scanning…' : 'Rescan'}
        </Button>
      </section>
    );
  }
  return (
    <section className="claude-section" aria-labelledby="claude-yours">
      <h2 id="claude-yours">Your setup</h2>
      <p className="muted">Everything you made yourself. Open a card to browse it.</p>
      <ul className="claude-grid">
        {types.map((t) => {
          const info = TYPE_INFO[t] ?? { label: t, icon: "file" as const, blurb: "" };
          const n = items.filter((a) => a.type === t).length;
          const tok = typeTokens(t, items);
          return (
            <li key={t}>
              <button type="button" className="claude-type-card" onClick={() => openType(t)}>
                <Icon name={info.icon} />
                <strong>
                  {info.label} <span className="muted">{n}</span>
                </strong>
                <span className="muted">{info.blurb}</span>
                {tok > 0 && (
                  <span className="muted">
                    ~{tokens(tok)} {typeTokenWords(t)}
                  </span>
                )}
              </button>
            </li>
          );
        })}
      </ul>
    </section>
  );
}
