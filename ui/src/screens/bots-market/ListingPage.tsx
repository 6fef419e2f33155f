import { useState } from 'react';
import { api } from '../../api/call';
import type { Listing, Owned, Purchase } from '../../api/replies/market';
import { Button, ErrorLine, Icon, Tabs, cx } from '../../ui';
import { RatingBox, UpdateBox } from './Boxes';
import { ListingMark, Rating } from './Browse';
import { boughtWhen, fileGroups, getState, hostOf, money, orderedSamples, plural, videoSource } from './catalog';

// One listing's page: what the bot made, a sample conversation, what it
// needs and what is inside, and the get box that follows the listing's state.

export interface MarketActions {
  install: (l: Listing, inline: (e: string) => void) => void;
  getFree: (l: Listing, inline: (e: string) => void) => void;
  update: (botId: string, name: string) => Promise<void>;
  rate: (botId: string, stars: number, note: string) => Promise<void>;
  open: (localId: string) => void;
  signIn: () => void;
}

/** Seller addresses open only through the app's outward-link command. */
const openOut = (url: string) => void api.openExternal(url).catch(() => {});

function Samples({ l }: { l: Listing }) {
  const items = [...(l.thumbnail ? [{ type: 'image' as const, src: l.thumbnail, poster: null, caption: '' }] : []), ...orderedSamples(l.samples, l.cover)];
  const [at, setAt] = useState(0);
  const shown = items[at];
  if (!shown) return null;
  return (
    <section className="market-viewer" aria-label="Samples">
      <div className="market-stage">
        {shown.type === 'video' ? <video src={shown.src} poster={shown.poster ?? undefined} controls /> : <img src={shown.src} alt={shown.caption || `Sample ${at + 1}`} />}
      </div>
      {shown.caption && <p className="muted market-caption">{shown.caption}</p>}
      {items.length > 1 && (
        <div className="market-strip" role="group" aria-label="Choose a sample">
          {items.map((s, i) => (
            <button key={`${s.src}-${i}`} type="button" className={cx('market-thumb', i === at && 'market-thumb-on')} aria-label={`Sample ${i + 1}`} aria-pressed={i === at} onClick={() => setAt(i)}>
              <img src={s.type === 'video' ? (s.poster ?? '') : s.src} alt="" />
            </button>
          ))}
        </div>
      )}
    </section>
  );
}

function Examples({ l }: { l: Listing }) {
  const kinds = [...new Set(l.examples.map((e) => e.kind || 'Example'))];
  const [kind, setKind] = useState(kinds[0] ?? '');
  if (kinds.length === 0) return null;
  const shown = l.examples.filter((e) => (e.kind || 'Example') === kind);
  return (
    <section className="market-section">
      <p className="eyebrow">Real output</p>
      <h2>What it hands you</h2>
      <Tabs label="Kinds of output" value={kind} onChange={setKind} tabs={kinds.map((k) => ({ id: k, label: k }))}>
        {shown.map((e, i) => (
          <article key={i} className="market-example">
            <h3>{e.title}</h3>
            {e.input ? (
              <>
                <h4>What it was given</h4>
                <pre>{e.input}</pre>
                <h4>What it gave back</h4>
              </>
            ) : null}
            <pre>{e.body}</pre>
          </article>
        ))}
      </Tabs>
    </section>
  );
}

