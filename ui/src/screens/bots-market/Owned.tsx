import { useState } from 'react';
import type { Listing, Owned } from '../../api/replies/market';
import { Button, EmptyState, ErrorLine } from '../../ui';
import { boughtWhen, orderedSamples } from './catalog';
import { OwnedActions, type MarketActions } from './ListingPage';

// The Owned tab: every bot the user acquired, ready to install on this
// computer, with its update and rating boxes.

export function OwnedTab({
  owned,
  catalog,
  busy,
  installedHere,
  actions,
  openListing,
  browse,
}: {
  owned: Owned;
  catalog: Listing[];
  busy: Record<string, string>;
  installedHere: Record<string, string>;
  actions: MarketActions;
  openListing: (id: string) => void;
  browse: () => void;
}) {
  const [errors, setErrors] = useState<Record<string, string>>({});
  if (!owned.signedIn) {
    return (
      <EmptyState icon="user" title="Sign in to see your bots" action={<Button onClick={actions.signIn}>Sign in</Button>}>
        Purchases belong to your Norva account.
      </EmptyState>
    );
  }
  if (owned.purchases.length === 0) {
    return (
      <EmptyState icon="bot" title="Nothing here yet" action={<Button onClick={browse}>Browse bots</Button>}>
        Bots you buy show up here, ready to install on any of your computers.
      </EmptyState>
    );
  }
  return (
    <ul className="market-owned" aria-label="Your bots from the marketplace">
      {owned.purchases.map((p) => {
        const l = catalog.find((c) => c.id === p.botId) ?? p.bot;
        if (!l) return null;
        const cover = l.thumbnail ?? orderedSamples(l.samples, l.cover).find((s) => s.type === 'image')?.src ?? null;
        return (
          <li key={p.botId} className="market-owned-row">
            {cover ? <img className="market-owned-cover" src={cover} alt="" /> : <span className="market-owned-cover" />}
            <div className="market-owned-text">
              <button type="button" className="market-link" onClick={() => openListing(l.id)}>
                {l.name}
              </button>
              <span className="muted">
                {[l.priceCents === 0 ? 'Free' : l.category, p.version ? `v${p.version}` : '', p.paidAt !== null ? `Bought ${boughtWhen(p.paidAt)}` : ''].filter(Boolean).join(' · ')}
              </span>
              <ErrorLine>{errors[p.botId]}</ErrorLine>
            </div>
            <div className="market-owned-actions">
              <span className="chip">Owned</span>
              <OwnedActions
                l={l}
                p={p}
                installedId={installedHere[p.botId] ?? p.installedId}
                busy={busy[p.botId] ?? null}
                actions={actions}
                onError={(e) => setErrors((m) => ({ ...m, [p.botId]: e }))}
                compact
              />
            </div>
          </li>
        );
      })}
    </ul>
  );
}
