import { useState, type KeyboardEvent } from 'react';
import { botsCall } from '../../api/bots';
import { readAccountAdded, readRefusal } from '../../api/replies/botsHome';
import type { AiId } from '../../api/replies/botsSetup';
import { AiMark } from '../../components/ai-choice/AiChoiceCards';
import { copyText } from '../../components/clipboard';
import { accountsCache, useAccounts, type Account, type Provider } from '../../components/plan-usage/accounts';
import { accountUsage, limitTimeText } from '../../components/plan-usage/usage';
import { Button, Dialog, ErrorLine, IconButton, Switch } from '../../ui';
import { errorLine } from './aiShared';
import { LABEL_MAX, movedOrder, plansProviders, removeQuestion, renameTo, signinAnswer } from './plans';

// "Your plans": how much of each subscription is left, and the accounts of
// each assistant in the order runs use them. Shown under Usage and on the
// AI and models page; both read the window's one accounts cache.

function UsageRows({ account, name }: { account: Account; name: string }) {
  const u = accountUsage(account, name);
  if ('text' in u) return <p className="muted">{u.text}</p>;
  return (
    <ul className="plans-windows">
      {u.windows.map((w) => (
        <li key={w.id}>
          <span>{w.label}</span>
          <span className={`plans-bar plans-bar-${w.level}`} aria-hidden="true">
            <span style={{ width: `${w.percent}%` }} />
          </span>
          <span>{w.used}</span>
          <span className="muted">{w.reset}</span>
        </li>
      ))}
    </ul>
  );
}

function Label({ account, disabled, onRename }: { account: Account; disabled: boolean; onRename: (label: string) => void }) {
  const [editing, setEditing] = useState(false);
  const [text, setText] = useState(account.label);
  const done = (save: boolean) => {
    setEditing(false);
    const label = save ? renameTo(text, account.label) : null;
    if (label) onRename(label);
    else setText(account.label);
  };
  if (!editing)
    return (
      <span className="plans-label">
        <strong>{account.label}</strong>
        {!account.isDefault && (
          <Button
            variant="ghost"
            disabled={disabled}
            onClick={() => {
              setText(account.label);
              setEditing(true);
            }}
          >
            Rename
          </Button>
        )}
      </span>
    );
  const onKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === 'Enter') done(true);
    if (e.key === 'Escape') {
      e.stopPropagation();
      done(false);
    }
  };
  return <input aria-label="Account name" autoFocus maxLength={LABEL_MAX} value={text} onChange={(e) => setText(e.target.value)} onKeyDown={onKey} onBlur={() => done(true)} />;
}

