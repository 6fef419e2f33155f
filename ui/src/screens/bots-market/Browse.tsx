import { useEffect, useMemo, useState } from 'react';
import { readBot } from '../../api/replies/bots';
import type { Listing, Owned } from '../../api/replies/market';
import { Button, EmptyState, ErrorLine, Icon, SearchField, cx } from '../../ui';
import { BotMark } from '../../components/bot-mark/BotMark';
import { RatingBox } from './Boxes';
import { bannerPurchase, categoriesOf, cutTurn, featuredListing, matches, money, orderedSamples, plural, ratingText } from './catalog';

// The Browse tab: search, category chips, the featured listing, the rating
// banner and the cards.

/** A listing's icon, or the bot mark made from its name, category and avatar. */
export function ListingMark({ l, size = 32 }: { l: Listing; size?: number }) {
  if (l.icon) return <img className="market-icon" src={l.icon} alt="" width={size} height={size} />;
  const bot = readBot({ id: `market:${l.id}`, name: l.name, team: l.category || null, avatar: l.avatar });
  return bot ? <BotMark bot={bot} size={size} state="idle" /> : null;
}

const CROSS_FADE_MS = 1100;

/** Whether the system allows motion and has a fine pointer: only then does a resting pointer animate a cover. */
function motionAllowed(): boolean {
  return typeof window.matchMedia === 'function' && window.matchMedia('(prefers-reduced-motion: no-preference) and (pointer: fine)').matches;
}

function Cover({ l, owned }: { l: Listing; owned: boolean }) {
  const samples = useMemo(() => orderedSamples(l.samples, l.cover), [l.samples, l.cover]);
  const images = samples.filter((s) => s.type === 'image').slice(0, 5);
  const video = samples.find((s) => s.type === 'video') ?? null;
  const [hover, setHover] = useState(false);
  const [shown, setShown] = useState(0);
  const animate = hover && motionAllowed();
  useEffect(() => {
    if (!animate || images.length < 2) return;
    const t = setInterval(() => setShown((n) => (n + 1) % images.length), CROSS_FADE_MS);
    return () => clearInterval(t);
  }, [animate, images.length]);

  const videos = samples.filter((s) => s.type === 'video').length;
  const pictures = samples.length;
  const chip = owned ? 'Owned' : l.priceCents === 0 ? 'Free' : l.category;
  const first = samples[0];
  return (
    <div className="market-cover" onPointerEnter={() => setHover(true)} onPointerLeave={() => {
        setHover(false);
        setShown(0);
      }}>
      {l.thumbnail && !animate ? (
        <img src={l.thumbnail} alt="" />
      ) : animate && video && images.length < 2 ? (
        <video src={video.src} poster={video.poster ?? undefined} muted loop autoPlay playsInline aria-hidden="true" />
      ) : images.length > 0 ? (
        images.map((s, i) => <img key={s.src} src={s.src} alt="" className={cx('market-fade', i === shown && 'market-fade-on')} />)
      ) : first ? (
        <img src={first.poster ?? ''} alt="" />
      ) : l.examples[0] ? (
        <div className="market-doc">
          <ListingMark l={l} size={24} />
          <strong>{l.examples[0].title}</strong>
          <p>{l.examples[0].body.slice(0, 160)}</p>
        </div>
      ) : (
        <div className="market-doc">
          <ListingMark l={l} size={40} />
        </div>
      )}
      <span className="market-chips">
        {videos > 0 && <span className="chip">{videos === 1 ? 'Video' : `${videos} videos`}</span>}
        {pictures > 0 && <span className="chip">{plural(pictures, 'sample')}</span>}
      </span>
      {chip && <span className="chip market-corner">{chip}</span>}
    </div>
  );
}

function Tools({ l }: { l: Listing }) {
  if (l.tools.length === 0) return null;
  return (
    <span className="market-tools">
      {l.tools.slice(0, 3).map((t) => (
        <span key={t.name} className={cx('chip', !t.required && 'market-optional')}>
          {t.name}
        </span>
      ))}
      {l.tools.length > 3 && <span className="chip">{`+${l.tools.length - 3}`}</span>}
    </span>
  );
}

export function Rating({ l }: { l: Listing }) {
  if (!l.rating || l.rating.count === 0) return null;
  return (
    <span className="market-rating">
      <Icon name="star" size={14} />
      {ratingText(l.rating)}
    </span>
  );
}

