import { useEffect, useState } from 'react';
import { api } from '../../api/call';
import { readAgents, type Agent } from '../../api/replies/agents';
import { readCapabilities } from '../../api/replies/team';
import type { ClassicSettingsProps } from '../../frame/screens';
import { AiAccessPanel } from '../../components/ai-apps/AiAccessPanel';
import { Button, cx, IconButton } from '../../ui';
import { AccountTab } from './AccountTab';
import { AgentsTab } from './AgentsTab';
import { AutomationsTab } from './AutomationsTab';
import { CloudSyncTab } from './CloudSyncTab';
import { GeneralTab } from './GeneralTab';
import { shownTabs } from './words';
import './classicSettings.css';

// The classic view's settings window: an overlay over the classic view, or
// drawn in place (the bots home's older settings) with only some tabs.

export default function ClassicSettings(props: ClassicSettingsProps) {
  const { close, tab, setTab, inline = false, tabs: only } = props;
  const [agents, setAgents] = useState<Agent[]>([]);
  const [claudeMode, setClaudeMode] = useState(false);
  const { tabs, current } = shownTabs(only, tab);

  useEffect(() => {
    if (current !== tab) setTab(current);
  }, [current, tab, setTab]);

  useEffect(() => {
    let alive = true;
    api.listAgents().then(
      (r) => {
        const list = readAgents(r);
        if (alive && list) setAgents(list);
      },
      () => {},
    );
    api.capabilities().then(
      (r) => alive && setClaudeMode(readCapabilities(r).flags.claudeMode === 'enabled'),
      () => {},
    );
    return () => {
      alive = false;
    };
  }, []);

  const body = (() => {
    switch (current) {
      case 'account':
        return <AccountTab onAccountChange={props.onAccountChange} />;
      case 'agents':
        return <AgentsTab agents={agents.filter((a) => a.id !== 'claudemode' || claudeMode)} setAgents={setAgents} />;
      case 'automations':
        return <AutomationsTab />;
      case 'access':
        return <AiAccessPanel apps={false} />;
      case 'cloudsync':
        return <CloudSyncTab />;
      default:
        return <GeneralTab {...props} />;
    }
  })();

  const nav = (
    <nav className="csettings-nav" aria-label="Settings tabs">
      {!inline && <h1>Settings</h1>}
      {tabs.map((t) => (
        <button key={t.key} type="button" className={cx('nav-item', t.key === current && 'current')} aria-current={t.key === current ? 'page' : undefined} onClick={() => setTab(t.key)}>
          {t.label}
        </button>
      ))}
      {!inline && (
        <Button variant="ghost" className="csettings-close" onClick={close}>
          Close
        </Button>
      )}
    </nav>
  );

  if (inline) {
    return (
      <div className="csettings inline" data-screen="classic-settings">
        {nav}
        <div className="csettings-body">{body}</div>
      </div>
    );
  }
  return (
    <div className="csettings-backdrop" onClick={close}>
      <div className="csettings" role="dialog" aria-modal="true" aria-label="Settings" data-screen="classic-settings" onClick={(e) => e.stopPropagation()}>
        {nav}
        <div className="csettings-body">{body}</div>
        <IconButton icon="close" label="Close settings" title="Close" className="csettings-x" onClick={close} />
      </div>
    </div>
  );
}
