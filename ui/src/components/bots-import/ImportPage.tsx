import { useEffect, useState } from 'react';
import { botsCall, routeErrorText } from '../../api/bots';
import { api } from '../../api/call';
import { importLocked, readAgentsScan, readApplyOutcome, readPlan, readRequestText, type CreatedRoutine, type ImportPlan } from '../../api/replies/botsImport';
import type { Candidate } from '../../api/replies/botsSetup';
import { Button, Checkbox, ErrorLine, Menu } from '../../ui';
import { copyText } from '../clipboard';
import { counted, FULL_REQUEST, fullName, grokAgentUrl, isScanSource, rowTitle, sourceMenu, SOURCES, understood, type SourceId } from './flows';
import { GrokBringAll } from './GrokBringAll';
import { initialSelection } from './ListPicker';
import { CreatedRoutines, PasteFlow, PasteOne } from './PasteFlow';
import { ScanFlow } from './ScanFlow';
import './botsImport.css';

// The "Import bots" page: the sources bots come over from, each one's flow,
// and the admin's policy that can switch importing off. Nothing here changes
// anything in the other app; routines always come in switched off.

export interface ImportPageProps {
  onImported?: () => void;
  /** Inside another screen: only the import block, its sources as an "Import bots from" menu. */
  embedded?: boolean;
}

export function ImportPage({ onImported, embedded = false }: ImportPageProps) {
  const [locked, setLocked] = useState<boolean | null>(null);
  const [chosen, setChosen] = useState<SourceId | null>(null);

  useEffect(() => {
    let alive = true;
    botsCall('bots_model_get', {}).then(
      (d) => alive && setLocked(importLocked(d)),
      // Without an answer the policy is unknown; nothing rules importing out.
      () => alive && setLocked(false),
    );
    return () => {
      alive = false;
    };
  }, []);

  const imported = () => onImported?.();

  return (
    <div className="import-page" data-screen={embedded ? undefined : 'import-bots'}>
      {!embedded && (
        <>
          <h2 className="settings-heading">Import bots</h2>
          <p className="muted">
            Bring your Grok Bot agents into Norva, or turn your Claude skills and agents into bots. Run it again whenever you add more. Bots already in
            Norva are skipped, never copied twice.
          </p>
        </>
      )}
      {locked === null ? (
        <p className="muted">Looking...</p>
      ) : locked ? (
        <p>Importing from other AI apps is switched off by your admin.</p>
      ) : (
        <section className="import-block" aria-labelledby="import-bring">
          <h3 id="import-bring" title="Norva copies each bot's name and instructions. Nothing changes in the other app. A copy runs on your Norva default, not on its old cloud computer.">
            Bring in bots
          </h3>
          <p>
            <strong>Copy your bots into Norva</strong>
            <br />
            <span className="muted">
              From Claude, ChatGPT, Codex, Grok Bot, Hermes or OpenClaw. You review everything before it is saved. Bots already in Norva show as Already
              here and are skipped.
            </span>
          </p>
          {embedded ? (
            <Menu label="Import bots from" items={sourceMenu(setChosen)} />
          ) : (
            <ul className="import-sources">
              {SOURCES.map((s) => (
                <li key={s.id} className={chosen === s.id ? 'chosen' : undefined}>
                  <div>
                    <strong>{rowTitle(s)}</strong>
                    <p className="muted">{`${s.line}. ${s.effort}.`}</p>
                  </div>
                  <Button variant={chosen === s.id ? 'secondary' : 'ghost'} aria-label={`${chosen === s.id ? 'Open' : 'Choose'} ${rowTitle(s)}`} onClick={() => setChosen(s.id)}>
                    {chosen === s.id ? 'Open' : 'Choose'}
                  </Button>
                </li>
              ))}
            </ul>
          )}
          {chosen && (
            <div className="import-chosen" key={chosen}>
              {isScanSource(chosen) ? (
                <ScanFlow source={chosen} onImported={imported} />
              ) : chosen === 'paste_one' ? (
                <PasteOne onImported={imported} />
              ) : chosen === 'grok_bot' ? (
                <GrokFlow onImported={imported} />
              ) : (
                <PasteFlow kind={chosen} onImported={imported} />
              )}
            </div>
          )}
        </section>
      )}
    </div>
  );
}

