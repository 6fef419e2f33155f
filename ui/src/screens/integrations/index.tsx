import { useCallback, useEffect, useMemo, useState } from 'react';
import { api, callCommand } from '../../api/call';
import { usePolled } from '../../api/latest';
import { sendSourcesReport } from '../../api/sourcesReport';
import { AiAppsPanel } from '../../components/ai-apps/AiAppsPanel';
import { useAppState } from '../../frame/appState';
import type { ClassicScreenProps } from '../../frame/screens';
import { platform } from '../../lib/platform';
import { cx } from '../../ui';
import { DrivePanel } from './DrivePanel';
import { GmailPanel } from './GmailPanel';
import { LinkedinPanel } from './LinkedinPanel';
import { DictationAppPanel, FilesPanel, LocalAppPanel } from './LocalPanels';
import { WebsitePanel } from './WebsitePanel';
import { liveCount, sourceCards, statusLine, type SourceCard, type SourceId, type StatusReplies } from './status';
import './integrations.css';

const orNull = (p: Promise<unknown>): Promise<unknown> => p.catch(() => null);

async function loadStatuses(): Promise<StatusReplies> {
  const [policy, aiApps, brevix, notion, dictation, linkedin, website, files, gmail, gmailImap, gdrive] = await Promise.all(
    [
      callCommand('get_mcp_policy'),
      api.aiAppsState(),
      api.brevixStatus(),
      api.notionStatus(),
      api.dictationStatus(),
      api.linkedinStatus(),
      api.websiteStatus(),
      callCommand('files_status', { root: null }),
      api.gmailStatus(),
      api.gmailImapStatus(),
      api.gdriveStatus(),
    ].map(orNull),
  );
  return { policy, aiApps, brevix, notion, dictation, linkedin, website, files, gmail, gmailImap, gdrive };
}

/** The panels built so far, by the card that opens them. */
const PANELS: Partial<Record<SourceId, (p: { go: (view: string) => void; onChange: () => void }) => React.JSX.Element>> = {
  files: ({ go }) => <FilesPanel go={go} />,
  brevix: ({ onChange }) => <LocalAppPanel app="brevix" onChange={onChange} />,
  notion: ({ onChange }) => <LocalAppPanel app="notion" onChange={onChange} />,
  wisprflow: () => <DictationAppPanel app="wisprflow" />,
  willow: () => <DictationAppPanel app="willow" />,
  linkedin: ({ onChange }) => <LinkedinPanel onChange={onChange} />,
  gmail: ({ onChange }) => <GmailPanel onChange={onChange} />,
  gdrive: ({ onChange }) => <DrivePanel onChange={onChange} />,
  website: ({ onChange }) => <WebsitePanel onChange={onChange} />,
  apps: () => <AiAppsPanel layout="compact" />,
};

/** The Connections page: every source that feeds the brain, with its status and its panel. */
export default function Connections({ go }: ClassicScreenProps) {
  const { capabilities } = useAppState();
  const statuses = usePolled(loadStatuses);
  const [open, setOpen] = useState<SourceId | null>(null);
  const cards = useMemo(() => sourceCards(platform(), capabilities.flags.googleSourcesMode === 'enabled'), [capabilities]);

  // Leaving the page tells the brain server what feeds it now.
  useEffect(() => () => void sendSourcesReport(), []);

  const toggle = useCallback((id: SourceId) => setOpen((cur) => (cur === id ? null : id)), []);
  const data = statuses.data;
  const Panel = open ? PANELS[open] : undefined;

  const list = (group: SourceCard['group']) => (
    <ul className="conn-cards">
      {cards
        .filter((c) => c.group === group)
        .map((c) => (
          <li key={c.id}>
            <CardButton card={c} replies={data} open={open === c.id} onToggle={PANELS[c.id] ? () => toggle(c.id) : null} />
          </li>
        ))}
    </ul>
  );

  return (
    <section className="connections" data-screen="integrations" aria-label="Connections">
      <header className="conn-head">
        <p className="eyebrow">Local connections</p>
        <h1>Connections</h1>
        <p className="muted">Connect data sources that feed Norva, and AI apps that can use those memories through MCP.</p>
        {data && <p className="conn-live">{liveCount(cards, data)} live today</p>}
      </header>
      {list('sources')}
      <h2 className="conn-group">AI apps</h2>
      {list('apps')}
      {open && Panel && (
        <section className="conn-panel" aria-label={cards.find((c) => c.id === open)?.title}>
          <Panel go={go} onChange={statuses.refresh} />
        </section>
      )}
    </section>
  );
}

function CardButton({ card, replies, open, onToggle }: { card: SourceCard; replies: StatusReplies | undefined; open: boolean; onToggle: (() => void) | null }) {
  const line = replies ? statusLine(card.id, replies) : null;
  const body = (
    <>
      <span className="conn-card-top">
        <span className="conn-card-title">{card.title}</span>
        <span className="chip">{card.label}</span>
      </span>
      <span className="muted conn-card-desc">{card.description}</span>
      <span className={cx('conn-status', line ? `conn-${line.state}` : 'conn-loading')} data-card-status={card.id}>
        <span className="conn-dot" aria-hidden="true" />
        {line ? line.text : 'Checking...'}
      </span>
    </>
  );
  if (!onToggle) return <div className="conn-card">{body}</div>;
  return (
    <button type="button" className={cx('conn-card', open && 'conn-card-open')} aria-expanded={open} onClick={onToggle}>
      {body}
    </button>
  );
}
