import { count, flag, isObj, objects, str, type Obj } from '../../lib/json';

// Replies of the AI app connection commands, the MCP entry, the tool policy,
// agent keys and the several-computers question, read once into typed values.

/** How an app starts Norva's MCP server: the command, its arguments and its environment. */
export interface McpEntry {
  command: string;
  args: string[];
  env: Array<[string, string]>;
}

export interface AiAppRow {
  id: string;
  name: string;
  kind: string | null;
  installed: boolean;
  detected: boolean;
  connected: boolean;
  canConnect: boolean;
  canDisconnect: boolean;
  needsRestart: boolean;
  scope: string | null;
  status: string | null;
  detail: string | null;
  diagnostics: string[];
  configParseError: string | null;
  installUrl: string | null;
  connectMode: string | null;
  legacyLocalmd: boolean;
}

export interface AiAppsState {
  serverName: string;
  apps: AiAppRow[];
  totals: { connected: number; installed: number; actionable: number; total: number } | null;
}

export interface Probe {
  ok: boolean;
  toolCount: number;
  error: string | null;
}

const texts = (v: unknown): string[] => (Array.isArray(v) ? v.filter((t): t is string => typeof t === 'string') : []);

function readApp(a: Obj): AiAppRow | null {
  const id = str(a.id);
  if (!id) return null;
  return {
    id,
    name: str(a.name) || id,
    kind: str(a.kind),
    installed: flag(a.installed),
    detected: flag(a.detected),
    connected: flag(a.connected),
    canConnect: flag(a.canConnect),
    canDisconnect: flag(a.canDisconnect),
    needsRestart: flag(a.needsRestart),
    scope: str(a.scope),
    status: str(a.status),
    detail: str(a.detail),
    diagnostics: texts(a.diagnostics),
    configParseError: str(a.configParseError),
    installUrl: str(a.installUrl),
    connectMode: str(a.connectMode),
    legacyLocalmd: flag(a.legacyLocalmd),
  };
}

/** `ai_apps_state` (and `ai_app_set`); null for anything without an `apps` list or marked `unavailable`. */
export function readAiAppsState(reply: unknown): AiAppsState | null {
  if (!isObj(reply) || reply.unavailable === true || !Array.isArray(reply.apps)) return null;
  const t = reply.totals;
  return {
    serverName: str(reply.serverName) || 'norva',
    apps: objects(reply.apps).flatMap((a) => readApp(a) ?? []),
    totals: isObj(t) ? { connected: count(t.connected), installed: count(t.installed), actionable: count(t.actionable), total: count(t.total) } : null,
  };
}

/** The outcome carried by an `ai_app_set` reply. */
export interface AiAppSetOutcome {
  ok: boolean;
  error: string | null;
  probe: Probe | null;
}

export function readAiAppSet(reply: unknown): AiAppSetOutcome {
  if (!isObj(reply)) return { ok: false, error: null, probe: null };
  const result = isObj(reply.result) ? reply.result : null;
  return {
    ok: reply.ok !== false,
    error: str(reply.error),
    probe: result && isObj(result.probe) ? readProbe(result.probe) : null,
  };
}

export function readProbe(reply: unknown): Probe {
  if (!isObj(reply)) return { ok: false, toolCount: 0, error: null };
  const tools = Array.isArray(reply.tools) ? reply.tools.length : 0;
  return { ok: flag(reply.ok), toolCount: count(reply.toolCount) || tools, error: str(reply.error) };
}

/** `claude_mode_config`: the entry under the server name, and the texts for pasting. */
export interface McpConfig {
  entry: McpEntry | null;
  configText: string | null;
  instructions: string | null;
}

export function readMcpConfig(reply: unknown, serverName = 'norva'): McpConfig {
  if (!isObj(reply)) return { entry: null, configText: null, instructions: null };
  const servers = isObj(reply.config) && isObj(reply.config.mcpServers) ? reply.config.mcpServers : null;
  const raw = servers && isObj(servers[serverName]) ? servers[serverName] : null;
  const command = raw ? str(raw.command) : null;
  const entry =
    raw && command
      ? {
          command,
          args: texts(raw.args),
          env: isObj(raw.env) ? Object.entries(raw.env).flatMap(([k, v]) => (typeof v === 'string' ? [[k, v] as [string, string]] : [])) : [],
        }
      : null;
  return { entry, configText: str(reply.configText), instructions: str(reply.instructions) };
}

