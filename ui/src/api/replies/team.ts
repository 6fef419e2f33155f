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

export type ImportResult = { ok: true; applied: number } | { ok: false; error: string | null };

/** `config_import_code`: how many items were added, or the refusal's text. */
export function readImportResult(reply: unknown): ImportResult {
  if (isObj(reply) && reply.ok === true) return { ok: true, applied: Array.isArray(reply.applied) ? reply.applied.length : 0 };
  return { ok: false, error: isObj(reply) ? str(reply.error) : null };
}

/** Reports (`client_sources_report` and the like): taken only when `ok` is exactly true. */
export const readTaken = (reply: unknown): boolean => isObj(reply) && reply.ok === true;
