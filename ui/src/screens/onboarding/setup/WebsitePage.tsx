import { useEffect, useRef, useState } from 'react';
import { api } from '../../../api/call';
import { isObj, str } from '../../../lib/json';
import { Button, ErrorLine, TextField } from '../../../ui';
import { report, SetupFrame, type SetupPageProps } from './Frame';
import { progressPercent } from './access';
import {
  advanceRead,
  DEFAULT_RELATIONS,
  doneLine,
  failureLine,
  hostOf,
  initialRead,
  memoriesLine,
  readingLine,
  readSitesStatus,
  relationFailure,
  type ReadState,
  type RelationOption,
} from './website';

const POLL_MS = 2000;

/** A read that starts now: polls count what the status says from a second before this. */
function freshRead(siteId: string | null, host: string | null, state: ReadState['state'], error: string | null): ReadState {
  return { siteId, host, startedAt: Date.now(), state, done: 0, total: 0, pages: 0, brand: null, memories: 0, error };
}

export default function WebsitePage({ next }: SetupPageProps) {
  const [url, setUrl] = useState('');
  const [relation, setRelation] = useState<string | null>(null);
  const [detail, setDetail] = useState('');
  const [options, setOptions] = useState<RelationOption[]>(DEFAULT_RELATIONS);
  const [read, setRead] = useState<ReadState | null>(null);
  const [site, setSite] = useState<{ id: string; host: string | null } | null>(null);
  const [starting, setStarting] = useState(false);
  const [savingRelation, setSavingRelation] = useState(false);
  const [relationConfirmed, setRelationConfirmed] = useState(false);
  const [relationError, setRelationError] = useState<string | null>(null);
  const reported = useRef<ReadState['state'] | null>(null);

  useEffect(() => {
    api.websiteStatus().then(
      (r) => {
        const status = readSitesStatus(r);
        if (!status) return;
        setOptions(status.relationOptions);
        const site = status.sites[0];
        if (!site) return;
        setUrl(site.url ?? site.host ?? '');
        setRelation(site.relationKind);
        setDetail(site.relationDetail ?? status.orphanRelationDetail ?? '');
        setRelationConfirmed(site.relationKind !== null);
        setSite({ id: site.id, host: site.host });
        const initial = initialRead(site, Date.now());
        reported.current = initial?.state ?? null;
        setRead(initial);
      },
      () => {},
    );
  }, []);

  // The read moves on from each status poll while it lasts.
  const reading = read?.state === 'reading';
  useEffect(() => {
    if (!reading) return;
    const t = window.setInterval(() => {
      api.websiteStatus().then(
        (r) => {
          const status = readSitesStatus(r);
          if (status) setRead((cur) => (cur && cur.state === 'reading' ? advanceRead(cur, status) : cur));
        },
        () => {},
      );
    }, POLL_MS);
    return () => window.clearInterval(t);
  }, [reading]);

  // Leaving "reading" is reported once per read.
  useEffect(() => {
    if (!read || read.state === 'reading' || reported.current !== 'reading') {
      if (read) reported.current = read.state;
      return;
    }
    reported.current = read.state;
    report('onboarding.website', 'website', { outcome: read.state, error: read.error, pages: read.pages });
  }, [read]);

  const beginRead = (siteId: string, host: string | null) => {
    setSite({ id: siteId, host });
    reported.current = 'reading';
    setRead(freshRead(siteId, host, 'reading', null));
  };

  const failed = (siteId: string | null, host: string | null, error: string) => {
    reported.current = 'reading';
    setRead(freshRead(siteId, host, 'failed', error));
  };

  const onboard = async () => {
    setStarting(true);
    const reply: unknown = await api.websiteOnboard(url.trim(), detail.trim() || null, relation).catch(() => null);
    setStarting(false);
    const host = (isObj(reply) && str(reply.url) && hostOf(str(reply.url)!)) || hostOf(url);
    const siteId = isObj(reply) ? str(reply.siteId) : null;
    if (!isObj(reply) || reply.ok === false || !siteId) {
      failed(null, host, (isObj(reply) && str(reply.error)) || 'bad_url');
      return;
    }
    beginRead(siteId, host);
  };

  const tryAgain = async () => {
    if (!site) return void onboard();
    const r: unknown = await api.websiteScan({ siteId: site.id }).catch(() => ({ ok: false, error: null }));
    const error = isObj(r) && r.ok === false ? str(r.error) : null;
    if (isObj(r) && r.ok === false && error !== 'already_syncing') failed(site.id, site.host, error ?? 'scan_failed');
    else beginRead(site.id, site.host);
  };

  const chooseRelation = async (id: string) => {
    setRelationError(null);
    if (!site) return setRelation(id);
    if (id === relation) return;
    const before = relation;
    setRelation(id);
    setSavingRelation(true);
    try {
      const r: unknown = await api.websiteChangeRelation(site.id, id);
      if (!isObj(r) || r.ok === false) {
        setRelation(before);
        setRelationError(relationFailure(isObj(r) ? str(r.error) : null));
      } else {
        setRelationConfirmed(true);
        if (r.scanStarted === true) beginRead(site.id, site.host);
      }
    } catch {
      setRelation(before);
      setRelationError(relationFailure(null));
    }
    setSavingRelation(false);
  };

  const skip = () => {
    report('onboarding.skip', 'website', { started: read !== null });
    next(false);
  };

  const continueWithout = async () => {
    await api.websiteOnboard(null, detail.trim() || null, relation).catch(() => null);
    // A relation without a site to read leaves the step to finish later.
    next(false);
  };

  const hasSite = site !== null;
  const typed = url.trim() !== '';
  const footerMain = hasSite ? (
    <Button variant="primary" onClick={() => next(true)}>
      {reading ? 'Continue, keep reading in the background' : 'Continue'}
    </Button>
  ) : typed ? (
    <Button variant="primary" disabled={starting} onClick={() => void onboard()}>
      {starting ? 'Starting...' : 'Read my website'}
    </Button>
  ) : relation || detail.trim() ? (
    <Button variant="primary" onClick={() => void continueWithout()}>
      Continue
    </Button>
  ) : null;

  return (
    <SetupFrame
      kicker="Your company"
      title="Where do you work, or what do you run?"
      sub="Give Norva your company's web site and it learns what the business does, so your AI apps know it too."
      footer={
        <>
          <Button variant="ghost" onClick={skip}>
            Skip for now
          </Button>
          {footerMain}
        </>
      }
    >
      <form
        onSubmit={(e) => {
          e.preventDefault();
          if (typed && !hasSite && !starting) void onboard();
        }}
      >
        <TextField label="Web site address" value={url} onChange={setUrl} placeholder="example.com" disabled={hasSite} />
      </form>
      <fieldset className="setup-relations">
        <legend>What is this site to you?</legend>
        <div className="setup-relation-options">
          {options.map((o) => (
            <Button
              key={o.id}
              title={o.hint}
              aria-pressed={relation === o.id}
              disabled={savingRelation || reading || (hasSite && relationConfirmed)}
              onClick={() => void chooseRelation(o.id)}
            >
              <span>{o.label}</span>
              <span className="muted small">{o.hint}</span>
            </Button>
          ))}
        </div>
        <TextField label="Anything to add about it? (optional)" value={detail} onChange={setDetail} />
        <ErrorLine>{relationError}</ErrorLine>
      </fieldset>
      {read && <ReadLine read={read} onRetry={() => void tryAgain()} />}
    </SetupFrame>
  );
}

function ReadLine({ read, onRetry }: { read: ReadState; onRetry: () => void }) {
  if (read.state === 'reading') {
    return (
      <div role="status" className="setup-read">
        <p>{readingLine(read)}</p>
        <div className="setup-bar" role="progressbar" aria-label="Pages read" aria-valuenow={read.done} aria-valuemax={read.total || undefined}>
          <span style={{ width: `${read.total > 0 ? progressPercent(read.done, read.total) : 4}%` }} />
        </div>
        <p className="muted small">You can continue now. Norva keeps reading in the background.</p>
      </div>
    );
  }
  if (read.state === 'done') {
    return (
      <div role="status" className="setup-read">
        <p>{doneLine(read)}</p>
        <p className="muted small">{memoriesLine(read)}</p>
      </div>
    );
  }
  return (
    <div className="setup-read">
      <ErrorLine>{failureLine(read.error, read.host)}</ErrorLine>
      {read.error !== 'ai_unavailable' && <Button onClick={onRetry}>Try again</Button>}
    </div>
  );
}
