import { useCallback, useEffect, useRef, useState } from 'react';
import { api, errorText, failureOf } from '../../api/call';
import { Newest } from '../../api/latest';
import { readEntityBundle, readEntityDetail, type EntityBundle, type EntityDetail, type EntityRow, type Share, type Team } from '../../api/replies/entities';
import { isObj, str } from '../../lib/json';
import { Button, Checkbox, Tabs } from '../../ui';
import { OWN_WORD, RELATIONS, chosenRelation, counted, relationPhrase, shareMessage, type ShareReply } from './model';
import { EntityPicker } from './Picker';

// One entity in full: what Norva knows about it, and every change the user
// can make to it. Actions run one at a time; their messages go to the
// screen's one info and error line.

export type Say = (m: { info?: string; error?: string }) => void;

export interface DetailProps {
  entityKey: string;
  entityId: number | null;
  types: { type: string; label: string }[];
  teams: Team[];
  shares: Share[];
  say: Say;
  close: () => void;
  reopen: (key: string, id: number | null) => void;
  reloadList: () => void;
  reloadShares: () => void;
  openSrc: (path: string) => void;
}

type DetailTab = 'about' | 'connections' | 'memories' | 'notes';

const CONFIRMED_TIP = "Confirm this is correct. It stays in your knowledge base and won't be flagged for review again.";
const REJECT_TIP = 'Remove this guess. Your notes stay untouched, only this entity entry is deleted.';
const AUTO_TIP = 'Norva auto-resolved this at high confidence, so it is not in your review queue. You can still approve or reject it.';

export function readShareReply(r: unknown): ShareReply {
  const o = isObj(r) ? r : {};
  return { ok: o.ok === true, pending: o.pending === true, queued: o.queued === true, error: str(o.error) };
}

