// What Settings is made of: its groups and sections, the pages reached from a
// section, the names that used to open a section, who sees what, and the
// search over every page and setting.

export type SectionId =
  | 'account'
  | 'privacy'
  | 'members'
  | 'model'
  | 'usage'
  | 'chat'
  | 'notifications'
  | 'routines'
  | 'apps'
  | 'pirkel'
  | 'elsewhere'
  | 'outlook'
  | 'memory'
  | 'notes'
  | 'diagnostics'
  | 'help'
  | 'internal'
  | 'legacy';

export type SubPageId = 'security' | 'team' | 'mymodels' | 'import';
export type PageId = SectionId | SubPageId;

export const GROUPS: readonly { label: string; sections: readonly SectionId[] }[] = [
  { label: 'You', sections: ['account', 'privacy', 'members'] },
  { label: 'AI', sections: ['model', 'usage'] },
  { label: 'Bots', sections: ['chat', 'notifications', 'routines', 'apps', 'pirkel', 'elsewhere', 'outlook'] },
  { label: 'Memory', sections: ['memory', 'notes'] },
  { label: 'Help', sections: ['diagnostics', 'help'] },
  { label: 'Norva team', sections: ['internal', 'legacy'] },
];

export const SECTION_LABELS: Record<SectionId, string> = {
  account: 'Account',
  privacy: 'Privacy and storage',
  members: 'Team',
  model: 'AI and models',
  usage: 'Usage',
  chat: 'Chat',
  notifications: 'Notifications',
  routines: 'Routines',
  apps: 'Apps and tools',
  pirkel: 'Pirkel',
  elsewhere: 'Your memory in other AIs',
  outlook: 'Outlook',
  memory: 'Memory',
  notes: 'Notes and files',
  diagnostics: 'Diagnostics',
  help: 'Updates and support',
  internal: 'Internal',
  legacy: 'Older settings',
};

export const SUB_PAGES: Record<SubPageId, { parent: SectionId; label: string }> = {
  security: { parent: 'privacy', label: 'Security log' },
  team: { parent: 'members', label: 'Team memory' },
  mymodels: { parent: 'model', label: 'My models' },
  import: { parent: 'apps', label: 'Import bots' },
};

const OLD_NAMES: Record<string, SectionId> = {
  cloud: 'privacy',
  cloudsync: 'privacy',
  general: 'help',
  about: 'account',
  agents: 'legacy',
  automations: 'legacy',
  access: 'legacy',
};

/** Names that open another screen of the bots home rather than a section. */
export const SCREEN_NAMES = ['routines', 'archived'] as const;
export type ScreenName = (typeof SCREEN_NAMES)[number];

/** What the viewer may see; worked out by the screen from the mode, flags and shell. */
export interface Visibility {
  members: boolean;
  outlook: boolean;
  /** The staff account of the hidden mode, in any view but the new-user demo. */
  internal: boolean;
  /** The internal mode itself. */
  legacy: boolean;
  ownGpu: boolean;
  /** The model policy is locked, own servers only or in region only. */
  restricted: boolean;
  desktop: boolean;
  mac: boolean;
  notify: boolean;
  onboarding: boolean;
  backup: boolean;
}

export const isSection = (name: string): name is SectionId => Object.hasOwn(SECTION_LABELS, name);
export const isSubPage = (name: string): name is SubPageId => Object.hasOwn(SUB_PAGES, name);

export function sectionVisible(id: SectionId, v: Visibility): boolean {
  switch (id) {
    case 'members':
      return v.members;
    case 'outlook':
      return v.outlook;
    case 'internal':
      return v.internal;
    case 'legacy':
      return v.legacy;
    default:
      return true;
  }
}

function subPageVisible(id: SubPageId, v: Visibility): boolean {
  switch (id) {
    case 'team':
      return v.members;
    case 'mymodels':
      return v.ownGpu;
    case 'import':
      return !v.restricted;
    case 'security':
      return true;
  }
}

export const pageLabel = (id: PageId): string => (isSubPage(id) ? SUB_PAGES[id].label : SECTION_LABELS[id]);

export type Opening =
  | { kind: 'screen'; screen: ScreenName }
  | { kind: 'page'; page: PageId; anchor: string | null }
  | { kind: 'unknown'; name: string };

