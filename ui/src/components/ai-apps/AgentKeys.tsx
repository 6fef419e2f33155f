import { useCallback, useEffect, useState } from 'react';
import { api, errorText } from '../../api/call';
import { readAgentKeys, type AgentKey } from '../../api/replies/aiApps';
import { isObj, str } from '../../lib/json';
import { Button, TextField } from '../../ui';

// The agent keys. A new key's secret lives only in this view's state, is shown
// once, and is dropped when the form closes or the view goes away.

const usedAt = (v: AgentKey['lastUsedAt']): string => {
  if (v === null) return 'never';
  const d = new Date(v);
  if (Number.isNaN(d.getTime())) return 'never';
  return d.toLocaleString(undefined, { month: 'short', day: 'numeric', hour: 'numeric', minute: '2-digit' });
};

export function AgentKeys() {
  const [keys, setKeys] = useState<AgentKey[]>([]);
  const [line, setLine] = useState<string | null>(null);
  const [adding, setAdding] = useState(false);
  const [name, setName] = useState('');
  const [busy, setBusy] = useState(false);
  const [issued, setIssued] = useState<{ name: string; secret: string } | null>(null);

  const load = useCallback(() => {
    api.agentKeysList().then((r) => setKeys(readAgentKeys(r)), () => {});
  }, []);
  useEffect(load, [load]);

  const revoke = async (key: AgentKey) => {
    try {
      const r = await api.agentKeyRevoke(key.id);
      if (isObj(r) && r.confirmed === true) setLine(`Revoked "${key.name}". Its next read is blocked.`);
      else if (isObj(r) && r.ok === true) setLine(`Revoked "${key.name}".`);
      else setLine('Could not revoke.');
    } catch {
      setLine('Could not revoke.');
    }
    load();
  };

  const close = () => {
    setAdding(false);
    setIssued(null);
    setName('');
  };

  const create = async () => {
    setBusy(true);
    setLine(null);
    try {
      const r = await api.agentKeyIssue(name.trim(), null);
      const secret = isObj(r) ? str(r.secret) : null;
      if (secret) setIssued({ name: (isObj(r) && str(r.name)) || name.trim(), secret });
      else setLine((isObj(r) && str(r.error)) || 'Could not connect the agent.');
    } catch (e) {
      setLine(errorText(e) || 'Could not connect the agent.');
    }
    setBusy(false);
    load();
  };

  return (
    <section className="aiapps-card" aria-label="Connected agents">
      <h3>Connected agents</h3>
      <p className="muted">Each agent gets its own key. Reads through it are attributed in the Activity log, and revoking it blocks that agent instantly.</p>
      {keys.length === 0 ? (
        <p className="muted">No agents connected yet. Connecting one from "Connect AI apps" below mints a key automatically.</p>
      ) : (
        <ul className="aiapps-list">
          {keys.map((k) => (
            <li key={k.id} className="aiapps-row">
              <span>
                {k.name}
                {k.client ? ` · ${k.client}` : ''}
              </span>
              <span className="muted small">{k.lastUsedAt === null ? 'never' : `last used ${usedAt(k.lastUsedAt)}`}</span>
              <Button variant="ghost" onClick={() => void revoke(k)} aria-label={`Revoke ${k.name}`}>
                Revoke
              </Button>
            </li>
          ))}
        </ul>
      )}
      {line && <p role="status">{line}</p>}
      {adding ? (
        <div>
          {issued ? (
            <div>
              <p>Key for {issued.name} (copy it now, shown once)</p>
              <pre className="aiapps-code" tabIndex={0} aria-label="Agent key">
                {issued.secret}
              </pre>
              <p className="muted small">
                Add it to that agent's MCP config as the env var NORVA_AGENT_KEY. New connections from "Connect AI apps" below already include a key
                automatically.
              </p>
            </div>
          ) : (
            <form
              className="aiapps-row"
              onSubmit={(e) => {
                e.preventDefault();
                void create();
              }}
            >
              <TextField label="Agent name" value={name} onChange={setName} />
              <Button type="submit" variant="primary" disabled={busy || name.trim() === ''}>
                Create key
              </Button>
            </form>
          )}
          <Button variant="ghost" onClick={close}>
            Cancel
          </Button>
        </div>
      ) : (
        <Button icon="key" onClick={() => setAdding(true)}>
          Connect an agent
        </Button>
      )}
    </section>
  );
}
