import { useCallback, useEffect, useRef, useState } from 'react';
import { api, errorText, failureOf } from '../../api/call';
import { Newest } from '../../api/latest';
import { homeFolder } from '../../api/replies/notes';
import { readPack, readPacks, type Pack, type PackSummary } from '../../api/replies/library';
import { isObj } from '../../lib/json';
import type { ClassicScreenProps } from '../../frame/screens';
import { Button, ErrorLine, Icon, Spinner } from '../../ui';
import './library.css';

// The Library: curated playbooks whose memories the user adds to their own
// brain one by one, a stance to pick where the experts disagree, and the whole
// playbook as a note.

const UP_PERIOD_MS = 1500;

const NOTICE =
  'Packs are distilled and paraphrased from the public work of the named experts. Norva is not affiliated with, sponsored by, or endorsed by them; their names identify the source of the ideas, nothing more.';

const counted = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

export default function Library(_: Partial<ClassicScreenProps>) {
  const [packs, setPacks] = useState<PackSummary[] | null>(null);
  const [up, setUp] = useState(false);
  const [open, setOpen] = useState<string | null>(null);
  const wasUp = useRef<boolean | null>(null);
  const newest = useRef(new Newest());

  const loadPacks = useCallback(() => {
    const current = newest.current.begin();
    api.listPacks().then(
      (r) => current() && setPacks(readPacks(r)),
      () => current() && setPacks((p) => p ?? []),
    );
  }, []);

  useEffect(() => {
    loadPacks();
    let alive = true;
    const poll = () =>
      api.tovakUp().then(
        (r) => {
          if (!alive) return;
          const now = isObj(r) && r.up === true;
          setUp(now);
          // The list comes back each time the brain turns up.
          if (now && wasUp.current === false) loadPacks();
          wasUp.current = now;
        },
        () => {
          if (alive) wasUp.current = false;
        },
      );
    void poll();
    const timer = window.setInterval(() => void poll(), UP_PERIOD_MS);
    return () => {
      alive = false;
      window.clearInterval(timer);
    };
  }, [loadPacks]);

  if (open !== null) {
    return (
      <PackPage
        id={open}
        back={() => {
          setOpen(null);
          loadPacks();
        }}
      />
    );
  }

  return (
    <section className="library" data-screen="library" aria-label="Library">
      <header className="library-head">
        <h1>Library</h1>
        <p className="muted">Curated playbooks that seed your brain with field wisdom - you choose what goes in.</p>
      </header>
      {packs === null ? (
        <Spinner label="Loading playbooks" />
      ) : packs.length === 0 ? (
        <p className="muted">{up ? 'No playbooks available yet.' : "Connecting to your brain… playbooks will appear once it's ready."}</p>
      ) : (
        <>
          <h2 className="library-heading">Recommended for you</h2>
          <ul className="pack-cards">
            {packs.map((p) => (
              <li key={p.id}>
                <button type="button" className="pack-card" onClick={() => setOpen(p.id)}>
                  <span className="pack-card-head">
                    <strong>{p.name}</strong>
                    <span className="muted">
                      {p.added} of {p.total} added
                    </span>
                  </span>
                  <span className="pack-desc">{p.desc}</span>
                  <span className="pack-tags">
                    {p.niches.map((n) => (
                      <span key={n} className="chip">
                        {n}
                      </span>
                    ))}
                    {p.by && <span className="muted">{p.by}</span>}
                  </span>
                </button>
              </li>
            ))}
          </ul>
          <p className="muted library-notice">{NOTICE}</p>
        </>
      )}
    </section>
  );
}

