import { useEffect, useState } from 'react';
import { botsCall } from '../../api/bots';
import { formatCount } from '../../lib/format';
import { Button, ErrorLine } from '../../ui';
import { PageHead } from './small';
import { dayBars, money, readUsage, shares, type Figures, type Share, type Usage } from './usage';

const POLL_MS = 60_000;

function Tile({ title, f }: { title: string; f: Figures }) {
  return (
    <div className="log-figure">
      <span>{title}</span>
      <strong>{f.tokens === null ? 'Not tracked' : `${formatCount(f.tokens)} tokens`}</strong>
      <span>{money(f.cost) ?? 'No cost reported'}</span>
      <span className="muted">{f.runs === 1 ? '1 run' : `${formatCount(f.runs)} runs`}</span>
    </div>
  );
}

function Shares({ title, rows }: { title: string; rows: Share[] }) {
  const part = shares(rows);
  return (
    <div>
      <h3 className="settings-row-title">{title}</h3>
      <ul className="settings-list">
        {rows.map((r, i) => (
          <li key={`${r.name}-${i}`} className="settings-row">
            <div>
              <div>{r.name}</div>
              <div className="muted">{r.runs === 1 ? '1 run' : `${formatCount(r.runs)} runs`}</div>
            </div>
            <div className="usage-share" aria-hidden="true">
              <span style={{ width: `${Math.round((part[i] ?? 0) * 100)}%` }} />
            </div>
            <span>{r.tokens === null ? 'Not tracked' : formatCount(r.tokens)}</span>
            <span>{money(r.cost) ?? 'No price'}</span>
          </li>
        ))}
      </ul>
    </div>
  );
}

export function UsageSection({ plans }: { plans?: React.ReactNode }) {
  const [usage, setUsage] = useState<Usage | null | undefined>(undefined);
  const [failed, setFailed] = useState(false);
  const [span, setSpan] = useState<7 | 30>(7);
  useEffect(() => {
    const load = () =>
      botsCall('bots_usage', {}).then(
        (r) => {
          setUsage(readUsage(r));
          setFailed(false);
        },
        () => setFailed(true),
      );
    void load();
    const timer = window.setInterval(() => void load(), POLL_MS);
    return () => window.clearInterval(timer);
  }, []);
  const bars = usage ? dayBars(usage.byDay, span) : [];
  const empty = usage && usage.windows.d30.runs === 0;
  return (
    <section aria-label="Usage">
      <PageHead title="Usage" />
      {plans}
      <p className="muted">Tokens and cost for everything your bots ran on this computer: chats, routines and bot to bot asks.</p>
      {usage === undefined && !failed && <p className="muted">Loading…</p>}
      {failed && <ErrorLine>Couldn't read usage right now.</ErrorLine>}
      {usage && (
        <>
          <div className="log-figures">
            <Tile title="Today" f={usage.windows.today} />
            <Tile title="Last 7 days" f={usage.windows.d7} />
            <Tile title="Last 30 days" f={usage.windows.d30} />
          </div>
          {empty ? (
            <p className="muted">No runs yet.</p>
          ) : (
            <>
              <h3 className="settings-row-title">Per day</h3>
              <div className="log-filters">
                {([7, 30] as const).map((n) => (
                  <Button key={n} variant={span === n ? 'primary' : 'secondary'} aria-pressed={span === n} onClick={() => setSpan(n)}>
                    {n} days
                  </Button>
                ))}
              </div>
              <div className="usage-bars">
                {bars.map((b) => (
                  <span
                    key={b.day.day}
                    title={`${new Date(`${b.day.day}T12:00:00`).toLocaleDateString(undefined, { weekday: 'short', month: 'short', day: 'numeric' })}: ${formatCount(b.day.tokens ?? 0)} tokens, ${money(b.day.cost) ?? 'No cost reported'}`}
                    style={{ height: `${Math.max(2, Math.round(b.height * 100))}%` }}
                  />
                ))}
              </div>
              <Shares title="Top bots, 30 days" rows={usage.byBot} />
              {usage.moreBots > 0 && <p className="muted">and {usage.moreBots} more</p>}
              <Shares title="By model, 30 days" rows={usage.byModel} />
            </>
          )}
          <p className="muted">
            Dollar amounts are the API value the AI reports, what these runs would cost at API prices. On a Claude or ChatGPT plan you don't pay
            this.
          </p>
        </>
      )}
    </section>
  );
}
