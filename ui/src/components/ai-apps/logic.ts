import type { AiAppRow, McpPolicy, PolicyView } from '../../api/replies/aiApps';

// The rules of the AI apps panel and the AI access panel that do not need a
// screen: which button an app gets, how the lists are ordered, and the
// summary lines.

export type AppAction = 'disconnect' | 'connect' | 'signin' | 'manual' | 'get';

/** The first rule that fits decides the app's one button. */
export function actionOf(app: AiAppRow): AppAction {
  if (app.connected) return 'disconnect';
  if (app.status === 'manual') return 'manual';
  if (app.canConnect) return app.id === 'openclaw' && app.connectMode === 'remote-oauth' ? 'signin' : 'connect';
  if (app.configParseError) return 'manual';
  if (app.installUrl) return 'get';
  return 'manual';
}

export const ACTION_LABELS: Record<AppAction, string> = {
  disconnect: 'Disconnect',
  connect: 'Connect',
  signin: 'Connect',
  manual: 'Manual',
  get: 'Get app',
};

export function statusLabel(app: AiAppRow): string {
  if (app.connected) return 'Connected';
  if (app.status === 'manual') return 'Manual';
  return app.installed || app.detected ? 'Detected' : 'Not found';
}

/** Not connected, and able to connect, found or installed. */
export const isConnectable = (app: AiAppRow): boolean => !app.connected && (app.canConnect || app.detected || app.installed);

const found = (app: AiAppRow) => app.connected || app.installed || app.detected;

/** Connected first, then connectable, then the rest; the order within each is kept. */
export function compactOrder(apps: readonly AiAppRow[]): AiAppRow[] {
  const rank = (a: AiAppRow) => (a.connected ? 0 : isConnectable(a) ? 1 : 2);
  return apps
    .map((a, i) => [a, i] as const)
    .sort(([a, i], [b, j]) => rank(a) - rank(b) || i - j)
    .map(([a]) => a);
}

/** The apps a compact or sheet layout lists: only those on this machine unless all are asked for. */
export const visibleApps = (apps: readonly AiAppRow[], showAll: boolean): AiAppRow[] => (showAll ? [...apps] : apps.filter(found));

// Where an app's connection is set up and what kind of app it is, in words: the
// panel never shows the brain server's own codes ("user", "cli").
const SCOPE_WORDS: Record<string, string> = { user: 'Set up for your account on this computer', project: 'Set up for one project', system: 'Set up for everyone on this computer' };
const KIND_WORDS: Record<string, string> = { desktop: 'Desktop app', cli: 'Command-line tool', editor: 'Code editor', agent: 'AI agent' };

/** The line under an app's name: its kind and where it is set up, in words, or null. */
export function appScopeWords(scope: string | null | undefined, kind: string | null | undefined): string | null {
  const parts = [kind ? KIND_WORDS[kind] : undefined, scope ? SCOPE_WORDS[scope] : undefined].filter((p): p is string => !!p);
  return parts.length > 0 ? parts.join(', ').replace(/, S/, ', s') : null;
}

export const plural = (n: number, one: string, many = `${one}s`): string => `${n} ${n === 1 ? one : many}`;

export const connectedHeader = (n: number): string => `${plural(n, 'AI app')} connected`;

/** "a", "a and b", "a, b and c". */
export function joinNames(names: readonly string[]): string {
  if (names.length <= 1) return names[0] ?? '';
  return `${names.slice(0, -1).join(', ')} and ${names[names.length - 1]}`;
}

/** The sheet's title from the connected apps. */
export function sheetTitle(apps: readonly AiAppRow[]): string {
  const names = [
    ...new Set(
      apps
        .filter((a) => a.connected)
        .map((a) =>
          a.name
            .split(' / ')[0]!
            .replace(/ (Desktop|Code)$/, '')
            .trim(),
        ),
    ),
  ];
  if (names.length === 0) return 'Use your memory in Claude, ChatGPT and more';
  return `${joinNames(names)} ${names.length === 1 ? 'uses' : 'use'} your memory`;
}

export function connectedLine(name: string, connected: boolean, toolCount: number | null): string {
  if (!connected) return `${name} disconnected.`;
  return toolCount === null ? `${name} connected.` : `${name} connected, MCP answered with ${toolCount} tools.`;
}

// ---- OpenClaw sign-in -----------------------------------------------------

export interface PendingSignin {
  appId: string;
  authUrl: string;
  state: string | null;
  busy: boolean;
  error: string | null;
}

export type CallbackVerdict = 'ignore' | 'mismatch' | 'finish';

/**
 * A callback completes only the sign-in this panel started: without one pending
 * it is ignored; unless both states are there and equal it is refused, so a
 * code from someone else's approval page never finishes ours.
 */
export function judgeCallback(pending: PendingSignin | null, callback: { code: string; state: string | null }): CallbackVerdict {
  if (!pending || pending.appId !== 'openclaw' || callback.code.trim() === '') return 'ignore';
  const state = callback.state?.trim() || null;
  if (pending.state === null || state !== pending.state) return 'mismatch';
  return 'finish';
}

export const MISMATCH_TEXT = "That approval didn't match this sign-in. Click Connect to try again.";

// ---- AI access ---------------------------------------------------------

const onCount = (ids: readonly string[], map: Record<string, boolean>) => ids.filter((id) => map[id] !== false).length;

export function policySummary(view: PolicyView): string {
  const { policy } = view;
  const parts: string[] = [];
  const toolIds = view.tools.map((t) => t.id);
  const toolsOn = onCount(toolIds, policy.tools);
  const kindsOn = onCount(view.kinds, policy.kinds);
  const rules = policy.blockedWords.length + policy.privateFolders.length;
  const everything = toolsOn === toolIds.length && kindsOn === view.kinds.length && rules === 0;
  if (everything) return 'Full notes and memories access';
  if (toolIds.length > 0) parts.push(toolsOn === toolIds.length ? `All ${toolIds.length} permissions on` : `${toolsOn} of ${toolIds.length} permissions on`);
  if (view.kinds.length > 0)
    parts.push(kindsOn === view.kinds.length ? 'all memory kinds visible' : `${kindsOn} of ${view.kinds.length} memory kinds visible`);
  if (rules > 0) parts.push(`${plural(rules, 'private rule')}`);
  return parts.join(' · ');
}

export const isOn = (map: McpPolicy['tools'], id: string): boolean => map[id] !== false;

/** The tools in their groups, groups in first-seen order. */
export function groupTools(tools: PolicyView['tools']): Array<{ group: string; tools: PolicyView['tools'] }> {
  const groups = new Map<string, PolicyView['tools']>();
  for (const t of tools) groups.set(t.group, [...(groups.get(t.group) ?? []), t]);
  return [...groups].map(([group, list]) => ({ group, tools: list }));
}
