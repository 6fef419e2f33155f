import { count, flag, isObj, type Obj } from '../../lib/json';
import { formatCount } from '../../lib/format';
import type { Platform } from '../../lib/platform';
import { dictationSource } from '../../model/sourcePills';

// The Connections page's source cards: which sources are listed, in what
// order, and the one status line each shows from what its status command
// answered. A command that failed answers null here and reads as "nothing
// known", which lands on the not-found or not-connected face.

export type CardState = 'on' | 'warn' | 'off';

export type SourceId = 'files' | 'notion' | 'brevix' | 'wisprflow' | 'willow' | 'linkedin' | 'gmail' | 'gdrive' | 'website' | 'apps';

export interface SourceCard {
  id: SourceId;
  title: string;
  label: string;
  description: string;
  group: 'sources' | 'apps';
}

export interface StatusLine {
  text: string;
  state: CardState;
}

/** Every status reply the page loads, each null when its call failed. */
export interface StatusReplies {
  policy: unknown;
  aiApps: unknown;
  brevix: unknown;
  notion: unknown;
  dictation: unknown;
  linkedin: unknown;
  website: unknown;
  files: unknown;
  gmail: unknown;
  gmailImap: unknown;
  gdrive: unknown;
}

const objOf = (v: unknown): Obj => (isObj(v) ? v : {});

/** A source's memories: its own count, else what its reading inserted, else none. */
export function memoryCountOf(status: unknown): number {
  const s = objOf(status);
  if (typeof s.memoryCount === 'number') return count(s.memoryCount);
  return count(objOf(s.stats).memoriesInserted);
}

const machineWord = (p: Platform) => (p === 'mac' ? 'this Mac' : p === 'windows' ? 'this PC' : 'this device');

export function sourceCards(platform: Platform, googleSources: boolean): SourceCard[] {
  const cards: SourceCard[] = [
    { id: 'files', title: `Files on ${machineWord(platform)}`, label: 'local', description: 'Your markdown notes and PDFs, indexed on this device. No connecting needed.', group: 'sources' },
    { id: 'notion', title: 'Notion pages', label: 'docs', description: "Notion's local copy of your pages, read on this device.", group: 'sources' },
    { id: 'brevix', title: 'Brevix voice notes', label: 'voice', description: 'Your Brevix voice notes, read on this device.', group: 'sources' },
    { id: 'wisprflow', title: 'Wispr Flow', label: 'voice', description: 'What you dictate with Wispr Flow.', group: 'sources' },
    { id: 'willow', title: 'Willow Voice', label: 'voice', description: 'What you dictate with Willow Voice.', group: 'sources' },
    { id: 'linkedin', title: 'LinkedIn posts', label: 'posts', description: 'Your own public LinkedIn posts.', group: 'sources' },
    { id: 'gmail', title: 'Gmail', label: 'email', description: 'Mail you choose to send to Norva.', group: 'sources' },
    { id: 'gdrive', title: 'Google Drive', label: 'docs', description: 'Documents from your Google Drive.', group: 'sources' },
    { id: 'website', title: 'Website scan', label: 'company', description: 'What your company and its products do, from their web sites.', group: 'sources' },
    { id: 'apps', title: 'AI apps', label: 'MCP', description: 'Claude, ChatGPT, Cursor, OpenClaw and others query Norva through your rules.', group: 'apps' },
  ];
  return googleSources ? cards : cards.filter((c) => c.id !== 'gmail' && c.id !== 'gdrive');
}

const connectedLine = (status: unknown, extra = ''): StatusLine => ({
  text: `Connected${extra} · ${formatCount(memoryCountOf(status))} memories`,
  state: 'on',
});

export function statusLine(id: SourceId, r: StatusReplies): StatusLine {
  switch (id) {
    case 'apps': {
      if (isObj(r.policy) && isObj(r.policy.policy) && r.policy.policy.enabled === false) return { text: 'Blocked for all apps', state: 'off' };
      const totals = objOf(objOf(r.aiApps).totals);
      const connected = count(totals.connected);
      const installed = count(totals.installed);
      if (connected > 0) return { text: `${connected} connected`, state: 'on' };
      if (installed > 0) return { text: `${installed} detected, none connected`, state: 'warn' };
      return { text: 'No apps connected', state: 'off' };
    }
    case 'brevix':
    case 'notion': {
      const s = objOf(r[id]);
      if (flag(s.connected)) return connectedLine(s);
      if (flag(s.available)) {
        return id === 'brevix'
          ? { text: `Found, ${formatCount(count(s.noteCount))} notes`, state: 'warn' }
          : { text: `Found, ${formatCount(count(s.pageCount))} pages`, state: 'warn' };
      }
      return { text: 'Not found', state: 'off' };
    }
    case 'wisprflow':
    case 'willow': {
      const source = dictationSource(objOf(r.dictation).sources, id);
      return source?.found === true ? connectedLine(source) : { text: 'Not found', state: 'off' };
    }
    case 'linkedin': {
      const s = objOf(r.linkedin);
      if (flag(s.connected)) return connectedLine(s);
      if (flag(s.ready)) return { text: 'Ready to connect', state: 'warn' };
      return { text: 'Needs sign in', state: 'off' };
    }
    case 'gmail': {
      const imap = objOf(r.gmailImap);
      if (flag(imap.connected)) {
        return flag(imap.needsUser) ? { text: 'Needs your attention', state: 'warn' } : connectedLine(imap, ' (Advanced)');
      }
      const fwd = objOf(r.gmail);
      if (flag(fwd.connected)) return flag(fwd.forwardingActive) ? connectedLine(fwd) : { text: 'Finish setup in Gmail', state: 'warn' };
      return { text: 'Not connected', state: 'off' };
    }
    case 'gdrive': {
      const s = objOf(r.gdrive);
      const connected = flag(s.connected);
      const available = flag(s.available);
      if (connected && available) return connectedLine(s);
      if (connected) return { text: 'Drive not available right now', state: 'warn' };
      if (available) return { text: 'Found, not connected', state: 'warn' };
      return { text: 'Not connected', state: 'off' };
    }
    case 'website':
      return flag(objOf(r.website).connected) ? connectedLine(r.website) : { text: 'Not added yet', state: 'off' };
    case 'files':
      return isObj(r.files) && r.files.ok !== false
        ? { text: `Always on · ${formatCount(count(r.files.memories))} memories`, state: 'on' }
        : { text: 'Brain not answering', state: 'warn' };
  }
}

/** "{n} live today": the listed cards whose line is on. */
export const liveCount = (cards: readonly SourceCard[], r: StatusReplies): number =>
  cards.filter((c) => statusLine(c.id, r).state === 'on').length;
