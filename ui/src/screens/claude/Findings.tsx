import { useState } from 'react';
import { api } from '../../api/call';
import { actionFailure, readDiffs, type Artifact, type ArtifactRef, type DiffEntry, type Finding, type Inventory } from '../../api/replies/claude';
import { relativeTime } from '../../lib/format';
import { useNow } from '../../lib/useNow';
import { Button, Icon } from '../../ui';
import { ageAgainstLoaded, contextShare, findingHead, findingsFor, resolveRef, scopeName, tokens } from './logic';

// Findings by Norva for the view: each kind drawn its own way, diffs of
// shadowed and drifted copies loaded once, when first asked for.

const FIRST_FINDINGS = 6;

export interface FindingsListProps {
  inv: Inventory;
  visible: Artifact[];
  search: string;
  startOpen: boolean;
  openFile: (f: { name: string; path: string }) => void;
  setNotice: (text: string | null) => void;
  onDismissed: (key: string) => void;
}

export function FindingsList(props: FindingsListProps) {
  const found = findingsFor(props.inv.findings, props.visible, props.search);
  const [all, setAll] = useState(false);
  if (found.length === 0) return null;
  const shown = all ? found : found.slice(0, FIRST_FINDINGS);
  return (
    <details className="claude-section" open={props.startOpen}>
      <summary>
        <h2>Findings by Norva · {found.length}</h2>
      </summary>
      <ul className="claude-cards">
        {shown.map((f) => (
          <li key={f.key}>
            <FindingCard finding={f} {...props} />
          </li>
        ))}
      </ul>
      {!all && found.length > FIRST_FINDINGS && (
        <Button variant="ghost" onClick={() => setAll(true)}>
          Show all {found.length} findings
        </Button>
      )}
    </details>
  );
}

type Diffs = { state: 'loading' } | { state: 'failed' } | { state: 'ready'; diffs: DiffEntry[] };

export function FindingCard({ finding: f, inv, openFile, setNotice, onDismissed }: FindingsListProps & { finding: Finding }) {
  const [open, setOpen] = useState(false);
  const now = useNow();
  const [diffs, setDiffs] = useState<Diffs | null>(null);
  const [shown, setShown] = useState<Record<string, boolean>>({});
  const refs = f.artifacts.map((r) => resolveRef(r, inv.artifactList));

  const loadDiffs = () => {
    if (diffs) return;
    setDiffs({ state: 'loading' });
    api.claudemodeAction(f.kind === 'drift' ? 'drift' : 'shadowDiff', f.key).then(
      (r) => {
        const d = readDiffs(r);
        setDiffs(d ? { state: 'ready', diffs: d } : { state: 'failed' });
      },
      () => setDiffs({ state: 'failed' }),
    );
  };

  const dismiss = async () => {
    try {
      const failed = actionFailure(await api.claudemodeAction('dismiss', f.key), 'x');
      if (failed) throw new Error(failed);
      onDismissed(f.key);
    } catch {
      setNotice('Could not dismiss that finding. Try again.');
    }
  };

  return (
    <article className={`claude-card claude-finding ${f.severity === 'warn' ? 'warn' : ''}`}>
      <button type="button" className="claude-finding-head" aria-expanded={open} onClick={() => setOpen(!open)}>
        <span className="eyebrow">{findingHead(f)}</span>
        <strong>{f.summary}</strong>
      </button>
      {open && (
        <div className="claude-finding-body">
          {f.detail && <p className="muted">{f.detail}</p>}
          <FindingBody f={f} now={now} refs={refs} diffs={diffs} loadDiffs={loadDiffs} shown={shown} setShown={setShown} openFile={openFile} />
          {(f.kind === 'overlap' || f.kind === 'contradiction') && (
            <p className="muted">{f.passAt ? `Found in the last local pass, ${relativeTime(f.passAt, now, 90)}.` : 'Found in a previous local pass.'}</p>
          )}
          {f.kind === 'drift' && (
            <p className="muted">
              Every copy here loads, each in its own scope. That is different from a shadowed item, where only one copy ever loads and the rest are
              ignored.
            </p>
          )}
        </div>
      )}
      <div className="claude-row">
        <Button variant="ghost" onClick={() => void dismiss()}>
          Dismiss
        </Button>
      </div>
    </article>
  );
}

interface BodyProps {
  f: Finding;
  now: number;
  refs: ArtifactRef[];
  diffs: Diffs | null;
  loadDiffs: () => void;
  shown: Record<string, boolean>;
  setShown: (s: Record<string, boolean>) => void;
  openFile: (f: { name: string; path: string }) => void;
}

function FileButtons({ a, openFile }: { a: ArtifactRef; openFile: BodyProps['openFile'] }) {
  if (!a.path) return null;
  const path = a.path;
  return (
    <>
      <Button variant="ghost" onClick={() => openFile({ name: a.name, path })}>
        Open
      </Button>
      <Button variant="ghost" onClick={() => void api.revealPath(path).catch(() => {})}>
        Reveal
      </Button>
    </>
  );
}

/** How a copy compares with the loaded one, once the diffs are in. */
function copyState(a: ArtifactRef, diffs: Diffs | null): 'same' | 'differs' | 'unknown' | null {
  if (a.identical === true) return 'same';
  if (!diffs || diffs.state !== 'ready') return a.identical === false ? 'differs' : null;
  const d = diffs.diffs.find((x) => x.path === a.path);
  if (!d) return null;
  if (d.unreadable) return 'unknown';
  return d.added.length || d.removed.length ? 'differs' : 'same';
}

