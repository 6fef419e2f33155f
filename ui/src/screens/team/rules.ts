import { readAuthExchange, type Member, type Push, type ReceivedInvite } from '../../api/replies/team';
import { isObj } from '../../lib/json';

// The team screen's rules: what is shared, by whom, and what the user's own
// share becomes when a category changes.

export type CategoryId = 'agent' | 'skill' | 'command' | 'mcp' | 'entity';
type ListField = 'agents' | 'skills' | 'commands' | 'includeMcp' | 'entities';

export const CATEGORIES: { id: CategoryId; label: string; field: ListField }[] = [
  { id: 'agent', label: 'Agents', field: 'agents' },
  { id: 'skill', label: 'Skills', field: 'skills' },
  { id: 'command', label: 'Commands', field: 'commands' },
  { id: 'mcp', label: 'MCP', field: 'includeMcp' },
  { id: 'entity', label: 'Entities', field: 'entities' },
];

export const ITEM_TYPE_NAMES: Record<string, string> = {
  skill: 'Skill',
  agent: 'Agent',
  command: 'Command',
  plugin: 'Plugin',
  mcp: 'MCP',
  'claude-md': 'CLAUDE.md',
  entity: 'Entity',
  memory: 'Company knowledge',
  pack: 'Pack',
  'model-policy': 'AI model rules',
};

export interface Selection {
  agents: string[];
  skills: string[];
  commands: string[];
  includeMcp: string[];
  entities: string[];
  buckets: string[];
}

export const emptySelection = (): Selection => ({ agents: [], skills: [], commands: [], includeMcp: [], entities: [], buckets: [] });

const categoryOfType = (t: string): CategoryId | null =>
  t === 'agent' || t === 'skill' || t === 'command' || t === 'entity' ? t : t === 'mcp' || t === 'mcp-config' ? 'mcp' : null;

const stripPrefix = (key: string, prefix: string) => (key.startsWith(prefix) ? key.slice(prefix.length) : key);

/** The user's own selection, read back from the push of the pack they own. */
export function ownSelection(pushes: readonly Push[], me: string | null): Selection {
  const sel = emptySelection();
  const mine = me === null ? undefined : pushes.find((p) => p.ownerUserId === me);
  for (const item of mine?.items ?? []) {
    if (item.itemType === 'memory') {
      sel.buckets.push(stripPrefix(item.itemKey, 'memory:'));
      continue;
    }
    const cat = categoryOfType(item.itemType);
    if (!cat) continue;
    const field = CATEGORIES.find((c) => c.id === cat)!.field;
    sel[field].push(cat === 'entity' ? stripPrefix(item.itemKey, 'entity:') : item.itemKey);
  }
  return sel;
}

export interface SharedRow {
  pushId: string;
  itemKey: string;
  itemType: string;
  category: CategoryId | null;
  name: string;
  mine: boolean;
  ownerLabel: string;
  pinned: boolean;
  installed: boolean;
  conflict: boolean;
  duplicate: boolean;
  duplicateName: string | null;
  updateAvailable: boolean;
}

export function sharedRows(pushes: readonly Push[], members: readonly Member[], me: string | null): SharedRow[] {
  return pushes.flatMap((p) => {
    const owner = members.find((m) => p.ownerUserId !== null && m.userId === p.ownerUserId);
    const ownerLabel = owner ? owner.name || owner.email || 'a teammate' : 'a teammate';
    return p.items.map((i) => ({
      pushId: p.id,
      itemKey: i.itemKey,
      itemType: i.itemType,
      category: categoryOfType(i.itemType),
      name: i.name,
      mine: me !== null && p.ownerUserId === me,
      ownerLabel,
      pinned: p.pinned,
      installed: i.installed,
      conflict: i.conflict,
      duplicate: i.duplicate,
      duplicateName: i.duplicateName,
      updateAvailable: !i.installed && i.installedVersion !== null && i.installedVersion !== undefined,
    }));
  });
}

/** The whole selection with one category's keys added or removed; the other categories as they were. */
export function changeSelection(sel: Selection, category: CategoryId, add: readonly string[], remove: readonly string[]): Selection {
  const field = CATEGORIES.find((c) => c.id === category)!.field;
  const keep = sel[field].filter((k) => !remove.includes(k));
  return { ...sel, [field]: [...keep, ...add.filter((k) => !keep.includes(k))] };
}

/** The share request of a change: the new selection, and for entities the change itself. */
export function shareArgs(sel: Selection, category: CategoryId, add: readonly string[], remove: readonly string[], teamId: string) {
  return {
    selection: changeSelection(sel, category, add, remove),
    name: 'Team Brain',
    note: '',
    teamId,
    entityChanges: category === 'entity' ? { add: [...add], remove: [...remove] } : null,
  };
}

