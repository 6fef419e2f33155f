import { useState } from 'react';
import { api, errorText } from '../../api/call';
import type { Pack, PackItem } from '../../api/replies/market';
import { readImportResult } from '../../api/replies/team';
import { typeRows } from '../../components/import-dialog/ImportDialog';
import { Button, Checkbox, Dialog, ErrorLine } from '../../ui';
import { isSignInError, items as itemWord, mcpItems } from './rules';

// Adding a checked pack: what it holds is listed, every MCP server with what
// Claude would run for it, and a pack with MCP servers needs an explicit tick
// before it can be confirmed. No safety claim is made that the check did not.

type Phase = { kind: 'ask' } | { kind: 'busy' } | { kind: 'done'; n: number } | { kind: 'signIn' } | { kind: 'failed'; error: string };

export function AddPackDialog({ pack, count, items, onClose }: { pack: Pack; count: number; items: PackItem[]; onClose: () => void }) {
  const [phase, setPhase] = useState<Phase>({ kind: 'ask' });
  const [trusted, setTrusted] = useState(false);
  const mcp = mcpItems(items);
  const others = items.filter((i) => i.type !== 'mcp' && i.name);

  const confirm = () => {
    setPhase({ kind: 'busy' });
    api.configImportCode(pack.code).then(
      (r) => {
        const res = readImportResult(r);
        if (res.ok) return setPhase({ kind: 'done', n: Array.isArray((r as { applied?: unknown }).applied) ? res.applied : count });
        const error = res.error || 'Import failed.';
        setPhase(isSignInError(error) ? { kind: 'signIn' } : { kind: 'failed', error });
      },
      (e: unknown) => {
        const error = errorText(e);
        setPhase(isSignInError(error) ? { kind: 'signIn' } : { kind: 'failed', error: error || "Couldn't add this pack." });
      },
    );
  };

  const busy = phase.kind === 'busy';
  const asking = phase.kind === 'ask' || busy;
  return (
    <Dialog
      open
      title={asking ? `Add ${itemWord(count)} to your Claude setup?` : pack.name}
      onClose={onClose}
      closeOnBackdrop={!busy}
      actions={
        asking ? (
          <>
            <Button onClick={onClose} disabled={busy}>
              Cancel
            </Button>
            <Button variant="primary" onClick={confirm} disabled={busy || (mcp.length > 0 && !trusted)}>
              {busy ? 'Adding…' : 'Confirm'}
            </Button>
          </>
        ) : phase.kind === 'failed' ? (
          <>
            <Button onClick={onClose}>Close</Button>
            <Button variant="primary" onClick={confirm}>
              Try again
            </Button>
          </>
        ) : (
          <Button variant="primary" onClick={onClose}>
            Close
          </Button>
        )
      }
    >
      {asking && (
        <div className="pack-check">
          <p>{`"${pack.name}"${pack.creator ? ` by ${pack.creator}` : ''} will add these to your Claude setup.`}</p>
          {items.length > 0 && (
            <ul className="pack-types">
              {typeRows(items).map((r) => (
                <li key={r.type}>{`${r.count} ${r.label}`}</li>
              ))}
            </ul>
          )}
          {others.length > 0 && (
            <ul className="pack-items" aria-label="What the pack holds">
              {others.map((i, n) => (
                <li key={n}>
                  <span className="chip">{i.type}</span> {i.name}
                </li>
              ))}
            </ul>
          )}
          {mcp.length > 0 && (
            <div className="pack-mcp" role="group" aria-label="MCP servers">
              <p>
                <strong>{mcp.length === 1 ? 'This pack adds an MCP server.' : `This pack adds ${mcp.length} MCP servers.`}</strong> Claude starts each one as a program on this
                computer or connects to its address:
              </p>
              <ul>
                {mcp.map((m, n) => (
                  <li key={n}>
                    <span className="pack-mcp-name">{m.name || 'Unnamed server'}</span>
                    <code>{m.runs || 'no command given'}</code>
                  </li>
                ))}
              </ul>
              <Checkbox label="I trust these MCP servers to run on this computer" checked={trusted} onChange={setTrusted} />
            </div>
          )}
        </div>
      )}
      {phase.kind === 'done' && <p role="status">{`Added ${itemWord(phase.n)}.`}</p>}
      {phase.kind === 'signIn' && <ErrorLine>Sign in on the Team tab first, then try adding again.</ErrorLine>}
      {phase.kind === 'failed' && <ErrorLine>{phase.error}</ErrorLine>}
    </Dialog>
  );
}
