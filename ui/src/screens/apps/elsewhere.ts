import type { Bridge } from '../../api/replies/aiSettings';
import type { Connector } from './apps';
import { isClaudeWeb } from './apps';

// The words and switches of "Your memory in other AIs" and of the Apps sheet.

/** The team service's MCP address, as Grok Bot is told to add it. */
export const mcpAddress = (teamService: string) => `${teamService.replace(/\/+$/, '')}/mcp`;

export const grokLine = (mcp: string) => `Add a custom MCP server called Norva at ${mcp} and connect it, so you can read and save my Norva memories.`;

/** "Save" needs an address or a key typed. */
export const canSaveHook = (url: string, key: string) => url.trim() !== '' || key.trim() !== '';

/** "Send test" needs the link on, a key saved and an address saved. */
export const canTestHook = (b: Pick<Bridge, 'on' | 'key_set' | 'webhook_url'>) => b.on && b.key_set && b.webhook_url.trim() !== '';

export type SheetTab = 'bots' | 'memory';

/**
 * The sheet's tab: the user's pick; else memory for one who starts on memory;
 * else memory once it is known there are no bots to use apps.
 */
export function sheetTab(picked: SheetTab | null, startOn: 'memory' | 'bots', botCount: number | null): SheetTab {
  if (picked) return picked;
  if (startOn === 'memory') return 'memory';
  return botCount === 0 ? 'memory' : 'bots';
}

/** The fold over apps that are not ready: "<n> more <app or apps> in Claude <need a sign-in | are not ready yet>". */
export function notReadyHead(waiting: readonly Connector[]): string {
  const n = waiting.length;
  const one = n === 1;
  const allSignIn = waiting.every((c) => c.status === 'needs-auth');
  return `${n} more ${one ? 'app' : 'apps'} in Claude ${allSignIn ? (one ? 'needs a sign-in' : 'need a sign-in') : one ? 'is not ready yet' : 'are not ready yet'}`;
}

/** What a waiting app offers: Connect (Claude's web connectors), Sign in (waiting for one), or Retry. */
export function waitingAction(c: Connector): 'connect' | 'signin' | 'retry' {
  if (isClaudeWeb(c.name)) return 'connect';
  return c.status === 'needs-auth' ? 'signin' : 'retry';
}
