import { useState } from 'react';
import { routeErrorText } from '../../api/bots';
import { Button, Dialog, ErrorLine, Icon, cx } from '../../ui';
import type { Listing } from '../../api/replies/market';

// The update and rating boxes, shown on a listing's page, in the Owned tab
// and (rating) as the Browse tab's banner; and the question asked before a
// listing's runnable files are copied in.

export function UpdateBox({ version, note, busy, update }: { version: string; note: string; busy: boolean; update: () => void }) {
  return (
    <div className="market-box">
      <strong>{`Update to v${version}`}</strong>
      {note && <p>{note}</p>}
      <p className="muted">Your memory, settings, routines and anything you made stay as they are. If you edited one of its files, your copy is kept in update-backups.</p>
      <Button variant="primary" onClick={update} disabled={busy}>
        {busy ? 'Updating...' : 'Update'}
      </Button>
    </div>
  );
}

export function RatingBox({ name, rating, note, send }: { name: string; rating: number | null; note: string; send: (stars: number, note: string) => Promise<void> }) {
  const [stars, setStars] = useState<number | null>(rating);
  const [hover, setHover] = useState<number | null>(null);
  const [text, setText] = useState(note);
  const [open, setOpen] = useState(rating === null);
  const [sending, setSending] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [sent, setSent] = useState<number | null>(rating);

  if (!open && sent !== null) {
    return (
      <div className="market-box market-rated">
        <span>{`You rated it ${sent} of 5.`}</span>
        <Button variant="ghost" onClick={() => setOpen(true)}>
          Change
        </Button>
      </div>
    );
  }
  const submit = async () => {
    if (stars === null) return;
    setSending(true);
    setError(null);
    try {
      await send(stars, text);
      setSent(stars);
      setOpen(false);
    } catch (e) {
      setError(routeErrorText(e) || 'Something went wrong.');
    } finally {
      setSending(false);
    }
  };
  const lit = hover ?? stars ?? 0;
  return (
    <div className="market-box">
      <strong>{`How is ${name} working for you?`}</strong>
      <div className="market-stars" role="group" aria-label="Stars" onPointerLeave={() => setHover(null)}>
        {[1, 2, 3, 4, 5].map((n) => (
          <button
            key={n}
            type="button"
            className={cx('market-star', n <= lit && 'market-star-on')}
            aria-label={`${n} of 5`}
            aria-pressed={stars === n}
            onPointerEnter={() => setHover(n)}
            onClick={() => setStars(n)}
          >
            <Icon name="star" size={20} />
          </button>
        ))}
      </div>
      {stars !== null && (
        <>
          <label className="market-note">
            <span className="sr-only">Note for other buyers</span>
            <textarea rows={2} maxLength={500} placeholder="Anything other buyers should know? Optional." value={text} onChange={(e) => setText(e.target.value)} />
          </label>
          <Button variant="primary" onClick={() => void submit()} disabled={sending}>
            {sending ? 'Sending...' : 'Send rating'}
          </Button>
        </>
      )}
      <ErrorLine>{error}</ErrorLine>
    </div>
  );
}

/** Asked before a listing whose files hold scripts or web pages is copied into the user's bots. */
export function InstallQuestion({ listing, files, onCancel, onConfirm }: { listing: Listing; files: string[]; onCancel: () => void; onConfirm: () => void }) {
  return (
    <Dialog
      open
      title={`Install ${listing.name}?`}
      onClose={onCancel}
      actions={
        <>
          <Button onClick={onCancel}>Cancel</Button>
          <Button variant="primary" onClick={onConfirm}>
            Install
          </Button>
        </>
      }
    >
      <p>{`${listing.name} comes with ${files.length === 1 ? 'a file' : `${files.length} files`} that can run on this computer or in a browser. They were written by ${listing.publisher.name || 'the seller'}, not by Norva.`}</p>
      <ul className="market-runnable" aria-label="Files that can run">
        {files.map((f) => (
          <li key={f}>
            <code>{f}</code>
          </li>
        ))}
      </ul>
      <p className="muted">The bot starts with standard permissions, asks before it acts and has its routines switched off. Read these files in its folder before you let it use them.</p>
    </Dialog>
  );
}