function GetBox({ l, owned, busy, installedHere, actions }: { l: Listing; owned: Owned; busy: string | null; installedHere: string | null; actions: MarketActions }) {
  const [error, setError] = useState<string | null>(null);
  const state = getState(l, owned, busy === 'install', installedHere);
  let main;
  switch (state.kind) {
    case 'installing':
      main = (
        <>
          <strong>Installing</strong>
          <p className="muted">{`Copying ${l.fileCount || 'its'} files into your Bots folder.`}</p>
        </>
      );
      break;
    case 'owned':
      main = <OwnedActions l={l} p={state.purchase} installedId={state.installedId} busy={busy} actions={actions} onError={setError} />;
      break;
    case 'comingSoon':
      main = (
        <>
          <Button disabled>Coming soon</Button>
          <p className="muted">It shows up here when it can be had.</p>
        </>
      );
      break;
    case 'notForSale':
      main = (
        <>
          <strong className="market-price">{money(l.priceCents)}</strong>
          <Button disabled>Not for sale yet</Button>
        </>
      );
      break;
    case 'getFree':
      main = (
        <>
          <Button variant="primary" disabled={busy !== null} onClick={() => actions.getFree(l, setError)}>
            {busy === 'get' ? 'Adding...' : 'Get it free'}
          </Button>
          <p className="muted">Installs into your Bots in one click.</p>
        </>
      );
      break;
    case 'signIn':
      main = (
        <>
          <Button variant="primary" onClick={actions.signIn}>
            Sign in to get it
          </Button>
          <p className="muted">Purchases belong to your Norva account, so you can install them on any computer.</p>
        </>
      );
      break;
  }
  return (
    <aside className="market-get" aria-label="Get this bot">
      <ul className="market-perks">
        {['Free to keep', 'Runs on the AI you already use', 'Plain files you can change', 'Free updates when the seller improves it'].map((t) => (
          <li key={t}>
            <Icon name="check" size={14} /> {t}
          </li>
        ))}
      </ul>
      {main}
      <ErrorLine>{error}</ErrorLine>
    </aside>
  );
}

export function OwnedActions({
  l,
  p,
  installedId,
  busy,
  actions,
  onError,
  compact = false,
}: {
  l: Listing;
  p: Purchase;
  installedId: string | null;
  busy: string | null;
  actions: MarketActions;
  onError: (e: string) => void;
  compact?: boolean;
}) {
  return (
    <>
      {!compact && p.paidAt !== null && <p className="muted">{`Owned since ${boughtWhen(p.paidAt)}`}</p>}
      {installedId ? (
        <Button variant="primary" onClick={() => actions.open(installedId)}>
          {compact ? 'Open' : `Open ${l.name}`}
        </Button>
      ) : (
        <Button variant="primary" disabled={busy !== null} onClick={() => actions.install(l, onError)}>
          {busy === 'install' ? 'Installing...' : compact ? 'Install' : `Install ${l.name}`}
        </Button>
      )}
      {p.updateAvailable !== null && (
        <UpdateBox version={p.updateAvailable || l.version} note={l.changelog[0]?.note ?? ''} busy={busy === 'update'} update={() => void actions.update(p.botId, l.name)} />
      )}
      {p.canRate && p.useCount > 0 && <RatingBox name={l.name} rating={p.myRating} note={p.myNote} send={(s, n) => actions.rate(p.botId, s, n)} />}
    </>
  );
}

