import { count, flag, isObj, objects, type Obj } from '../lib/json';

// The dashboard's data-source pills: one per source, in a fixed order, each
// "on", "warn", "off" or "missing" from what that source's status says.

export type PillState = 'on' | 'warn' | 'off' | 'missing';

export interface SourcePill {
  id: string;
  label: string;
  state: PillState;
  /** Shown even when off. */
  always: boolean;
}

/** The raw replies, each null when the call failed (an empty status). */
export interface SourceReplies {
  website: unknown;
  brevix: unknown;
  notion: unknown;
  dictation: unknown;
  linkedin: unknown;
  gmail: unknown;
  gmailImap: unknown;
  gdrive: unknown;
}

export const pillState = (on: boolean, warn: boolean): PillState => (on ? 'on' : warn ? 'warn' : 'off');

const objOf = (v: unknown): Obj => (isObj(v) ? v : {});

const DICTATION_APPS = [
  ['wisprflow', 'Wispr Flow'],
  ['willow', 'Willow Voice'],
] as const;

/** A dictation app's entry in `sources`: keyed by its id, or a list entry with that `key`. */
export function dictationSource(sources: unknown, key: string): Obj | null {
  if (Array.isArray(sources)) return objects(sources).find((s) => s.key === key) ?? null;
  return isObj(sources) && isObj(sources[key]) ? sources[key] : null;
}

export function sourcePills(r: SourceReplies): SourcePill[] {
  const pills: SourcePill[] = [];
  const website = objOf(r.website);
  if (website.unavailable !== true) {
    const connectedSites = objects(website.sites).filter((s) => s.connected === true).length;
    const sites = count(website.siteCount) || connectedSites;
    pills.push({
      id: 'website',
      label: sites > 1 ? `Websites (${sites})` : 'Website',
      state: flag(website.connected) ? 'on' : 'missing',
      always: true,
    });
  }
  for (const [id, label, reply] of [
    ['brevix', 'Brevix', r.brevix],
    ['notion', 'Notion', r.notion],
  ] as const) {
    const s = objOf(reply);
    pills.push({ id, label, state: pillState(flag(s.connected), flag(s.available)), always: false });
  }
  for (const [key, label] of DICTATION_APPS) {
    const found = dictationSource(objOf(r.dictation).sources, key)?.found === true;
    pills.push({ id: key, label, state: pillState(found, found), always: false });
  }
  const linkedin = objOf(r.linkedin);
  pills.push({ id: 'linkedin', label: 'LinkedIn', state: pillState(flag(linkedin.connected), flag(linkedin.ready)), always: false });
  const gmail = objOf(r.gmail);
  if (flag(gmail.offered)) {
    const imap = objOf(r.gmailImap);
    const forwarding = flag(gmail.connected);
    const imapOn = flag(imap.connected);
    const on = (forwarding && flag(gmail.forwardingActive)) || (imapOn && !flag(imap.needsUser));
    pills.push({ id: 'gmail', label: 'Gmail', state: pillState(on, forwarding || imapOn), always: false });
  }
  const gdrive = objOf(r.gdrive);
  if (flag(gdrive.offered)) {
    const connected = flag(gdrive.connected);
    const available = flag(gdrive.available);
    pills.push({ id: 'gdrive', label: 'Google Drive', state: pillState(connected && available, available || connected), always: false });
  }
  return pills;
}

/** The pills the box shows: those on, warning, or always shown. */
export const shownPills = (pills: readonly SourcePill[]): SourcePill[] => pills.filter((p) => p.state === 'on' || p.state === 'warn' || p.always);
