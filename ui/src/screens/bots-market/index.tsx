import { useCallback, useEffect, useRef, useState } from 'react';
import { botsCall, routeErrorText } from '../../api/bots';
import { readCatalog, readCheckout, readMarketId, readMarketUpdate, readOwned, type Listing, type Owned } from '../../api/replies/market';
import { useAppState } from '../../frame/appState';
import type { HomeScreenProps } from '../../frame/screens';
import { raise, WINDOW_EVENTS } from '../../lib/events';
import { Button, Tabs, useToast } from '../../ui';
import { Browse } from './Browse';
import { runnableFiles } from './catalog';
import { InstallQuestion } from './Boxes';
import { ListingForm } from './ListingForm';
import { ListingPage } from './ListingPage';
import { MyListings } from './MyListings';
import { OwnedTab } from './Owned';
import './bots-market.css';

// The bots home's "Marketplace" screen: ready-made bots to get, install,
// update and rate, and the user's own listings. The marketplace service is
// reached through the brain server's routes; this screen only shows what
// they answer and asks before it copies anyone's files in.

type Tab = 'browse' | 'owned' | 'mine';
type View = { kind: 'tab' } | { kind: 'listing'; id: string } | { kind: 'form'; editId: string | null };

export default function BotsMarket(props: HomeScreenProps) {
  const { capabilities } = useAppState();
  const openSignIn = () => raise(WINDOW_EVENTS.openSettings, { section: 'account' });
  const toast = useToast();
  const [tab, setTab] = useState<Tab>('browse');
  const [view, setView] = useState<View>({ kind: 'tab' });
  const [catalog, setCatalog] = useState<Listing[] | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [owned, setOwned] = useState<Owned>({ signedIn: false, purchases: [] });
  const [category, setCategory] = useState<string | null>(null);
  const [search, setSearch] = useState('');
  // Listings installed while the screen is open: the button becomes "Open <name>" at once.
  const [installedHere, setInstalledHere] = useState<Record<string, string>>({});
  const [busy, setBusy] = useState<Record<string, 'install' | 'update' | 'get'>>({});
  const [asking, setAsking] = useState<{ listing: Listing; files: string[]; then: 'install' | 'get' } | null>(null);
  const top = useRef<HTMLElement>(null);
  const alive = useRef(true);

  const loadCatalog = useCallback(() => {
    botsCall('bots_market_catalog').then(
      (r) => {
        if (!alive.current) return;
        setCatalog(readCatalog(r));
        setLoadError(null);
      },
      (e: unknown) => {
        if (!alive.current) return;
        setCatalog([]);
        setLoadError(routeErrorText(e) || 'Something went wrong.');
      },
    );
  }, []);
  // A failed reload keeps the last value.
  const loadOwned = useCallback(
    () =>
      botsCall('bots_market_owned').then(
        (r) => alive.current && setOwned(readOwned(r)),
        () => {},
      ),
    [],
  );
  useEffect(() => {
    alive.current = true;
    loadCatalog();
    void loadOwned();
    return () => {
      alive.current = false;
    };
  }, [loadCatalog, loadOwned]);

  // Opening a listing or a tab starts at the top.
  useEffect(() => {
    top.current?.scrollTo?.({ top: 0 });
  }, [view, tab]);

  const signedIn = capabilities.signedIn || owned.signedIn;
  const mark = (id: string, what: 'install' | 'update' | 'get' | null) =>
    setBusy((b) => {
      const next = { ...b };
      if (what) next[id] = what;
      else delete next[id];
      return next;
    });

  const install = async (l: Listing, inline: (e: string) => void) => {
    mark(l.id, 'install');
    try {
      const id = readMarketId(await botsCall('bots_market_install', { botId: l.id }));
      if (id) setInstalledHere((m) => ({ ...m, [l.id]: id }));
      void loadOwned();
    } catch (e) {
      inline(routeErrorText(e) || 'Something went wrong.');
    } finally {
      mark(l.id, null);
    }
  };

  const getFree = async (l: Listing, inline: (e: string) => void) => {
    mark(l.id, 'get');
    try {
      const r = readCheckout(await botsCall('bots_market_checkout', { botId: l.id }));
      await loadOwned();
      mark(l.id, null);
      if (r.free) await install(l, inline);
    } catch (e) {
      const text = routeErrorText(e) || 'Something went wrong.';
      if (/already own/i.test(text)) void loadOwned();
      else inline(text);
      mark(l.id, null);
    }
  };

  // Someone else's scripts and pages are named before they are copied in.
  const ask = (l: Listing, then: 'install' | 'get', inline: (e: string) => void) => {
    const files = runnableFiles(l.fileList);
    if (files.length === 0) return void (then === 'install' ? install(l, inline) : getFree(l, inline));
    setAsking({ listing: l, files, then });
    pendingInline.current = inline;
  };
  const pendingInline = useRef<(e: string) => void>(() => {});

  const update = async (botId: string, name: string) => {
    mark(botId, 'update');
    try {
      const { version, keptCopies } = readMarketUpdate(await botsCall('bots_market_update', { botId }));
      const kept = keptCopies.length > 0;
      toast.show({ text: kept ? `Updated to v${version}. Your edited files are in update-backups.` : `Updated to v${version}.`, tone: 'success' });
      void loadOwned();
    } catch (e) {
      toast.show({ text: routeErrorText(e) || `Could not update ${name}.`, tone: 'error' });
    } finally {
      mark(botId, null);
    }
  };

  const rate = async (botId: string, stars: number, note: string) => {
    await botsCall('bots_market_rate', { botId, stars, note: note.trim() });
    toast.show({ text: 'Thanks. Your rating is in.', tone: 'success' });
    loadCatalog();
    void loadOwned();
  };

  const listingOf = (id: string): Listing | null => catalog?.find((l) => l.id === id) ?? owned.purchases.find((p) => p.botId === id)?.bot ?? null;
  const actions = {
    install: (l: Listing, inline: (e: string) => void) => ask(l, 'install', inline),
    getFree: (l: Listing, inline: (e: string) => void) => ask(l, 'get', inline),
    update,
    rate,
    open: (id: string) => props.openBot(id),
    signIn: openSignIn,
  };
  const openListing = (id: string) => setView({ kind: 'listing', id });
  const listBot = () => (signedIn ? setView({ kind: 'form', editId: null }) : openSignIn());

  let body;
  if (view.kind === 'form') {
    body = (
      <ListingForm
        editId={view.editId}
        back={(to) => {
          setView({ kind: 'tab' });
          setTab(to);
        }}
      />
    );
  } else if (view.kind === 'listing') {
    const l = listingOf(view.id);
    body = l ? (
      <ListingPage listing={l} owned={owned} busy={busy[l.id] ?? null} installedHere={installedHere[l.id] ?? null} actions={actions} back={() => setView({ kind: 'tab' })} />
    ) : (
      <p className="muted">That bot is no longer in the marketplace.</p>
    );
  } else {
    const count = owned.purchases.length;
    body = (
      <Tabs<Tab>
        label="Marketplace"
        value={tab}
        onChange={setTab}
        tabs={[
          { id: 'browse', label: 'Browse' },
          { id: 'owned', label: count > 0 ? `Owned · ${count}` : 'Owned' },
          { id: 'mine', label: 'My listings' },
        ]}
      >
        {tab === 'browse' && (
          <Browse
            catalog={catalog}
            error={loadError}
            owned={owned}
            category={category}
            setCategory={setCategory}
            search={search}
            setSearch={setSearch}
            openListing={openListing}
            listBot={listBot}
            rate={rate}
          />
        )}
        {tab === 'owned' && (
          <OwnedTab owned={owned} catalog={catalog ?? []} busy={busy} installedHere={installedHere} actions={actions} openListing={openListing} browse={() => setTab('browse')} />
        )}
        {tab === 'mine' && <MyListings signedIn={signedIn} signIn={openSignIn} edit={(id) => setView({ kind: 'form', editId: id })} listBot={listBot} />}
      </Tabs>
    );
  }

  return (
    <section className="market" data-screen="bots-market" aria-label="Marketplace" ref={top}>
      {view.kind === 'tab' && (
        <Button variant="ghost" icon="collapse" className="market-back" onClick={props.back}>
          Back to chat
        </Button>
      )}
      {body}
      {asking && (
        <InstallQuestion
          listing={asking.listing}
          files={asking.files}
          onCancel={() => setAsking(null)}
          onConfirm={() => {
            const { listing, then } = asking;
            setAsking(null);
            void (then === 'install' ? install(listing, pendingInline.current) : getFree(listing, pendingInline.current));
          }}
        />
      )}
    </section>
  );
}