/** `openclaw_windows_connect_start`. */
export function readSigninStart(reply: unknown): { ok: true; authUrl: string; state: string | null } | { ok: false; error: string } {
  const fallback = 'Could not start sign-in.';
  if (!isObj(reply) || reply.ok !== true) return { ok: false, error: (isObj(reply) && str(reply.error)) || fallback };
  const authUrl = str(reply.authUrl);
  if (!authUrl) return { ok: false, error: fallback };
  return { ok: true, authUrl, state: stateOf(authUrl) };
}

/** `openclaw_windows_connect_finish`: only a reply with `ok` true connected it. */
export function readSigninFinish(reply: unknown): { ok: true } | { ok: false; error: string } {
  if (isObj(reply) && reply.ok === true) return { ok: true };
  return { ok: false, error: (isObj(reply) && str(reply.error)) || 'Could not finish sign-in.' };
}

/** The `state` query parameter of a sign-in address. */
export function stateOf(address: string): string | null {
  try {
    return new URL(address).searchParams.get('state') || null;
  } catch {
    return null;
  }
}

// ---- tool policy ------------------------------------------------------

export interface McpPolicy {
  enabled: boolean;
  tools: Record<string, boolean>;
  kinds: Record<string, boolean>;
  blockedWords: string[];
  privateFolders: string[];
}

export interface PolicyView {
  policy: McpPolicy;
  tools: Array<{ id: string; label: string; group: string }>;
  kinds: string[];
}

const offMap = (v: unknown): Record<string, boolean> =>
  isObj(v) ? Object.fromEntries(Object.entries(v).filter(([, on]) => typeof on === 'boolean') as Array<[string, boolean]>) : {};

/** `get_mcp_policy` and `set_mcp_policy`: a missing or malformed part reads as its default; null without a policy. */
export function readPolicyView(reply: unknown): PolicyView | null {
  if (!isObj(reply) || reply.ok === false) return null;
  const p = isObj(reply.policy) ? reply.policy : null;
  if (!p) return null;
  return {
    policy: {
      enabled: p.enabled !== false,
      tools: offMap(p.tools),
      kinds: offMap(p.kinds),
      blockedWords: texts(p.blockedWords),
      privateFolders: texts(p.privateFolders),
    },
    tools: objects(reply.tools).flatMap((t) => {
      const id = str(t.id);
      return id ? [{ id, label: str(t.label) || id, group: str(t.group) || '' }] : [];
    }),
    kinds: texts(reply.kinds),
  };
}

// ---- agent keys ------------------------------------------------------

export interface AgentKey {
  id: string;
  name: string;
  client: string | null;
  lastUsedAt: string | number | null;
}

/** `agent_keys_list`: the keys not revoked. */
export function readAgentKeys(reply: unknown): AgentKey[] {
  const list = Array.isArray(reply) ? reply : isObj(reply) ? reply.keys : null;
  return objects(list).flatMap((k) => {
    const id = str(k.id);
    if (!id || k.status === 'revoked') return [];
    const used = k.lastUsedAt;
    return [{ id, name: str(k.name) || id, client: str(k.client), lastUsedAt: typeof used === 'string' || typeof used === 'number' ? used : null }];
  });
}

// ---- several computers -------------------------------------------------

export type DevicePlatform = 'macos' | 'windows' | 'linux' | null;

export interface MultideviceStatus {
  shouldPrompt: boolean;
  reason: string | null;
  devices: Array<{ label: string | null; platform: DevicePlatform; isThisDevice: boolean; active: boolean }>;
  othersNotSyncing: string[];
  otherActiveCount: number;
}

export function readMultideviceStatus(reply: unknown): MultideviceStatus | null {
  if (!isObj(reply)) return null;
  return {
    shouldPrompt: flag(reply.shouldPrompt),
    reason: str(reply.reason),
    devices: objects(reply.devices).map((d) => ({
      label: str(d.label),
      platform: d.platform === 'macos' || d.platform === 'windows' || d.platform === 'linux' ? d.platform : null,
      isThisDevice: flag(d.isThisDevice),
      active: flag(d.active),
    })),
    othersNotSyncing: texts(reply.othersNotSyncing),
    otherActiveCount: count(reply.otherActiveCount),
  };
}

export type ChoiceReply = { ok: true; pulled: number } | { ok: false; error: string | null };

export function readChoice(reply: unknown): ChoiceReply {
  if (!isObj(reply) || reply.ok !== true) return { ok: false, error: isObj(reply) ? str(reply.error) : null };
  const pulled = isObj(reply.pulled) ? count(reply.pulled.inserted) + count(reply.pulled.updated) : 0;
  return { ok: true, pulled };
}
