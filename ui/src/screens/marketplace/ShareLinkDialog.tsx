import { useEffect, useRef, useState } from 'react';
import { api, errorText } from '../../api/call';
import { readBuckets, readLinkResult, readMcpNames, readShareSummary, type Bucket, type ShareSummary } from '../../api/replies/market';
import { Button, Checkbox, Dialog, ErrorLine, Icon, Spinner, TextField } from '../../ui';
import { isSignInError, items, LINK_NAME_DEFAULT, linkRequest, type LinkChoices } from './rules';

// "Create a public link": the user's setup summed up, what goes in chosen
// (MCP servers off unless asked), then one request to the team service,
// which scrubs secrets before anything is published.

type Phase =
  | { kind: 'loading' }
  | { kind: 'form'; busy: boolean }
  | { kind: 'done'; url: string; n: number; listed: boolean }
  | { kind: 'failed'; error: string; signIn: boolean };

export function ShareLinkDialog({ onClose }: { onClose: () => void }) {
  const [phase, setPhase] = useState<Phase>({ kind: 'loading' });
  const [summary, setSummary] = useState<ShareSummary | null>(null);
  const [buckets, setBuckets] = useState<Bucket[]>([]);
  const [c, setC] = useState<LinkChoices>({ agents: true, skills: true, commands: true, mcp: false, buckets: [], name: '', listed: false, category: '' });
  const [copied, setCopied] = useState(false);
  const sending = useRef(false);

  useEffect(() => {
    let alive = true;
    void Promise.all([api.teamBrainSummary().catch(() => null), api.teamBrainBuckets().catch(() => null)]).then(([s, b]) => {
      if (!alive) return;
      const list = readBuckets(b);
      setSummary(readShareSummary(s));
      setBuckets(list);
      setC((now) => ({ ...now, buckets: list.filter((x) => x.defaultOn).map((x) => x.id) }));
      setPhase({ kind: 'form', busy: false });
    });
    return () => {
      alive = false;
    };
  }, []);

  useEffect(() => {
    if (!copied) return;
    const t = setTimeout(() => setCopied(false), 1800);
    return () => clearTimeout(t);
  }, [copied]);

  const create = async () => {
    if (sending.current) return;
    sending.current = true;
    setPhase({ kind: 'form', busy: true });
    try {
      let names: string[] = [];
      if (c.mcp) names = await api.claudeMcpList().then(readMcpNames, () => []);
      const req = linkRequest(c, names);
      const r = readLinkResult(await api.shareLinkCreate(req.selection, req.name));
      if (r.ok) setPhase({ kind: 'done', url: r.url, n: r.itemCount, listed: r.listed });
      else fail(r.error ?? 'Could not create your public link.');
    } catch (e) {
      fail(errorText(e));
    } finally {
      sending.current = false;
    }
  };
  const fail = (error: string) =>
    setPhase({ kind: 'failed', error: error.trim() ? error : 'Something went wrong. Please try again.', signIn: isSignInError(error) });

  const copy = () => {
    if (phase.kind !== 'done') return;
    navigator.clipboard?.writeText(phase.url).then(
      () => setCopied(true),
      () => {},
    );
  };

  const s = summary;
  const nothing = !!s && s.agents + s.skills + s.commands + s.companyFacts === 0;
  const busy = phase.kind === 'form' && phase.busy;
  const set = (patch: Partial<LinkChoices>) => setC((now) => ({ ...now, ...patch }));

  let body;
  let actions;
  if (phase.kind === 'loading') {
    body = <Spinner label="Preparing your setup…" />;
  } else if (phase.kind === 'form') {
    body = (
      <div className="link-form">
        <p className="muted">Mint a public, shareable link to your Claude setup. Anyone with the link can view it and import it into their own Claude.</p>
        <div className="link-warn" role="note">
          <Icon name="alert" />
          <p>
            <strong>This link is PUBLIC.</strong> Anyone who has it can view and import these items. Secrets are always removed, but don't share anything you wouldn't
            post publicly.
          </p>
        </div>
        <TextField label="Link name" value={c.name} maxLength={120} placeholder={LINK_NAME_DEFAULT} onChange={(name) => set({ name })} />
        <fieldset className="link-set">
          <legend>What's included</legend>
          <Checkbox label={`Agents (${s?.agents ?? 0})`} checked={c.agents} onChange={(agents) => set({ agents })} />
          <Checkbox label={`Skills (${s?.skills ?? 0})`} checked={c.skills} onChange={(skills) => set({ skills })} />
          <Checkbox label={`Commands (${s?.commands ?? 0})`} checked={c.commands} onChange={(commands) => set({ commands })} />
          <Checkbox label="MCP servers (off by default)" checked={c.mcp} onChange={(mcp) => set({ mcp })} />
        </fieldset>
        {buckets.length > 0 && (
          <fieldset className="link-set">
            <legend>Company knowledge</legend>
            {buckets.map((b) => (
              <Checkbox
                key={b.id}
                label={`${b.label} (${b.facts} ${b.facts === 1 ? 'fact' : 'facts'})`}
                checked={c.buckets.includes(b.id)}
                onChange={(on) => set({ buckets: on ? [...c.buckets, b.id] : c.buckets.filter((x) => x !== b.id) })}
              />
            ))}
          </fieldset>
        )}
        {nothing && <p className="link-nothing">No shareable setup detected yet. Add some skills, agents, or commands first.</p>}
        <Checkbox label="List on the Marketplace (make it public & discoverable)" checked={c.listed} onChange={(listed) => set({ listed })} />
        <p className="muted link-sub">Anyone browsing the Marketplace can find and add this pack, not just people with the link.</p>
        {c.listed && (
          <TextField label="Category (optional)" value={c.category} maxLength={60} placeholder="e.g. Writing, Research, Coding" onChange={(category) => set({ category })} />
        )}
        <p className="muted">Secrets are scrubbed automatically before the link is created.</p>
      </div>
    );
    actions = (
      <>
        <Button onClick={onClose} disabled={busy}>
          Cancel
        </Button>
        <Button variant="primary" onClick={() => void create()} disabled={busy || nothing}>
          {busy ? 'Creating…' : 'Create public link'}
        </Button>
      </>
    );
  } else if (phase.kind === 'done') {
    body = (
      <div className="link-done">
        <h3>Your public link is ready</h3>
        <p>{`Anyone with this link can view and import ${items(phase.n)} from your setup.`}</p>
        <div className="link-copy">
          <TextField label="Public link" value={phase.url} readOnly onChange={() => {}} onFocus={(e) => e.currentTarget.select()} />
          <Button icon={copied ? 'check' : 'copy'} onClick={copy}>
            {copied ? 'Copied' : 'Copy'}
          </Button>
        </div>
        <p className="muted">0 secrets included</p>
        {phase.listed && <p>Listed on the Marketplace.</p>}
        {s && s.heldBack.length > 0 && (
          <div className="link-held">
            <p>{`We held ${s.heldBack.length} item${s.heldBack.length === 1 ? '' : 's'} back because they look like they contain secrets. These never leave your machine.`}</p>
            <ul>
              {s.heldBack.map((h, i) => (
                <li key={i}>
                  {h.title} {h.categories.length > 0 && <span className="muted">{h.categories.join(', ')}</span>}
                </li>
              ))}
            </ul>
          </div>
        )}
      </div>
    );
    actions = (
      <Button variant="primary" onClick={onClose}>
        Done
      </Button>
    );
  } else {
    body = (
      <div>
        <h3>Couldn't create the link</h3>
        <ErrorLine>{phase.signIn ? 'Sign in on the Team tab first, then try creating the link again.' : phase.error}</ErrorLine>
      </div>
    );
    actions = (
      <>
        <Button onClick={onClose}>Close</Button>
        {!phase.signIn && (
          <Button variant="primary" onClick={() => void create()}>
            Try again
          </Button>
        )}
      </>
    );
  }

  return (
    <Dialog open title="Create a public link" onClose={onClose} closeOnBackdrop={!busy} actions={actions} className="link-dialog">
      <p className="eyebrow">Public share link</p>
      {body}
    </Dialog>
  );
}
