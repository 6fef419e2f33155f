import { useEffect, useState } from 'react';
import { botsCall, type BotsCall } from '../../api/bots';
import { flag, isObj, objects, str } from '../../lib/json';

// The AI subscription accounts, read through one cache that every view of the
// window shares: views that open together cause one `bots_accounts` call, and
// each shown view reads again every two minutes.

export const ACCOUNTS_MAX_AGE_MS = 45_000;
export const ACCOUNTS_REREAD_MS = 120_000;

export interface UsageWindow {
  id: string;
  label: string;
  /** Null when the window does not report one. */
  usedPercent: number | null;
  idle: boolean;
  resetsAt: number | null;
}

export interface Usage {
  available: boolean;
  reason: string | null;
  windows: UsageWindow[];
}

export interface Account {
  id: string;
  label: string;
  plan: string | null;
  email: string | null;
  isDefault: boolean;
  signedIn: boolean;
  limitedUntil: number | null;
  sameAsMain: boolean;
  /** Null while the server has not read it yet. */
  usage: Usage | null;
}

export interface Provider {
  provider: string;
  name: string;
  installed: boolean;
  accounts: Account[];
}

export interface Accounts {
  providers: Provider[];
  crossAuto: boolean;
  /** Set when nothing could be read at all. */
  error?: true;
}

const time = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) ? v : null);

function readUsage(v: unknown): Usage | null {
  if (!isObj(v)) return null;
  return {
    available: flag(v.available),
    reason: str(v.reason),
    windows: objects(v.windows).map((w, i) => ({
      id: str(w.id) ?? String(i),
      label: str(w.label) ?? '',
      usedPercent: typeof w.used_percent === 'number' && Number.isFinite(w.used_percent) ? w.used_percent : null,
      idle: flag(w.idle),
      resetsAt: time(w.resets_at),
    })),
  };
}

/** `bots_accounts`: a reply whose `providers` is not a list reads as none. */
export function readAccountsData(data: unknown): Accounts {
  const d = isObj(data) ? data : {};
  return {
    providers: objects(d.providers).flatMap((p) => {
      const provider = str(p.provider);
      if (!provider) return [];
      return [
        {
          provider,
          name: str(p.name) ?? provider,
          installed: flag(p.installed),
          accounts: objects(p.accounts).map((a, i) => ({
            id: str(a.id) ?? String(i),
            label: str(a.label) ?? '',
            plan: str(a.plan),
            email: str(a.email),
            isDefault: flag(a.is_default),
            signedIn: flag(a.signed_in),
            limitedUntil: time(a.limited_until),
            sameAsMain: flag(a.same_as_main),
            usage: readUsage(a.usage),
          })),
        },
      ];
    }),
    crossAuto: flag(d.cross_auto),
  };
}

/** The provider whose accounts an AI id runs on. */
export function providerOf(aiId: string): string | null {
  if (aiId === 'claude_code' || aiId === 'codex') return aiId;
  if (aiId === 'grok' || aiId === 'grok_acp') return 'grok';
  return null;
}

export interface ReadOptions {
  /** Ask the server to read the plans afresh. */
  fresh?: boolean;
  /** Skip the cache and the pending read. */
  force?: boolean;
}

export interface AccountsCache {
  read: (options?: ReadOptions) => Promise<Accounts>;
  /** The newest answer, or null before the first one. */
  current: () => Accounts | null;
  /** Hear every answer; answers the unsubscribe. */
  subscribe: (view: (a: Accounts) => void) => () => void;
}

export function createAccountsCache(
  call: BotsCall = botsCall,
  now: () => number = Date.now,
): AccountsCache {
  let at = 0;
  let data: Accounts | null = null;
  let pending: Promise<Accounts> | null = null;
  const views = new Set<(a: Accounts) => void>();

  const read = ({ fresh = false, force = false }: ReadOptions = {}): Promise<Accounts> => {
    if (!fresh && !force) {
      if (pending) return pending;
      if (data && now() - at < ACCOUNTS_MAX_AGE_MS) return Promise.resolve(data);
    }
    const request: Promise<Accounts> = call('bots_accounts', fresh ? { fresh: true } : {})
      .then(readAccountsData, () => data ?? { providers: [], crossAuto: false, error: true as const })
      .then((answer) => {
        at = now();
        data = answer;
        if (pending === request) pending = null;
        for (const v of [...views]) v(answer);
        return answer;
      });
    pending = request;
    return request;
  };

  return {
    read,
    current: () => data,
    subscribe(view) {
      views.add(view);
      return () => views.delete(view);
    },
  };
}

/** The one cache of the window. */
export const accountsCache = createAccountsCache();

/** The accounts for a shown view: read at once, then every two minutes; null until loaded. */
export function useAccounts(cache: AccountsCache = accountsCache): Accounts | null {
  const [accounts, setAccounts] = useState<Accounts | null>(() => cache.current());
  useEffect(() => {
    const stop = cache.subscribe(setAccounts);
    void cache.read().then(setAccounts);
    const timer = window.setInterval(() => void cache.read(), ACCOUNTS_REREAD_MS);
    return () => {
      stop();
      window.clearInterval(timer);
    };
  }, [cache]);
  return accounts;
}
