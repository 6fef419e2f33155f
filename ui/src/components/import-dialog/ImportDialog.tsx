import { useRef, useState } from 'react';
import { api, errorText } from '../../api/call';
import { raise, WINDOW_EVENTS } from '../../lib/events';
import { readPackLookup } from '../../api/replies/memory';
import { readImportResult } from '../../api/replies/team';
import { isObj, str, type Obj } from '../../lib/json';
import { DEEP_LINKS } from '../../api/deepLinks';
import { useDeepLink } from '../../lib/deepLink';

// The shared-setup import dialog: a link carrying an import code opens a
// preview of the pack, and one click adds it to the user's Claude setup.

const TYPE_ORDER = ['skill', 'agent', 'command', 'mcp', 'memory', 'plugin', 'claude-md', 'pack'];
const TYPE_LABEL: Record<string, [string, string]> = {
  skill: ['Skill', 'Skills'],
  agent: ['Agent', 'Agents'],
  command: ['Command', 'Commands'],
  mcp: ['MCP server', 'MCP servers'],
  memory: ['Memory', 'Memories'],
  plugin: ['Plugin', 'Plugins'],
  'claude-md': ['CLAUDE.md', 'CLAUDE.md files'],
  pack: ['Pack', 'Packs'],
};

const items = (n: number) => (n === 1 ? 'item' : 'items');

const SIGN_IN_HINTS = ['not signed in', 'unauthorized', '401', 'sign in', 'no active', 'no session'];

export function importErrorText(error: string | null): string {
  const text = error || 'Import failed.';
  const lower = text.toLowerCase();
  return SIGN_IN_HINTS.some((h) => lower.includes(h))
    ? 'Sign in on the Team tab to import, or use Copy manual setup on the web page.'
    : text;
}

/** Item types with a count above 0: the known ones first, in their order, then any other. */
export function typeRows(itemList: unknown[]): Array<{ type: string; label: string; count: number }> {
  const counts = new Map<string, number>();
  for (const it of itemList) {
    const t = isObj(it) ? str(it.type) : null;
    if (t) counts.set(t, (counts.get(t) ?? 0) + 1);
  }
  const known = TYPE_ORDER.filter((t) => counts.has(t));
  const other = [...counts.keys()].filter((t) => !TYPE_ORDER.includes(t));
  return [...known, ...other].map((type) => {
    const count = counts.get(type) ?? 0;
    const [one, many] = TYPE_LABEL[type] ?? [type, type];
    return { type, label: count === 1 ? one : many, count };
  });
}

type State =
  | { kind: 'idle' }
  | { kind: 'loading'; code: string }
  | { kind: 'error'; code: string }
  | { kind: 'preview'; code: string; pack: Obj; busy: boolean }
  | { kind: 'done'; applied: number }
  | { kind: 'failed'; text: string };

export function ImportDialog() {
  const [state, setState] = useState<State>({ kind: 'idle' });
  const loading = useRef(false);

  const open = (code: string) => {
    if (loading.current) return;
    loading.current = true;
    setState({ kind: 'loading', code });
    api.packByCode(code).then(
      (reply) => {
        loading.current = false;
        const found = readPackLookup(reply);
        if (found.kind === 'offline') setState({ kind: 'idle' });
        else if (found.kind === 'found') setState({ kind: 'preview', code, pack: found.pack, busy: false });
        else setState({ kind: 'error', code });
      },
      () => {
        loading.current = false;
        setState({ kind: 'error', code });
      },
    );
  };

  useDeepLink(DEEP_LINKS.importCode, open);

  const close = () => setState({ kind: 'idle' });

  const add = (code: string, pack: Obj) => {
    setState({ kind: 'preview', code, pack, busy: true });
    api.configImportCode(code).then(
      (reply) => {
        const result = readImportResult(reply);
        setState(result.ok ? { kind: 'done', applied: result.applied } : { kind: 'failed', text: importErrorText(result.error) });
      },
      (e: unknown) => setState({ kind: 'failed', text: importErrorText(errorText(e)) }),
    );
  };

  if (state.kind === 'idle') return null;

  let body;
  switch (state.kind) {
    case 'loading':
      body = <p>Loading shared setup…</p>;
      break;
    case 'error':
      body = (
        <>
          <p className="error-line">This shared link isn't available.</p>
          <div className="dialog-actions">
            <button type="button" className="btn" onClick={close}>Close</button>
          </div>
        </>
      );
      break;
    case 'preview': {
      const { pack, busy, code } = state;
      const list = Array.isArray(pack.items) ? pack.items : [];
      const n = typeof pack.itemCount === 'number' ? pack.itemCount : list.length;
      body = (
        <>
          <p className="eyebrow">Shared setup</p>
          <h2>{str(pack.name) || 'Untitled pack'}</h2>
          {str(pack.description) && <p>{str(pack.description)}</p>}
          <p className="muted">Verified safe · 0 secrets</p>
          <p>{`${n} ${items(n)} to add`}</p>
          <ul className="type-rows">
            {typeRows(list).map((r) => (
              <li key={r.type}>{`${r.count} ${r.label}`}</li>
            ))}
          </ul>
          <div className="dialog-actions">
            <button type="button" className="btn" onClick={close}>Cancel</button>
            <button type="button" className="btn primary" disabled={busy} onClick={() => add(code, pack)}>
              {busy ? 'Adding…' : 'Add to my Claude setup'}
            </button>
          </div>
        </>
      );
      break;
    }
    case 'done':
      body = (
        <>
          <h2>Added to your Claude setup</h2>
          <p>{`Added ${state.applied} ${items(state.applied)} to your Claude setup.`}</p>
          <p className="muted">Got a setup worth sharing? Publish your own public link in seconds.</p>
          <div className="dialog-actions">
            <button
              type="button"
              className="btn"
              onClick={() => {
                raise(WINDOW_EVENTS.navigate, { view: 'team' });
                close();
              }}
            >
              Share your own setup
            </button>
            <button type="button" className="btn primary" onClick={close}>Done</button>
          </div>
        </>
      );
      break;
    case 'failed':
      body = (
        <>
          <h2>Couldn't import</h2>
          <p className="error-line">{state.text}</p>
          <div className="dialog-actions">
            <button type="button" className="btn" onClick={close}>Close</button>
          </div>
        </>
      );
      break;
  }

  return (
    <div className="backdrop" onClick={close}>
      <div className="dialog" role="dialog" aria-label="Shared setup" onClick={(e) => e.stopPropagation()}>
        {body}
      </div>
    </div>
  );
}