function ProviderPlans({ p, busy, run }: { p: Provider; busy: boolean; run: (p: Provider, job: () => Promise<unknown>) => Promise<void> }) {
  const [asking, setAsking] = useState<Account | null>(null);
  const [answer, setAnswer] = useState<{ text: string; command: string | null } | null>(null);
  const [copied, setCopied] = useState(false);
  const [now] = useState(Date.now);
  const several = p.accounts.length > 1;
  const ids = p.accounts.map((a) => a.id);
  const signIn = async (id: string) => {
    const r = await botsCall('bots_account_signin', { id }).catch((e: unknown) => ({ ok: false, error: errorLine(e) }));
    setAnswer(signinAnswer(r, p.name));
  };
  const move = (i: number, by: -1 | 1) => {
    const order = movedOrder(ids, i, by);
    if (order) void run(p, () => botsCall('bots_accounts_order', { provider: p.provider, ids: order }));
  };
  return (
    <div className="plans-provider" data-provider={p.provider}>
      <div className="ai-row-head">
        {['claude_code', 'codex', 'grok'].includes(p.provider) && <AiMark id={p.provider as AiId} />}
        <strong>{p.name}</strong>
        {several && <span className="muted">{`${p.accounts.length} accounts`}</span>}
        <Button
          disabled={busy}
          onClick={() =>
            void run(p, async () => {
              const r = await botsCall('bots_account_add', { provider: p.provider });
              const id = readAccountAdded(r);
              if (id) await signIn(id);
            })
          }
        >
          Add another account
        </Button>
      </div>
      <ol className="plans-accounts">
        {p.accounts.map((a, i) => (
          <li key={a.id} className="plans-account">
            {several && (
              <span className="plans-pos" title="Runs use accounts in this order">
                {i + 1}
              </span>
            )}
            <div className="plans-main">
              <Label account={a} disabled={busy} onRename={(label) => void run(p, () => botsCall('bots_account_rename', { id: a.id, label }))} />
              <span className="muted">{[a.plan, a.email].filter(Boolean).join(' · ')}</span>
              {a.limitedUntil !== null && a.limitedUntil > now && <span title="Runs skip this account until then">{`At limit until ${limitTimeText(a.limitedUntil, now)}`}</span>}
              <UsageRows account={a} name={p.name} />
              {a.sameAsMain && <p className="settings-warning">{`This is the same ${p.name} account as your main one, so it adds no extra room. Sign it out and sign in with a different account.`}</p>}
            </div>
            <div className="plans-actions">
              {!a.isDefault && !a.signedIn && (
                <Button disabled={busy} onClick={() => void run(p, () => signIn(a.id))}>
                  Sign in
                </Button>
              )}
              {several && (
                <>
                  <IconButton icon="chevron-up" label="Use earlier" disabled={busy || i === 0} onClick={() => move(i, -1)} />
                  <IconButton icon="chevron-down" label="Use later" disabled={busy || i === p.accounts.length - 1} onClick={() => move(i, 1)} />
                </>
              )}
              {!a.isDefault && (
                <Button disabled={busy} onClick={() => setAsking(a)}>
                  Remove
                </Button>
              )}
            </div>
          </li>
        ))}
      </ol>
      {several && <p className="muted">Runs use these in order. When one hits its plan limit, the next one picks up the same chat and the first comes back after its reset.</p>}
      {several && p.provider === 'claude_code' && (
        <p className="settings-warning">Added Claude accounts don't see the MCP servers or web connectors set up in your main account.</p>
      )}
      {answer && (
        <div role="status" className="plans-answer">
          <p>{answer.text}</p>
          {answer.command && (
            <div className="ai-row-head">
              <code>{answer.command}</code>
              <Button
                onClick={() =>
                  void copyText(answer.command!).then((ok) => {
                    if (!ok) return;
                    setCopied(true);
                    window.setTimeout(() => setCopied(false), 2000);
                  })
                }
              >
                {copied ? 'Copied' : 'Copy'}
              </Button>
            </div>
          )}
        </div>
      )}
      <Dialog
        open={asking !== null}
        title={asking ? removeQuestion(asking.label, p.name) : ''}
        onClose={() => setAsking(null)}
        actions={
          <>
            <Button onClick={() => setAsking(null)}>Cancel</Button>
            <Button
              variant="danger"
              onClick={() => {
                const a = asking;
                setAsking(null);
                if (a) void run(p, () => botsCall('bots_account_remove', { id: a.id }));
              }}
            >
              Remove
            </Button>
          </>
        }
      />
    </div>
  );
}

export function PlansPanel() {
  const accounts = useAccounts();
  const [busy, setBusy] = useState<string | null>(null);
  const [errors, setErrors] = useState<Record<string, string>>({});
  const [refreshing, setRefreshing] = useState(false);
  const [cross, setCross] = useState<boolean | null>(null);
  const providers = plansProviders(accounts);
  if (accounts && providers.length === 0) return null;
  const run = async (p: Provider, job: () => Promise<unknown>) => {
    setBusy(p.provider);
    setErrors(({ [p.provider]: _gone, ...rest }) => rest);
    try {
      const refused = readRefusal(await job());
      if (refused !== null) throw new Error(refused);
    } catch (e) {
      setErrors((all) => ({ ...all, [p.provider]: errorLine(e, "That didn't work. Try again.") }));
    }
    await accountsCache.read({ force: true });
    setBusy(null);
  };
  const refresh = async () => {
    setRefreshing(true);
    await accountsCache.read({ fresh: true });
    setRefreshing(false);
  };
  const crossOn = cross ?? accounts?.crossAuto ?? false;
  const flipCross = async (on: boolean) => {
    setCross(on);
    try {
      await botsCall('bots_accounts_cross_set', { on });
    } catch {
      setCross(!on);
      return;
    }
    await accountsCache.read({ force: true });
    setCross(null);
  };
  return (
    <section className="ai-block plans" aria-label="Your plans">
      <div className="ai-row-head">
        <h3 className="settings-row-title">Your plans</h3>
        <Button disabled={refreshing} onClick={() => void refresh()}>
          {refreshing ? 'Checking…' : 'Refresh'}
        </Button>
      </div>
      <p className="muted">How much of each subscription is left, read from the app itself. Checking costs nothing on your plan.</p>
      {!accounts && <p className="muted">Checking…</p>}
      {providers.map((p) => (
        <div key={p.provider}>
          <ProviderPlans p={p} busy={busy === p.provider} run={run} />
          {errors[p.provider] && <ErrorLine>{errors[p.provider]}</ErrorLine>}
        </div>
      ))}
      {(accounts?.providers.filter((p) => p.installed).length ?? 0) > 1 && (
        <div>
          <Switch checked={crossOn} onChange={(on) => void flipCross(on)} label="When all accounts of an AI are out, continue on another AI" />
          <p className="muted">The chat moves with a short hand-over of where things stand. Off: it asks first with a one-tap button.</p>
        </div>
      )}
    </section>
  );
}
