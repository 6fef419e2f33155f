import { str } from '../lib/json';
import type { Capabilities } from '../api/replies/team';

// The capabilities reply is read in api/replies/team; what the classic view
// makes of it (the gated features and their states) lives here.
export { DEFAULT_CAPABILITIES, readCapabilities as normalizeCapabilities, type Capabilities } from '../api/replies/team';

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