const COPY_WORDS = { same: 'identical to loaded copy', differs: 'differs from loaded copy', unknown: 'could not compare' } as const;

function FindingBody({ f, now, refs, diffs, loadDiffs, shown, setShown, openFile }: BodyProps) {
  const first = refs[0];
  switch (f.kind) {
    case 'shadowed':
    case 'drift': {
      const loaded = f.kind === 'shadowed' ? first : undefined;
      return (
        <ul className="claude-plain">
          {refs.map((a, i) => {
            const isLoaded = f.kind === 'shadowed' && i === 0;
            const state = isLoaded ? null : f.kind === 'drift' ? 'differs' : copyState(a, diffs);
            const age = !isLoaded && loaded ? ageAgainstLoaded(a.mtime, loaded.mtime) : null;
            const key = a.path ?? a.name;
            return (
              <li key={key} className="claude-copy">
                <div>
                  <strong>{a.name}</strong> <span className="muted">{scopeName(a.scope ?? '')}</span>{' '}
                  {f.kind === 'shadowed' && <span className="chip">{isLoaded ? 'Loaded copy' : 'Shadowed'}</span>}{' '}
                  {state && f.kind === 'shadowed' && <span className="muted">{COPY_WORDS[state]}</span>}
                </div>
                <p className="muted">
                  {age?.newer && <Icon name="alert" size={14} className="claude-warn-mark" />}
                  {age?.text}
                  {age && ' · '}
                  {a.mtime != null && `edited ${relativeTime(a.mtime, now, 90)}`}
                  {a.tokensEst ? ` · ~${tokens(a.tokensEst)} tok` : ''}
                </p>
                <div className="claude-row">
                  {!isLoaded && state !== 'same' && (
                    <Button
                      variant="ghost"
                      onClick={() => {
                        loadDiffs();
                        setShown({ ...shown, [key]: !shown[key] });
                      }}
                    >
                      {shown[key] ? 'Hide diff' : 'Show diff'}
                    </Button>
                  )}
                  <FileButtons a={a} openFile={openFile} />
                </div>
                {shown[key] && <DiffView diffs={diffs} path={a.path ?? ''} />}
              </li>
            );
          })}
        </ul>
      );
    }
    case 'broken':
      return first ? (
        <p>
          <strong>{first.name}</strong> <span className="chip">{f.severity === 'warn' ? 'will not load' : 'loads, cosmetic issue'}</span>
          {f.severity === 'warn' && <span className="muted"> Claude cannot load this until the frontmatter is fixed.</span>}
        </p>
      ) : null;
    case 'bloat':
      return (
        <p>
          <strong>~{tokens(f.tokensEst)}</strong> tokens, every message · {contextShare(f)} <span className="chip">loads by design</span>
        </p>
      );
    case 'overbroad':
      return (
        <div>
          <p className="eyebrow">Current description</p>
          <p>“{f.currentDescription ?? first?.description ?? ''}”</p>
          {first && <p className="muted">{first.name}</p>}
        </div>
      );
    case 'overlap':
      return (
        <ul className="claude-plain">
          {refs.map((a) => (
            <li key={a.path ?? a.name}>
              <strong>{a.name}</strong> <span className="muted">{scopeName(a.scope ?? '')}</span>
              {a.description && <p className="muted">{a.description}</p>}
              {a.path && <p className="claude-path">{a.path}</p>}
              <div className="claude-row">
                <FileButtons a={a} openFile={openFile} />
              </div>
            </li>
          ))}
        </ul>
      );
    case 'contradiction':
      return (
        <div>
          <p>
            “{f.lineA ?? ''}” <span className="muted">conflicts with</span> “{f.lineB ?? ''}”
          </p>
          {first?.path && (
            <div className="claude-row">
              <span className="claude-path">{first.path}</span>
              <FileButtons a={first} openFile={openFile} />
            </div>
          )}
        </div>
      );
    default:
      return refs.length ? <p className="muted">{refs.map((a) => a.name).join(', ')}</p> : null;
  }
}

export function DiffView({ diffs, path }: { diffs: Diffs | null; path: string }) {
  if (!diffs || diffs.state === 'loading') return <p className="muted">Loading…</p>;
  if (diffs.state === 'failed') return <p role="alert">Could not load the diff.</p>;
  const d = diffs.diffs.find((x) => x.path === path) ?? (diffs.diffs.length === 1 ? diffs.diffs[0] : undefined);
  if (!d) return <p role="alert">Could not load the diff.</p>;
  if (d.unreadable) return <p className="muted">Could not read this copy to diff it.</p>;
  if (!d.added.length && !d.removed.length) return <p className="muted">No textual difference (only frontmatter or blank lines differ).</p>;
  return (
    <pre className="claude-diff">
      {d.removed.map((l, i) => (
        <span key={`r${i}`} className="removed">
          {`− ${l}\n`}
        </span>
      ))}
      {d.added.map((l, i) => (
        <span key={`a${i}`} className="added">
          {`+ ${l}\n`}
        </span>
      ))}
      {d.truncated && <span className="muted">diff truncated</span>}
    </pre>
  );
}
