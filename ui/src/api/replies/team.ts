import { isObj, objects, str, type Obj } from '../../lib/json';

// Replies of the account, team, sync and report commands, read once into
// typed values.

export interface Capabilities {
  teamFeatures: boolean;
  team: unknown;
  role: string | null;
  signedIn: boolean;
  flags: Record<string, string>;
  features: Obj[];
  featureRequests: Obj;
  /** Who is signed in, for the account menu and page; null when nobody is. */
  account: Account | null;
}

export interface Account {
  email: string;
  name: string | null;
}

const DEFAULT_FLAGS = {
  openaiMode: 'requestable',
  claudeMode: 'requestable',
  marketplaceMode: 'requestable',
  teamMode: 'requestable',
};

export const DEFAULT_CAPABILITIES: Capabilities = {
  teamFeatures: false,
  team: null,
  role: null,
  signedIn: false,
  flags: { ...DEFAULT_FLAGS },
  features: [],
  featureRequests: {},
  account: null,
};

/** `capabilities`: the reply's flags over the defaults; anything missing reads as its default. */
export function readCapabilities(reply: unknown): Capabilities {
  const r = isObj(reply) ? reply : {};
  const flags: Record<string, string> = { ...DEFAULT_FLAGS };
  if (isObj(r.flags)) for (const [k, v] of Object.entries(r.flags)) if (typeof v === 'string') flags[k] = v;
  return {
    teamFeatures: r.teamFeatures === true,
    team: r.team ?? null,
    role: str(r.role),
    signedIn: r.signedIn === true,
    flags,
    features: objects(r.features),
    featureRequests: isObj(r.featureRequests) ? r.featureRequests : {},
    account: readAccount(r),
  };
}

export interface SignedInUser {
  email: string;
  uid: string | null;
}

function idText(v: unknown): string | null {
  if (typeof v === 'string' && v !== '') return v;
  if (typeof v === 'number') return String(v);
  return null;
}

/**
 * The user a reply names (`capabilities`, `team_session`, `team_auth0_login`):
 * `user.email`, and `user.id` else the reply's `uid`; null without an e-mail.
 */
export function readSignedInUser(reply: unknown): SignedInUser | null {
  if (!isObj(reply) || !isObj(reply.user)) return null;
  const email = str(reply.user.email);
  if (!email) return null;
  return { email, uid: idText(reply.user.id) ?? idText(reply.uid) };
}

/** Who a signed-in reply names, for the account menu and page: the name when given, and the e-mail. */
export function readAccount(reply: unknown): Account | null {
  if (!isObj(reply) || reply.signedIn !== true) return null;
  const user = readSignedInUser(reply);
  if (!user) return null;
  const name = isObj(reply.user) ? str(reply.user.name)?.trim() : null;
  return { email: user.email, name: name || null };
}

export type ImportResult = { ok: true; applied: number } | { ok: false; error: string | null };

/** `config_import_code`: how many items were added, or the refusal's text. */
export function readImportResult(reply: unknown): ImportResult {
  if (isObj(reply) && reply.ok === true) return { ok: true, applied: Array.isArray(reply.applied) ? reply.applied.length : 0 };
  return { ok: false, error: isObj(reply) ? str(reply.error) : null };
}

/** Reports (`client_sources_report` and the like): taken only when `ok` is exactly true. */
export const readTaken = (reply: unknown): boolean => isObj(reply) && reply.ok === true;

// ---- sign-in and teams ----------------------------------------------------

const text = (v: unknown): string | null => (typeof v === 'string' && v !== '' ? v : null);

// The texts of a call that never reached the account service: the native
// core's own words for a brain server that is down or did not answer, and the
// start of a body that died. Anything else is the service's (or the brain
// server's) own answer.
const TRANSPORT_ERROR = /^(tovak not running|tovak_down|brain_offline|error sending request for url|background task failed: )/;

