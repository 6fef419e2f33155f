import { isObj, str, type Obj } from '../lib/json';

export type FlagValue = 'enabled' | 'requestable' | 'hidden';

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

export function normalizeCapabilities(reply: unknown): Capabilities {
  const r = isObj(reply) ? reply : {};
  const flags: Record<string, string> = { ...DEFAULT_FLAGS };
  if (isObj(r.flags)) for (const [k, v] of Object.entries(r.flags)) if (typeof v === 'string') flags[k] = v;
  return {
    teamFeatures: r.teamFeatures === true,
    team: r.team ?? null,
    role: str(r.role),
    signedIn: r.signedIn === true,
    flags,
    features: Array.isArray(r.features) ? r.features.filter(isObj) : [],
    featureRequests: isObj(r.featureRequests) ? r.featureRequests : {},
  };
}

export interface FeatureDef {
  key: string;
  clientKey: string;
  label: string;
  description: string;
  explainer: string;
}

export const FEATURES: FeatureDef[] = [
  {
    key: 'openai_mode',
    clientKey: 'openaiMode',
    label: 'OpenAI',
    description: 'OpenAI and Codex setup audit tools.',
    explainer:
      'Norva builds a Claude to Codex bridge. It scans the Claude setup on your machine (your skills, agents, slash-commands, plugins and config) and turns it into Codex-ready definitions. You see what can be copied as-is, what Norva will convert for you (for example wrapping a Claude agent as a Codex skill), and any duplicates or broken definitions worth fixing. The point: move your existing Claude setup into OpenAI Codex without rebuilding it by hand. Everything stays on this machine.',
  },
  {
    key: 'claude_mode',
    clientKey: 'claudeMode',
    label: 'Claude',
    description: 'Claude setup inventory and audit.',
    explainer:
      'Claude scans the Claude setup on your machine (skills, agents, slash-commands, plugins, and config) and shows it back as a clean inventory: what you have, what overlaps, and what is worth fixing. Access is approved per person so a team can roll it out deliberately.',
  },
  {
    key: 'marketplace_mode',
    clientKey: 'marketplaceMode',
    label: 'Marketplace',
    description: 'Marketplace of shared Norva packs.',
    explainer: 'Marketplace will let you browse shared memory packs when it is ready.',
  },
  {
    key: 'team_mode',
    clientKey: 'teamMode',
    label: 'Teams',
    description: 'Multi-team setup sharing and managed team workflows.',
    explainer:
      'Teams lets you create or join multiple teams, invite and remove people, choose auto or manual sync per team, and share a curated Claude setup, company knowledge, and approved workspace configuration with teammates. Access is controlled while this workflow is still private.',
  },
];

export interface Feature extends FeatureDef {
  state: string;
  requestStatus: unknown;
}

/** The static definition merged with the reply's record; the static texts always win. */
export function feature(caps: Capabilities, clientKey: string): Feature {
  const def = FEATURES.find((f) => f.clientKey === clientKey);
  if (!def) throw new Error(`unknown feature ${clientKey}`);
  const record = caps.features.find((f) => f.key === clientKey || f.clientKey === clientKey);
  const state = str(record?.state) ?? caps.flags[clientKey] ?? 'requestable';
  const requestStatus = record?.requestStatus ?? caps.featureRequests[clientKey] ?? null;
  return { ...def, state, requestStatus };
}

export const isEnabled = (caps: Capabilities, clientKey: string) => feature(caps, clientKey).state === 'enabled';
export const isHidden = (caps: Capabilities, clientKey: string) => feature(caps, clientKey).state === 'hidden';
export const brainPagesOn = (caps: Capabilities) => caps.flags.brainPagesMode === 'enabled';
