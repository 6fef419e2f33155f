import { useEffect, useState } from 'react';
import { api } from '../../api/call';
import { readReembedStatus, type ReembedStatus } from '../../api/replies/models';
import { REINDEX_IDLE, reindexText } from './cloud';

// The small line that follows re-indexing after a change of mode: read while
// shown, often while it runs and rarely otherwise.

export const REINDEX_RUNNING_MS = 1800;
export const REINDEX_IDLE_MS = 6000;

export function ReindexLine({ idle = REINDEX_IDLE }: { idle?: string }) {
  const [status, setStatus] = useState<ReembedStatus | null>(null);
  useEffect(() => {
    let alive = true;
    let timer: number | undefined;
    const read = () => {
      api.reembedStatus().then(
        (r) => {
          if (!alive) return;
          const s = readReembedStatus(r);
          // A failed read keeps the last state.
          if (s) setStatus(s);
          timer = window.setTimeout(read, s?.running ? REINDEX_RUNNING_MS : REINDEX_IDLE_MS);
        },
        () => {
          if (alive) timer = window.setTimeout(read, REINDEX_IDLE_MS);
        },
      );
    };
    read();
    return () => {
      alive = false;
      window.clearTimeout(timer);
    };
  }, []);
  return (
    <p className="muted reindex-line" role="status">
      {reindexText(status, idle)}
    </p>
  );
}
