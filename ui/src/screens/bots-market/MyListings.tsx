import { useCallback, useEffect, useState } from 'react';
import { botsCall, routeErrorText } from '../../api/bots';
import { api } from '../../api/call';
import { readMyListings, readPreviewUrl, readRemoved, type MyListing } from '../../api/replies/market';
import { Button, Dialog, EmptyState, ErrorLine, Spinner, useToast } from '../../ui';
import { boughtWhen, money, ratingText } from './catalog';
import { badge, removeQuestion, rowActions } from './mine';

// "My listings": every bot the user sells and where it stands in review.

const when = (at: string | number | null) => (at === null ? '' : boughtWhen(at));

export function MyListings({ signedIn, signIn, edit, listBot }: { signedIn: boolean; signIn: () => void; edit: (id: string) => void; listBot: () => void }) {
  const toast = useToast();
  const [list, setList] = useState<MyListing[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [removing, setRemoving] = useState<{ l: MyListing; kind: 'unlist' | 'delete' } | null>(null);

  const load = useCallback(() => {
    botsCall('bots_market_listings').then(
      (r) => {
        setList(readMyListings(r));
        setError(null);
      },
      (e: unknown) => {
        setList([]);
        setError(routeErrorText(e) || 'Something went wrong.');
      },
    );
  }, []);
  useEffect(() => {
    if (signedIn) load();
  }, [signedIn, load]);

  if (!signedIn) {
    return (
      <EmptyState icon="user" title="Sign in to sell your bots" action={<Button onClick={signIn}>Sign in</Button>}>
        Listings and earnings belong to your Norva account.
      </EmptyState>
    );
  }

  const preview = (id: string) =>
    botsCall('bots_market_preview', { id }).then(
      (r) => {
        const url = readPreviewUrl(r);
        if (url) void api.openExternal(url).catch(() => {});
      },
      (e: unknown) => toast.show({ text: routeErrorText(e) || 'Something went wrong.', tone: 'error' }),
    );
  const remove = async () => {
    if (!removing) return;
    const { l } = removing;
    setRemoving(null);
    try {
      const r = readRemoved(await botsCall('bots_market_remove', { id: l.id }));
      toast.show({ text: r.deleted ? 'Listing deleted' : 'Listing unlisted', tone: 'success' });
      load();
    } catch (e) {
      toast.show({ text: routeErrorText(e) || 'Something went wrong.', tone: 'error' });
    }
  };

  return (
    <div className="market-mine">
      <header className="market-head">
        <div>
          <h1>My listings</h1>
          <p className="muted">Every bot you sell, and where it stands.</p>
        </div>
      </header>
      {list === null && <Spinner label="Loading your listings" />}
      {error && <ErrorLine>{`Could not load your listings. ${error}`}</ErrorLine>}
      {list !== null && !error && list.length === 0 && (
        <EmptyState icon="upload" title="Nothing listed yet" action={<Button variant="primary" onClick={listBot}>List your bot</Button>}>
          List a bot you already use. Buyers see its real outputs and pay once.
        </EmptyState>
      )}
      {list !== null && list.length > 0 && (
        <ul className="market-owned" aria-label="My listings">
          {list.map((l) => {
            const { main, remove: kind } = rowActions(l);
            const state =
              l.status === 'review'
                ? `Submitted ${when(l.submittedAt)}`
                : l.status === 'rejected'
                  ? `Reviewed ${when(l.reviewedAt)}`
                  : l.status === 'draft'
                    ? l.ready
                      ? `Ready to submit · Saved ${when(l.updatedAt)}`
                      : `Not ready · ${l.problem || 'Needs more detail'}`
                    : '';
            return (
              <li key={l.id} className="market-owned-row">
                {l.coverSrc ? <img className="market-owned-cover" src={l.coverSrc} alt="" /> : <span className="market-owned-cover" />}
                <div className="market-owned-text">
                  <strong>{l.name}</strong>
                  <span className="muted">{`${l.status === 'draft' ? 'Draft' : l.priceCents === 0 ? 'Free' : money(l.priceCents)}${l.category ? ` · ${l.category}` : ''}`}</span>
                  {state && <span className="muted">{state}</span>}
                  {l.rating && l.rating.count > 0 && <span>{ratingText(l.rating)}</span>}
                  {l.rating?.notes.slice(0, 3).map((n, i) => (
                    <q key={i} className="muted">
                      {n}
                    </q>
                  ))}
                  {l.status === 'rejected' && l.reviewNote && <span>{`Note from review: ${l.reviewNote}`}</span>}
                </div>
                <div className="market-owned-actions">
                  <span className="chip">{badge(l)}</span>
                  {main.map((a) =>
                    a === 'view' ? (
                      <Button key={a} icon="external" onClick={() => void api.openExternal(l.url).catch(() => {})}>
                        View page
                      </Button>
                    ) : a === 'preview' ? (
                      <Button key={a} onClick={() => void preview(l.id)}>
                        Preview
                      </Button>
                    ) : (
                      <Button key={a} onClick={() => edit(l.id)}>
                        {a === 'fix' ? 'Fix and resubmit' : a === 'continue' ? 'Continue' : 'Edit'}
                      </Button>
                    ),
                  )}
                  <Button variant="ghost" onClick={() => setRemoving({ l, kind })}>
                    {kind === 'unlist' ? 'Unlist' : 'Delete'}
                  </Button>
                </div>
              </li>
            );
          })}
        </ul>
      )}
      <p className="muted market-mine-foot">Editing a live bot: your current version stays on sale. File changes go back through review, then every buyer gets them as a free update.</p>
      {removing && (
        <Dialog
          open
          title={removing.kind === 'unlist' ? 'Unlist' : 'Delete'}
          onClose={() => setRemoving(null)}
          actions={
            <>
              <Button onClick={() => setRemoving(null)}>Keep it</Button>
              <Button variant="danger" onClick={() => void remove()}>
                {removing.kind === 'unlist' ? 'Unlist' : 'Delete'}
              </Button>
            </>
          }
        >
          <p>{removeQuestion(removing.l, removing.kind)}</p>
        </Dialog>
      )}
    </div>
  );
}