function PackPage({ id, back }: { id: string; back: () => void }) {
  const [pack, setPack] = useState<Pack | null>(null);
  const [missing, setMissing] = useState(false);
  const [busy, setBusy] = useState<'fork' | 'file' | 'add' | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [picked, setPicked] = useState<ReadonlySet<string>>(new Set());
  const newest = useRef(new Newest());

  const load = useCallback(() => {
    const current = newest.current.begin();
    return api.getPack(id).then(
      (r) => {
        if (!current()) return;
        const p = readPack(r);
        if (p) setPack(p);
        else setMissing(true);
      },
      () => current() && setMissing(true),
    );
  }, [id]);

  useEffect(() => {
    void load();
  }, [load]);

  // Pack actions say why they failed: a silent failure would leave the user
  // believing a stance was saved or a file added.
  const act = async (what: 'fork' | 'file' | 'add', run: () => Promise<unknown>, after?: (reply: unknown) => void) => {
    if (busy) return;
    setBusy(what);
    setError(null);
    try {
      const reply = await run();
      const failed = failureOf(reply);
      if (failed) setError(failed.error || 'That did not work.');
      else after?.(reply);
    } catch (e) {
      setError(errorText(e) || 'That did not work.');
    } finally {
      setBusy(null);
    }
  };

  const answer = (which: 'a' | 'b') =>
    act(
      'fork',
      () => api.answerFork(id, which),
      (r) => {
        const p = readPack(r);
        if (p) setPack(p);
        else void load();
      },
    );

  const installFile = (fileId: string) =>
    act(
      'file',
      async () => {
        const home = await api.roots().then(homeFolder, () => null);
        return api.packInstallFile(id, fileId, home ? `${home}/Playbooks` : 'Playbooks');
      },
      () => void load(),
    );

  const addPicked = () =>
    act(
      'add',
      () => api.packAddMemories(id, [...picked], null),
      () => {
        setPicked(new Set());
        void load();
      },
    );

  const head = (
    <Button variant="ghost" className="library-back" icon="chevron-left" onClick={back}>
      Library
    </Button>
  );

  if (!pack) {
    return (
      <section className="library" data-screen="library" aria-label="Library">
        {head}
        {missing ? <ErrorLine>Could not open that playbook.</ErrorLine> : <p className="muted">Loading…</p>}
      </section>
    );
  }

  const open = pack.memories.filter((m) => !m.added);
  const toggle = (mid: string) =>
    setPicked((s) => {
      const next = new Set(s);
      if (next.has(mid)) next.delete(mid);
      else next.add(mid);
      return next;
    });
  const fork = pack.fork;
  const chosen = fork?.answered ? fork[fork.answered] : null;

  return (
    <section className="library" data-screen="library" aria-label={pack.name}>
      {head}
      <header className="library-head">
        <h1>{pack.name}</h1>
        <p>{pack.desc}</p>
        {pack.by && <p className="muted">{pack.by}</p>}
        <p className="muted library-notice">{NOTICE}</p>
      </header>
      <ErrorLine>{error}</ErrorLine>

      {fork && (
        <section className="pack-section" aria-label="A school of thought">
          <h2>A school of thought - pick yours</h2>
          <p>{fork.q}</p>
          <div className="fork-choices">
            {(['a', 'b'] as const).map((w) => (
              <Button key={w} variant={fork.answered === w ? 'primary' : 'secondary'} aria-pressed={fork.answered === w} disabled={busy !== null} onClick={() => void answer(w)}>
                {fork[w]}
              </Button>
            ))}
          </div>
          {chosen === null ? (
            <p className="muted">
              Pick one and Norva saves that stance as a memory you own, then adds {counted(fork.unlocks, 'more memory', 'more memories')} that fit your choice to the list
              below. You can switch your pick anytime.
            </p>
          ) : (
            <p className="muted">
              Saved. {`\u201c${chosen}\u201d`} is now a memory in your brain, and {counted(fork.unlocks, 'memory', 'memories')} from this school{' '}
              {fork.unlocks === 1 ? 'is' : 'are'} unlocked below. Pick the other option anytime to switch.
            </p>
          )}
        </section>
      )}

      {pack.file && (
        <section className="pack-section" aria-label="Playbook file">
          <h2>Playbook file · the full playbook as one note</h2>
          {pack.file.installed ? (
            <p>
              <strong>{pack.file.name}</strong> <span className="muted">lives in {pack.file.where || '~/Notes/Playbooks'}</span> <span className="chip">
                <Icon name="check" size={12} /> in your notes
              </span>
            </p>
          ) : (
            <p className="pack-file">
              <span className="muted">The full playbook, as a note you own.</span>
              <Button disabled={busy !== null} onClick={() => void installFile(pack.file!.id)}>
                {busy === 'file' ? 'Saving…' : 'Add to my notes…'}
              </Button>
            </p>
          )}
        </section>
      )}

      <section className="pack-section" aria-label="Memories">
        <div className="pack-memories-head">
          <h2>
            Memories · {pack.added} of {pack.total} added
          </h2>
          {open.length > 0 &&
            (picked.size > 0 ? (
              <Button variant="ghost" onClick={() => setPicked(new Set())}>
                Clear selection
              </Button>
            ) : (
              <Button variant="ghost" onClick={() => setPicked(new Set(open.map((m) => m.id)))}>
                Select all {open.length}
              </Button>
            ))}
        </div>
        <ul className="pack-memories">
          {pack.memories.map((m) => (
            <li key={m.id}>
              <button
                type="button"
                className="pack-memory"
                aria-pressed={m.added || picked.has(m.id)}
                disabled={m.added}
                onClick={() => toggle(m.id)}
              >
                <span>{m.text}</span>
                <span className="muted">
                  {m.kind}
                  {m.added && ' · in your memories'}
                </span>
              </button>
            </li>
          ))}
        </ul>
        <div className="pack-add">
          <Button variant="primary" disabled={picked.size === 0 || busy !== null} onClick={() => void addPicked()}>
            {busy === 'add' ? 'Adding…' : `Add ${picked.size} selected`}
          </Button>
          <p className="muted">They&apos;re yours now: searchable, recallable, forgettable, with provenance to this playbook.</p>
        </div>
      </section>
    </section>
  );
}
