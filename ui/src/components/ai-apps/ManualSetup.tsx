import { useState } from 'react';
import { Button, Tabs } from '../../ui';
import type { McpConfig } from '../../api/replies/aiApps';
import { config } from '../../config';
import { manualTabs } from './manualSetup';
import { useCopied } from './useCopied';

/** The set-up texts of the apps connected by hand, one tab each. */
export function ManualSetup({ mcp, platform }: { mcp: McpConfig | null; platform: string }) {
  const tabs = manualTabs({
    entry: mcp?.entry ?? null,
    configText: mcp?.configText ?? null,
    instructions: mcp?.instructions ?? null,
    platform,
    cloudMcpUrl: `${config.teamService.replace(/\/+$/, '')}/mcp`,
  });
  const [tab, setTab] = useState(tabs[0]!.id);
  const current = tabs.find((t) => t.id === tab) ?? tabs[0]!;
  const [copied, copy] = useCopied(1200);
  return (
    <div className="aiapps-manual">
      <Tabs label="Manual setup" tabs={tabs.map((t) => ({ id: t.id, label: t.label }))} value={current.id} onChange={setTab}>
        <div className="aiapps-manual-panel">
          <div className="aiapps-manual-head">
            <span className="chip">{current.kind}</span>
            <Button icon="copy" disabled={!current.text} onClick={() => current.text && copy(current.text)}>
              {copied ? 'Copied' : 'Copy setup'}
            </Button>
          </div>
          <pre className="aiapps-code" tabIndex={0} aria-label={`${current.label} setup`}>
            {current.text ?? 'Connect setup unavailable.'}
          </pre>
          {current.hint && <p className="muted">{current.hint}</p>}
        </div>
      </Tabs>
    </div>
  );
}

