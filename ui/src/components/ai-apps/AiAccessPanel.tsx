import { useEffect, useState } from 'react';
import { api, errorText } from '../../api/call';
import { readPolicyView, type PolicyView } from '../../api/replies/aiApps';
import { readCapabilities } from '../../api/replies/team';
import { shellDialog } from '../../shell/bridge';
import { Button, ErrorLine, IconButton, Switch, TextField } from '../../ui';
import { AgentKeys } from './AgentKeys';
import { AiAppsPanel } from './AiAppsPanel';
import { groupTools, isOn, policySummary } from './logic';
import './aiApps.css';

type Action = { action: string } & Record<string, unknown>;

/** What connected AI apps may see: the tool policy the MCP server enforces; `apps` false leaves out the apps list. */
export function AiAccessPanel({ apps = true }: { apps?: boolean }) {
  const [view, setView] = useState<PolicyView | null>(null);
  const [teamFeatures, setTeamFeatures] = useState(false);
  const [open, setOpen] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [word, setWord] = useState('');
  const [folder, setFolder] = useState('');

  useEffect(() => {
    api.getMcpPolicy().then((r) => setView(readPolicyView(r)), (e: unknown) => setError(errorText(e)));
    api.capabilities().then((r) => setTeamFeatures(readCapabilities(r).teamFeatures), () => {});
  }, []);

  // A failed change leaves the shown policy as it was.
  const change = async (args: Action) => {
    setError(null);
    try {
      const next = readPolicyView(await api.setMcpPolicy(args));
      if (next) setView(next);
      else setError('Could not change AI access.');
    } catch (e) {
      setError(errorText(e));
    }
  };

  const addWord = () => {
    const text = word.trim();
    if (!text) return;
    setWord('');
    void change({ action: 'addWord', text });
  };
  const addFolder = (path: string) => {
    const text = path.trim();
    if (!text) return;
    setFolder('');
    void change({ action: 'addFolder', text });
  };
  const chooseFolder = async () => {
    const picked: unknown = await shellDialog.open({ directory: true, title: 'Choose a private folder' }).catch(() => null);
    const path: unknown = Array.isArray(picked) ? (picked as unknown[])[0] : picked;
    if (typeof path === 'string') addFolder(path);
  };

  return (
    <section className="aiapps" aria-label="AI access">
      {!view ? (
        <p className="muted">Loading AI access...</p>
      ) : (
        <>
          <Switch label="Allow AI apps to access Norva" checked={view.policy.enabled} onChange={(on) => void change({ action: 'setEnabled', enabled: on })} />
          <div className="aiapps-row">
            <span>Customize what apps can see</span>
            <span className="muted small">{policySummary(view)}</span>
            <Button variant="ghost" aria-expanded={open} onClick={() => setOpen(!open)}>
              {open ? 'Hide' : 'Customize'}
            </Button>
          </div>
          {open && (
            <div className="aiapps-card">
              {groupTools(view.tools).map((g) => (
                <fieldset key={g.group} className="aiaccess-group">
                  <legend>{g.group || 'Tools'}</legend>
                  {g.tools.map((t) => (
                    <Switch key={t.id} label={t.label} checked={isOn(view.policy.tools, t.id)} onChange={(on) => void change({ action: 'setTool', tool: t.id, enabled: on })} />
                  ))}
                </fieldset>
              ))}
              <h4>Memory kinds AI may see</h4>
              <p className="muted small">Tap a kind to hide it. Hidden kinds are never shared with connected AI apps, even when they ask.</p>
              <div className="aiaccess-kinds">
                {view.kinds.map((k) => {
                  const on = isOn(view.policy.kinds, k);
                  return (
                    <Button key={k} className="aiaccess-kind" aria-pressed={on} onClick={() => void change({ action: 'setKind', kind: k, enabled: !on })}>
                      {k}
                    </Button>
                  );
                })}
              </div>
              <h4>Blocked words</h4>
              <p className="muted small">Never share anything mentioning these.</p>
              <ul className="aiaccess-words">
                {view.policy.blockedWords.map((w) => (
                  <li key={w} className="chip">
                    {w} <IconButton icon="close" size={12} label={`Remove ${w}`} onClick={() => void change({ action: 'removeWord', text: w })} />
                  </li>
                ))}
              </ul>
              <TextField
                label="Add a blocked word"
                value={word}
                onChange={setWord}
                onKeyDown={(e) => {
                  if (e.key === 'Enter') {
                    e.preventDefault();
                    addWord();
                  }
                }}
              />
              <h4>Private folders</h4>
              <p className="muted small">
                Notes inside these folders are completely hidden from connected AI apps: never searched, read, or used to answer questions.
              </p>
              {view.policy.privateFolders.length === 0 ? (
                <p className="muted small">No private folders yet. Add one below to keep it out of AI access.</p>
              ) : (
                <ul className="aiaccess-words">
                  {view.policy.privateFolders.map((f) => (
                    <li key={f} className="chip">
                      {f} <IconButton icon="close" size={12} label={`Remove ${f}`} onClick={() => void change({ action: 'removeFolder', text: f })} />
                    </li>
                  ))}
                </ul>
              )}
              <div className="aiapps-row">
                <TextField label="Folder path" value={folder} onChange={setFolder} />
                <Button icon="folder" onClick={() => void chooseFolder()}>
                  Choose...
                </Button>
                <Button onClick={() => addFolder(folder)} disabled={folder.trim() === ''}>
                  Add
                </Button>
              </div>
            </div>
          )}
        </>
      )}
      <ErrorLine>{error}</ErrorLine>
      {teamFeatures && <AgentKeys />}
      {apps && (
        <>
          <h3>Connect AI apps</h3>
          <AiAppsPanel />
        </>
      )}
    </section>
  );
}
