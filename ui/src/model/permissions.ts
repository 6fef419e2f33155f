// What a bot may do: its level, the apps it loads, where it acts without
// asking and the tools always allowed; and how apps and tools are named.
// Every change answers the whole permissions object, since the brain server
// replaces it whole.

import type { BotPermissions as Permissions, Level } from '../api/replies/botDetails';
import { serverLabel } from './appNames';

export type { Level, Permissions };

export const LEVELS: readonly { id: Level; label: string; line: string }[] = [
  { id: 'read_only', label: 'Look only', line: 'Reads files and apps. Never changes anything.' },
  { id: 'standard', label: 'Standard', line: 'Reads, and writes files in its own folder. Asks before anything else.' },
  { id: 'trusted', label: 'Trusted', line: 'Can also run commands on this computer. Still asks before sending anything.' },
];

export type Apps = 'all' | string[];

export const levelInfo = (level: Level) => LEVELS.find((l) => l.id === level) ?? LEVELS[1]!;

// ---- names -------------------------------------------------------------------------

/** A routine's allowed tool in a list: the part after the last "__", with "_", "(" and ")" as blanks. */
export function routineToolWords(tool: string): string {
  const at = tool.lastIndexOf('__');
  return (at >= 0 ? tool.slice(at + 2) : tool).replace(/[_()]/g, ' ').replace(/\s+/g, ' ').trim();
}

/** An always-allowed tool: "<Tool> in <App>" for an app's tool, else the name as it stands. */
export function allowedToolLabel(tool: string): string {
  const m = /^mcp__(.+?)__(.+)$/.exec(tool);
  if (!m) return tool;
  const words = m[2]!.replace(/[_-]+/g, ' ').trim();
  return `${words.charAt(0).toUpperCase()}${words.slice(1)} in ${serverLabel(m[1]!)}`;
}

// ---- apps ------------------------------------------------------------------------------

/** The apps a bot can load: connected servers other than Norva's own memory server. */
export function connectedApps(servers: { name: string; status: string | null }[]): string[] {
  return servers.filter((s) => s.status === 'connected' && s.name !== 'norva').map((s) => s.name);
}

export const isLoaded = (apps: Apps, name: string) => apps === 'all' || apps.includes(name);

export const loadedApps = (apps: Apps, connected: string[]) => connected.filter((a) => isLoaded(apps, a));

/** Loading or unloading one app; "all" once every connected app is loaded. */
export function withLoad(apps: Apps, connected: string[], name: string, on: boolean): Apps {
  const held = apps === 'all' ? connected : apps;
  const next = on ? [...new Set([...held, name])] : held.filter((a) => a !== name);
  return connected.length > 0 && connected.every((a) => next.includes(a)) ? 'all' : next;
}

/** Trusted fully: level trusted, at least one app loaded, and every loaded app trusted. */
export function fullTrust(p: Permissions, loaded: string[]): boolean {
  return p.level === 'trusted' && loaded.length > 0 && loaded.every((a) => p.trusted_apps.includes(a));
}

export function withFullTrust(p: Permissions, loaded: string[], on: boolean): Permissions {
  return on ? { ...p, level: 'trusted', trusted_apps: [...new Set([...p.trusted_apps, ...loaded])] } : { ...p, level: 'standard', trusted_apps: [] };
}

export function withSkipAsking(p: Permissions, name: string, on: boolean): Permissions {
  return { ...p, trusted_apps: on ? [...new Set([...p.trusted_apps, name])] : p.trusted_apps.filter((a) => a !== name) };
}

export const withoutTool = (p: Permissions, tool: string): Permissions => ({ ...p, allowed_tools: p.allowed_tools.filter((t) => t !== tool) });

/** An app row's line. */
export function appLine(p: Permissions, apps: Apps, name: string): string {
  if (!isLoaded(apps, name)) return 'Not loaded for this bot';
  return p.trusted_apps.includes(name) ? 'Allowed to do anything here without asking' : 'Reads freely. Asks before it changes things.';
}