/**
 * A failed account or invite reply that says the account service was out of
 * reach, not that it refused: the brain server down (`unavailable`), the
 * brain server unable to reach the service (`code` "offline"), or the call
 * failing on its way.
 */
export function isOutOfReach(reply: unknown): boolean {
  if (!isObj(reply)) return false;
  if (reply.unavailable === true || reply.code === 'offline') return true;
  const error = text(reply.error);
  return error !== null && TRANSPORT_ERROR.test(error);
}

export interface AuthExchange {
  ok: boolean;
  error: string | null;
  /** The failure was the service out of reach; `error` is then not the service's word. */
  unreachable: boolean;
}

/** A step that answers {ok, error}: success only without `ok` false and without an error. */
export function readAuthExchange(reply: unknown): AuthExchange {
  if (!isObj(reply)) return { ok: false, error: null, unreachable: false };
  const error = text(reply.error);
  const ok = reply.ok !== false && error === null && reply.unavailable !== true;
  return { ok, error, unreachable: !ok && isOutOfReach(reply) };
}

/** `team_start`: sent, or why not. */
export function readCodeSent(reply: unknown): AuthExchange & { sent: boolean; created: boolean } {
  if (!isObj(reply)) return { ok: false, error: null, unreachable: false, sent: false, created: false };
  const ok = reply.ok !== false && reply.unavailable !== true;
  return { ok, error: text(reply.error), unreachable: !ok && isOutOfReach(reply), sent: reply.verificationSent !== false, created: reply.created === true };
}

/** `team_login` / `team_signup`. */
export function readSignIn(reply: unknown): AuthExchange & { requiresVerification: boolean } {
  return { ...readAuthExchange(reply), requiresVerification: isObj(reply) && reply.requiresVerification === true };
}

export interface Session {
  signedIn: boolean;
  userId: string | null;
  email: string | null;
  team: string | null;
  role: string | null;
  unavailable: boolean;
}

export function readSession(reply: unknown): Session {
  const r = isObj(reply) ? reply : {};
  const me = isObj(r.me) ? r.me : {};
  const user = isObj(r.user) ? r.user : isObj(me.user) ? me.user : {};
  return {
    signedIn: r.signedIn === true,
    userId: idText(user.id),
    email: text(user.email),
    team: isObj(me.team) ? text(me.team.name) : null,
    role: text(me.role),
    unavailable: r.unavailable === true,
  };
}

export interface Team {
  id: string;
  name: string;
  admin: boolean;
  syncMode: 'auto' | 'manual';
  /** As the list reports it; the roster, when loaded, knows better. */
  memberCount: number | null;
}

export function readTeams(reply: unknown): Team[] {
  const list = isObj(reply) ? objects(reply.teams) : [];
  return list.flatMap((t) => {
    const id = idText(t.id);
    if (!id) return [];
    const memberCount = typeof t.memberCount === 'number' && t.memberCount >= 0 ? t.memberCount : null;
    return [{ id, name: text(t.name) ?? 'Team', admin: t.role === 'admin', syncMode: t.syncMode === 'auto' ? 'auto' : 'manual', memberCount }] satisfies Team[];
  });
}

/** `teams_list`: the team the service marks active, if any. */
export const readActiveTeamId = (reply: unknown): string | null => (isObj(reply) ? idText(reply.activeTeamId) : null);

export interface Member {
  membershipId: string;
  userId: string | null;
  name: string;
  email: string | null;
  admin: boolean;
  active: boolean;
}

export function readMembers(reply: unknown): Member[] {
  return (isObj(reply) ? objects(reply.members) : []).flatMap((m) => {
    const membershipId = idText(m.membershipId);
    if (!membershipId) return [];
    const email = text(m.email);
    return [{ membershipId, userId: idText(m.userId), name: text(m.name) ?? email ?? 'Member', email, admin: m.role === 'admin', active: m.status !== 'removed' }];
  });
}

export interface SentInvite {
  id: string;
  email: string;
  role: string;
}