export function ListingPage({
  listing: l,
  owned,
  busy,
  installedHere,
  actions,
  back,
}: {
  listing: Listing;
  owned: Owned;
  busy: string | null;
  installedHere: string | null;
  actions: MarketActions;
  back: () => void;
}) {
  const needs = l.needs;
  const groups = fileGroups(l.fileList);
  return (
    <article className="market-page">
      <Button variant="ghost" icon="collapse" className="market-back" onClick={back}>
        Marketplace
      </Button>
      <div className="market-page-grid">
        <div className="market-page-main">
          <header className="market-page-head">
            <ListingMark l={l} size={48} />
            <div>
              <p className="muted">{`${l.category} · by ${l.publisher.name || 'Norva'}${l.version ? ` · v${l.version}` : ''}`}</p>
              <h1>{l.name}</h1>
              {l.tagline && <p>{l.tagline}</p>}
              <Rating l={l} />
            </div>
          </header>
          {l.tools.length > 0 && (
            <section className="market-section">
              <h2>Tools it needs</h2>
              <ul className="market-toollist">
                {l.tools.map((t) => (
                  <li key={t.name}>
                    <strong>{t.name}</strong>
                    {!t.required && <span className="chip market-optional">Optional</span>}
                    {t.note && <span className="muted">{t.note}</span>}
                  </li>
                ))}
              </ul>
            </section>
          )}
          <Samples l={l} />
          {l.video && (
            <p>
              <Button icon="play" onClick={() => openOut(l.video!.url)}>
                Watch the demo video
              </Button>{' '}
              <span className="muted">{videoSource(l.video)}</span>
            </p>
          )}
          {l.description && (
            <section className="market-section">
              <h2>What it does</h2>
              <p className="market-prose">{l.description}</p>
            </section>
          )}
          {l.capabilities.length > 0 && (
            <section className="market-section">
              <h2>What it can do</h2>
              <ul>
                {l.capabilities.map((c) => (
                  <li key={c}>{c}</li>
                ))}
              </ul>
            </section>
          )}
          {l.demo.length > 0 && (
            <section className="market-section">
              <p className="eyebrow">See it work</p>
              <h2>A sample conversation</h2>
              <div className="market-window">
                <div className="market-window-bar">{l.name}</div>
                {l.demo.map((t, i) => (
                  <p key={i} className={cx('market-bubble', t.role === 'bot' ? 'market-bubble-bot' : 'market-bubble-user')}>
                    {t.text}
                  </p>
                ))}
              </div>
              <p className="muted">A sample conversation written by the seller.</p>
            </section>
          )}
          <Examples l={l} />
          {l.weekly.length > 0 && (
            <section className="market-section">
              <p className="eyebrow">On its own</p>
              <h2>What it does each week</h2>
              <dl className="market-weekly">
                {l.weekly.map((w, i) => (
                  <div key={i}>
                    <dt>{w.when}</dt>
                    <dd>{w.what}</dd>
                  </div>
                ))}
              </dl>
              <p className="muted">Routines start switched off. Turn each one on when you are ready.</p>
            </section>
          )}
          <section className="market-section">
            <p className="eyebrow">What it needs</p>
            <h2>Before it runs</h2>
            <ul className="market-needs">
              {needs.ai && (
                <li>
                  <span className="muted">Your AI</span> {needs.ai}
                </li>
              )}
              {needs.connectors.map((c) => {
                const optional = /^optional:/i.test(c);
                return (
                  <li key={c}>
                    {optional ? c.replace(/^optional:\s*/i, '') : c} <span className="muted">{optional ? 'Optional' : 'Set up after install'}</span>
                  </li>
                );
              })}
              {needs.setup.length > 0 && (
                <li>
                  It asks a few setup questions in the chat <span className="muted">{plural(needs.setup.length, 'question')}</span>
                </li>
              )}
              {needs.firstResult && (
                <li>
                  <span className="muted">First result</span> {needs.firstResult}
                </li>
              )}
            </ul>
          </section>
          {l.changelog.length > 0 && (
            <section className="market-section">
              <h2>What's new</h2>
              <ul className="market-changelog">
                {l.changelog.slice(0, 5).map((c, i) => (
                  <li key={i}>
                    <strong>{`v${c.version}`}</strong> <span className="muted">{c.date}</span> {c.note}
                  </li>
                ))}
              </ul>
            </section>
          )}
          <section className="market-section">
            <h2>Made by</h2>
            <p>{l.publisher.name || 'Norva'}</p>
            {(l.publisher.website || l.publisher.linkedin) && (
              <Button variant="ghost" icon="external" onClick={() => openOut(l.publisher.website || l.publisher.linkedin)}>
                {hostOf(l.publisher.website || l.publisher.linkedin)}
              </Button>
            )}
          </section>
          <section className="market-section">
            <h2>How it works</h2>
            <p className="muted">How setup goes, and what is inside</p>
            {needs.setup.length > 0 && (
              <>
                <h3>Setup, in the chat</h3>
                <ol>
                  {needs.setup.map((q) => (
                    <li key={q}>{q}</li>
                  ))}
                </ol>
              </>
            )}
            <h3>Inside the bot</h3>
            <p>{`Instructions, workflow and memory files, version ${l.version}. Plain files you can read and edit after you install. Runs on your computer.`}</p>
            {groups.length > 0 ? (
              <ul className="market-files">
                {groups.map((g) => (
                  <li key={g.name}>
                    <code>{g.name}</code> {g.name.endsWith('/') && <span className="muted">{plural(g.count, 'file')}</span>}
                  </li>
                ))}
              </ul>
            ) : (
              l.fileCount > 0 && <p className="muted">{plural(l.fileCount, 'file')}</p>
            )}
          </section>
        </div>
        <GetBox l={l} owned={owned} busy={busy} installedHere={installedHere} actions={actions} />
      </div>
    </article>
  );
}