export function Detail(props: DetailProps) {
  const { entityKey, entityId, types, teams, shares, say, close, reopen, reloadList, reloadShares, openSrc } = props;
  const [detail, setDetail] = useState<EntityDetail | null>(null);
  const [bundle, setBundle] = useState<EntityBundle | null>(null);
  const [hierarchy, setHierarchy] = useState(false);
  const [tab, setTab] = useState<DetailTab>('about');
  const [renaming, setRenaming] = useState<string | null>(null);
  const [merging, setMerging] = useState(false);
  const [twice, setTwice] = useState(false);
  const [busy, setBusy] = useState(false);
  const calls = useRef(new Newest());

  const loadDetail = useCallback(() => {
    const current = calls.current.begin();
    api.entityDetail(entityKey, entityId).then(
      (r) => {
        if (!current()) return;
        const d = readEntityDetail(r);
        if (d) setDetail(d);
        else close();
      },
      () => current() && close(),
    );
  }, [entityKey, entityId, close]);

  const loadBundle = useCallback(
    (withHierarchy: boolean) => {
      api.entityBundle(entityKey, withHierarchy, entityId).then(
        (r) => setBundle(readEntityBundle(r)),
        () => setBundle(null),
      );
    },
    [entityKey, entityId],
  );

  // The screen keys this pane by the entity, so opening another starts afresh:
  // the About tab, no rename, merge or second tap pending.
  useEffect(() => {
    loadDetail();
    loadBundle(false);
  }, [loadDetail, loadBundle]);

  const run = async (call: () => Promise<unknown>, message: string, after?: (reply: unknown) => void) => {
    if (busy) return;
    setBusy(true);
    try {
      const reply = await call();
      const failed = failureOf(reply);
      if (failed) say({ error: failed.error || 'That did not work.' });
      else {
        say({ info: message });
        after?.(reply);
      }
    } catch (e) {
      say({ error: errorText(e) || 'That did not work.' });
    } finally {
      setBusy(false);
    }
  };

  if (!detail) return <p className="muted">Loading…</p>;
  const key = detail.canonicalKey;
  const id = detail.id;
  const refresh = () => {
    loadDetail();
    loadBundle(hierarchy);
    reloadList();
  };

  const saveName = () => {
    const name = (renaming ?? '').trim();
    if (name === '') {
      say({ error: 'Give it a name first.' });
      return;
    }
    void run(
      () => api.renameEntity(key, name, id),
      'Renamed.',
      (r) => {
        setRenaming(null);
        reloadList();
        reopen((isObj(r) && str(r.canonicalKey)) || key, id);
      },
    );
  };

  const remove = (message: string) => {
    if (!twice) {
      setTwice(true);
      return;
    }
    void run(
      () => api.deleteEntity(key, id),
      message,
      () => {
        close();
        reloadList();
      },
    );
  };

  const relationships = (bundle?.relationships ?? []).filter((r) => r.userState !== 'denied');
  const typeChoices = types.some((t) => t.type === detail.type) ? types : [...types, { type: detail.type, label: detail.type }];
  const sharedWith = new Set(shares.filter((s) => s.entityId === id).map((s) => s.teamId));

  return (
    <article className="entity-detail" aria-label={detail.displayName}>
      <header className="entity-title">
        {renaming !== null ? (
          <div className="row-actions">
            <label htmlFor="entity-rename" className="sr-only">
              New name
            </label>
            <input id="entity-rename" autoFocus value={renaming} onChange={(e) => setRenaming(e.target.value)} onKeyDown={(e) => e.key === 'Enter' && saveName()} />
            <Button variant="primary" disabled={busy} onClick={saveName}>
              Save
            </Button>
            <Button variant="ghost" onClick={() => setRenaming(null)}>
              Cancel
            </Button>
          </div>
        ) : (
          <>
            <h2>{detail.displayName}</h2>
            <Button variant="ghost" icon="pencil" onClick={() => setRenaming(detail.displayName)}>
              Rename
            </Button>
          </>
        )}
        {detail.userConfirmed ? <span className="chip">confirmed</span> : detail.autoResolved ? <span className="chip" title={AUTO_TIP}>auto-resolved</span> : null}
      </header>

      <div className="row-actions">
        {!detail.userConfirmed ? (
          <>
            <Button variant="primary" icon="check" title={CONFIRMED_TIP} disabled={busy} onClick={() => void run(() => api.confirmEntity(key, id), 'Approved.', refresh)}>
              Approve
            </Button>
            <Button variant="danger" icon="close" title={REJECT_TIP} disabled={busy} onClick={() => remove('Rejected.')}>
              {twice ? 'Tap again to reject' : 'Reject'}
            </Button>
          </>
        ) : null}
        <Button disabled={busy} onClick={() => setMerging((m) => !m)} aria-expanded={merging}>
          Merge…
        </Button>
        {detail.userConfirmed && (
          <Button variant="danger" icon="trash" disabled={busy} onClick={() => remove('Deleted.')}>
            {twice ? 'Click again to delete' : 'Delete'}
          </Button>
        )}
      </div>

      {merging && <MergePanel detail={detail} busy={busy} run={run} say={say} onMerged={refresh} />}

      <Tabs<DetailTab>
        label="Entity"
        value={tab}
        onChange={setTab}
        tabs={[
          { id: 'about', label: 'About' },
          { id: 'connections', label: `Connections (${relationships.length})` },
          { id: 'memories', label: `Memories (${detail.memories.length})` },
          { id: 'notes', label: `Notes (${detail.notes.length})` },
        ]}
      >
        {tab === 'about' && (
          <dl className="entity-about">
            <dt>Type</dt>
            <dd>
              <label htmlFor="entity-type" className="sr-only">
                Type
              </label>
              <select
                id="entity-type"
                value={detail.type}
                disabled={busy}
                onChange={(e) => {
                  const type = e.target.value;
                  void run(() => api.retypeEntity(key, type, id), 'Updated the type.', refresh);
                }}
              >
                {typeChoices.map((t) => (
                  <option key={t.type} value={t.type}>
                    {t.label}
                  </option>
                ))}
              </select>
            </dd>
            {teams.length > 0 && id !== null && (
              <>
                <dt>Team</dt>
                <dd>
                  {teams.map((t) => {
                    const on = sharedWith.has(t.id);
                    return (
                      <Button
                        key={t.id}
                        variant={on ? 'primary' : 'secondary'}
                        icon={on ? 'check' : undefined}
                        aria-pressed={on}
                        disabled={busy}
                        onClick={() => {
                          setBusy(true);
                          api
                            .entityTeamShareSet(t.id, [id], !on)
                            .then(
                              (r) => say(shareMessage(readShareReply(r), !on, detail.displayName, false, t.name)),
                              (e: unknown) => say({ error: errorText(e) || 'Could not update sharing.' }),
                            )
                            .finally(() => {
                              setBusy(false);
                              reloadShares();
                            });
                        }}
                      >
                        {on ? `Shared with ${t.name}` : `Share with ${t.name}`}
                      </Button>
                    );
                  })}
                  <p className="muted">
                    {sharedWith.size > 0
                      ? 'New memories about this are shared automatically.'
                      : 'Private to you. Sharing sends what Norva knows about this, and anything it learns later, to that team.'}
                  </p>
                </dd>
              </>
            )}
            {detail.confidencePhrase && (
              <>
                <dt>Confidence</dt>
                <dd>Norva is {detail.confidencePhrase}</dd>
              </>
            )}
            <dt>Seen in</dt>
            <dd>
              {counted(detail.memoryCount, 'memory', 'memories')}
              {detail.noteCount > 0 && `, across ${counted(detail.noteCount, 'note', 'notes')}`}
            </dd>
            {detail.firstSeenPath && (
              <>
                <dt>First seen</dt>
                <dd>
                  in{' '}
                  <button type="button" className="link-button" onClick={() => openSrc(detail.firstSeenPath!)}>
                    {detail.firstSeenTitle || detail.firstSeenPath}
                  </button>
                </dd>
              </>
            )}
            {detail.aliases.length > 0 && (
              <>
                <dt>Also written</dt>
                <dd>{detail.aliases.join(', ')}</dd>
              </>
            )}
            {detail.neighbors.length > 0 && (
              <>
                <dt>Shows up with</dt>
                <dd>{detail.neighbors.map((n) => n.displayName).join(', ')}</dd>
              </>
            )}
            {detail.inferred && !detail.userConfirmed && (
              <dd className="muted entity-guess">
                Norva guessed this from your notes. Approve it to keep it, or Reject it to drop it. You can also rename, retype, or merge it above.
              </dd>
            )}
          </dl>
        )}
        {tab === 'connections' && (
          <Connections detail={detail} relationships={relationships} busy={busy} run={run} say={say} onChanged={() => loadBundle(hierarchy)} />
        )}
        {tab === 'memories' && (
          <div className="entity-memories">
            <Checkbox
              label=" Include things this belongs to and contains"
              checked={hierarchy}
              onChange={(on) => {
                setHierarchy(on);
                loadBundle(on);
              }}
            />
            {hierarchy && (
              <p className="muted">
                {(bundle?.scope.length ?? 0) > 0
                  ? `Also pulling in: ${bundle!.scope
                      .map((s) => `${s.displayName} (${s.direction === 'up' ? 'parent' : s.direction === 'down' ? 'child' : 'related'})`)
                      .join(', ')}`
                  : 'No parents or children connected yet. Add connections in the Connections tab, and these will fill in.'}
              </p>
            )}
            {detail.memories.length === 0 ? (
              <p className="muted">No memories linked yet.</p>
            ) : (
              <ul className="entity-memory-list">
                {detail.memories.map((m) => (
                  <li key={String(m.id)}>
                    <p>{m.text}</p>
                    <p className="muted">
                      {m.kind ?? 'fact'}
                      {m.sourcePath && (
                        <>
                          {' '}
                          from{' '}
                          <button type="button" className="link-button" onClick={() => openSrc(m.sourcePath!)}>
                            {m.sourceTitle || m.sourcePath}
                          </button>
                        </>
                      )}
                      <Button
                        variant="ghost"
                        disabled={busy || typeof m.id !== 'number'}
                        onClick={() => void run(() => api.detachMemory(key, m.id as number, id), 'Detached.', refresh)}
                      >
                        Detach
                      </Button>
                    </p>
                  </li>
                ))}
              </ul>
            )}
          </div>
        )}
        {tab === 'notes' &&
          (detail.notes.length === 0 ? (
            <p className="muted">No notes linked yet.</p>
          ) : (
            <ul className="entity-notes">
              {detail.notes.map((n) => (
                <li key={n.sourcePath}>
                  <button type="button" className="link-button" onClick={() => openSrc(n.sourcePath)}>
                    {n.title}
                  </button>{' '}
                  <span className="muted">{counted(n.mentionCount, 'mention', 'mentions')}</span>
                </li>
              ))}
            </ul>
          ))}
      </Tabs>
    </article>
  );
}

