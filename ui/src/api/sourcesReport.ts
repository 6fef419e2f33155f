import { api } from './call';
import { homeFolder } from './replies/notes';
import {
  readAiApps,
  readDataSourcesScan,
  readDictationSources,
  readLinkedinStatus,
  readMailStatus,
  readSourceStatus,
  readWebsiteStatus,
} from './replies/sources';
import { readTaken } from './replies/team';

export { count } from '../lib/json';
export { homeFolder } from './replies/notes';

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

/** The reply, or undefined when the call failed: each reader then answers null. */
const answered = (p: Promise<unknown>): Promise<unknown> => p.catch(() => undefined);

function source(key: string, label: string, fields: Omit<SourceEntry, 'key' | 'label' | 'category'>): SourceEntry {
  return { key, label, category: 'source', ...fields };
}

export async function buildSourcesReport(): Promise<SourceEntry[]> {
  const home = homeFolder(await answered(api.roots()));
  const [scanReply, notionReply, brevixReply, dictationReply, linkedinReply, websiteReply, aiAppsReply, gmailReply, gdriveReply, imapReply] =
    await Promise.all([
      home ? answered(api.dataSourcesScan(home)) : Promise.resolve(undefined),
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
  const scan = readDataSourcesScan(scanReply);
  const out: SourceEntry[] = [];

  if (home) {
    const md = scan?.markdownLoose ?? 0;
    const pdf = scan?.pdf ?? 0;
    out.push(source('files', 'Local files (markdown + PDF)', {
      connected: md + pdf > 0, available: true, itemCount: md + pdf, detail: `${md} markdown, ${pdf} PDF`,
    }));
  }
  if (scan?.obsidianFound) {
    const { markdownInVaults: inVaults, vaultCount, vaultNames: names } = scan;
    out.push(source('obsidian', 'Obsidian', {
      connected: inVaults > 0, available: true, itemCount: inVaults,
      detail: names.length ? `${vaultCount} vault(s): ${names.join(', ')}` : `${vaultCount} vault(s)`,
    }));
  }
  const notion = readSourceStatus(notionReply, 'pageCount');
  if (notion) out.push(source('notion', 'Notion', notion));
  const brevix = readSourceStatus(brevixReply, 'noteCount');
  if (brevix) out.push(source('brevix', 'Brevix', brevix));
  for (const s of readDictationSources(dictationReply) ?? []) {
    out.push(source(s.key, s.label, {
      connected: s.memoryCount > 0, available: s.found, itemCount: s.noteCount, memoryCount: s.memoryCount,
    }));
  }
  const linkedin = readLinkedinStatus(linkedinReply);
  if (linkedin) {
    out.push(source('linkedin', 'LinkedIn', {
      connected: linkedin.connected, available: linkedin.ready,
      itemCount: linkedin.processedCount, memoryCount: linkedin.memoryCount,
      ...(linkedin.username ? { detail: `@${linkedin.username}` } : {}),
    }));
  }
  const website = readWebsiteStatus(websiteReply);
  if (website) {
    const { sites, connected } = website;
    const detail = sites.length
      ? sites.map((s) => `${s.url}${s.relationLabel ? ` (${s.relationLabel})` : ''}`).join(', ')
      : website.url;
    out.push(source('website', 'Website', {
      connected, available: connected, itemCount: sites.length || (connected ? 1 : 0),
      memoryCount: website.memoryCount, ...(detail ? { detail } : {}),
    }));
  }
  const gmail = readMailStatus(gmailReply);
  const imap = readMailStatus(imapReply);
  if (gmail || imap) {
    const fwdOn = !!gmail?.connected && !!gmail.forwardingActive;
    const imapOn = !!imap?.connected && !imap.needsUser;
    out.push(source('gmail', 'Gmail', {
      connected: fwdOn || imapOn,
      available: !!gmail?.connected || !!imap?.connected,
      itemCount: (gmail?.processedCount ?? 0) + (imap?.processedCount ?? 0),
      memoryCount: Math.max(gmail?.memoryCount ?? 0, imap?.memoryCount ?? 0),
    }));
  }
  const gdrive = readSourceStatus(gdriveReply, 'processedCount');
  if (gdrive) out.push(source('gdrive', 'Google Drive', gdrive));
  for (const a of readAiApps(aiAppsReply) ?? []) {
    out.push({
      key: `aiapp:${a.id}`, label: a.name, category: 'aiapp', connected: a.connected, available: a.installed, itemCount: 0,
    });
  }
  return out;
}

/** Assemble and send; true when the brain server took it. Never throws. */
export async function sendSourcesReport(): Promise<boolean> {
  try {
    return readTaken(await api.reportSources(await buildSourcesReport()));
  } catch {
    return false;
  }
}
