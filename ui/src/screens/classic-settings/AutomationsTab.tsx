import { useEffect, useState, type ReactNode } from 'react';
import { api } from '../../api/call';
import { readAutomations, readBuildControl, settledAuto, settledDays, type Automations } from '../../api/replies/automations';
import { Button, Switch } from '../../ui';
import { dayValue, everyDays, timeAgo } from './words';

// Automations: everything that runs in the background, with its switch and
// cadence. Switches and day fields show the new value at once; a reply that
// carries the field settles it.

export const BUILD_POLL_MS = 4000;

const safe = (p: Promise<unknown>) => p.catch(() => null);

export function AutomationsTab() {
  const [a, setA] = useState<Automations | null>(null);
  const [busy, setBusy] = useState<Record<string, boolean>>({});

  useEffect(() => {
    let alive = true;
    void Promise.all([
      safe(api.memoriesBuildControl('status')),
      safe(api.dictationStatus()),
      safe(api.brevixStatus()),
      safe(api.linkedinStatus()),
      safe(api.notionStatus()),
      safe(api.websiteStatus()),
    ]).then(([build, dictation, brevix, linkedin, notion, website]) => alive && setA(readAutomations({ build, dictation, brevix, linkedin, notion, website })));
    const t = window.setInterval(() => {
      api.memoriesBuildControl('status').then(
        (r) => {
          const s = readBuildControl(r).status;
          if (alive && s) setA((cur) => (cur ? { ...cur, build: s } : cur));
        },
        () => {},
      );
    }, BUILD_POLL_MS);
    return () => {
      alive = false;
      window.clearInterval(t);
    };
  }, []);

  if (!a)
    return (
      <div className="csettings-tab" aria-busy="true">
        <h2>Automations</h2>
        <div className="skeleton-block" />
        <div className="skeleton-block" />
      </div>
    );

  const patch = (f: (x: Automations) => Automations) => setA((cur) => (cur ? f(cur) : cur));
  const act = async (key: string, call: () => Promise<unknown>, settle: (reply: unknown) => void) => {
    setBusy((b) => ({ ...b, [key]: true }));
    try {
      settle(await call());
    } catch {
      // the new value stays shown
    } finally {
      setBusy((b) => ({ ...b, [key]: false }));
    }
  };

  const b = a.build;
  const chip = { running: 'Running', paused: 'Paused', error: 'Stopped', done: 'Up to date', idle: 'Idle' }[b.phase];
  const buildHint = b.phase === 'running' ? (b.currentFile ? `Reading ${b.currentFile}…` : `${b.done} of ${b.total} files`) : null;
  const connected = (on: boolean) => <span className="chip">{on ? 'Connected' : 'Not connected'}</span>;

  return (
    <div className="csettings-tab">
      <p className="muted">Everything Norva does in the background, in one place. Each one runs on this device. Turn any of them off and nothing about it will run.</p>
      <ul className="csettings-autos">
        <Row name="Memory build" desc="Reads your files and turns them into memories." hint={buildHint}>
          <span className="chip">{chip}</span>
          <Button
            disabled={busy.build}
            onClick={() =>
              void act('build', () => api.memoriesBuildControl(b.phase === 'paused' ? 'resume' : 'pause'), (r) => {
                const s = readBuildControl(r).status;
                if (s) patch((x) => ({ ...x, build: s }));
                else
                  void api.memoriesBuildControl('status').then((again) => {
                    const st = readBuildControl(again).status;
                    if (st) patch((x) => ({ ...x, build: st }));
                  }, () => {});
              })
            }
          >
            {b.phase === 'paused' ? 'Resume' : 'Pause'}
          </Button>
        </Row>
        <Row name="New files" desc={a.autoApprove ? 'Reads new and changed files on its own, without asking.' : 'Asks before reading new and changed files, with a cost estimate.'}>
          <span title={a.autoApprove ? 'Ask me before reading new files' : 'Read new files without asking'}>
            <Switch
              label={a.autoApprove ? 'Do it automatically' : 'Always ask'}
              checked={a.autoApprove}
              disabled={busy.mode}
              onChange={(on) => {
                patch((x) => ({ ...x, autoApprove: on }));
                void act('mode', () => api.memoriesBuildControl(on ? 'mode_auto' : 'mode_ask'), (r) => {
                  const auto = readBuildControl(r).auto;
                  if (auto !== null) patch((x) => ({ ...x, autoApprove: auto }));
                });
              }}
            />
          </span>
        </Row>
        <Row
          name="Dictation"
          desc={`Imports your voice dictations as memories every ${everyDays(a.dictation.cadenceDays)}.`}
          hint={a.dictation.found.length > 0 ? `Detected: ${a.dictation.found.join(', ')}.` : 'No dictation app detected yet (Wispr Flow or Willow Voice). Connect one in Connections.'}
          last={a.dictation.lastSyncAt}
        >
          <span title={a.dictation.auto ? 'Stop importing dictations automatically' : 'Import dictations automatically'}>
            <Switch
              label="Import automatically"
              checked={a.dictation.auto}
              disabled={busy.dAuto}
              onChange={(on) => {
                patch((x) => ({ ...x, dictation: { ...x.dictation, auto: on } }));
                void act('dAuto', () => api.dictationSetAuto(on), (r) => {
                  const v = settledAuto(r);
                  if (v !== null) patch((x) => ({ ...x, dictation: { ...x.dictation, auto: v } }));
                });
              }}
            />
          </span>
          <Days
            value={a.dictation.cadenceDays}
            fallback={1}
            disabled={!a.dictation.auto || busy.dDays}
            onSend={(n) => {
              patch((x) => ({ ...x, dictation: { ...x.dictation, cadenceDays: n } }));
              void act('dDays', () => api.dictationSetCadence(n), (r) => {
                const v = settledDays(r);
                if (v !== null) patch((x) => ({ ...x, dictation: { ...x.dictation, cadenceDays: v } }));
              });
            }}
          />
        </Row>
        <Row
          name="Brevix"
          desc="Imports your Brevix voice notes about ten minutes after you record them."
          hint={a.brevix.connected ? 'Checks for new notes every 10 minutes.' : 'Not connected. Connect Brevix in Connections to import your voice notes.'}
          last={a.brevix.lastSyncAt}
        >
          {connected(a.brevix.connected)}
        </Row>
        <Row
          name="LinkedIn"
          desc={`Imports your own LinkedIn posts every ${everyDays(a.linkedin.cadenceDays)}.`}
          hint={a.linkedin.connected ? null : 'Not connected. Connect LinkedIn in Connections to import your posts.'}
          last={a.linkedin.lastSyncAt}
        >
          {connected(a.linkedin.connected)}
          {a.linkedin.connected && (
            <Days
              value={a.linkedin.cadenceDays}
              fallback={7}
              disabled={busy.lDays}
              onSend={(n) => {
                patch((x) => ({ ...x, linkedin: { ...x.linkedin, cadenceDays: n } }));
                void act('lDays', () => api.linkedinSetCadence(n), (r) => {
                  const v = settledDays(r);
                  if (v !== null) patch((x) => ({ ...x, linkedin: { ...x.linkedin, cadenceDays: v } }));
                });
              }}
            />
          )}
        </Row>
        <Row
          name="Notion"
          desc="Reads your connected Notion pages and turns them into memories."
          hint={a.notion.connected ? 'Checks for new or edited pages every hour.' : 'Not connected. Connect Notion in Connections to read your pages.'}
          last={a.notion.lastSyncAt}
        >
          {connected(a.notion.connected)}
        </Row>
        <Row
          name="Website re-scan"
          desc={`Re-reads your connected sites every ${everyDays(a.website.cadenceDays)} and updates what changed.`}
          hint={
            a.website.siteCount > 0
              ? `${a.website.siteCount} site${a.website.siteCount === 1 ? '' : 's'} connected. Pages that have not changed are skipped, so a quiet month costs nothing.`
              : 'No sites added yet. Add one in Connections to have Norva keep up with it.'
          }
          last={a.website.lastAutoAt}
        >
          <span title={a.website.auto ? 'Stop re-scanning your sites automatically' : 'Re-scan your sites automatically'}>
            <Switch
              label="Re-scan automatically"
              checked={a.website.auto}
              disabled={busy.wAuto}
              onChange={(on) => {
                patch((x) => ({ ...x, website: { ...x.website, auto: on } }));
                void act('wAuto', () => api.websiteSetAuto(on), (r) => {
                  const v = settledAuto(r);
                  if (v !== null) patch((x) => ({ ...x, website: { ...x.website, auto: v } }));
                });
              }}
            />
          </span>
          <Days
            value={a.website.cadenceDays}
            fallback={30}
            max={365}
            disabled={!a.website.auto || busy.wDays}
            onSend={(n) => {
              patch((x) => ({ ...x, website: { ...x.website, cadenceDays: n } }));
              void act('wDays', () => api.websiteSetCadence(n), (r) => {
                const v = settledDays(r);
                if (v !== null) patch((x) => ({ ...x, website: { ...x.website, cadenceDays: v } }));
              });
            }}
          />
        </Row>
      </ul>
    </div>
  );
}

