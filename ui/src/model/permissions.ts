// What a bot may do: its level, the apps it loads, where it acts without
// asking and the tools always allowed; and how apps and tools are named.
// Every change answers the whole permissions object, since the brain server
// replaces it whole.

import type { BotPermissions as Permissions, Level } from '../api/replies/botDetails';

export type { Level, Permissions };

export const LEVELS: readonly { id: Level; label: string; line: string }[] = [
  { id: 'read_only', label: 'Look only', line: 'Reads files and apps. Never changes anything.' },
  { id: 'standard', label: 'Standard', line: 'Reads, and writes files in its own folder. Asks before anything else.' },
  { id: 'trusted', label: 'Trusted', line: 'Can also run commands on this computer. Still asks before sending anything.' },
];

export type Apps = 'all' | string[];

export const levelInfo = (level: Level) => LEVELS.find((l) => l.id === level) ?? LEVELS[1]!;

// ---- names -------------------------------------------------------------------------

// Words written their own way in app names; others get a capital first letter.
const CASING: Record<string, string> = {
  ai: 'AI', api: 'API', mcp: 'MCP', ui: 'UI', url: 'URL', sql: 'SQL', db: 'DB', crm: 'CRM', csv: 'CSV', pdf: 'PDF', aws: 'AWS', gcp: 'GCP', sdk: 'SDK', cli: 'CLI', os: 'OS', id: 'ID',
  github: 'GitHub', gitlab: 'GitLab', bitbucket: 'Bitbucket', linkedin: 'LinkedIn', gdrive: 'Google Drive', gmail: 'Gmail', gcal: 'Google Calendar', gdocs: 'Google Docs', gsheets: 'Google Sheets',
  youtube: 'YouTube', hubspot: 'HubSpot', salesforce: 'Salesforce', notion: 'Notion', slack: 'Slack', figma: 'Figma', jira: 'Jira', confluence: 'Confluence', asana: 'Asana', trello: 'Trello',
  clickup: 'ClickUp', monday: 'monday.com', airtable: 'Airtable', dropbox: 'Dropbox', onedrive: 'OneDrive', sharepoint: 'SharePoint', outlook: 'Outlook', zoom: 'Zoom', stripe: 'Stripe',
  shopify: 'Shopify', postgres: 'Postgres', postgresql: 'PostgreSQL', mysql: 'MySQL', mongodb: 'MongoDB', supabase: 'Supabase', vercel: 'Vercel', openai: 'OpenAI', chatgpt: 'ChatGPT',
  whatsapp: 'WhatsApp', imessage: 'iMessage', icloud: 'iCloud', xero: 'Xero', quickbooks: 'QuickBooks', zendesk: 'Zendesk', intercom: 'Intercom', sentry: 'Sentry', linear: 'Linear',
  pagerduty: 'PagerDuty', todoist: 'Todoist', norva: 'Norva',
};

/** An app's display name from its server name ("mcp__<server>__…" and "plugin:…" forms too). */
export function serverLabel(name: string): string {
  let server = name;
  const mcp = /^mcp__(.+?)__/.exec(name);
  if (mcp) server = mcp[1]!;
  if (server.startsWith('plugin:')) server = server.split(':').pop() ?? server;
  server = server.replace(/^claude[ _.-]?ai[ _.-]/i, '').replace(/^plugin[_-]/i, '');
  const words = server.split(/[\s_.-]+/).filter(Boolean);
  return words.map((w) => CASING[w.toLowerCase()] ?? w.charAt(0).toUpperCase() + w.slice(1)).join(' ') || name;
}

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