export function readSentInvites(reply: unknown): SentInvite[] {
  return (isObj(reply) ? objects(reply.invites) : []).flatMap((i) => {
    const id = idText(i.id);
    return id ? [{ id, email: text(i.email) ?? '', role: text(i.role) ?? 'member' }] : [];
  });
}

export function readJoinInfo(reply: unknown): { code: string | null; acceptUrl: string | null } {
  const r = isObj(reply) ? reply : {};
  return { code: text(r.code), acceptUrl: text(r.acceptUrl) };
}

export interface ReceivedInvite {
  id: string;
  teamName: string;
  invitedByName: string | null;
  role: string;
  memberCount: number;
  byType: Record<string, number>;
  totalItems: number;
}

export function readReceivedInvites(reply: unknown): ReceivedInvite[] {
  return (isObj(reply) ? objects(reply.invites) : []).flatMap((i) => {
    const id = idText(i.id);
    if (!id) return [];
    const preview = isObj(i.preview) ? i.preview : {};
    const byType: Record<string, number> = {};
    if (isObj(preview.byType)) for (const [k, v] of Object.entries(preview.byType)) if (typeof v === 'number' && v > 0) byType[k] = v;
    return [{
      id, teamName: text(i.teamName) ?? 'A team', invitedByName: text(i.invitedByName), role: text(i.role) ?? 'member',
      memberCount: typeof i.memberCount === 'number' ? i.memberCount : 0, byType,
      totalItems: typeof preview.totalItems === 'number' ? preview.totalItems : 0,
    }];
  });
}

export type InvitePreview =
  | { kind: 'none' }
  | { kind: 'unreachable' }
  | { kind: 'invalid' }
  | { kind: 'closed'; state: string }
  | { kind: 'pending'; teamName: string | null; memberCount: number; admin: boolean; invitedByName: string | null; email: string | null; totalItems: number };

/**
 * `invite_preview`: nothing to show (the brain server is down), the account
 * service out of reach, a code it does not know, an invite that is closed
 * (expired, used, cancelled, declined), or one that can be joined.
 */
export function readInvitePreview(reply: unknown): InvitePreview {
  if (!isObj(reply) || reply.unavailable === true) return { kind: 'none' };
  const state = text(reply.state);
  // A closed invite says which, whether or not the reply also counts it as a refusal.
  if (state !== null && state !== 'pending') return { kind: 'closed', state };
  if (reply.ok === false || text(reply.error) !== null) return isOutOfReach(reply) ? { kind: 'unreachable' } : { kind: 'invalid' };
  const preview = isObj(reply.preview) ? reply.preview : {};
  return {
    kind: 'pending', teamName: text(reply.teamName), memberCount: typeof reply.memberCount === 'number' ? reply.memberCount : 0,
    admin: reply.role === 'admin', invitedByName: text(reply.invitedByName), email: text(reply.email),
    totalItems: typeof preview.totalItems === 'number' ? preview.totalItems : 0,
  };
}

export interface Push {
  id: string;
  pinned: boolean;
  ownerUserId: string | null;
  items: { itemType: string; itemKey: string; name: string; installed: boolean; installedVersion: unknown; conflict: boolean; duplicate: boolean; duplicateName: string | null }[];
}

export function readPushes(reply: unknown): Push[] {
  return (isObj(reply) ? objects(reply.pushes) : []).flatMap((p) => {
    const push = isObj(p.push) ? p.push : {};
    const id = idText(push.id);
    if (!id) return [];
    const pack = isObj(p.pack) ? p.pack : {};
    const items = objects(p.items).flatMap((i) => {
      const itemKey = text(i.itemKey);
      if (!itemKey) return [];
      return [{
        itemType: text(i.itemType) ?? '', itemKey, name: text(i.name) ?? itemKey, installed: i.installed === true,
        installedVersion: i.installedVersion ?? null, conflict: i.conflict === true, duplicate: i.duplicate === true, duplicateName: text(i.duplicateName),
      }];
    });
    return [{ id, pinned: push.pinned === true, ownerUserId: idText(pack.ownerUserId), items }];
  });
}

