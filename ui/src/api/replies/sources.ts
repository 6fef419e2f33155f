import { count, flag, isObj, objects, str, type Obj } from '../../lib/json';

// Replies of the source integration commands, read once into typed values.
// Each status reader answers null when the command did not answer with an
// object, so a caller can tell "not connected" from "no answer".

const asObj = (reply: unknown): Obj | null => (isObj(reply) ? reply : null);

export interface DataSourcesScan {
  markdownLoose: number;
  markdownInVaults: number;
  pdf: number;
  obsidianFound: boolean;
  vaultCount: number;
  /** The vaults' names; a vault is an object with `name` or the name itself. */
  vaultNames: string[];
}

export function readDataSourcesScan(reply: unknown): DataSourcesScan | null {
  const r = asObj(reply);
  if (!r) return null;
  const vaults: unknown[] = Array.isArray(r.vaults) ? r.vaults : [];
  return {
    markdownLoose: count(r.markdownLoose),
    markdownInVaults: count(r.markdownInVaults),
    pdf: count(r.pdf),
    obsidianFound: flag(r.obsidianFound),
    vaultCount: count(r.vaultCount),
    vaultNames: vaults.map((v) => (isObj(v) ? str(v.name) : str(v))).filter((n): n is string => !!n),
  };
}

/** What every connection status shares. */
export interface SourceStatus {
  connected: boolean;
  available: boolean;
  memoryCount: number;
}

/** `notion_status`, `brevix_status` and `gdrive_status`; the item count is read from the field the source names it. */
export function readSourceStatus(reply: unknown, itemField: 'pageCount' | 'noteCount' | 'processedCount'): (SourceStatus & { itemCount: number }) | null {
  const r = asObj(reply);
  if (!r) return null;
  return { connected: flag(r.connected), available: flag(r.available), itemCount: count(r[itemField]), memoryCount: count(r.memoryCount) };
}

export interface DictationSource {
  key: string;
  label: string;
  found: boolean;
  noteCount: number;
  memoryCount: number;
}

/** `dictation_status`: its sources that have a key. */
export function readDictationSources(reply: unknown): DictationSource[] | null {
  const r = asObj(reply);
  if (!r) return null;
  return objects(r.sources).flatMap((s) => {
    const key = str(s.key);
    if (!key) return [];
    return [{ key, label: str(s.label) || key, found: flag(s.found), noteCount: count(s.noteCount), memoryCount: count(s.memoryCount) }];
  });
}

export interface LinkedinStatus {
  connected: boolean;
  ready: boolean;
  processedCount: number;
  memoryCount: number;
  username: string | null;
}

export function readLinkedinStatus(reply: unknown): LinkedinStatus | null {
  const r = asObj(reply);
  if (!r) return null;
  return {
    connected: flag(r.connected),
    ready: flag(r.ready),
    processedCount: count(r.processedCount),
    memoryCount: count(r.memoryCount),
    username: str(r.username),
  };
}

export interface WebsiteStatus {
  connected: boolean;
  url: string | null;
  memoryCount: number;
  /** The connected sites only. */
  sites: Array<{ url: string; relationLabel: string | null }>;
}

export function readWebsiteStatus(reply: unknown): WebsiteStatus | null {
  const r = asObj(reply);
  if (!r) return null;
  return {
    connected: flag(r.connected),
    url: str(r.url),
    memoryCount: count(r.memoryCount),
    sites: objects(r.sites)
      .filter((s) => s.connected === true)
      .map((s) => ({ url: str(s.url) ?? '', relationLabel: str(s.relationLabel) })),
  };
}

export interface MailStatus {
  connected: boolean;
  /** Forwarding (`gmail_status`): mail is being forwarded. */
  forwardingActive: boolean;
  /** IMAP (`gmail_imap_status`): the connection waits for the user. */
  needsUser: boolean;
  processedCount: number;
  memoryCount: number;
}

/** `gmail_status` and `gmail_imap_status`. */
export function readMailStatus(reply: unknown): MailStatus | null {
  const r = asObj(reply);
  if (!r) return null;
  return {
    connected: flag(r.connected),
    forwardingActive: flag(r.forwardingActive),
    needsUser: flag(r.needsUser),
    processedCount: count(r.processedCount),
    memoryCount: count(r.memoryCount),
  };
}

export interface AiApp {
  id: string;
  name: string;
  connected: boolean;
  installed: boolean;
}

/** `ai_apps_state`: the apps that have an id. */
export function readAiApps(reply: unknown): AiApp[] | null {
  const r = asObj(reply);
  if (!r) return null;
  return objects(r.apps).flatMap((a) => {
    const id = str(a.id);
    return id ? [{ id, name: str(a.name) || id, connected: flag(a.connected), installed: flag(a.installed) }] : [];
  });
}
