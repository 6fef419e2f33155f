import { api } from '../api/call';
import { config } from '../config';
import { Icon, type IconName } from '../ui';

interface CatalogItem {
  id: string;
  icon: IconName;
  name: string;
  status: 'available' | 'soon';
  direction: 'inbound' | 'models' | 'outbound';
  desc: string;
}

interface Entry {
  icon: IconName;
  title: string;
  tagline: string;
  body: string;
  catalog?: CatalogItem[];
  bullets?: string[];
  primary?: { label: string; url: string | null };
  secondary?: { label: string; url: string | null };
}

const catalogUrl = (path: string) => {
  try {
    const u = new URL(path, config.catalog);
    u.searchParams.set('ref', 'app');
    return u.toString();
  } catch {
    return null;
  }
};

export const COMING_SOON: Record<'integrations' | 'marketplace', Entry> = {
  integrations: {
    icon: 'link',
    title: 'Connections',
    tagline: 'Connect your AI and your data to one local brain.',
    body: 'AI app connectors, Brevix voice notes and Notion pages are live today. Next come more inbound sources: docs, email and more get pulled onto this device, indexed locally, and turned into memories. Because it is all local, you decide exactly what each AI can see through your MCP rules.',
    catalog: [
      { id: 'ai-apps', icon: 'sparkle', name: 'Claude + ChatGPT (MCP)', status: 'available', direction: 'outbound', desc: 'Connect Claude Desktop, Claude Code, Cursor and other MCP apps to your local brain. They query your notes and memories through rules you control. Set this up in Connections.' },
      { id: 'gdrive', icon: 'folder', name: 'Google Drive + Docs', status: 'soon', direction: 'inbound', desc: 'Pull your Google Docs and Drive files onto this device, index them locally, and turn them into memories. Your docs become part of your brain without living in the cloud for the AI to read.' },
      { id: 'brevix', icon: 'microphone', name: 'Brevix voice notes', status: 'available', direction: 'inbound', desc: 'Your dictated notes from Brevix flow in automatically. Voice notes are a goldmine of preferences, decisions and thinking, exactly the raw material the best memories come from. Set this up in Connections.' },
      { id: 'email', icon: 'mail', name: 'Email + threads', status: 'soon', direction: 'inbound', desc: 'Ingest the decisions, commitments and context buried in your inbox, indexed on your machine, never re-uploaded.' },
      { id: 'notion', icon: 'note', name: 'Notion + docs tools', status: 'available', direction: 'inbound', desc: 'Bring your Notion pages and other doc tools into the local brain so your AI sees what you actually wrote.' },
    ],
  },
  marketplace: {
    icon: 'tag',
    title: 'Marketplace',
    tagline: 'Browse and add skills, agents, plugins and MCP servers.',
    body: 'The catalog is live on the web today: over a hundred skills grouped by the job you are doing, free to take, with each one saying whether we measured it against a control or not. Browsing and adding from inside Norva lands in a later release. For now the Claude tab shows what you already have installed.',
    bullets: [
      'Curated skills and agents, grouped by task',
      'Add a whole category in one command',
      'Every page says what the skill cannot do',
    ],
    primary: { label: 'Browse the catalog', url: catalogUrl('/skills/') },
    secondary: { label: 'How we test them', url: catalogUrl('/skills/how-we-test/') },
  },
};

const DIRECTION: Record<CatalogItem['direction'], string> = {
  inbound: 'pulls data in',
  models: 'runs your AI',
  outbound: 'exposes to AIs',
};

function LinkButton({ link, primary }: { link: { label: string; url: string | null }; primary?: boolean }) {
  const { url } = link;
  return (
    <button
      type="button"
      className={primary ? 'btn primary' : 'btn'}
      disabled={!url}
      title={url ? 'Opens in your browser' : 'Coming soon'}
      onClick={() => {
        if (url) void api.openExternal(url).catch(() => {});
      }}
    >
      {link.label}
    </button>
  );
}

export function ComingSoonDialog({ entryKey, onClose }: { entryKey: string; onClose: () => void }) {
  const entry = entryKey === 'marketplace' ? COMING_SOON.marketplace : COMING_SOON.integrations;
  return (
    <div className="backdrop" onClick={onClose}>
      <div className="dialog wide" role="dialog" aria-label={entry.title} onClick={(e) => e.stopPropagation()}>
        <button type="button" className="btn icon close" aria-label="Close" onClick={onClose}>
          <Icon name="close" />
        </button>
        <div className="soon-head">
          <span className="soon-icon"><Icon name={entry.icon} /></span>
          <h2>{entry.title}</h2>
          {!entry.catalog && <span className="chip">coming soon</span>}
        </div>
        <p className="tagline">{entry.tagline}</p>
        <p>{entry.body}</p>
        {entry.catalog ? (
          <>
            <ul className="catalog">
              {entry.catalog.map((it) => (
                <li key={it.id}>
                  <Icon name={it.icon} size={16} /> <strong>{it.name}</strong>{' '}
                  <span className="chip">{it.status === 'available' ? 'available' : 'coming soon'}</span>{' '}
                  <span className="muted">{DIRECTION[it.direction]}</span>
                  <p>{it.desc}</p>
                </li>
              ))}
            </ul>
            <p className="muted">
              Inbound data is pulled onto this device and indexed locally. Nothing is re-uploaded; you choose what each AI can
              see through your MCP rules.
            </p>
          </>
        ) : (
          <>
            <ul className="bullets">
              {entry.bullets?.map((b) => (
                <li key={b}>
                  <Icon name="check" size={14} /> {b}
                </li>
              ))}
            </ul>
            <div className="dialog-actions">
              {entry.primary && <LinkButton link={entry.primary} primary />}
              {entry.secondary && <LinkButton link={entry.secondary} />}
            </div>
            <p className="muted">
              {entry.primary?.url ? 'Adding from inside Norva comes later.' : "We'll let you know when it's ready."}
            </p>
          </>
        )}
      </div>
    </div>
  );
}
