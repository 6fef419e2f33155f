import { useCallback, useEffect, useRef, useState } from 'react';
import { api, errorText } from '../../api/call';
import { readPackCheck, readPacks, type Pack, type PackItem } from '../../api/replies/market';
import { Button, EmptyState, ErrorLine, Spinner } from '../../ui';
import { AddPackDialog } from './AddPackDialog';
import { installs, items, packPage } from './rules';
import { ShareLinkDialog } from './ShareLinkDialog';
import './marketplace.css';

// The marketplace of shared Claude setups: public packs people listed, each
// added to the user's own setup after they have seen what it holds.

type Load = { kind: 'loading' } | { kind: 'failed'; error: string } | { kind: 'ready'; packs: Pack[] };

/** A pack's public page in the browser; a shell that cannot open it leaves it to a new window. */
function openPage(code: string) {
  const url = packPage(code);
  api.openExternal(url).catch(() => window.open(url, '_blank', 'noopener'));
}

export default function Marketplace() {
  const [load, setLoad] = useState<Load>({ kind: 'loading' });
  const [sharing, setSharing] = useState(false);
  const [adding, setAdding] = useState<{ pack: Pack; count: number; items: PackItem[] } | null>(null);
  const [checking, setChecking] = useState<string | null>(null);
  const [notes, setNotes] = useState<Record<string, string>>({});
  const alive = useRef(true);

  const fetchList = useCallback(() => {
    api.marketplaceList().then(
      (r) => {
        if (!alive.current) return;
        const list = readPacks(r);
        setLoad(list.ok ? { kind: 'ready', packs: list.packs } : { kind: 'failed', error: list.error || 'Could not load the marketplace' });
      },
      (e: unknown) => alive.current && setLoad({ kind: 'failed', error: errorText(e) || 'Could not load the marketplace' }),
    );
  }, []);
  const reload = () => {
    setLoad({ kind: 'loading' });
    fetchList();
  };
  useEffect(() => {
    alive.current = true;
    fetchList();
    return () => {
      alive.current = false;
    };
  }, [fetchList]);

  // The pack is checked before anything is offered: what it holds is shown and agreed to first.
  const check = (p: Pack) => {
    setChecking(p.code);
    setNotes((n) => ({ ...n, [p.code]: '' }));
    const note = (text: string) => alive.current && setNotes((n) => ({ ...n, [p.code]: text }));
    api
      .packByCode(p.code)
      .then(
        (r) => {
          const c = readPackCheck(r);
          if (c.kind === 'offline') note('Adding a pack is available inside the Norva app.');
          else if (c.kind === 'refused') note(c.error || "This pack isn't available.");
          else if (alive.current) setAdding({ pack: p, count: c.count, items: c.items });
        },
        () => note('Adding a pack is available inside the Norva app.'),
      )
      .finally(() => alive.current && setChecking(null));
  };

  const share = (
    <Button icon="link" onClick={() => setSharing(true)}>
      Share your own
    </Button>
  );

  return (
    <section className="packs" data-screen="marketplace" aria-label="Marketplace">
      <header className="packs-head">
        <div>
          <h1>Marketplace</h1>
          <p className="muted">Public Claude setups people have shared. Add one to your own setup in a couple of clicks.</p>
        </div>
        <div className="packs-actions">
          <Button icon="refresh" variant="ghost" onClick={reload} disabled={load.kind === 'loading'}>
            Refresh
          </Button>
          {share}
        </div>
      </header>
      {load.kind === 'loading' && <Spinner label="Loading the marketplace…" />}
      {load.kind === 'failed' && (
        <div className="packs-failed">
          <ErrorLine>{`Couldn't load the marketplace. ${load.error}`}</ErrorLine>
          <Button onClick={reload}>Try again</Button>
        </div>
      )}
      {load.kind === 'ready' && load.packs.length === 0 && (
        <EmptyState icon="globe" title="No public packs yet. Be the first to share one." action={share} />
      )}
      {load.kind === 'ready' && load.packs.length > 0 && (
        <ul className="packs-grid" aria-label="Packs">
          {load.packs.map((p) => (
            <li key={p.code} className="pack-card">
              <h2>{p.name}</h2>
              {p.creator && <p className="muted pack-by">{`by ${p.creator}`}</p>}
              {p.description && <p className="pack-desc">{p.description}</p>}
              {(p.category || p.tags.length > 0) && (
                <p className="pack-tags">
                  {p.category && <span className="chip">{p.category}</span>}
                  {p.tags.map((t) => (
                    <span key={t} className="chip pack-tag">
                      {t}
                    </span>
                  ))}
                </p>
              )}
              <p className="muted pack-counts">
                <span>{items(p.itemCount)}</span>
                <span>{installs(p.installCount)}</span>
              </p>
              <div className="pack-foot">
                <Button variant="primary" onClick={() => check(p)} disabled={checking !== null} aria-label={`Add to my setup: ${p.name}`}>
                  {checking === p.code ? 'Checking…' : 'Add to my setup'}
                </Button>
                <Button icon="external" variant="ghost" onClick={() => openPage(p.code)} aria-label={`Open page: ${p.name}`}>
                  Open page
                </Button>
              </div>
              {notes[p.code] && <p className="pack-note" role="status">{notes[p.code]}</p>}
            </li>
          ))}
        </ul>
      )}
      {adding && <AddPackDialog key={adding.pack.code} {...adding} onClose={() => setAdding(null)} />}
      {sharing && (
        <ShareLinkDialog
          onClose={() => {
            setSharing(false);
            reload();
          }}
        />
      )}
    </section>
  );
}
