import { isObj, str, type Obj } from '../lib/json';
import { api } from './call';

// Tells the brain server which sources this device has and how full they are.
// Every status is optional: a failed one simply leaves its entry out.

export interface SourceEntry {
  key: string;
  label: string;
  category: 'source' | 'aiapp';
  connected: boolean;
  available: boolean;
  itemCount: number;
  memoryCount?: number;
  detail?: string;
}

/** A count as a whole number: anything but a positive number reads as 0. */
export function count(v: unknown): number {
  return typeof v === 'number' && Number.isFinite(v) && v > 0 ? Math.floor(v) : 0;
}

const answered = (p: Promise<unknown>): Promise<Obj | null> => p.then((v) => (isObj(v) ? v : null), () => null);

const yes = (v: unknown) => v === true;

function source(key: string, label: string, fields: Omit<SourceEntry, 'key' | 'label' | 'category'>): SourceEntry {
  return { key, label, category: 'source', ...fields };
}

export function homeFolder(roots: unknown): string | null {
  const list = isObj(roots) && Array.isArray(roots.roots) ? roots.roots : [];
  const home = list.find((r) => isObj(r) && r.kind === 'home');
  return isObj(home) ? str(home.path) : null;
}

export async function buildSourcesReport(): Promise<SourceEntry[]> {
  const home = homeFolder(await answered(api.roots()));
  const [scan, notion, brevix, dictation, linkedin, website, aiApps, gmail, gdrive, imap] = await Promise.all([
    home ? answered(api.dataSourcesScan(home)) : Promise.resolve(null),
    answered(api.notionStatus()),
    answered(api.brevixStatus()),
    answered(api.dictationStatus()),
    answered(api.linkedinStatus()),
    answered(api.websiteStatus()),
    answered(api.aiAppsState()),
    answered(api.gmailStatus()),
    answered(api.gdriveStatus()),
    answered(api.gmailImapStatus()),
  ]);
  const out: SourceEntry[] = [];

  if (home) {
    const md = count(scan?.markdownLoose);
    const pdf = count(scan?.pdf);
    out.push(source('files', 'Local files (markdown + PDF)', {
      connected: md + pdf > 0, available: true, itemCount: md + pdf, detail: `${md} markdown, ${pdf} PDF`,
    }));
  }
  if (scan && yes(scan.obsidianFound)) {
    const inVaults = count(scan.markdownInVaults);
    const vaults = Array.isArray(scan.vaults) ? scan.vaults : [];
    const names = vaults.map((v) => (isObj(v) ? str(v.name) : str(v))).filter((n): n is string => !!n);
    const vaultCount = count(scan.vaultCount);
    out.push(source('obsidian', 'Obsidian', {
      connected: inVaults > 0, available: true, itemCount: inVaults,
      detail: names.length ? `${vaultCount} vault(s): ${names.join(', ')}` : `${vaultCount} vault(s)`,
    }));
  }
  if (notion) {
    out.push(source('notion', 'Notion', {
      connected: yes(notion.connected), available: yes(notion.available),
      itemCount: count(notion.pageCount), memoryCount: count(notion.memoryCount),
    }));
  }
  if (brevix) {
    out.push(source('brevix', 'Brevix', {
      connected: yes(brevix.connected), available: yes(brevix.available),
      itemCount: count(brevix.noteCount), memoryCount: count(brevix.memoryCount),
    }));
  }
  if (dictation) {
    const sources = Array.isArray(dictation.sources) ? dictation.sources : [];
    for (const s of sources) {
      const key = isObj(s) ? str(s.key) : null;
      if (!isObj(s) || !key) continue;
      const memoryCount = count(s.memoryCount);
      out.push(source(key, str(s.label) || key, {
        connected: memoryCount > 0, available: yes(s.found), itemCount: count(s.noteCount), memoryCount,
      }));
    }
  }
  if (linkedin) {
    const username = str(linkedin.username);
    out.push(source('linkedin', 'LinkedIn', {
      connected: yes(linkedin.connected), available: yes(linkedin.ready),
      itemCount: count(linkedin.processedCount), memoryCount: count(linkedin.memoryCount),
      ...(username ? { detail: `@${username}` } : {}),
    }));
  }
  if (website) {
    const sites = (Array.isArray(website.sites) ? website.sites : []).filter((s): s is Obj => isObj(s) && s.connected === true);
    const connected = yes(website.connected);
    const detail = sites.length
      ? sites.map((s) => `${str(s.url) ?? ''}${str(s.relationLabel) ? ` (${str(s.relationLabel)})` : ''}`).join(', ')
      : str(website.url);
    out.push(source('website', 'Website', {
      connected, available: connected, itemCount: sites.length || (connected ? 1 : 0),
      memoryCount: count(website.memoryCount), ...(detail ? { detail } : {}),
    }));
  }
  if (gmail || imap) {
    const fwdOn = !!gmail && yes(gmail.connected) && yes(gmail.forwardingActive);
    const imapOn = !!imap && yes(imap.connected) && !yes(imap.needsUser);
    out.push(source('gmail', 'Gmail', {
      connected: fwdOn || imapOn,
      available: yes(gmail?.connected) || yes(imap?.connected),
      itemCount: count(gmail?.processedCount) + count(imap?.processedCount),
      memoryCount: Math.max(count(gmail?.memoryCount), count(imap?.memoryCount)),
    }));
  }
  if (gdrive) {
    out.push(source('gdrive', 'Google Drive', {
      connected: yes(gdrive.connected), available: yes(gdrive.available),
      itemCount: count(gdrive.processedCount), memoryCount: count(gdrive.memoryCount),
    }));
  }
  const apps = aiApps && Array.isArray(aiApps.apps) ? aiApps.apps : [];
  for (const a of apps) {
    const id = isObj(a) ? str(a.id) : null;
    if (!isObj(a) || !id) continue;
    out.push({
      key: `aiapp:${id}`, label: str(a.name) || id, category: 'aiapp',
      connected: yes(a.connected), available: yes(a.installed), itemCount: 0,
    });
  }
  return out;
}

/** Assemble and send; true when the brain server took it. Never throws. */
export async function sendSourcesReport(): Promise<boolean> {
  try {
    const reply = await api.reportSources(await buildSourcesReport());
    return isObj(reply) && reply.ok === true;
  } catch {
    return false;
  }
}
