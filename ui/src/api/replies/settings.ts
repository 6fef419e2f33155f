import { isObj, objects, str } from '../../lib/json';

// Readers for the replies the Settings sections show.

export interface MemoryLocation {
  label: string;
  kind: 'home' | 'drive' | 'network' | 'volume' | null;
  reachable: boolean;
  path: string;
}

export interface MemoryScope {
  locations: MemoryLocation[];
  wholeHome: boolean;
  store: { dir: string | null; isDefault: boolean };
}

const KINDS = ['home', 'drive', 'network', 'volume'] as const;

/** Null for a brain server that is down (the last scope shown is kept). */
export function readMemoryScope(reply: unknown): MemoryScope | null {
  if (!isObj(reply) || reply.unavailable === true) return null;
  const store = isObj(reply.store) ? reply.store : {};
  return {
    locations: objects(reply.locations)
      .map((l) => ({
        label: str(l.label) ?? str(l.path) ?? '',
        kind: (KINDS as readonly unknown[]).includes(l.kind) ? (l.kind as MemoryLocation['kind']) : null,
        reachable: l.reachable !== false,
        path: str(l.path) ?? '',
      }))
      .filter((l) => l.path),
    wholeHome: reply.wholeHome === true,
    store: { dir: str(store.dir), isDefault: store.isDefault !== false },
  };
}

/** A scope change: the error it answered, if any. */
export function scopeError(reply: unknown): string | null {
  return isObj(reply) && reply.ok === false ? (str(reply.error) ?? 'That did not work.') : null;
}

export interface SyncStatus {
  mode: 'cloud' | 'local';
  authed: boolean;
  syncEnabled: boolean;
  lastSyncAt: number | null;
  lastError: string | null;
  localCount: number | null;
  cloudCount: number | null;
  baseUrl: string | null;
}

function countOf(v: unknown): number | null {
  if (typeof v === 'number' && Number.isFinite(v)) return v;
  if (isObj(v)) return countOf(v.memories ?? v.total);
  return null;
}

export function readSyncStatus(reply: unknown): SyncStatus | null {
  if (!isObj(reply) || reply.unavailable === true) return null;
  return {
    mode: reply.mode === 'local' ? 'local' : 'cloud',
    authed: reply.authed === true,
    syncEnabled: reply.syncEnabled === true,
    lastSyncAt: typeof reply.lastSyncAt === 'number' ? reply.lastSyncAt : null,
    lastError: str(reply.lastError),
    localCount: countOf(reply.localCounts),
    cloudCount: countOf(reply.cloudCounts),
    baseUrl: str(reply.baseUrl),
  };
}

export function syncWord(s: SyncStatus): string {
  if (s.mode === 'local') return 'Off, local-only';
  if (s.authed) return s.syncEnabled ? 'On' : 'Paused';
  return 'Needs sign in';
}

export interface PermissionStatus {
  platform: string;
  /** On macOS full disk access itself; elsewhere that or every place readable. */
  granted: boolean;
  folders: { name: string; path: string; accessible: boolean }[];
  deepLink: string | null;
}

/** `permissions_status`; a failed or unreadable answer counts as macOS without access or folders. */
export function readPermissionStatus(reply: unknown): PermissionStatus {
  if (!isObj(reply)) return { platform: 'macos', granted: false, folders: [], deepLink: null };
  const platform = str(reply.platform) ?? 'macos';
  const granted = platform === 'macos' ? reply.fullDiskAccess === true : reply.fullDiskAccess === true || reply.allAccessible === true;
  const folders = objects(reply.folders).flatMap((f) => {
    const name = str(f.name);
    return name ? [{ name, path: str(f.path) ?? '', accessible: f.accessible === true }] : [];
  });
  return { platform, granted, folders, deepLink: str(reply.fdaDeepLink) };
}
