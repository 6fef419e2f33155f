import { useEffect, useRef, useState } from 'react';
import { botsCall, routeErrorText } from '../../api/bots';
import { api, errorText } from '../../api/call';
import { readBroughtOver, readFoundConnectors } from '../../api/replies/botDetails';
import { Button, Checkbox, IconButton } from '../../ui';
import { serverLabel } from '../../model/appNames';
import {
  broughtOverLine, CLAUDE_CONNECTORS_URL, connectorAction, connectorLine, filledKeys, foundLine, newlyFound, preTicked, type BroughtOver, type Found,
} from './apps';
import { useConnectors } from './useConnectors';
import './apps.css';

// "Apps and tools" in Settings: the connectors bots can use, those brought
// over from other AI apps with their keys, and the way to bring more.

export default function AppsSection({ openImport }: { openImport: () => void }) {
  const { list: connectors, load, askOnReturn } = useConnectors();

  return (
    <section className="apps-section" aria-label="Apps and tools">
      <header>
        <h2 className="settings-heading">Apps and tools</h2>
        <p className="muted">Your bots can use the apps you connected in Claude, like Gmail, Calendar and Notion. Add or remove them in Claude and they show up here.</p>
      </header>
      <div className="apps-head">
        <h3>Apps your bots can use</h3>
        <Button variant="ghost" icon="refresh" onClick={() => load(true)}>
          Refresh
        </Button>
      </div>
      {!connectors ? (
        <p className="muted">Looking at your Claude Code…</p>
      ) : connectors.servers.length === 0 ? (
        <p className="muted">{connectors.error ?? 'No apps connected yet.'}</p>
      ) : (
        <ul className="apps-list">
          {connectors.servers.map((c) => {
            const action = connectorAction(c);
            return (
              <li key={c.name}>
                <span className={`apps-dot ${c.status === 'connected' ? 'on' : ''}`} aria-hidden="true" />
                <div>
                  <strong>{serverLabel(c.name)}</strong>
                  <p className="muted">{connectorLine(c)}</p>
                </div>
                {action === 'connect' && (
                  <Button
                    onClick={() => {
                      void api.openExternal(CLAUDE_CONNECTORS_URL).catch(() => {});
                      askOnReturn();
                    }}
                  >
                    Connect
                  </Button>
                )}
                {action === 'retry' && <Button onClick={() => load(true)}>Retry</Button>}
              </li>
            );
          })}
        </ul>
      )}
      <BroughtOverBlock reloadConnectors={() => load(true)} />
      <div className="apps-import">
        <h3>Import bots</h3>
        <p>Bring in bots from Grok Bot or skills from Claude</p>
        <p className="muted">Their instructions, memory and routines come with them. Nothing is removed where they came from.</p>
        <Button onClick={openImport}>Import</Button>
      </div>
    </section>
  );
}

