import { isObj } from './json';
import { readJson, STORAGE_KEYS } from './storage';

// The signed-in account as this window last stored it; read without asking the native side.

export interface CachedAccount {
  email: string;
  uid: string | null;
}

export function cachedAccount(): CachedAccount | null {
  const v = readJson<unknown>(STORAGE_KEYS.account, null);
  if (!isObj(v) || typeof v.email !== 'string') return null;
  return { email: v.email, uid: typeof v.uid === 'string' ? v.uid : null };
}