type Run = (call: () => Promise<unknown>, message: string, after?: (reply: unknown) => void) => Promise<void>;

function MergePanel({ detail, busy, run, say, onMerged }: { detail: EntityDetail; busy: boolean; run: Run; say: Say; onMerged: () => void }) {
  const [picked, setPicked] = useState<EntityRow | null>(null);
  const [keepName, setKeepName] = useState(true);
  const merge = () => {
    if (!picked) {
      say({ error: 'Pick a thing to merge with.' });
      return;
    }
    const name = keepName ? detail.displayName : picked.displayName;
    void run(
      () => api.mergeEntities(detail.canonicalKey, picked.canonicalKey, name, detail.id, picked.id),
      'Merged.',
      () => {
        setPicked(null);
        onMerged();
      },
    );
  };
  return (
    <section className="entity-merge" aria-label="Merge">
      <p>Merge another thing into {detail.displayName}:</p>
      {picked ? (
        <p>
          <strong>{picked.displayName}</strong>{' '}
          <Button variant="ghost" onClick={() => setPicked(null)}>
            change
          </Button>
        </p>
      ) : (
        <EntityPicker label="Find the duplicate…" exclude={detail.canonicalKey} onPick={setPicked} />
      )}
      <Checkbox label={` Keep the name "${detail.displayName}"`} checked={keepName} onChange={setKeepName} />
      {picked && picked.type !== detail.type && (
        <p className="muted">
          These are different kinds: &quot;{picked.displayName}&quot; is a {picked.type}, &quot;{detail.displayName}&quot; is a {detail.type}. After merging, both keep the type{' '}
          {detail.type}. Merge only if they are the same real thing.
        </p>
      )}
      <Button variant="primary" disabled={busy} onClick={merge}>
        Merge them
      </Button>
      <p className="muted">Merging folds the other thing&apos;s memories and names into this one. Your notes are untouched.</p>
    </section>
  );
}

