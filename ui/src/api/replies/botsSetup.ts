import { count, flag, isObj, objects, str, type Obj } from '../../lib/json';

// Data of the bots routes that setting up reads: which AI assistants are on
// this computer, their engine checks, bots and connected apps found in other
// AI apps, plan usage, and the bots' default AI. Bots routes answer their
// `data` (botsCall unwraps the envelope); every reader takes any value.

const obj = (v: unknown): Obj => (isObj(v) ? v : {});

/** The three assistants whose plans bots run on. */
export type Assistant = 'claude_code' | 'codex' | 'grok';
/** The two apps whose agents come over as bots. */
export type AgentApp = 'hermes' | 'openclaw';
export type AiId = Assistant | AgentApp;

export const ASSISTANTS: readonly Assistant[] = ['claude_code', 'codex', 'grok'];
export const AGENT_APPS: readonly AgentApp[] = ['hermes', 'openclaw'];

export interface Detection {
  installed: Record<AiId | 'grok_bot', boolean>;
  claudeHasAgents: boolean;
}

export const NOTHING_DETECTED: Detection = {
  installed: { claude_code: false, codex: false, grok: false, grok_bot: false, hermes: false, openclaw: false },
  claudeHasAgents: false,
};

/** `bots_ai_detect`. */
export function readDetection(data: unknown): Detection {
  const d = obj(data);
  const on = (k: string) => flag(obj(d[k]).installed);
  return {
    installed: {
      claude_code: on('claude_code'),
      codex: on('codex'),
      grok: on('grok'),
      grok_bot: on('grok_bot'),
      hermes: on('hermes'),
      openclaw: on('openclaw'),
    },
    claudeHasAgents: flag(obj(d.claude_code).has_agents),
  };
}

export type FixKind = 'signin' | 'test' | 'install' | 'retry';
const FIX_KINDS: readonly FixKind[] = ['signin', 'test', 'install', 'retry'];

export interface EngineFix {
  kind: FixKind;
  label: string | null;
  command: string | null;
  url: string | null;
}

export interface EngineCheck {
  engine: string | null;
  state: string | null;
  ready: boolean;
  found: boolean;
  signedIn: boolean;
  replyOk: boolean;
  version: string | null;
  summary: string | null;
  reason: string | null;
  fix: EngineFix | null;
}

/** `bots_engine_check`. */
export function readEngineCheck(data: unknown): EngineCheck {
  const d = obj(data);
  const f = isObj(d.fix) ? d.fix : null;
  return {
    engine: str(d.engine),
    state: str(d.state),
    ready: flag(d.ready),
    found: flag(d.found),
    signedIn: flag(d.signed_in),
    replyOk: flag(d.reply_ok),
    version: str(d.version),
    summary: str(d.summary),
    reason: str(d.reason),
    fix:
      f && (FIX_KINDS as readonly unknown[]).includes(f.kind)
        ? { kind: f.kind as FixKind, label: str(f.label), command: str(f.command), url: str(f.url) }
        : null,
  };
}

/** What a check that failed to run counts as: not found, with "Check again". */
export function failedEngineCheck(engine: string, message: string | null): EngineCheck {
  return {
    engine,
    state: null,
    ready: false,
    found: false,
    signedIn: false,
    replyOk: false,
    version: null,
    summary: null,
    reason: message || 'Norva could not check this AI.',
    fix: { kind: 'retry', label: 'Check again', command: null, url: null },
  };
}

/** A bot that another AI app holds, offered for import. */
export interface Candidate {
  id: string;
  name: string;
  role: string;
  kind: string | null;
  /** Already a bot here: never selectable. */
  exists: boolean;
  /** Never set up. */
  fresh: boolean;
  secrets: number;
  memory: number;
  routines: number;
  thin: boolean;
  preview: string | null;
  chars: number;
  grokId: string | null;
}

export function readCandidates(list: unknown): Candidate[] {
  return objects(list).flatMap((c) => {
    const id = typeof c.id === 'number' ? String(c.id) : str(c.id);
    if (!id) return [];
    return [
      {
        id,
        name: str(c.name) ?? id,
        role: str(c.role) ?? '',
        kind: str(c.kind),
        exists: flag(c.exists),
        fresh: flag(c.fresh),
        secrets: count(c.secrets),
        memory: count(c.memory),
        routines: count(c.routines),
        thin: flag(c.thin),
        preview: str(c.preview),
        chars: count(c.chars),
        grokId: str(c.grok_id),
      },
    ];
  });
}

/** `bots_importfrom_scan`: the found items, under `items` (or `agents`). */
export function readImportScan(data: unknown): Candidate[] {
  const d = obj(data);
  return readCandidates(Array.isArray(d.items) ? d.items : d.agents);
}

/** A connector (MCP server) found in another AI app. */
export interface FoundConnector {
  id: string;
  name: string;
  from: string | null;
  fromLabel: string;
  where: string | null;
  exists: boolean;
  disabled: boolean;
  duplicate: boolean;
  /** Keys to add again. */
  needs: number;
}

/** `bots_connectors_import_scan`: its `servers`. */
export function readFoundConnectors(data: unknown): FoundConnector[] {
  return objects(obj(data).servers).flatMap((s) => {
    const id = str(s.id);
    if (!id) return [];
    return [
      {
        id,
        name: str(s.name) ?? id,
        from: str(s.from),
        fromLabel: str(s.from_label) ?? str(s.from) ?? '',
        where: str(s.where),
        exists: flag(s.exists),
        disabled: flag(s.disabled),
        duplicate: flag(s.duplicate),
        needs: Array.isArray(s.needs) ? s.needs.length : count(s.needs),
      },
    ];
  });
}

/** The `settings.mode` of the bots' model view (`bots_model_get`). */
export function readModelMode(data: unknown): string | null {
  return str(obj(obj(data).settings).mode);
}

/** The new bot's id in a `bots_ensure_standard` answer: `id`, else `bot.id`. */
export function readStandardBotId(data: unknown): string | null {
  const d = obj(data);
  const id = d.id ?? obj(d.bot).id;
  return typeof id === 'number' ? String(id) : str(id);
}

/** Counts of an import answer. */
export function readImportResult(data: unknown): { created: number; skipped: number } {
  const d = obj(data);
  const n = (v: unknown) => (Array.isArray(v) ? v.length : count(v));
  return { created: n(d.created), skipped: n(d.skipped) };
}

/** `bots_engine_signin`: whether the sign-in started; a reply without `ok` false counts as started. */
export function readSigninStarted(data: unknown): boolean {
  return !(isObj(data) && data.ok === false);
}