function Row({ name, desc, hint, last, children }: { name: string; desc: string; hint?: string | null; last?: unknown; children: ReactNode }) {
  return (
    <li className="csettings-auto">
      <div>
        <strong>{name}</strong>
        <p className="muted">{desc}</p>
        {hint && <p className="muted small">{hint}</p>}
        {last !== undefined && <p className="muted small">{`Last run: ${timeAgo(last) ?? 'not yet'}`}</p>}
      </div>
      <div className="csettings-auto-controls">{children}</div>
    </li>
  );
}

function Days({ value, fallback, max, disabled, onSend }: { value: number; fallback: number; max?: number; disabled?: boolean; onSend: (n: number) => void }) {
  const [text, setText] = useState(String(value));
  const [was, setWas] = useState(value);
  if (was !== value) {
    setWas(value);
    setText(String(value));
  }
  const send = () => {
    const n = dayValue(text, fallback, max);
    setText(String(n));
    onSend(n);
  };
  return (
    <label className="csettings-days">
      Every{' '}
      <input
        type="number"
        min={1}
        max={max}
        value={text}
        disabled={disabled}
        onChange={(e) => setText(e.target.value)}
        onBlur={send}
        onKeyDown={(e) => {
          if (e.key === 'Enter') {
            e.preventDefault();
            send();
          }
        }}
      />{' '}
      days
    </label>
  );
}