function BroughtOverBlock({ reloadConnectors }: { reloadConnectors: () => void }) {
  const [list, setList] = useState<BroughtOver[]>([]);
  const [scan, setScan] = useState<null | 'looking' | { found: Found[]; ticked: string[] }>(null);
  const [keysOf, setKeysOf] = useState<string | null>(null);
  const [status, setStatus] = useState<string | null>(null);

  const reload = () => {
    botsCall('bots_connectors_imported', {}).then(
      (r) => setList(readBroughtOver(r)),
      () => setList([]),
    );
  };
  const reloadRef = useRef(reload);
  useEffect(() => {
    reloadRef.current = reload;
  });
  useEffect(() => reloadRef.current(), []);

  const look = async () => {
    setScan('looking');
    setStatus(null);
    try {
      const found = newlyFound(readFoundConnectors(await botsCall('bots_connectors_import_scan', {})));
      setScan({ found, ticked: preTicked(found) });
    } catch (e) {
      setScan(null);
      setStatus(routeErrorText(e) || errorText(e));
    }
  };

  const bring = async (ids: string[]) => {
    try {
      await botsCall('bots_connectors_import_run', { ids });
      setStatus(`Brought over ${ids.length} app${ids.length === 1 ? '' : 's'}. Nothing was changed in the other apps.`);
      setScan(null);
      reload();
      window.setTimeout(reloadConnectors, 1500);
    } catch (e) {
      setStatus(routeErrorText(e) || errorText(e));
    }
  };

  const remove = async (name: string) => {
    try {
      await botsCall('bots_connectors_remove', { name });
    } catch (e) {
      setStatus(routeErrorText(e) || errorText(e));
    }
    reload();
  };

  return (
    <div className="apps-brought">
      <div className="apps-head">
        <h3>Brought over from your other AI apps</h3>
        <Button variant="ghost" disabled={scan === 'looking'} onClick={() => void look()}>
          {scan === 'looking' ? 'Looking…' : 'Look for apps'}
        </Button>
      </div>
      {list.length === 0 && scan === null && <p className="muted">Apps you set up in Cursor, Claude Desktop, Codex, Hermes or OpenClaw can come over too. Press Look for apps.</p>}
      <ul className="apps-list">
        {list.map((s) => (
          <li key={s.name} className="apps-brought-row">
            <span className={`apps-dot ${s.needs.every((n) => n.set) ? 'on' : ''}`} aria-hidden="true" />
            <div>
              <strong>{serverLabel(s.name)}</strong>
              <p className="muted">{broughtOverLine(s)}</p>
              {keysOf === s.name && <KeysForm server={s} done={(text) => (setKeysOf(null), setStatus(text), reload())} />}
            </div>
            {s.needs.length > 0 && (
              <Button variant="ghost" onClick={() => setKeysOf(keysOf === s.name ? null : s.name)}>
                {keysOf === s.name ? 'Close' : s.needs.some((n) => n.set) ? 'Change keys' : 'Add keys'}
              </Button>
            )}
            <IconButton icon="trash" label={`Remove ${serverLabel(s.name)}`} onClick={() => void remove(s.name)} />
          </li>
        ))}
      </ul>
      {scan !== null && scan !== 'looking' && (
        <div className="apps-scan">
          {scan.found.length === 0 ? (
            <p className="muted">No new apps found in your other AI apps.</p>
          ) : (
            <>
              {scan.found.map((f) => (
                <Checkbox
                  key={f.id}
                  label={`${serverLabel(f.name)} · ${foundLine(f)}`}
                  checked={scan.ticked.includes(f.id)}
                  onChange={(on) => setScan({ ...scan, ticked: on ? [...scan.ticked, f.id] : scan.ticked.filter((x) => x !== f.id) })}
                />
              ))}
              <p className="muted">Keys and passwords are not copied. You add them here after.</p>
              <Button variant="primary" disabled={scan.ticked.length === 0} onClick={() => void bring(scan.ticked)}>
                Bring over {scan.ticked.length}
              </Button>
            </>
          )}
        </div>
      )}
      {status && (
        <p role="status" className="muted">
          {status}
        </p>
      )}
    </div>
  );
}

/** One password field per key. The values live only here, are never logged, and are emptied once sent. */
function KeysForm({ server, done }: { server: BroughtOver; done: (status: string | null) => void }) {
  const [values, setValues] = useState<Record<string, string>>({});
  const [error, setError] = useState<string | null>(null);
  const filled = filledKeys(values);
  const save = async () => {
    const sending = filledKeys(values);
    setValues({});
    try {
      await botsCall('bots_connectors_set_keys', { name: server.name, values: sending });
      done(null);
    } catch (e) {
      setError(routeErrorText(e) || 'Could not save the keys.');
    }
  };
  return (
    <form
      className="apps-keys"
      onSubmit={(e) => {
        e.preventDefault();
        void save();
      }}
    >
      {server.needs.map((n) => (
        <label key={n.key}>
          <span>
            {n.label}
            {n.set ? ' (saved)' : ''}
          </span>
          <input
            type="password"
            autoComplete="off"
            value={values[n.key] ?? ''}
            placeholder={n.set ? 'Leave empty to keep it' : 'Paste it here'}
            onChange={(e) => setValues({ ...values, [n.key]: e.target.value })}
          />
        </label>
      ))}
      <p className="muted">Kept in Claude Code's own settings on this computer, only used when a bot runs this app.</p>
      {error && <p role="alert">{error}</p>}
      <Button variant="primary" type="submit" disabled={Object.keys(filled).length === 0}>
        Save
      </Button>
    </form>
  );
}