/** Where a name ("<name>" or "<name>#<anchor>") leads for this viewer. */
export function resolveName(target: string, v: Visibility): Opening {
  const at = target.indexOf('#');
  const raw = at < 0 ? target : target.slice(0, at);
  const anchor = at < 0 ? null : target.slice(at + 1) || null;
  if ((SCREEN_NAMES as readonly string[]).includes(raw)) return { kind: 'screen', screen: raw as ScreenName };
  const name = OLD_NAMES[raw] ?? raw;
  if (isSection(name)) return sectionVisible(name, v) ? { kind: 'page', page: name, anchor } : { kind: 'unknown', name: raw };
  if (isSubPage(name)) {
    const { parent } = SUB_PAGES[name];
    if (!sectionVisible(parent, v)) return { kind: 'unknown', name: raw };
    if (!subPageVisible(name, v)) return { kind: 'page', page: parent, anchor: null };
    return { kind: 'page', page: name, anchor };
  }
  return { kind: 'unknown', name: raw };
}

export const unknownNotice = (name: string) => `That setting is not in Settings any more (${name}). Search for it above.`;

// ---- search ---------------------------------------------------------------

export type Gate = 'desktop' | 'mac' | 'members' | 'ownGpu' | 'aiApps' | 'cloudAi' | 'notify' | 'spine' | 'outlook' | 'internal' | 'onboarding' | 'backup';

export interface SearchEntry {
  label: string;
  keywords: string;
  page: PageId;
  /** True for a page itself, false for a setting on it. */
  isPage: boolean;
  gate?: Gate;
}

function gateOpen(gate: Gate | undefined, v: Visibility): boolean {
  switch (gate) {
    case undefined:
      return true;
    case 'aiApps':
    case 'cloudAi':
      return !v.restricted;
    case 'spine':
      return v.desktop;
    default:
      return v[gate];
  }
}

type Row = [label: string, keywords: string, gate?: Gate];

function entries(page: PageId, pageRow: Row | null, settings: Row[] = []): SearchEntry[] {
  const out: SearchEntry[] = [];
  if (pageRow) out.push({ label: pageRow[0], keywords: pageRow[1], page, isPage: true, ...(pageRow[2] ? { gate: pageRow[2] } : {}) });
  for (const [label, keywords, gate] of settings) out.push({ label, keywords, page, isPage: false, ...(gate ? { gate } : {}) });
  return out;
}