function GrokFlow({ onImported }: { onImported: () => void }) {
  const [agents, setAgents] = useState<Candidate[] | null>(null);
  const [checked, setChecked] = useState<Record<string, boolean>>({});
  const [adding, setAdding] = useState(false);
  const [status, setStatus] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [full, setFull] = useState<Candidate | null>(null);

  const scan = () =>
    botsCall('bots_import_scan', { source: 'grok_bot' }).then(
      (d) => {
        const list = readAgentsScan(d);
        setAgents(list);
        setChecked(initialSelection(list));
      },
      () => {
        setAgents([]);
        setError('Could not look for bots.');
      },
    );
  const look = () => {
    setAgents(null);
    void scan();
  };
  // The scan starts when the source is chosen.
  useEffect(() => {
    void scan();
  }, []);

  const ids = (agents ?? []).filter((a) => !a.exists && checked[a.id]).map((a) => a.id);
  const add = async () => {
    setAdding(true);
    setError(null);
    try {
      const out = readApplyOutcome(await botsCall('bots_import_run', { source: 'grok_bot', ids }));
      setStatus(`Added ${counted(out.created.length, 'bot')}.${out.skipped > 0 ? ` ${out.skipped} already in Norva.` : ''}`);
      onImported();
      look();
    } catch {
      setError('Import failed.');
    } finally {
      setAdding(false);
    }
  };

  return (
    <div className="import-flow">
      {agents === null ? (
        <p className="muted">Looking...</p>
      ) : agents.length === 0 ? (
        !error && <p className="muted">No bots found. Open the Grok Bot app once, then try again.</p>
      ) : (
        <ul className="import-candidates" aria-label="Grok Bot agents">
          {agents.map((a) => (
            <li key={a.id} className="list-picker-row">
              <Checkbox label={a.name} checked={!a.exists && !!checked[a.id]} disabled={a.exists || adding} onChange={(on) => setChecked({ ...checked, [a.id]: on })} />
              {a.exists && <span className="chip">Already here</span>}
              {a.thin && <span className="chip">Short</span>}
              {a.role && <p className="muted list-picker-role import-clamp">{a.role}</p>}
              <Button variant="ghost" onClick={() => setFull(a)}>
                Get full setup
              </Button>
            </li>
          ))}
        </ul>
      )}
      {ids.length > 0 && (
        <>
          <p className="muted">Comes with its name and stored instructions. Skills, memory and routines stay in Grok Bot unless you use Get full setup.</p>
          <Button variant="primary" disabled={adding} onClick={() => void add()}>
            Add {ids.length} to Norva
          </Button>
        </>
      )}
      {status && <p role="status">{status}</p>}
      <ErrorLine>{error}</ErrorLine>
      {full && <FullSetup key={full.id} agent={full} onImported={onImported} />}
      <h3>Bring all your agents over at once</h3>
      <p className="muted">Their full setup lives on Grok's servers, so this takes one paste. Nothing in Grok Bot changes, and routines stay off.</p>
      <GrokBringAll />
    </div>
  );
}

function FullSetup({ agent, onImported }: { agent: Candidate; onImported: () => void }) {
  const [text, setText] = useState('');
  const [plan, setPlan] = useState<ImportPlan | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [done, setDone] = useState<{ text: string; routines: CreatedRoutine[] } | null>(null);

  useEffect(() => {
    let alive = true;
    void botsCall('bots_import_full_request', {})
      .then(
        (d) => readRequestText(d) || FULL_REQUEST,
        () => FULL_REQUEST,
      )
      .then(async (request) => {
        if (!alive) return;
        await copyText(request);
        if (agent.grokId) await api.openExternal(grokAgentUrl(agent.grokId)).catch(() => {});
      });
    return () => {
      alive = false;
    };
  }, [agent.grokId]);

  const review = async () => {
    setBusy(true);
    setError(null);
    try {
      const p = readPlan(await botsCall('bots_import_full_preview', { text }));
      if (!p.ok) setError(p.error || 'Could not read that.');
      else setPlan(p);
    } catch (e) {
      setError(routeErrorText(e) || 'Could not read that.');
    } finally {
      setBusy(false);
    }
  };

  const confirm = async () => {
    setBusy(true);
    setError(null);
    try {
      const out = readApplyOutcome(await botsCall('bots_import_full_apply', { name: fullName(agent.name), role: agent.role, text }));
      if (out.created.length === 0) {
        setError('A bot with that name is already in Norva.');
        return;
      }
      setDone({
        text: `Added ${out.created[0] || fullName(agent.name)}.${out.rules > 0 ? ` ${counted(out.rules, 'memory line')} saved.` : ''}`,
        routines: out.routines,
      });
      setPlan(null);
      onImported();
    } catch {
      setError('Could not add it.');
    } finally {
      setBusy(false);
    }
  };

  return (
    <section className="import-ai" aria-label={`Get ${agent.name}'s full setup`}>
      <h3>Get {agent.name}'s full setup</h3>
      <p className="muted">
        We copied a request and opened the bot in Grok Bot. This only works because you paste: Norva cannot see inside Grok Bot, so send the request
        there yourself, then paste its reply here. Nothing in Grok Bot is changed.
      </p>
      {plan ? (
        <>
          <p>
            {plan.structured
              ? `Found ${counted(plan.skills.length, 'skill')}, ${counted(plan.memory.length, 'memory line')} and ${counted(understood(plan).length, 'routine')}.`
              : 'Added as instructions only.'}
          </p>
          {understood(plan).map((r, i) => (
            <p key={i} className="muted">
              Routine: {r.name} ({r.saidAs}). Saved switched off. You turn it on after you have checked it.
            </p>
          ))}
          {plan.warnings.map((w) => (
            <p key={w} className="muted">
              {w}
            </p>
          ))}
          <div className="import-row">
            <Button variant="primary" disabled={busy} onClick={() => void confirm()}>
              Confirm and add to Norva
            </Button>
            <Button variant="ghost" onClick={() => setPlan(null)}>
              Back
            </Button>
          </div>
        </>
      ) : (
        !done && (
          <>
            <textarea
              className="grok-reply"
              aria-label="Paste the reply from Grok Bot"
              placeholder="Paste the reply from Grok Bot"
              value={text}
              onChange={(e) => setText(e.target.value)}
            />
            <Button variant="primary" disabled={busy || text.replace(/\s/g, '').length < 10} onClick={() => void review()}>
              Review what it contains
            </Button>
          </>
        )
      )}
      <ErrorLine>{error}</ErrorLine>
      {done && (
        <>
          <p role="status">{done.text}</p>
          <CreatedRoutines routines={done.routines} grok />
        </>
      )}
    </section>
  );
}