export interface Candidate {
  key: string;
  name: string;
  description: string;
}

/** `team_entity_candidates`: each entity with its memory count and type. */
export function readEntityCandidates(reply: unknown): Candidate[] {
  return (isObj(reply) ? objects(reply.entities) : []).flatMap((e) => {
    const key = text(e.key);
    if (!key) return [];
    const n = typeof e.memoryCount === 'number' ? e.memoryCount : 0;
    const type = text(e.type);
    return [{ key, name: text(e.name) ?? key, description: `${n} ${n === 1 ? 'memory' : 'memories'}${type && type !== 'other' ? ` · ${type}` : ''}` }];
  });
}

/** A list of named things (`skills`, `servers`, inventory items): by key, else name. */
export function readNamedList(reply: unknown, field: string, describe: (o: Obj) => string | null = () => null): Candidate[] {
  const list = isObj(reply) ? reply[field] : Array.isArray(reply) ? reply : [];
  if (!Array.isArray(list)) return [];
  return list.flatMap((v): Candidate[] => {
    if (typeof v === 'string' && v) return [{ key: v, name: v, description: '' }];
    if (!isObj(v)) return [];
    const name = text(v.name) ?? text(v.key) ?? text(v.id);
    if (!name) return [];
    return [{ key: text(v.key) ?? name, name, description: describe(v) ?? text(v.description) ?? '' }];
  });
}

/** The Claude inventory's items of one type (`agent`, `command`). */
export function readInventoryOf(reply: unknown, type: string): Candidate[] {
  const items = isObj(reply) ? (Array.isArray(reply.items) ? reply.items : isObj(reply.inventory) ? reply.inventory.items : []) : [];
  return readNamedList({ items: objects(items).filter((i) => i.type === type) }, 'items');
}

// ---- cloud sync -------------------------------------------------------------

export interface CloudSync {
  mode: 'cloud' | 'local';
  authed: boolean;
  syncEnabled: boolean;
  lastSyncAt: number | null;
  lastError: string | null;
  cloudCount: number | null;
  localCount: number | null;
  baseUrl: string | null;
}

const countOf = (v: unknown): number | null => {
  if (typeof v === 'number') return v;
  if (isObj(v)) return typeof v.memories === 'number' ? v.memories : typeof v.total === 'number' ? v.total : null;
  return null;
};

const timeOf = (v: unknown): number | null => {
  if (typeof v === 'number' && v > 0) return v < 1e12 ? v * 1000 : v;
  if (typeof v === 'string') {
    const t = Date.parse(v);
    return Number.isNaN(t) ? null : t;
  }
  return null;
};

/** `cloud_sync_status`; null when the reply is missing or the brain server is away. */
export function readCloudSync(reply: unknown): CloudSync | null {
  if (!isObj(reply) || reply.unavailable === true) return null;
  return {
    mode: reply.mode === 'local' ? 'local' : 'cloud', authed: reply.authed === true, syncEnabled: reply.syncEnabled === true,
    lastSyncAt: timeOf(reply.lastSyncAt), lastError: text(reply.lastError), cloudCount: countOf(reply.cloudCounts),
    localCount: countOf(reply.localCounts), baseUrl: text(reply.baseUrl),
  };
}

/** `multidevice_status`; null when unavailable. */
export function readMultidevice(reply: unknown): { otherActiveCount: number; unified: boolean; chosen: boolean } | null {
  if (!isObj(reply) || reply.unavailable === true) return null;
  return { otherActiveCount: typeof reply.otherActiveCount === 'number' ? reply.otherActiveCount : 0, unified: reply.choice === 'unified', chosen: typeof reply.choice === 'string' && reply.choice !== '' };
}
