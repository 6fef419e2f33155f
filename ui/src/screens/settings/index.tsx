import { useCallback, useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { useAppState } from '../../frame/appState';
import type { SettingsProps } from '../../frame/screens';
import { ScreenSlot, screens } from '../../frame/screens';
import { botsCall } from '../../api/bots';
import { readModelView } from '../../api/replies/aiSettings';
import { isStaff, useFlag, usePreviewMode } from '../../lib/preview';
import { platform } from '../../lib/platform';
import { readString, STORAGE_KEYS } from '../../lib/storage';
import { inShell } from '../../shell/bridge';
import { Button, SearchField } from '../../ui';
import { findAnchor, highlight } from './anchor';
import { AccountSection, ChatSection } from './small';
import { NotificationsSection } from './notifications';
import { MemorySection, NotesSection, OlderSettings } from './browse';
import { HelpSection } from './help';
import { ImportPage } from '../../components/bots-import/ImportPage';
import { raise, WINDOW_EVENTS } from '../../lib/events';
import { PrivacySection } from './privacy';
import { SecurityLog } from './SecurityLog';
import { InternalSection } from './internal';
import { UsageSection } from './Usage';
import { AiModelsSection } from './AiModels';
import { modelGates } from './aiModels';
import { MyModelsPage } from './MyModels';
import { PlansPanel } from './Plans';
import { OutlookSection, PirkelSection } from './services';
import {
  GROUPS,
  isSubPage,
  noMatch,
  pageLabel,
  pageShown,
  resolveName,
  resultWhere,
  searchSettings,
  SECTION_LABELS,
  sectionVisible,
  SUB_PAGES,
  unknownNotice,
  type Opening,
  type PageId,
  type SearchEntry,
  type Visibility,
} from './sections';
import './settings.css';

// The model view lives in the brain server; it is read as Settings opens and
// again as each search starts, so a mode just changed on "AI and models" counts.
function useModelGates(): [ReturnType<typeof modelGates>, () => void] {
  const [gates, setGates] = useState(() => modelGates(null));
  const read = useCallback(() => {
    botsCall('bots_model_get', {}).then(
      (r) => setGates((now) => {
        const next = modelGates(readModelView(r));
        return next.backup === now.backup && next.restricted === now.restricted ? now : next;
      }),
      () => {},
    );
  }, []);
  useEffect(read, [read]);
  return [gates, read];
}

function useVisibility(gates: ReturnType<typeof modelGates>): Visibility {
  const { capabilities } = useAppState();
  const mode = usePreviewMode();
  const members = useFlag('members_teams');
  const outlookPage = useFlag('outlook_page');
  const ownGpu = useFlag('own_gpu_models');
  const outlookKey = readString(STORAGE_KEYS.outlook);
  const outlookCap = capabilities.flags.outlookMode === 'enabled';
  const desktop = inShell();
  return {
    members,
    outlook: outlookPage && outlookKey !== '0' && (outlookCap || outlookKey === '1'),
    internal: isStaff() && mode !== 'demo',
    legacy: mode === 'internal',
    ownGpu,
    restricted: gates.restricted,
    desktop,
    mac: desktop && platform() === 'mac',
    notify: desktop,
    onboarding: true,
    backup: gates.backup,
  };
}

/** Settings: grouped sections on the left with a search over every setting, one section on the right. */
export default function Settings(props: SettingsProps) {
  const [gates, readGates] = useModelGates();
  const v = useVisibility(gates);
  const [page, setPage] = useState<PageId>('account');
  const [notice, setNotice] = useState<string | null>(null);
  const [query, setQuery] = useState('');
  const [active, setActive] = useState(0);
  const body = useRef<HTMLDivElement>(null);
  const searchBox = useRef<HTMLInputElement>(null);
  const [anchor, setAnchor] = useState<{ label: string } | null>(null);

  const show = (to: Opening) => {
    if (to.kind === 'screen') return;
    if (to.kind === 'unknown') return setNotice(unknownNotice(to.name));
    setNotice(null);
    setPage(to.page);
    setAnchor(to.anchor ? { label: to.anchor } : null);
  };
  useEffect(() => {
    if (!anchor) body.current?.scrollTo?.({ top: 0 });
  }, [page, anchor]);
  const open = (target: string) => {
    const to = resolveName(target, v);
    if (to.kind === 'screen') props.openScreen(to.screen);
    else show(to);
  };

  // A name handed in by the frame opens as it arrives; a screen name goes back to the frame.
  const [seen, setSeen] = useState<{ name: string } | null>(null);
  const asked = props.target;
  const askedTo = asked ? resolveName(asked.name, v) : null;
  if (asked !== seen) {
    setSeen(asked);
    if (askedTo) show(askedTo);
  }
  const { openScreen } = props;
  useEffect(() => {
    if (askedTo?.kind === 'screen') openScreen(askedTo.screen);
    // Only a new target is followed, not a change of what is visible.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [asked, openScreen]);

  // A pending anchor is looked for after the section has drawn: its rows may
  // arrive with its data, so it is tried every 100 ms for 3 s.
  useEffect(() => {
    if (!anchor) return;
    let tries = 0;
    const reduced = window.matchMedia?.('(prefers-reduced-motion: reduce)').matches ?? false;
    const timer = window.setInterval(() => {
      tries += 1;
      const found = body.current && findAnchor(body.current, anchor.label);
      if (found) {
        found.scrollIntoView?.({ block: 'center', behavior: reduced ? 'auto' : 'smooth' });
        highlight(found);
      }
      if (found || tries >= 30) window.clearInterval(timer);
    }, 100);
    return () => window.clearInterval(timer);
  }, [anchor]);

  const results = searchSettings(query, v);
  const pick = (e: SearchEntry) => {
    setQuery('');
    open(e.isPage ? e.page : `${e.page}#${e.label}`);
  };
  const onSearchKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      const step = e.key === 'ArrowDown' ? 1 : -1;
      setActive((a) => Math.max(0, Math.min(results.length - 1, a + step)));
    } else if (e.key === 'Enter' && results[active]) {
      e.preventDefault();
      pick(results[active]);
    }
  };

  useEffect(() => {
    const onKey = (e: globalThis.KeyboardEvent) => {
      const inField = e.target instanceof HTMLElement && e.target.closest('input, textarea, select, [contenteditable="true"]');
      const findKey = (e.ctrlKey || e.metaKey) && e.key.toLowerCase() === 'f' && page !== 'memory' && page !== 'notes';
      if ((e.key === '/' && !inField && !e.ctrlKey && !e.metaKey) || findKey) {
        e.preventDefault();
        searchBox.current?.focus();
        searchBox.current?.select();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [page]);

  // A page the viewer can no longer see (the view was just switched) gives way to the first one.
  const shown: PageId = pageShown(page, v) ? page : 'account';
  const section = isSubPage(shown) ? SUB_PAGES[shown].parent : shown;

  return (
    <div className="settings" data-screen="settings">
      <nav className="settings-nav" aria-label="Settings sections">
        <Button variant="ghost" icon="chevron-left" onClick={props.back}>
          Back to bots
        </Button>
        <h1 className="settings-title">Settings</h1>
        <SearchField
          ref={searchBox}
          label="Search settings"
          value={query}
          onChange={(q) => {
            if (!query.trim() && q.trim()) readGates();
            setQuery(q);
            setActive(0);
          }}
          onKeyDown={onSearchKey}
        />
        {query.trim() ? (
          results.length ? (
            <ul className="settings-results" aria-label="Search results">
              {results.map((r, i) => (
                <li key={`${r.page}:${r.label}`}>
                  <button type="button" className={i === active ? 'active' : undefined} aria-current={i === active || undefined} onClick={() => pick(r)}>
                    <span>{r.label}</span>
                    <span className="muted">{resultWhere(r)}</span>
                  </button>
                </li>
              ))}
            </ul>
          ) : (
            <p className="muted settings-none">{noMatch(query)}</p>
          )
        ) : (
          GROUPS.map((g) => {
            const shown = g.sections.filter((s) => sectionVisible(s, v));
            if (!shown.length) return null;
            return (
              <div key={g.label} className="settings-group">
                <h2 className="eyebrow">{g.label}</h2>
                <ul>
                  {shown.map((s) => (
                    <li key={s}>
                      <button type="button" aria-current={s === section ? 'page' : undefined} onClick={() => open(s)}>
                        {SECTION_LABELS[s]}
                      </button>
                    </li>
                  ))}
                </ul>
              </div>
            );
          })
        )}
      </nav>
      <main className="settings-body" ref={body}>
        {notice && (
          <div className="settings-notice" role="status">
            <span>{notice}</span>
            <Button variant="ghost" onClick={() => setNotice(null)}>
              Dismiss
            </Button>
          </div>
        )}
        {isSubPage(shown) && (
          <Button variant="ghost" icon="chevron-left" onClick={() => open(SUB_PAGES[shown].parent)}>
            {SECTION_LABELS[SUB_PAGES[shown].parent]}
          </Button>
        )}
        <SectionBody page={shown} props={props} open={open} />
      </main>
    </div>
  );
}

function SectionBody({ page, props, open }: { page: PageId; props: SettingsProps; open: (name: string) => void }) {
  switch (page) {
    case 'account':
      return <AccountSection />;
    case 'privacy':
      return <PrivacySection openLog={() => open('security')} open={open} />;
    case 'security':
      return <SecurityLog />;
    case 'internal':
      return <InternalSection />;
    case 'usage':
      return <UsageSection plans={<PlansPanel />} />;
    case 'model':
      return <AiModelsSection openPrivacy={() => open('privacy')} openMyModels={() => open('mymodels')} openChat={() => props.openScreen('chat')} />;
    case 'mymodels':
      return <MyModelsPage openAiModels={() => open('model')} />;
    case 'pirkel':
      return <PirkelSection />;
    case 'outlook':
      return <OutlookSection />;
    case 'help':
      return <HelpSection replayOnboarding={props.replayOnboarding} />;
    case 'chat':
      return <ChatSection openArchived={() => props.openScreen('archived')} />;
    case 'notifications':
      return <NotificationsSection />;
    case 'diagnostics':
      return <screens.diagnostics />;
    case 'apps':
      return <screens.appsSection openImport={() => open('import')} />;
    case 'elsewhere':
      return <screens.elsewhere />;
    case 'import':
      return <ImportPage onImported={() => raise(WINDOW_EVENTS.botsChanged)} />;
    case 'notes':
      return <NotesSection target={props.target} />;
    case 'legacy':
      return <OlderSettings {...props} />;
    case 'members':
      return <screens.teamMembers openTeamMemory={() => open('team')} />;
    case 'team':
      return <screens.teamMemory openMembers={() => open('members')} />;
    case 'memory':
      return <MemorySection back={props.back} openScreen={props.openScreen} />;
    default:
      return (
        <>
          <h2 className="settings-heading">{pageLabel(page)}</h2>
          <ScreenSlot name={`settings-${page}`} label={pageLabel(page)} />
        </>
      );
  }
}


