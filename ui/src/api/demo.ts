import { isObj, str } from '../lib/json';
import { browserReply } from './offline';

// The new-user demo: every command and bots route answers from tables held in
// memory, so staff can walk sign-up, onboarding and the first open as a new
// user would, with nothing sent anywhere and nothing saved. "Start over"
// builds the data afresh.

export const DEMO_STEP_REFUSED = 'This step does not run in the demo. Use Skip or Continue to move on.';
export const DEMO_GOOGLE_OFF = 'Google sign in is off in the demo. Use your email instead.';
export const DEMO_ANSWER = 'This is the demo, so nothing is sent to an AI and nothing is saved. In Norva, your bot answers here.';

interface DemoMessage {
  id: number;
  role: string;
  text: string;
  bot_id: string;
  run_id: string | null;
  created_at: number;
  data: Record<string, unknown>;
}

interface DemoBot {
  id: string;
  name: string;
  role: string;
}

interface DemoData {
  email: string | null;
  apps: Record<string, boolean>;
  names: Record<string, string>;
  /** The bots the onboarding brought in, after the everyday one. */
  brought: DemoBot[];
  messages: Record<string, DemoMessage[]>;
  nameDone: boolean;
  seq: number;
}

const fresh = (): DemoData => ({
  email: null,
  apps: { claude_desktop: false, claude_code: false, codex: false },
  names: { demo_sunny: 'Sunny' },
  brought: [],
  messages: {},
  nameDone: false,
  seq: 0,
});

let data = fresh();

/** Drops everything the demo was told, as "Start over" does. */
export function resetDemo(): void {
  data = fresh();
}

/** The e-mail the demo user signed up with, or null before sign-up. */
export const demoEmail = (): string | null => data.email;

const APP_NAMES: Record<string, string> = { claude_desktop: 'Claude Desktop', claude_code: 'Claude Code', codex: 'Codex' };

function appsState() {
  const apps = Object.entries(data.apps).map(([id, connected]) => ({
    id, name: APP_NAMES[id] ?? id, kind: 'app', installed: true, detected: true, connected, canConnect: !connected, canDisconnect: connected,
    needsRestart: false, scope: 'user', status: connected ? 'connected' : 'available', detail: null,
  }));
  const on = apps.filter((a) => a.connected).length;
  return { serverName: 'norva', apps, totals: { connected: on, installed: apps.length, actionable: apps.length - on, total: apps.length } };
}

const signedUp = (args: Readonly<Record<string, unknown>>) => {
  const email = str(args.email);
  if (email) data.email = email.trim();
  return { ok: true, user: { id: 'demo', email: data.email }, created: true, verificationSent: true, sent: true };
};

const COMMANDS: Record<string, (args: Readonly<Record<string, unknown>>) => unknown> = {
  team_start: signedUp,
  team_verify_email: signedUp,
  team_signup: signedUp,
  team_login: signedUp,
  team_auth0_login: () => ({ ok: false, error: DEMO_GOOGLE_OFF }),
  team_session: () => (data.email ? { signedIn: true, user: { id: 'demo', email: data.email }, me: null } : { signedIn: false, user: null, me: null }),
  team_logout: () => {
    data.email = null;
    return { ok: true };
  },
  capabilities: () => ({
    teamFeatures: false, signedIn: data.email !== null, ...(data.email ? { user: { id: 'demo', email: data.email } } : {}),
    flags: { openaiMode: 'requestable', marketplaceMode: 'requestable', teamMode: 'requestable' }, features: [], featureRequests: {},
  }),
  // The Google button opens the browser; the demo says why it does not.
  open_settings_pane: (args) => ((str(args.url) ?? '').includes('/authorize') ? { ok: false, error: DEMO_GOOGLE_OFF } : { ok: true }),
  ai_apps_state: () => appsState(),
  ai_app_set: (args) => {
    const id = str(args.id) ?? str(args.app);
    if (id && id in data.apps) data.apps[id] = args.enabled !== false && args.on !== false;
    return { ok: true, ...appsState() };
  },
  tovak_up: () => ({ up: true }),
  brain_status: () => ({ state: 'off', memoryCount: 0, ollamaUrl: 'http://127.0.0.1:11434', tovak: true }),
  onboarding_stage_set: () => ({ ok: true }),
  client_event_report: () => ({ ok: true }),
  client_sources_report: () => ({ ok: true }),
  start_home_index: () => ({ ok: true }),
  local_models_status: () => ({ settings: { aiMode: 'managed', engineChosen: true }, ollama: { running: false, models: [] }, lmstudio: { running: false, models: [] } }),
  local_models_set: () => ({ ok: true }),
  brain_set: () => ({ ok: true }),
  take_auth_callback_url: () => null,
  take_import_code: () => null,
  take_invite_code: () => null,
  take_openclaw_callback: () => null,
};

