import { useId, useState } from 'react';
import { api, callCommand, errorText } from '../../api/call';
import { usePolled } from '../../api/latest';
import { count, isObj, objects, str, type Obj } from '../../lib/json';
import { Button, Dialog, TextField, cx } from '../../ui';
import { InfoLine, whenText } from './pieces';
import { forceTitle, hostOf, pageLine, relationOptions, scanOutcome, scanStateText, type RelationOption } from './websites';

const SYNC_POLL_MS = 2_000;
const EXAMPLE_DOMAIN = 'example.com';

const objOf = (v: unknown): Obj => (isObj(v) ? v : {});

function RelationChooser({ options, value, onChange }: { options: readonly RelationOption[]; value: string | null; onChange: (id: string) => void }) {
  const name = useId();
  const chosen = options.find((o) => o.id === value);
  return (
    <fieldset className="conn-relations">
      <legend>What is this site to you?</legend>
      {options.map((o) => (
        <label key={o.id}>
          <input type="radio" name={name} checked={value === o.id} onChange={() => onChange(o.id)} /> {o.label}
        </label>
      ))}
      {chosen?.hint && <p className="muted">{chosen.hint}</p>}
    </fieldset>
  );
}

export function WebsitePanel({ onChange }: { onChange: () => void }) {
  const [syncing, setSyncing] = useState(false);
  const status = usePolled(
    async () => {
      const s = objOf(await api.websiteStatus().catch(() => null));
      setSyncing(s.syncing === true || objects(s.sites).some((x) => x.syncing === true));
      return s;
    },
    syncing ? SYNC_POLL_MS : 0,
  );
  const [adding, setAdding] = useState(false);
  const [address, setAddress] = useState('');
  const [kind, setKind] = useState<string | null>(null);
  const [detail, setDetail] = useState('');
  const [busy, setBusy] = useState<string | null>(null);
  const [info, setInfo] = useState<string | null>(null);
  if (status.data === undefined) return <p className="muted">Checking your websites...</p>;
  const s = status.data;
  const sites = objects(s.sites);
  const options = relationOptions(s);
  const total = sites.reduce((n, x) => n + count(x.memoryCount), 0);

  const after = () => {
    setBusy(null);
    status.refresh();
    onChange();
  };

  const add = async () => {
    if (!kind) {
      setInfo('Pick what this site is to you first. Norva needs it to know whose business these facts describe.');
      return;
    }
    setBusy('add');
    setInfo(null);
    try {
      const reply = objOf(
        await callCommand('website_connect', { url: address.trim(), relationKind: kind, relationDetail: detail.trim() || null, parentSiteId: null }),
      );
      if (reply.ok === false) {
        setInfo(`That does not look like a valid website address. Try something like ${EXAMPLE_DOMAIN}.`);
      } else {
        setInfo('Added. Scan it whenever you are ready, and Norva will read it and keep the durable facts.');
        setAdding(false);
        setAddress('');
        setKind(null);
        setDetail('');
      }
    } catch (e) {
      setInfo(`Could not save: ${errorText(e)}`);
    } finally {
      after();
    }
  };

  const scan = async (site: Obj, forceFull: boolean) => {
    const host = hostOf(site);
    setBusy(`scan:${str(site.id)}`);
    setInfo(
      forceFull
        ? `Re-reading every page of ${host} from scratch, including the ones that have not changed. This can take a few minutes.`
        : `Reading ${host} and keeping the durable facts about the business as memories. This can take a minute.`,
    );
    try {
      setInfo(scanOutcome(await api.websiteScan({ mode: 'commit', maxPages: null, siteId: str(site.id), forceFull }), host, whenText));
    } catch (e) {
      setInfo(`Scan failed: ${errorText(e)}`);
    } finally {
      after();
    }
  };

  const remove = async (site: Obj, deleteMemories: boolean) => {
    const host = hostOf(site);
    const n = count(site.memoryCount);
    setBusy(`remove:${str(site.id)}`);
    try {
      const reply = objOf(await callCommand('website_remove_site', { siteId: str(site.id), deleteMemories }));
      if (reply.ok === false) setInfo(`Could not remove: ${str(reply.error) ?? ''}`);
      else setInfo(deleteMemories ? `Removed ${host} and deleted its ${n} memories.` : `Removed ${host}. Its ${n} memories are still in your brain.`);
    } catch (e) {
      setInfo(`Could not remove: ${errorText(e)}`);
    } finally {
      after();
    }
  };

  const update = async (args: { siteId: string | null; relationKind?: string | null; relationDetail?: string | null; parentSiteId?: string | null }) => {
    try {
      const reply = objOf(await callCommand('website_update_site', args));
      if (reply.ok === false) {
        setInfo(`Could not save: ${str(reply.error) ?? ''}`);
        return false;
      }
      return true;
    } catch (e) {
      setInfo(`Could not save: ${errorText(e)}`);
      return false;
    } finally {
      status.refresh();
    }
  };

  return (
    <div>
      <h3>{sites.length > 0 ? 'Your websites' : 'Add a website'}</h3>
      <p className="muted">
        Norva reads the pages that describe a business and turns them into memories: what it sells, who it is for, its pricing, its competitors and its proof. Add
        your own company, the products under it, or a client&apos;s site. Everything stays on this device.
      </p>
      {sites.length > 1 && (
        <p className="muted">{total} memories from your websites in total. Each site keeps its own, so rescanning or removing one never touches another.</p>
      )}
      <ul className="conn-sites">
        {sites.map((site) => (
          <li key={str(site.id) ?? str(site.url)}>
            <SiteCard site={site} sites={sites} status={s} options={options} busy={busy} onScan={scan} onRemove={remove} onUpdate={update} />
          </li>
        ))}
      </ul>
      {sites.length === 0 || adding ? (
        <div className="conn-add">
          <div className="conn-prefixed">
            <span className="muted" aria-hidden="true">
              https://
            </span>
            <TextField label="Website address" value={address} placeholder={EXAMPLE_DOMAIN} onChange={setAddress} />
          </div>
          <RelationChooser options={options} value={kind} onChange={setKind} />
          <TextField label="Optional: a sentence in your own words, e.g. I'm the founder" value={detail} onChange={setDetail} />
          <div className="conn-actions">
            <Button variant="primary" disabled={busy !== null || address.trim() === ''} onClick={() => void add()}>
              Add website
            </Button>
          </div>
        </div>
      ) : (
        <div className="conn-actions">
          <Button onClick={() => setAdding(true)}>Add another website</Button>
        </div>
      )}
      <InfoLine text={info} />
    </div>
  );
}

