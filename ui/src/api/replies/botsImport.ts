import { count, flag, isObj, objects, str, type Obj } from '../../lib/json';
import { readCandidates, type Candidate } from './botsSetup';

// Data of the routes that bring bots over from other AI apps: a scan of this
// computer, an import plan read from a pasted or AI-written description, the
// AI-assisted import's state, and the routines an import created.

const obj = (v: unknown): Obj => (isObj(v) ? v : {});
const texts = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : []);

export interface ScanResult {
  items: Candidate[];
  secrets: number;
  /** Per candidate id: extra files beside a skill that are not copied, and the kinds of secrets removed. */
  extra: Record<string, { extraFiles: number; secretKinds: Record<string, number>; origin: string | null }>;
}

/** `bots_importfrom_scan`. */
export function readScan(data: unknown): ScanResult {
  const d = obj(data);
  const list = Array.isArray(d.items) ? d.items : d.agents;
  const items = readCandidates(list);
  const extra: ScanResult['extra'] = {};
  for (const c of objects(list)) {
    const id = typeof c.id === 'number' ? String(c.id) : str(c.id);
    if (!id) continue;
    const kinds: Record<string, number> = {};
    for (const [k, v] of Object.entries(obj(c.secret_kinds))) if (count(v) > 0) kinds[k] = count(v);
    extra[id] = { extraFiles: Array.isArray(c.extra_files) ? c.extra_files.length : count(c.extra_files), secretKinds: kinds, origin: str(c.origin) };
  }
  return { items, secrets: count(d.secrets) || items.reduce((n, c) => n + c.secrets, 0), extra };
}

export interface PlanRoutine {
  name: string;
  understood: boolean;
  saidAs: string;
}

export interface ImportPlan {
  ok: boolean;
  error: string | null;
  structured: boolean;
  instructions: string;
  skills: { name: string; what: string }[];
  memory: string[];
  routines: PlanRoutine[];
  warnings: string[];
}

/** An `ImportPlan` (`bots_importfrom_preview`, `bots_import_full_preview`, the AI import's `preview`). */
export function readPlan(data: unknown): ImportPlan {
  const d = obj(data);
  const plan = obj(d.plan);
  return {
    ok: d.ok !== false && isObj(data),
    error: str(d.error),
    structured: flag(d.structured),
    instructions: str(plan.instructions) ?? '',
    skills: objects(plan.skills).map((s) => ({ name: str(s.name) ?? '', what: str(s.what) ?? '' })),
    memory: texts(plan.memory),
    routines: objects(plan.routines).map((r) => ({ name: str(r.name) ?? '', understood: flag(r.understood), saidAs: str(r.said_as) ?? '' })),
    warnings: texts(d.warnings),
  };
}

export interface AiStatus {
  state: 'idle' | 'running' | 'done' | 'failed';
  preview: ImportPlan | null;
  text: string;
  defaultName: string;
  message: string | null;
  signin: string | null;
}

/** `bots_importfrom_ai_status` (and the start and cancel replies). */
export function readAiStatus(data: unknown): AiStatus {
  const d = obj(data);
  const state = d.state === 'running' || d.state === 'done' || d.state === 'failed' ? d.state : 'idle';
  return {
    state,
    preview: isObj(d.preview) ? readPlan(d.preview) : null,
    text: str(d.text) ?? '',
    defaultName: str(d.default_name) ?? '',
    message: str(d.message),
    signin: str(d.signin),
  };
}

export interface AiReady {
  available: boolean;
  name: string;
  kind: string;
  plan: string;
}

/** `bots_importfrom_ai_ready`. */
export function readAiReady(data: unknown): AiReady {
  const d = obj(data);
  return { available: flag(d.available), name: str(d.name) ?? '', kind: str(d.kind) ?? 'claude_app', plan: str(d.plan) ?? '' };
}

export interface CreatedRoutine {
  id: string;
  name: string;
  when: string;
  enabled: boolean;
}

export interface ApplyOutcome {
  created: string[];
  rules: number;
  routines: CreatedRoutine[];
  skipped: number;
}

/** The reply of an apply or run: who was created, memory lines saved, routines made. */
export function readApplyOutcome(data: unknown): ApplyOutcome {
  const d = obj(data);
  return {
    created: objects(d.created).map((c) => str(c.name) ?? ''),
    rules: Array.isArray(d.rules) ? d.rules.length : count(d.rules),
    routines: objects(d.routines).flatMap((r) => {
      const id = typeof r.id === 'number' ? String(r.id) : str(r.id);
      return id ? [{ id, name: str(r.name) ?? id, when: str(r.when) ?? '', enabled: flag(r.enabled) }] : [];
    }),
    skipped: Array.isArray(d.skipped) ? d.skipped.length : count(d.skipped),
  };
}

/** `bots_model_get`: whether an admin policy rules out importing from other AI apps. */
export function importLocked(data: unknown): boolean {
  const p = obj(obj(data).policy);
  return flag(p.locked) || flag(p.own_servers_only) || flag(p.in_region_only);
}

/** The `text` of a request route (`bots_importfrom_request`, `bots_import_full_request`, `bots_importfrom_agents_request`); '' when none. */
export function readRequestText(data: unknown): string {
  return str(obj(data).text) ?? '';
}

/** `bots_import_scan`: the Grok Bot agents found. */
export function readAgentsScan(data: unknown): Candidate[] {
  return readCandidates(obj(data).agents);
}

export type AgentsPreview =
  | { ok: true; agents: Candidate[]; missing: string[]; warnings: string[] }
  | { ok: false; error: string | null };

/** `bots_importfrom_agents_preview`: the agents read from the pasted reply, or why it could not be read. */
export function readAgentsPreview(data: unknown): AgentsPreview {
  if (!isObj(data) || data.ok === false) return { ok: false, error: isObj(data) ? str(data.error) : null };
  return { ok: true, agents: readCandidates(data.agents), missing: texts(data.missing), warnings: texts(data.warnings) };
}

export interface SkippedBot {
  id: string | null;
  name: string | null;
  /** "already_in_norva" when a bot of that name is here already. */
  reason: string | null;
}

export interface AddOutcome {
  created: number;
  skipped: SkippedBot[];
  routines: number;
}

/** `bots_importfrom_run` and `bots_importfrom_agents_apply`: how many bots and routines came in, and who was skipped. */
export function readAddOutcome(data: unknown): AddOutcome {
  const d = obj(data);
  const skipped = Array.isArray(d.skipped) ? d.skipped : [];
  return {
    created: Array.isArray(d.created) ? d.created.length : 0,
    // A skipped entry the brain server wrote as its id alone still counts.
    skipped: skipped.map((s) =>
      isObj(s) ? { id: typeof s.id === 'number' ? String(s.id) : str(s.id), name: str(s.name), reason: str(s.reason) } : { id: str(s), name: null, reason: null },
    ),
    routines: Array.isArray(d.routines) ? d.routines.length : 0,
  };
}