function Card({ l, owned, open }: { l: Listing; owned: boolean; open: () => void }) {
  return (
    <li className="market-card">
      <button type="button" className="market-card-btn" onClick={open} data-listing={l.id}>
        <Cover l={l} owned={owned} />
        <span className="market-card-body">
          <span className="market-name">
            <ListingMark l={l} size={24} />
            <strong>{l.name}</strong>
          </span>
          {l.tagline && <span className="muted market-tagline">{l.tagline}</span>}
          <Rating l={l} />
          <Tools l={l} />
          <span className="market-foot">
            {owned ? (
              <>
                <span className="chip">Owned</span>
                <span className="market-open">Open</span>
              </>
            ) : l.comingSoon ? (
              <span>Coming soon</span>
            ) : l.priceCents > 0 ? (
              <span>{`${money(l.priceCents)} · Not for sale yet`}</span>
            ) : (
              <span>Free</span>
            )}
            <span className="muted">{`by ${l.publisher.name || 'Norva'}`}</span>
          </span>
        </span>
      </button>
    </li>
  );
}

export interface BrowseProps {
  catalog: Listing[] | null;
  error: string | null;
  owned: Owned;
  category: string | null;
  setCategory: (c: string | null) => void;
  search: string;
  setSearch: (s: string) => void;
  openListing: (id: string) => void;
  listBot: () => void;
  rate: (botId: string, stars: number, note: string) => Promise<void>;
}

export function Browse(p: BrowseProps) {
  const ownedIds = useMemo(() => new Set(p.owned.purchases.map((x) => x.botId)), [p.owned]);
  const list = p.catalog ?? [];
  const cats = categoriesOf(list);
  const plain = p.category === null && !p.search.trim();
  const featured = plain ? featuredListing(list, ownedIds) : null;
  const shown = list.filter((l) => l !== featured && matches(l, p.category, p.search));
  const banner = bannerPurchase(p.owned);
  const bannerName = banner ? (banner.bot?.name ?? list.find((l) => l.id === banner.botId)?.name ?? 'this bot') : '';
  const firstOf = (role: 'user' | 'bot') => featured?.demo.find((t) => t.role === role)?.text ?? '';

  return (
    <div className="market-browse">
      <header className="market-head">
        <div>
          <h1>Marketplace</h1>
          <p className="muted">Bots that already do the work. See real outputs, pay once, run it tonight.</p>
        </div>
        <div className="market-head-tools">
          <SearchField label="Search bots" placeholder="Search bots" value={p.search} onChange={p.setSearch} />
          <Button variant="primary" icon="upload" onClick={p.listBot}>
            List your bot
          </Button>
        </div>
      </header>
      {cats.length >= 2 && (
        <div className="market-cats" role="group" aria-label="Categories">
          {[null, ...cats].map((c) => (
            <button key={c ?? ''} type="button" className={cx('chip', 'market-cat')} aria-pressed={p.category === c} onClick={() => p.setCategory(c)}>
              {c ?? 'All bots'}
            </button>
          ))}
        </div>
      )}
      {p.error && <ErrorLine>{`Could not load the marketplace. ${p.error}`}</ErrorLine>}
      {p.catalog === null && (
        <ul className="market-grid" aria-busy="true" aria-label="Loading bots">
          {[0, 1, 2].map((i) => (
            <li key={i} className="market-card market-placeholder" />
          ))}
        </ul>
      )}
      {banner && (
        <div className="market-banner">
          <RatingBox name={bannerName} rating={null} note="" send={(stars, note) => p.rate(banner.botId, stars, note)} />
        </div>
      )}
      {featured && (
        <section className="market-featured" aria-label={`Featured: ${featured.name}`}>
          <div className="market-featured-text">
            <p className="eyebrow">{`Featured · ${featured.category}`}</p>
            <h2>{featured.name}</h2>
            <p>{featured.tagline}</p>
            <Tools l={featured} />
            <Rating l={featured} />
            <Button variant="primary" onClick={() => p.openListing(featured.id)}>
              See it work
            </Button>
          </div>
          <div className="market-featured-chat" aria-label="From its sample conversation">
            <p className="market-bubble market-bubble-bot">{cutTurn(firstOf('bot'))}</p>
            <p className="market-bubble market-bubble-user">{cutTurn(firstOf('user'))}</p>
          </div>
        </section>
      )}
      {p.catalog !== null && !p.error && shown.length === 0 && !featured && (
        <EmptyState
          icon="search"
          title="No bots match"
          action={
            <Button
              onClick={() => {
                p.setCategory(null);
                p.setSearch('');
              }}
            >
              Show all bots
            </Button>
          }
        >
          Try another word or category.
        </EmptyState>
      )}
      {shown.length > 0 && (
        <ul className="market-grid" aria-label="Bots">
          {shown.map((l) => (
            <Card key={l.id} l={l} owned={ownedIds.has(l.id)} open={() => p.openListing(l.id)} />
          ))}
        </ul>
      )}
    </div>
  );
}