/**
 * A command's demo answer: its own row, else its browser-mode reply without
 * `unavailable` ({ok: true} when nothing else is left), a refusal's words
 * turned into the demo's.
 */
export function demoCommand(cmd: string, args: Readonly<Record<string, unknown>>): Promise<unknown> {
  if (cmd === 'bots_call') {
    const route = str(args.route) ?? '';
    return demoRoute(route, isObj(args.args) ? args.args : {}).then(
      (value) => ({ ok: true, data: value }),
      (e: unknown) => ({ ok: false, error: e instanceof Error ? e.message : String(e) }),
    );
  }
  const own = COMMANDS[cmd];
  if (own) return Promise.resolve(own(args));
  const base = browserReply(cmd);
  if (!isObj(base)) return Promise.resolve(base);
  const rest: Record<string, unknown> = { ...base };
  delete rest.unavailable;
  if (Object.keys(rest).length === 0) return Promise.resolve({ ok: true });
  if (rest.ok === false && typeof rest.error === 'string') rest.error = DEMO_STEP_REFUSED;
  return Promise.resolve(rest);
}

// ---- bots ------------------------------------------------------------------------------

const BOT_BASE = {
  team: null, active_run_id: null, pending_approvals: 0, paused: false, avatar: null, folder: null, project: null,
  skip_approvals: false, model: null, effort: null, last_message: null, permissions: { level: 'ask' }, live: false, ai: 'claude_code',
};

// The everyday bot, then the ones the onboarding found and brought in: the app opens on what
// the demo user was shown, never on bots they did not see.
function bots() {
  return [
    { ...BOT_BASE, id: 'demo_sunny', name: data.names.demo_sunny, role: 'Your everyday helper', is_standard: true },
    ...data.brought.map((b) => ({ ...BOT_BASE, id: b.id, name: data.names[b.id] ?? b.name, role: b.role, is_standard: false })),
  ];
}

/** Brings in the chosen bots once each; answers the ones made. */
function bringIn(found: readonly DemoBot[]): { id: string; name: string }[] {
  const made = found.filter((b) => !data.brought.some((x) => x.id === b.id));
  data.brought.push(...made);
  return made.map((b) => ({ id: b.id, name: b.name }));
}

const chosenIds = (v: unknown): string[] => (Array.isArray(v) ? v.filter((id): id is string => typeof id === 'string') : []);

const wait = (ms: number) => new Promise<void>((resolve) => window.setTimeout(resolve, ms));

const ENGINE_DELAY: Record<string, number> = { claude_code: 1400, codex: 2300 };
const ENGINE_NAMES: Record<string, string> = { claude_code: 'Claude Code', codex: 'Codex', grok: 'Grok' };

const IMPORTS: Record<string, { id: string; name: string; role: string; kind: string }[]> = {
  claude: [
    { id: 'writer', name: 'Writer', role: 'Drafts posts in your voice', kind: 'agent' },
    { id: 'reviewer', name: 'Code reviewer', role: 'Reviews pull requests', kind: 'agent' },
  ],
  codex: [{ id: 'planner', name: 'Planner', role: 'Plans the week', kind: 'agent' }],
};

/** The agents of a pasted bring-all reply (its JSON block), for the demo's preview. */
function pastedAgents(text: string): { name: string; role: string }[] {
  const block = /```(?:json)?\s*([\s\S]*?)```/.exec(text)?.[1] ?? text;
  try {
    const v: unknown = JSON.parse(block);
    const list = isObj(v) && Array.isArray(v.agents) ? v.agents : [];
    return list.flatMap((g) => (isObj(g) && str(g.name) ? [{ name: str(g.name)!, role: str(g.role) ?? '' }] : []));
  } catch {
    return [];
  }
}

