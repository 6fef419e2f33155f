import { useState } from 'react';
import { useNow } from '../../lib/useNow';
import type { Artifact, IgnoreRules, Inventory } from '../../api/replies/claude';
import { Button } from '../../ui';
import {
  agentUnusedDays,
  fromPlugin,
  hideTarget,
  isHidden,
  itemMatches,
  scopeName,
  tokens,
  TYPE_INFO,
  TYPE_ORDER,
  typeLabel,
  typeTokens,
  typeTokenWords,
  type View,
} from './logic';

// The items of a type view or a search: one collapsible group a type, each
// item with what is wrong with it and how to open or hide it.

const PAGE = 30;

export interface ItemsViewProps {
  inv: Inventory;
  items: Artifact[];
  view: View;
  search: string;
  rules: IgnoreRules;
  openFile: (f: { name: string; path: string }) => void;
  setHidden: (a: Artifact, hide: boolean, target: { path: string; kind: 'folder' | 'file' }) => Promise<void>;
  clear: () => void;
}

export function ItemsView(props: ItemsViewProps) {
  const { inv, items, view, search } = props;
  const matching = items.filter((a) => itemMatches(a, view, search));
  const types = TYPE_ORDER.filter((t) => matching.some((a) => a.type === t));
  const viewName = view === 'all' ? 'everything' : typeLabel(view);
  const fromPlugins = inv.artifactList.filter((a) => fromPlugin(a) && itemMatches(a, view, search));

  return (
    <div className="claude-items">
      {matching.length === 0 ? (
        <div className="claude-state">
          <p>
            {search ? (
              <>
                No items match <strong>“{search}”</strong>
                {view !== 'all' && ` in ${viewName}`}.
              </>
            ) : (
              `Nothing in ${viewName} yet.`
            )}
          </p>
          <Button onClick={props.clear}>Clear filters</Button>
        </div>
      ) : (
        types.map((t) => <TypeGroup key={t} type={t} list={matching.filter((a) => a.type === t)} {...props} />)
      )}
      {fromPlugins.length > 0 && (
        <details className="claude-section" open={!!search}>
          <summary>
            <h2>From plugins you have switched on</h2>
          </summary>
          <ul className="claude-cards">
            {fromPlugins.map((a) => (
              <li key={a.id}>
                <ItemCard a={a} {...props} plugin />
              </li>
            ))}
          </ul>
        </details>
      )}
    </div>
  );
}

function TypeGroup({ type, list, ...props }: ItemsViewProps & { type: string; list: Artifact[] }) {
  const [limit, setLimit] = useState(PAGE);
  const info = TYPE_INFO[type];
  const tok = typeTokens(type, list);
  return (
    <details className="claude-section" open>
      <summary>
        <h2>
          {typeLabel(type)} · {list.length}
        </h2>
      </summary>
      <p className="muted">
        {tok > 0 && `~${tokens(tok)} ${typeTokenWords(type)} · `}
        {info?.blurb}
      </p>
      <ul className="claude-cards">
        {list.slice(0, limit).map((a) => (
          <li key={a.id}>
            <ItemCard a={a} {...props} />
          </li>
        ))}
      </ul>
      {list.length > limit && (
        <Button variant="ghost" onClick={() => setLimit(limit + PAGE)}>
          Show {Math.min(PAGE, list.length - limit)} more of {list.length}
        </Button>
      )}
    </details>
  );
}

function ItemCard({ a, inv, rules, openFile, setHidden, plugin = false }: ItemsViewProps & { a: Artifact; plugin?: boolean }) {
  const [busy, setBusy] = useState(false);
  const now = useNow();
  const hidden = isHidden(a, rules);
  const target = plugin ? null : hideTarget(a);
  const unused = agentUnusedDays(a, inv, now);
  const toggle = async () => {
    if (!target) return;
    setBusy(true);
    await setHidden(a, !hidden, target);
    setBusy(false);
  };
  return (
    <article className="claude-card claude-item">
      <div className="claude-card-head">
        <strong>{a.name}</strong>
        <span className="muted">{scopeName(a.scope)}</span>
        {a.broken.length > 0 && <span className="chip warn">broken</span>}
        {unused !== null && (
          <span
            className="chip"
            title="No sign of it in this computer's Claude Code history. Runs in the cloud or on another machine do not show here."
          >
            not used here in {unused} days
          </span>
        )}
        {hidden && <span className="chip">hidden from Norva</span>}
        {busy && <span className="muted">working…</span>}
      </div>
      {a.description && <p className="claude-clamp">{a.description}</p>}
      {a.type !== 'mcp-config' && (
        <div className="claude-row">
          {a.path && (
            <Button variant="ghost" onClick={() => openFile({ name: a.name, path: a.path })}>
              View
            </Button>
          )}
          {target && (
            <Button
              variant="ghost"
              disabled={busy}
              title={hidden ? undefined : "Hides it from Norva's view only. The file stays where it is and Claude keeps using it."}
              onClick={() => void toggle()}
            >
              {hidden ? 'Show in Norva' : 'Exclude from Norva'}
            </Button>
          )}
        </div>
      )}
    </article>
  );
}
