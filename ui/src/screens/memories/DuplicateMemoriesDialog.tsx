import { useCallback, useEffect, useRef, useState } from 'react';
import { api, errorText } from '../../api/call';
import { readDuplicates, type DuplicateMember, type Duplicates } from '../../api/replies/memory';
import { formatCount } from '../../lib/format';
import { Button, Dialog, ErrorLine, Spinner } from '../../ui';
import { mediumDate, noteDateTime } from './list';

// Clusters of memories that say roughly the same thing; each merges into the
// one the user keeps, the others marked superseded.

type Scan = { kind: 'loading' } | { kind: 'error'; message: string } | { kind: 'done'; result: Duplicates };

const clusterKey = (c: DuplicateMember[]) => String(c[0]?.id ?? '');
const numeric = (id: number | string | null) => (typeof id === 'number' ? id : Number(id));

export function DuplicateMemoriesDialog({ onClose }: { onClose: () => void }) {
  const [scan, setScan] = useState<Scan>({ kind: 'loading' });
  const [merged, setMerged] = useState<ReadonlySet<string>>(() => new Set());
  const [chosen, setChosen] = useState<Record<string, string>>({});
  const [merging, setMerging] = useState<string | null>(null);
  const [mergeError, setMergeError] = useState<string | null>(null);

  // The scan answers into the dialog only while it is open.
  const open = useRef(true);
  const find = useCallback(() => {
    api.memoriesFindDuplicates().then(
      (reply) => open.current && setScan({ kind: 'done', result: readDuplicates(reply) }),
      (e: unknown) => open.current && setScan({ kind: 'error', message: errorText(e) || 'Scan failed' }),
    );
  }, []);
  useEffect(() => {
    open.current = true;
    find();
    return () => {
      open.current = false;
    };
  }, [find]);
  const load = () => {
    setScan({ kind: 'loading' });
    find();
  };

  const merge = async (cluster: DuplicateMember[]) => {
    const key = clusterKey(cluster);
    const keep = cluster.find((m) => String(m.id) === (chosen[key] ?? String(cluster[0]!.id))) ?? cluster[0]!;
    setMerging(key);
    setMergeError(null);
    try {
      await api.memoriesMerge(
        numeric(keep.id),
        cluster.filter((m) => m !== keep).map((m) => numeric(m.id)),
      );
      setMerged((now) => new Set(now).add(key));
    } catch (e) {
      setMergeError(errorText(e) || 'Merge failed');
    } finally {
      setMerging(null);
    }
  };

  let body: React.ReactNode;
  if (scan.kind === 'loading') {
    body = (
      <div className="mem-dup-loading">
        <Spinner label="Working" />
        <p>Comparing memories...</p>
        <p className="muted">This may take a moment for large libraries.</p>
      </div>
    );
  } else if (scan.kind === 'error') {
    body = (
      <>
        <ErrorLine>{scan.message}</ErrorLine>
        <Button onClick={load}>Try again</Button>
      </>
    );
  } else {
    const { clusters, scanned, withoutEmbeddings } = scan.result;
    const left = clusters.filter((c) => !merged.has(clusterKey(c)));
    let empty: string | null = null;
    if (left.length === 0) {
      if (scanned === 0) empty = 'No embedded memories found. Run a memory build first so embeddings are generated.';
      else if (clusters.length === 0 && withoutEmbeddings > 0) empty = `No duplicates found. (${formatCount(withoutEmbeddings)} memories have no embeddings yet.)`;
      else if (merged.size > 0) empty = 'All duplicates merged. Clean library.';
      else empty = 'No duplicates found. Clean library.';
    }
    body = (
      <>
        <p className="muted">
          Memories that say roughly the same thing. Select which one to keep, then merge.
          {scanned !== null && ` Scanned ${formatCount(scanned)} embedded memories.`}
        </p>
        {withoutEmbeddings > 0 && empty === null && (
          <p className="muted">{formatCount(withoutEmbeddings)} memories have no embeddings yet and were skipped. Run a memory build to include them.</p>
        )}
        {empty !== null ? (
          <p>{empty}</p>
        ) : (
          left.map((cluster) => {
            const key = clusterKey(cluster);
            const pick = chosen[key] ?? String(cluster[0]!.id);
            const others = cluster.length - 1;
            return (
              <fieldset key={key} className="mem-dup-card">
                <legend>{formatCount(cluster.length)} similar memories</legend>
                {cluster.map((m) => {
                  const date = noteDateTime(m.noteDate);
                  return (
                    <label key={String(m.id)} className="mem-dup-member">
                      <input
                        type="radio"
                        name={`dup-${key}`}
                        checked={pick === String(m.id)}
                        onChange={() => setChosen((now) => ({ ...now, [key]: String(m.id) }))}
                      />
                      <span>
                        <span>{m.fact}</span>
                        <span className="muted mem-dup-meta">
                          {[m.sourceTitle, date !== null ? mediumDate(date) : null, m.confidence !== null ? `${Math.round(m.confidence * 100)}%` : null]
                            .filter(Boolean)
                            .join(' · ')}
                        </span>
                      </span>
                    </label>
                  );
                })}
                <div className="mem-dup-actions">
                  <Button variant="primary" disabled={merging !== null} onClick={() => void merge(cluster)}>
                    {merging === key ? 'Merging...' : `Keep selected, discard ${formatCount(others)} other${others === 1 ? '' : 's'}`}
                  </Button>
                  <span className="muted">The others are marked superseded, not deleted.</span>
                </div>
              </fieldset>
            );
          })
        )}
        <ErrorLine>{mergeError}</ErrorLine>
      </>
    );
  }

  return (
    <Dialog open wide title="Duplicate memories" onClose={onClose}>
      {body}
    </Dialog>
  );
}