interface ConnectionsProps {
  detail: EntityDetail;
  relationships: EntityBundle['relationships'];
  busy: boolean;
  run: Run;
  say: Say;
  onChanged: () => void;
}

function Connections({ detail, relationships, busy, run, say, onChanged }: ConnectionsProps) {
  const [relation, setRelation] = useState('works_on');
  const [ownWord, setOwnWord] = useState('');
  const [other, setOther] = useState<EntityRow | null>(null);
  const add = () => {
    if (!other) {
      say({ error: 'Pick the other thing first.' });
      return;
    }
    void run(
      () => api.addRelationship(detail.canonicalKey, other.canonicalKey, chosenRelation(relation, ownWord)),
      'Connection added.',
      () => {
        setOther(null);
        setOwnWord('');
        onChanged();
      },
    );
  };
  return (
    <div className="entity-connections">
      <section aria-label="Add a connection" className="connection-add">
        <h3 className="eyebrow">Add a connection</h3>
        <div className="row-actions">
          <span>{detail.displayName}</span>
          <label htmlFor="relation-pick" className="sr-only">
            Relationship
          </label>
          <select id="relation-pick" value={relation} onChange={(e) => setRelation(e.target.value)}>
            {RELATIONS.map(([k, phrase]) => (
              <option key={k} value={k}>
                {phrase}
              </option>
            ))}
            <option value={OWN_WORD}>something else…</option>
          </select>
          {relation === OWN_WORD && (
            <>
              <label htmlFor="relation-own" className="sr-only">
                Your own word
              </label>
              <input id="relation-own" placeholder="your own word" value={ownWord} onChange={(e) => setOwnWord(e.target.value)} />
            </>
          )}
          {other ? (
            <span>
              <strong>{other.displayName}</strong>{' '}
              <Button variant="ghost" onClick={() => setOther(null)}>
                change
              </Button>
            </span>
          ) : (
            <EntityPicker label="Find the other thing…" exclude={detail.canonicalKey} onPick={setOther} />
          )}
          <Button variant="primary" disabled={busy} onClick={add}>
            Add connection
          </Button>
        </div>
      </section>
      {relationships.length === 0 ? (
        <p className="muted">No connections yet. Add one above, or run &quot;Find types &amp; links&quot; to let Norva suggest some.</p>
      ) : (
        <ul className="connection-list">
          {relationships.map((r) => {
            const guess = r.userState === null && r.origin !== 'user';
            return (
              <li key={r.id}>
                <span>
                  {r.from} {relationPhrase(r.relation)} {r.to}
                </span>
                {guess ? (
                  <span className="row-actions">
                    <span className="muted">Norva&apos;s guess</span>
                    <Button variant="ghost" disabled={busy} onClick={() => void run(() => api.setRelationship(r.id, 'confirmed'), 'Connection kept.', onChanged)}>
                      Accept
                    </Button>
                    <Button variant="ghost" disabled={busy} onClick={() => void run(() => api.setRelationship(r.id, 'denied'), 'Connection removed.', onChanged)}>
                      No
                    </Button>
                  </span>
                ) : (
                  <span className="muted">you set this</span>
                )}
              </li>
            );
          })}
        </ul>
      )}
    </div>
  );
}