export const SEARCH_INDEX: readonly SearchEntry[] = [
  ...entries('account', ['Account', 'profile sign in sign out email you'], [
    ['Profile', 'name email sign in sign out account'],
    ['Appearance', 'look theme dark light mode colours start icons'],
    ['Theme', 'dark light mode colours'],
    ['Start Norva on', 'open first screen bots memory launch'],
  ]),
  ...entries('privacy', ['Privacy and storage', 'cloud sync local storage data where'], [
    ['Where your memories are stored', 'cloud sync local only storage devices'],
    ['Where your bots and memories are processed', 'processing cloud local model'],
    ['How other AI apps reach your memories', 'mcp connectors access other apps'],
    ['Memory locations', 'folders scan drive paths sources', 'desktop'],
    ['File access', 'full disk permission files', 'mac'],
    ['Security log', 'audit log events who what'],
  ]),
  ...entries('security', ['Security log', 'audit log export events actors']),
  ...entries('members', ['Team', 'members people invite'], []),
  ...entries('team', ['Team memory', 'shared memory team', 'members']),
  ...entries('model', ['AI and models', 'model provider ai mode'], [
    ['Your AI subscriptions', 'plan claude chatgpt account'],
    ['Default for all bots', 'model default bots'],
    ['Default model for each AI', 'model per ai', 'cloudAi'],
    ['Small jobs', 'cheap model titles summaries', 'cloudAi'],
    ['Share connectors between AI apps', 'mcp connectors share', 'aiApps'],
    ['Backup model', 'fallback open model', 'backup'],
    ['Your plans', 'accounts plan limits subscription order'],
    ['Custom (OpenAI-compatible)', 'custom server openai compatible base url api key'],
  ]),
  ...entries('mymodels', ['My models', 'gpu own model runpod', 'ownGpu'], [
    ['Claude answers while a model wakes', 'wake sleep gpu claude', 'ownGpu'],
    ['Your network disk', 'disk volume runpod storage', 'ownGpu'],
  ]),
  ...entries('usage', ['Usage', 'tokens cost runs spend'], [
    ['Your plans', 'plan limits subscription'],
    ['Per day', 'daily tokens cost chart'],
  ]),
  ...entries('chat', ['Chat', 'replies threads messages'], [
    ['Reply style', 'quiet brief full answers'],
    ['When a bot is busy, new messages', 'queue steer busy'],
    ['Settle quiet threads', 'settled days auto archive'],
    ['Archived threads', 'settled closed deleted restore'],
  ]),
  ...entries('notifications', ['Notifications', 'alerts notify email'], [
    ['Desktop notifications', 'alerts sound presets test', 'notify'],
    ['Daily report', 'email summary routines'],
    ['Bots on the screen edge', 'spine strip side edge windows', 'spine'],
  ]),
  ...entries('routines', ['Routines', 'schedules automations'], []),
  ...entries('apps', ['Apps and tools', 'tools integrations mcp connections'], [
    ['Apps your bots can use', 'tools integrations connections'],
    ['Import bots', 'claude code grok bring', 'aiApps'],
  ]),
  ...entries('import', ['Import bots', 'claude code grok bring', 'aiApps']),
  ...entries('elsewhere', ['Your memory in other AIs', 'mcp claude chatgpt cursor'], [
    ['Use Norva memory in your AI apps', 'mcp connect claude chatgpt cursor'],
    ['Grok Bot', 'grok', 'aiApps'],
  ]),
  ...entries('outlook', ['Outlook', 'email drafts add in', 'outlook']),
  ...entries('memory', ['Memory', 'memories facts remember']),
  ...entries('notes', ['Notes and files', 'notes files browser folders']),
  ...entries('diagnostics', ['Diagnostics', 'problems support report check']),
  ...entries('help', ['Updates and support', 'version update help'], [
    ['Updates', 'version update install check'],
    ['Support', 'help contact email'],
    ['Replay onboarding', 'setup tour start again', 'onboarding'],
    ['Rebuild memory', 'reindex rebuild memories', 'desktop'],
  ]),
  ...entries('internal', ['Internal', 'staff flags preview mode', 'internal']),
  ...entries('legacy', ['Older settings', 'classic old settings', 'internal']),
  ...entries('pirkel', ['Pirkel', 'tracker tickets time token']),
];

export const normalize = (s: string) =>
  s
    .toLowerCase()
    .replace(/[^a-z0-9\s]+/g, ' ')
    .replace(/\s+/g, ' ')
    .trim();

export function pageShown(page: PageId, v: Visibility): boolean {
  return isSubPage(page) ? sectionVisible(SUB_PAGES[page].parent, v) && subPageVisible(page, v) : sectionVisible(page, v);
}

function rankOf(entry: SearchEntry, query: string, words: string[]): number {
  const label = normalize(entry.label);
  let rank = 4;
  if (label.startsWith(query)) rank = 0;
  else if (label.split(' ').some((w) => w.startsWith(query))) rank = 1;
  else if (label.includes(query)) rank = 2;
  else if (words.every((w) => label.includes(w))) rank = 3;
  return entry.isPage ? rank : rank + 0.5;
}

export const SEARCH_LIMIT = 12;

/** The best entries for a query, best first (index order on ties). */
export function searchSettings(raw: string, v: Visibility, index: readonly SearchEntry[] = SEARCH_INDEX): SearchEntry[] {
  const query = normalize(raw);
  if (!query) return [];
  const words = query.split(' ');
  return index
    .filter((e) => gateOpen(e.gate, v) && pageShown(e.page, v))
    .map((entry, at) => ({ entry, at, hay: normalize(`${entry.label} ${entry.keywords} ${pageLabel(entry.page)}`) }))
    .filter(({ hay }) => words.every((w) => hay.includes(w)))
    .map((m) => ({ ...m, rank: rankOf(m.entry, query, words) }))
    .sort((a, b) => a.rank - b.rank || a.at - b.at)
    .slice(0, SEARCH_LIMIT)
    .map((m) => m.entry);
}

/** The line under a result: where it lives. */
export function resultWhere(e: SearchEntry): string {
  if (!e.isPage) return pageLabel(e.page);
  return isSubPage(e.page) ? `${SECTION_LABELS[SUB_PAGES[e.page].parent]} page` : 'Page';
}

export const noMatch = (q: string) => `Nothing matches “${q}”. Try a shorter word.`;
