// The words of the apps bots use: a connector's line, what a brought-over
// connector still needs, and which found connectors come pre-ticked.

/** Connectors set up in Claude's web settings carry the web app's host and a blank before their name. */
export const CLAUDE_WEB_PREFIX = 'claude.ai ';
export const CLAUDE_CONNECTORS_URL = 'https://claude.ai/settings/connectors';

export interface Connector {
  name: string;
  status: string | null;
  tools: number;
}

export interface KeyNeed {
  key: string;
  label: string;
  set: boolean;
}

export interface BroughtOver {
  name: string;
  from_label: string;
  where: string | null;
  ready: boolean;
  needs: KeyNeed[];
}

export interface Found {
  id: string;
  name: string;
  from: string | null;
  from_label: string;
  where: string | null;
  needs: number;
  disabled: boolean;
  duplicate: boolean;
  exists: boolean;
}

export const isClaudeWeb = (name: string) => name.toLowerCase().startsWith(CLAUDE_WEB_PREFIX);

const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? '' : 's'}`;

export function connectorLine(c: Connector): string {
  if (c.status === 'connected') return plural(c.tools, 'action');
  if (c.status === 'needs-auth') return isClaudeWeb(c.name) ? 'Needs you to connect it in Claude' : 'Sign in: in Claude Code, type /mcp and pick it';
  return 'Not connected';
}

/** Which button a connector gets: Connect in Claude's web settings, Retry, or none. */
export function connectorAction(c: Connector): 'connect' | 'retry' | null {
  if (c.status === 'connected') return null;
  if (isClaudeWeb(c.name)) return 'connect';
  return c.status === 'needs-auth' ? null : 'retry';
}

const fromWords = (s: { from_label: string; where: string | null }) => `From ${s.from_label}${s.where ? `, ${s.where}` : ''}`;

export function broughtOverLine(s: BroughtOver): string {
  const missing = s.needs.filter((n) => !n.set);
  if (missing.length === 0) return `${fromWords(s)}. Ready for your bots.`;
  const keys = missing.length === 1 ? missing[0]!.label : `${missing.length} keys (${missing.map((n) => n.label).join(', ')})`;
  return `${fromWords(s)}. Needs ${keys} before your bots can use it.`;
}

/** The new ones of a scan: no duplicates and nothing already here. */
export const newlyFound = (found: Found[]) => found.filter((f) => !f.duplicate && !f.exists);

/** Ticked at first: on in the other app and not from Claude Code, whose apps bots already use. */
export const preTicked = (found: Found[]) => newlyFound(found).filter((f) => !f.disabled && f.from !== 'claude_code').map((f) => f.id);

export function foundLine(f: Found): string {
  let line = fromWords(f);
  if (f.needs > 0) line += `. ${plural(f.needs, 'key')} to add again`;
  if (f.disabled) line += '. Turned off there';
  if (f.from === 'claude_code') line += '. Already works for bots on Claude Code';
  return line;
}

/** Only the filled fields are sent: an empty one keeps the saved key. */
export function filledKeys(values: Record<string, string>): Record<string, string> {
  return Object.fromEntries(Object.entries(values).filter(([, v]) => v.trim() !== ''));
}
