import { useState } from 'react';
import { api } from '../../api/call';
import { readAgents, type Agent } from '../../api/replies/agents';
import { Button, Dialog, IconButton, Switch } from '../../ui';

// Agents: the small background helpers, each with its switch and rules.

export function AgentsTab({ agents, setAgents }: { agents: Agent[]; setAgents: (a: Agent[]) => void }) {
  const [asking, setAsking] = useState<Agent | null>(null);

  // Every agent command answers with the list; a failed call changes nothing.
  const run = (call: Promise<unknown>) =>
    call.then(
      (r) => {
        const list = readAgents(r);
        if (list) setAgents(list);
      },
      () => {},
    );

  const toggle = (a: Agent, on: boolean) => {
    if (on && a.editsFiles) setAsking(a);
    else void run(api.setAgent(a.id, on));
  };

  return (
    <div className="csettings-tab">
      <p className="muted">Small background helpers. They act only on folders you've opened, and everything runs on this device. When unsure, they ask in the Inbox.</p>
      {agents.length === 0 ? (
        <p className="muted">No agents to show.</p>
      ) : (
        <ul className="csettings-agents">
          {agents.map((a) => (
            <AgentRow key={a.id} agent={a} onToggle={(on) => toggle(a, on)} run={run} />
          ))}
        </ul>
      )}
      {asking && (
        <Dialog
          open
          title="Turn on"
          onClose={() => setAsking(null)}
          actions={
            <>
              <Button onClick={() => setAsking(null)}>Not now</Button>
              <Button
                variant="primary"
                onClick={() => {
                  void run(api.setAgent(asking.id, true));
                  setAsking(null);
                }}
              >
                Turn on
              </Button>
            </>
          }
        >
          <p>This is the only agent that edits your files (it adds tags to new notes). Turn it on?</p>
        </Dialog>
      )}
    </div>
  );
}

function AgentRow({ agent: a, onToggle, run }: { agent: Agent; onToggle: (on: boolean) => void; run: (p: Promise<unknown>) => Promise<void> }) {
  const [open, setOpen] = useState(false);
  const [text, setText] = useState('');
  const rules = a.rules;
  const add = () => {
    const t = text.trim();
    if (!t || !rules) return;
    void run(api.setAgentRules(a.id, [...rules.filter((r) => !r.builtin).map((r) => r.text), t]));
    setText('');
  };
  return (
    <li className="csettings-agent">
      <div className="csettings-agent-head">
        <Switch label={a.name} checked={a.on} onChange={onToggle} />
        {rules && (
          <Button variant="ghost" aria-expanded={open} onClick={() => setOpen(!open)}>
            {open ? 'Hide rules' : `Rules${rules.length > 0 ? ` · ${rules.length}` : ''}`}
          </Button>
        )}
      </div>
      {a.desc && <p className="muted">{a.desc}</p>}
      <p className="muted small">{`Last: ${a.last}`}</p>
      {rules && open && (
        <div className="csettings-rules">
          {rules.length === 0 && <p className="muted">No rules yet. Add one below to guide this agent.</p>}
          <ul>
            {rules.map((r) => (
              <li key={r.id} className={r.builtin ? 'builtin' : undefined}>
                <span title={r.enabled ? 'Switch this rule off' : 'Switch this rule on'}>
                  <Switch label={r.text} checked={r.enabled} onChange={(on) => void run(api.setAgentRuleEnabled(a.id, r.id, on))} />
                </span>
                <span className="chip">{r.builtin ? 'built-in' : 'yours'}</span>
                {!r.builtin && <IconButton icon="close" label="Delete this rule" title="Delete this rule" onClick={() => void run(api.deleteAgentRule(a.id, r.id))} />}
              </li>
            ))}
          </ul>
          <div className="csettings-rule-add">
            <input
              aria-label={`New rule for ${a.name}`}
              placeholder={a.placeholder ? `e.g. ${a.placeholder}` : 'Add a rule in plain English…'}
              value={text}
              onChange={(e) => setText(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === 'Enter') {
                  e.preventDefault();
                  add();
                }
              }}
            />
            <Button onClick={add} disabled={!text.trim()}>
              Add
            </Button>
          </div>
        </div>
      )}
    </li>
  );
}