interface SiteCardProps {
  site: Obj;
  sites: Obj[];
  status: Obj;
  options: readonly RelationOption[];
  busy: string | null;
  onScan: (site: Obj, forceFull: boolean) => Promise<void>;
  onRemove: (site: Obj, deleteMemories: boolean) => Promise<void>;
  onUpdate: (args: { siteId: string | null; relationKind?: string | null; relationDetail?: string | null; parentSiteId?: string | null }) => Promise<boolean>;
}

function SiteCard({ site, sites, status, options, busy, onScan, onRemove, onUpdate }: SiteCardProps) {
  const [showPages, setShowPages] = useState(false);
  const [editing, setEditing] = useState(false);
  const [asking, setAsking] = useState(false);
  const [kind, setKind] = useState<string | null>(str(site.relationKind));
  const [detail, setDetail] = useState(str(site.relationDetail) ?? '');
  const id = str(site.id);
  const host = hostOf(site);
  const relation = options.find((o) => o.id === site.relationKind)?.label ?? str(site.relationLabel);
  const parent = sites.find((x) => str(x.id) === str(site.parentSiteId));
  const others = sites.filter((x) => str(x.id) !== id);
  const pages = objects(site.pages);
  const scanned = site.lastScanAt !== null && site.lastScanAt !== undefined;
  const left = count(status.forceScansRemaining);
  const forceKnown = typeof status.forceScansRemaining === 'number';
  const state = site.syncing === true ? 'scanning' : site.connected === false ? 'off' : 'on';

  return (
    <article className="conn-site" aria-label={host}>
      <header className="conn-site-head">
        <span className={cx('conn-status', `conn-${state === 'scanning' ? 'warn' : state}`)}>
          <span className="conn-dot" aria-hidden="true" />
          <strong>{str(site.brandName) ?? host}</strong>
        </span>
        <span className="muted">{host}</span>
      </header>
      <p className="muted">
        {relation ?? 'relationship not set'}
        {parent ? ` · part of ${hostOf(parent)}` : ''}
      </p>
      <dl className="conn-tiles">
        <div className="conn-tile">
          <dd>{count(site.memoryCount)}</dd>
          <dt>memories from this site</dt>
        </div>
        <div className="conn-tile">
          <dd>{count(site.pageCount)}</dd>
          <dt>pages read last scan</dt>
        </div>
      </dl>
      <p className="muted">{scanStateText(site, whenText)}</p>
      {site.pending === true && <p className="muted">Norva AI was not reachable, so this scan will finish on its own once it is back.</p>}
      {pages.length > 0 && (
        <>
          <Button variant="ghost" aria-expanded={showPages} onClick={() => setShowPages(!showPages)}>
            {showPages ? 'Hide pages' : 'Which pages?'}
          </Button>
          {showPages && (
            <ul className="conn-pages">
              {pages.map((p, i) => (
                <li key={i}>{pageLine(p)}</li>
              ))}
            </ul>
          )}
        </>
      )}
      {editing ? (
        <div className="conn-edit">
          <RelationChooser options={options} value={kind} onChange={setKind} />
          <TextField label="Optional: a sentence in your own words, e.g. I'm the founder" value={detail} onChange={setDetail} />
          {others.length > 0 && (
            <label className="conn-select">
              Is it part of another site you added?
              <select
                value={str(site.parentSiteId) ?? ''}
                onChange={(e) => void onUpdate({ siteId: id, parentSiteId: e.target.value || null })}
              >
                <option value="">Not part of another site</option>
                {others.map((o) => (
                  <option key={str(o.id)} value={str(o.id) ?? ''}>
                    {hostOf(o)}
                  </option>
                ))}
              </select>
            </label>
          )}
          <div className="conn-actions">
            <Button
              variant="primary"
              disabled={!kind}
              onClick={() => void onUpdate({ siteId: id, relationKind: kind, relationDetail: detail.trim() || null, parentSiteId: str(site.parentSiteId) }).then((ok) => ok && setEditing(false))}
            >
              Save
            </Button>
            <Button onClick={() => setEditing(false)}>Cancel</Button>
          </div>
        </div>
      ) : (
        <div className="conn-actions">
          <Button variant="primary" disabled={busy !== null || site.syncing === true} onClick={() => void onScan(site, false)}>
            {busy === `scan:${id}` ? 'Scanning...' : 'Scan now'}
          </Button>
          {scanned && (
            <Button disabled={busy !== null || (forceKnown && left === 0)} title={forceTitle(status, whenText)} onClick={() => void onScan(site, true)}>
              {`Full re-read${forceKnown ? (left > 0 ? ` (${left} left)` : ' (none left)') : ''}`}
            </Button>
          )}
          <Button onClick={() => setEditing(true)}>{relation ? 'Edit relationship' : 'Set relationship'}</Button>
          <Button variant="danger" disabled={busy !== null} onClick={() => setAsking(true)}>
            Remove
          </Button>
        </div>
      )}
      <Dialog
        open={asking}
        title={`Remove ${host}?`}
        onClose={() => setAsking(false)}
        actions={
          <>
            <Button onClick={() => (setAsking(false), void onRemove(site, false))}>Remove, keep the memories</Button>
            <Button variant="danger" onClick={() => (setAsking(false), void onRemove(site, true))}>
              Remove and delete them
            </Button>
          </>
        }
      >
        <p>
          Remove {host}? It has {count(site.memoryCount)} memories. You can keep them (they stay in your brain, the site just will not be scanned again) or delete them.
        </p>
      </Dialog>
    </article>
  );
}