function message(botId: string, role: string, text: string): DemoMessage {
  data.seq += 1;
  return { id: data.seq, role, text, bot_id: botId, run_id: null, created_at: Date.now(), data: {} };
}

const ROUTES: Record<string, (args: Record<string, unknown>) => unknown> = {
  bots_ensure_standard: () => ({ id: 'demo_sunny', created: false }),
  bots_list: () => ({ bots: bots(), teams: [], icon_pack: 'default', device: null, name_prompt_done: data.nameDone, folder: null }),
  bots_threads_overview: () => ({ bots: {}, at: Date.now() }),
  bots_messages: (a) => data.messages[String(a.id)] ?? [],
  bots_runstate: () => ({ live: null, running: [], queued: [], asks: [], skips: {}, names: {}, pins: {}, unread: {}, snooze: {}, keep: {}, closed: {} }),
  bots_claude_status: () => ({ ok: true }),
  bots_jobs: () => [],
  bots_send: (a) => {
    const id = String(a.id);
    const mine = message(id, 'user', str(a.text) ?? '');
    data.messages[id] = [...(data.messages[id] ?? []), mine, message(id, 'bot', DEMO_ANSWER)];
    return { message: mine, run: null };
  },
  bots_update: (a) => {
    const patch = isObj(a.patch) ? a.patch : {};
    const name = str(patch.name)?.trim();
    if (name && String(a.id) in data.names) data.names[String(a.id)] = name;
    return { ok: true };
  },
  bots_meta_set: () => {
    data.nameDone = true;
    return { ok: true };
  },
  bots_ai_detect: () => ({
    claude_code: { installed: true, has_agents: true }, codex: { installed: true, signed_in: true }, grok: { installed: true, signed_in: true },
    grok_bot: { installed: true }, hermes: { installed: false }, openclaw: { installed: false },
  }),
  bots_importfrom_scan: (a) => ({ items: (IMPORTS[String(a.source)] ?? []).map((i) => ({ ...i, exists: false, fresh: false })) }),
  bots_connectors_import_scan: () => ({ servers: [{ id: 'github', name: 'GitHub', from: 'claude', from_label: 'Claude Code', where: null, exists: false, disabled: false, duplicate: false, needs: [] }] }),
  bots_importfrom_agents_request: () => ({ text: 'List every agent you have as one JSON block, with its name, what it does and its instructions.' }),
  bots_importfrom_agents_preview: (a) => ({ ok: true, agents: pastedAgents(str(a.text) ?? '').map((g, i) => ({ id: `grok_${i + 1}`, name: g.name, role: g.role, exists: false })) }),
  bots_importfrom_run: (a) => {
    const ids = chosenIds(a.ids);
    const found = (IMPORTS[String(a.source)] ?? []).filter((i) => ids.includes(i.id));
    return { created: bringIn(found.map((i) => ({ id: `demo_${i.id}`, name: i.name, role: i.role }))), skipped: [], routines: [] };
  },
  bots_importfrom_agents_apply: (a) => {
    const ids = chosenIds(a.ids);
    const pasted = pastedAgents(str(a.text) ?? '').map((g, i) => ({ id: `grok_${i + 1}`, name: g.name, role: g.role }));
    return { created: bringIn(pasted.filter((g) => ids.includes(g.id)).map((g) => ({ ...g, id: `demo_${g.id}` }))), skipped: [], routines: [] };
  },
  bots_model_get: () => ({ settings: { mode: 'claude_code', preset: null, model: null, scope: 'app' }, providers: [] }),
  bots_ai_models: () => ({ current: null, groups: [], open_groups: [], accounts: {}, chat_account: null, locked: false }),
};

/** A bots route's demo answer; a route the table lacks answers {ok: true}. */
export async function demoRoute(route: string, args: Record<string, unknown>): Promise<unknown> {
  if (route === 'bots_engine_check') {
    const engine = str(args.engine) ?? '';
    await wait(ENGINE_DELAY[engine] ?? 1800);
    const name = ENGINE_NAMES[engine] ?? engine;
    return { engine, state: 'ready', ready: true, found: true, signed_in: true, reply_ok: true, version: null, summary: `${name} is signed in.`, reason: null, fix: null };
  }
  const own = ROUTES[route];
  return own ? own(args) : { ok: true };
}
