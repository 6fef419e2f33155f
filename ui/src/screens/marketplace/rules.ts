import type { PackItem } from '../../api/replies/market';
import { config } from '../../config';

// The shared-setups marketplace's rules: the words for a count, which errors
// mean a missing sign-in, a pack's public page and the link's selection.

export const items = (n: number) => `${n} ${n === 1 ? 'item' : 'items'}`;
export const installs = (n: number) => `${n} ${n === 1 ? 'install' : 'installs'}`;

const SIGN_IN_WORDS = ['not signed in', 'not on a team', 'unauthorized', '401', 'sign in', 'no active', 'no session'];

/** An error that reads like a missing sign-in: the user is sent to the Team tab instead of retrying. */
export const isSignInError = (text: string | null) => !!text && SIGN_IN_WORDS.some((w) => text.toLowerCase().includes(w));

/** The pack's public page on the maker's web site. */
export const packPage = (code: string, site = config.website) => `${site.replace(/\/+$/, '')}/s/${encodeURIComponent(code)}`;

/** The MCP servers a pack would add: Claude runs each as a command, so each must be seen and agreed to. */
export const mcpItems = (list: readonly PackItem[]) => list.filter((i) => i.type === 'mcp');

export const LINK_NAME_DEFAULT = 'My Norva setup';

export interface LinkChoices {
  agents: boolean;
  skills: boolean;
  commands: boolean;
  mcp: boolean;
  buckets: string[];
  name: string;
  listed: boolean;
  category: string;
}

/** `share_link_create`'s arguments; the MCP names go only when MCP is chosen and there are any. */
export function linkRequest(c: LinkChoices, mcpNames: readonly string[]): { selection: Record<string, unknown>; name: string } {
  const selection: Record<string, unknown> = {
    agents: c.agents,
    skills: c.skills,
    commands: c.commands,
    mcp: c.mcp,
    buckets: c.buckets,
    ...(c.mcp && mcpNames.length > 0 ? { includeMcp: [...mcpNames] } : {}),
    listed: c.listed,
    ...(c.listed ? { category: c.category.trim() || null } : {}),
  };
  return { selection, name: c.name.trim() || LINK_NAME_DEFAULT };
}