/** The picker's candidates: not already shared by the user, by key or by name. */
export function pickable<C extends { key: string; name: string }>(candidates: readonly C[], sel: Selection, category: CategoryId, ownNames: readonly string[]): C[] {
  const field = CATEGORIES.find((c) => c.id === category)!.field;
  const names = new Set(ownNames.map((n) => n.toLowerCase()));
  return candidates.filter((c) => !sel[field].includes(c.key) && !names.has(c.name.toLowerCase()));
}

export const PAGE_SIZE = 7;

const plural = (n: number, one: string, many = `${one}s`) => `${n} ${n === 1 ? one : many}`;

/** The lines of a received invite. */
export function receivedInviteLines(i: ReceivedInvite): string[] {
  const lines = [i.invitedByName ? `${i.invitedByName} invited you as ${i.role}.` : `You are invited as ${i.role}.`, `${plural(i.memberCount, 'member')} on this team.`];
  const types = Object.entries(i.byType);
  if (i.totalItems > 0 && types.length > 0) {
    const parts = types.map(([t, n]) => `${n} ${(ITEM_TYPE_NAMES[t] ?? t).toLowerCase()}`);
    lines.push(`Shares ${plural(i.totalItems, 'item')}: ${parts.join(', ')}.`);
  }
  return lines;
}

// ---- the Settings sections ------------------------------------------------

/** The team shown: the one picked before while it exists, else the service's active one, else the first. */
export function chooseTeam<T extends { id: string }>(teams: readonly T[], picked: string | null, activeId: string | null): T | null {
  return teams.find((t) => t.id === picked) ?? teams.find((t) => t.id === activeId) ?? teams[0] ?? null;
}

const KIND_WORDS: Record<string, [one: string, many: string]> = {
  skill: ['skill', 'skills'],
  agent: ['agent', 'agents'],
  command: ['command', 'commands'],
  plugin: ['plugin', 'plugins'],
  mcp: ['MCP', 'MCPs'],
  'claude-md': ['CLAUDE.md', 'CLAUDE.md'],
  entity: ['entity', 'entities'],
  memory: ['company knowledge', 'company knowledge'],
  pack: ['pack', 'packs'],
  'model-policy': ['AI model rules', 'AI model rules'],
};

/** A received invite's lines as the Settings sections word them. */
export function settingsInviteLines(i: ReceivedInvite): string[] {
  const lines = [i.invitedByName ? `${i.invitedByName} invited you as ${i.role}.` : `You are invited as ${i.role}.`, `${plural(i.memberCount, 'member')}.`];
  const kinds = Object.entries(i.byType).map(([t, n]) => {
    const [one, many] = KIND_WORDS[t] ?? [t, t];
    return `${n} ${n === 1 ? one : many}`;
  });
  if (kinds.length > 0) lines.push(`Shares ${kinds.join(', ')}.`);
  return lines;
}

/** Team memory's three figures: items shared, people who share, and members. */
export function teamFigures(pushes: readonly Push[], members: readonly Member[], memberCount: number | null) {
  const withItems = pushes.filter((p) => p.items.length > 0);
  const owners = new Set(withItems.map((p) => p.ownerUserId ?? `push:${p.id}`));
  const active = members.filter((m) => m.active).length;
  return {
    shared: pushes.reduce((n, p) => n + p.items.length, 0),
    sharing: owners.size,
    members: active > 0 ? active : (memberCount ?? 0),
  };
}

/** "<team>. <n> member<s>." under the Members head. */
export const membersLine = (team: string, n: number) => `${team}. ${plural(n, 'member')}.`;

/** What a team action's reply says went wrong, or null when it went through. */
export function teamActionError(reply: unknown): string | null {
  const r = readAuthExchange(reply);
  if (r.ok) return null;
  return r.unreachable ? TEAM_SERVER_UNREACHABLE : (r.error ?? 'That did not work. Try again.');
}

/** A team call that failed on its way, or whose reply says the service is out of reach. */
export const TEAM_SERVER_UNREACHABLE = 'Could not reach the team server.';

// ---- creating an account with a password ------------------------------------

/** `team_signup`'s arguments: the typed texts trimmed, no team name when none was typed. */
export function signUpArgs(name: string, teamName: string, email: string, password: string) {
  return { baseUrl: null, email: email.trim(), password, name: name.trim(), teamName: teamName.trim() || null };
}

export type SignUpOutcome = { kind: 'signedIn' } | { kind: 'verify'; text: string } | { kind: 'failed'; text: string };

/** What a `team_login` or `team_signup` reply means for the form. */
export function passwordOutcome(reply: unknown, creating: boolean): SignUpOutcome {
  if (isObj(reply) && reply.requiresVerification === true)
    return { kind: 'verify', text: 'Email verification is required before you can access the team workspace.' };
  const r = readAuthExchange(reply);
  if (r.ok) return { kind: 'signedIn' };
  if (r.unreachable) return { kind: 'failed', text: TEAM_SERVER_UNREACHABLE };
  return { kind: 'failed', text: r.error ?? (creating ? 'Signup failed.' : 'Sign in failed.') };
}
