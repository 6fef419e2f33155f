import { useEffect, useState } from 'react';
import { botsCall } from '../../api/bots';
import { api } from '../../api/call';
import { readBotsList } from '../../api/replies/bots';
import { raise, WINDOW_EVENTS } from '../../lib/events';
import { startOn } from '../../lib/preview';
import { Button, Dialog, IconButton, Tabs } from '../../ui';
import { serverLabel } from '../../model/appNames';
import { connectedApps } from '../../model/permissions';
import { CLAUDE_CONNECTORS_URL } from './apps';
import { useConnectors } from './useConnectors';
import { notReadyHead, sheetTab, waitingAction, type SheetTab } from './elsewhere';
import { MemoryElsewhere } from './MemoryElsewhere';
import './apps.css';

// The rail's "Apps" sheet: the apps the bots use, and the user's memory in
// their other AI apps.

export default function AppsSheet({ onClose }: { onClose: () => void }) {
  const [picked, setPicked] = useState<SheetTab | null>(null);
  const [botCount, setBotCount] = useState<number | null>(null);
  useEffect(() => {
    let alive = true;
    botsCall('bots_list', {}).then(
      (r) => alive && setBotCount(readBotsList(r).bots.length),
      () => {},
    );
    return () => {
      alive = false;
    };
  }, []);
  const tab = sheetTab(picked, startOn(), botCount);
  return (
    <Dialog open wide title="Apps" onClose={onClose} className="apps-sheet">
      <Tabs
        label="Apps"
        tabs={[
          { id: 'bots', label: 'Your bots use' },
          { id: 'memory', label: 'Your memory in other AIs' },
        ]}
        value={tab}
        onChange={setPicked}
      >
        <div className="apps-sheet-body">{tab === 'bots' ? <BotsUse close={onClose} /> : <MemoryElsewhere sheet />}</div>
      </Tabs>
    </Dialog>
  );
}

function BotsUse({ close }: { close: () => void }) {
  const { list, load, askOnReturn } = useConnectors();
  const [hint, setHint] = useState<{ app: string; kind: 'connect' | 'signin' } | null>(null);

  const connected = list ? connectedApps(list.servers) : [];
  const waiting = list ? list.servers.filter((s) => s.status !== 'connected' && s.name !== 'norva') : [];

  return (
    <>
      <div className="apps-head">
        <p className="muted">Connected in Claude. Add or remove them there.</p>
        <IconButton icon="refresh" label="Refresh" onClick={() => load(true)} />
      </div>
      {!list ? (
        <p className="muted">Looking at your Claude Code…</p>
      ) : connected.length > 0 ? (
        <div className="apps-sheet-chips">
          {connected.map((a) => (
            <span key={a} className="chip" title={`${serverLabel(a)} is connected`}>
              {serverLabel(a)}
            </span>
          ))}
        </div>
      ) : list.error && waiting.length === 0 ? (
        <p className="muted">{list.error}</p>
      ) : (
        <div>
          <p className="muted">Connect Gmail, Calendar or Notion in Claude and your bots can use them.</p>
          <Button icon="external" onClick={() => void api.openExternal(CLAUDE_CONNECTORS_URL).catch(() => {})}>
            Open Claude connectors
          </Button>
        </div>
      )}
      {waiting.length > 0 && (
        <details className="apps-sheet-waiting">
          <summary>{notReadyHead(waiting)}</summary>
          <ul>
            {waiting.map((c) => {
              const label = serverLabel(c.name);
              const action = waitingAction(c);
              return (
                <li key={c.name}>
                  <span>{label}</span>
                  {action === 'connect' ? (
                    <Button
                      title={`Opens Claude in your browser to connect ${label}`}
                      onClick={() => {
                        void api.openExternal(CLAUDE_CONNECTORS_URL).catch(() => {});
                        setHint({ app: label, kind: 'connect' });
                        askOnReturn();
                      }}
                    >
                      Connect
                    </Button>
                  ) : action === 'signin' ? (
                    <Button title="Shows where to sign in" onClick={() => setHint({ app: label, kind: 'signin' })}>
                      Sign in
                    </Button>
                  ) : (
                    <Button title="Check it again" onClick={() => load(true)}>
                      Retry
                    </Button>
                  )}
                </li>
              );
            })}
          </ul>
        </details>
      )}
      {hint && (
        <p role="status" className="muted">
          {hint.kind === 'connect' ? (
            'Connect it in your browser, then come back. Norva checks again by itself.'
          ) : (
            <>
              Open Claude Code, type <code>/mcp</code>, pick {hint.app} and sign in. Then tap Refresh here.
            </>
          )}
        </p>
      )}
      <Button
        variant="ghost"
        className="apps-sheet-foot"
        onClick={() => {
          close();
          raise(WINDOW_EVENTS.openSettings, { section: 'apps' });
        }}
      >
        Import bots or apps from Grok Bot, Cursor, Codex
      </Button>
    </>
  );
}
