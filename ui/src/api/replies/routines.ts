import { isObj, objects, str, type Obj } from '../../lib/json';

// Replies of the routines routes: the routines, their runs, their costs and
// the background helper.

export type Frequency = 'intraday' | 'daily' | 'weekly' | 'monthly' | 'once' | 'other';
const FREQUENCIES: readonly Frequency[] = ['intraday', 'daily', 'weekly', 'monthly', 'once', 'other'];

/** A time as the server sends it: milliseconds or a date text. */
export type When = number | string | null;

export interface Routine {
  id: string;
  bot_id: string | null;
  name: string;
  what: string;
  when: string | null;
  rrule: string | null;
  frequency: Frequency | null;
  type: string | null;
  enabled: boolean;
  skip_approvals: boolean;
  brief: string;
  apps: string[];
  folder: string;
  allowed_tools: string[];
  device: { id: string | null; name: string | null } | null;
  last_status: string | null;
  last_run_at: When;
  next_run_at: When;
  retry_at: When;
}

export interface Usage {
  input_tokens: number | null;
  output_tokens: number | null;
  cache_read_input_tokens: number | null;
  cache_creation_input_tokens: number | null;
  cost_usd: number | null;
  exit_code: number | null;
}

export interface Run {
  id: string;
  kind: string | null;
  job_id: string | null;
  status: string | null;
  created_at: When;
  started_at: When;
  ended_at: When;
  error_text: string | null;
  error_code: string | null;
  summary: string | null;
  usage: Usage | null;
}

export interface RoutineCost {
  cost_usd: number | null;
  tokens: number | null;
  runs: number;
  avg_ms: number | null;
  max_ms: number | null;
  timed_runs: number;
}

export interface RoutineCosts {
  routines: Record<string, RoutineCost>;
  totals: { cost_usd: number | null; tokens: number | null; runs: number };
}

export interface HelperStatus {
  installed: boolean;
  running: boolean;
  supported: boolean;
}

const num = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) ? v : null);
const when = (v: unknown): When => num(v) ?? (typeof v === 'string' && v ? v : null);
const strs = (v: unknown) => (Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : []);

export function readRoutine(v: Obj): Routine | null {
  const id = str(v.id);
  if (!id) return null;
  const freq = str(v.frequency);
  return {
    id,
    bot_id: str(v.bot_id),
    name: str(v.name) ?? '',
    what: str(v.what) ?? '',
    when: str(v.when),
    rrule: isObj(v.schedule) ? str(v.schedule.rrule) : null,
    frequency: FREQUENCIES.includes(freq as Frequency) ? (freq as Frequency) : null,
    type: str(v.type),
    enabled: v.enabled === true,
    skip_approvals: v.skip_approvals === true,
    brief: str(v.brief) ?? '',
    apps: strs(v.apps),
    folder: str(v.folder) ?? '',
    allowed_tools: strs(v.allowed_tools),
    device: isObj(v.device) ? { id: str(v.device.id), name: str(v.device.name) } : null,
    last_status: str(v.last_status),
    last_run_at: when(v.last_run_at),
    next_run_at: when(v.next_run_at),
    retry_at: when(v.retry_at),
  };
}

/** `bots_jobs`: a list, or an object holding `jobs`. */
export function readRoutines(reply: unknown): Routine[] {
  const list = Array.isArray(reply) ? reply : isObj(reply) ? reply.jobs : [];
  return objects(list).map(readRoutine).filter((r): r is Routine => r !== null);
}

/** `bots_runs`: a list, or an object holding `runs`. */
export function readRuns(reply: unknown): Run[] {
  const list = Array.isArray(reply) ? reply : isObj(reply) ? reply.runs : [];
  return objects(list).flatMap((r) => {
    const id = str(r.id);
    if (!id) return [];
    const u = isObj(r.usage) ? r.usage : null;
    return [
      {
        id,
        kind: str(r.kind),
        job_id: str(r.job_id),
        status: str(r.status),
        created_at: when(r.created_at),
        started_at: when(r.started_at),
        ended_at: when(r.ended_at),
        error_text: str(r.error_text),
        error_code: str(r.error_code),
        summary: str(r.summary),
        usage: u && {
          input_tokens: num(u.input_tokens),
          output_tokens: num(u.output_tokens),
          cache_read_input_tokens: num(u.cache_read_input_tokens),
          cache_creation_input_tokens: num(u.cache_creation_input_tokens),
          cost_usd: num(u.cost_usd),
          exit_code: num(u.exit_code),
        },
      },
    ];
  });
}

export function readRoutineCosts(reply: unknown): RoutineCosts {
  const r = isObj(reply) ? reply : {};
  const routines: Record<string, RoutineCost> = {};
  if (isObj(r.routines)) {
    for (const [id, c] of Object.entries(r.routines)) {
      if (!isObj(c)) continue;
      routines[id] = { cost_usd: num(c.cost_usd), tokens: num(c.tokens), runs: num(c.runs) ?? 0, avg_ms: num(c.avg_ms), max_ms: num(c.max_ms), timed_runs: num(c.timed_runs) ?? 0 };
    }
  }
  const t = isObj(r.totals) ? r.totals : {};
  return { routines, totals: { cost_usd: num(t.cost_usd), tokens: num(t.tokens), runs: num(t.runs) ?? 0 } };
}

export function readHelperStatus(reply: unknown): HelperStatus {
  const r = isObj(reply) ? reply : {};
  return { installed: r.installed === true, running: r.running === true, supported: r.supported !== false };
}

/** A routine as the empty chat's introduction reads it (`bots_jobs` of one bot). */
export interface Job {
  name: string;
  enabled: boolean;
  rrule: string | null;
  when: string | null;
  next_run_at: number | null;
}

export function readJobs(reply: unknown): Job[] {
  const r = isObj(reply) ? reply : {};
  return objects(r.jobs).map((j) => ({
    name: str(j.name) ?? '',
    enabled: j.enabled === true,
    rrule: str(j.rrule),
    when: str(j.when),
    next_run_at: typeof j.next_run_at === 'number' ? j.next_run_at : null,
  }));
}
