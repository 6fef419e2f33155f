import { isObj, objects, str, type Obj } from '../../lib/json';

// Replies of the diagnostics routes: what the brain server sees on this
// computer, the AI command-line tools and the cloud check. Missing or odd
// fields read as null, so a partial answer still fills what it can.

export interface SearchPath {
  state: string | null;
  shell: string | null;
  source: string | null;
  ms: number | null;
  added: number;
  /** How many folders of its start-up PATH the brain server looks in (source `environment`). */
  folders?: number | null;
}

export interface RunFailure {
  at: number | string | null;
  bot: string | null;
  ai: string | null;
  words: string | null;
  code: string | null;
  fix: string | null;
}

export interface LocalDiagnostics {
  home: string | null;
  tovak: { ok: boolean; node: string | null; uptime_s: number | null; memory_mb: number | null; platform: string | null; os_release: string | null; arch: string | null } | null;
  path: SearchPath | null;
  failures: RunFailure[];
  data: { data_folder: string | null; bots_folder: string | null; db_file: string | null; db_found: boolean; db_bytes: number | null } | null;
}

export interface AgentTool {
  engine: string | null;
  name: string;
  state: string | null;
  version: string | null;
  found: boolean;
  path: string | null;
  source: string | null;
  account: { method: string | null; plan: string | null; email: string | null } | null;
  reason: string | null;
  detail: string | null;
  fix: { label: string | null; command: string | null } | null;
}

export interface AgentsStatus {
  agents: AgentTool[];
  path: SearchPath | null;
}

export interface CloudCheck {
  state: string | null;
  ms: number | null;
  status: number | string | null;
}

const num = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) ? v : null);
const time = (v: unknown): number | string | null => (typeof v === 'number' && Number.isFinite(v) ? v : typeof v === 'string' && v ? v : null);

function readPath(v: unknown): SearchPath | null {
  if (!isObj(v)) return null;
  const added = Array.isArray(v.added) ? v.added.length : (num(v.added) ?? 0);
  return { state: str(v.state), shell: str(v.shell), source: str(v.source), ms: num(v.ms), added, folders: num(v.folders) };
}

export function readLocalDiagnostics(reply: unknown): LocalDiagnostics {
  const r: Obj = isObj(reply) ? reply : {};
  const t = isObj(r.tovak) ? r.tovak : null;
  const d = isObj(r.data) ? r.data : null;
  return {
    home: str(r.home),
    tovak: t && {
      ok: t.ok !== false,
      node: str(t.node),
      uptime_s: num(t.uptime_s),
      memory_mb: num(t.memory_mb),
      platform: str(t.platform),
      os_release: str(t.os_release),
      arch: str(t.arch),
    },
    path: readPath(r.path),
    failures: objects(r.failures).map((f) => ({ at: time(f.at), bot: str(f.bot), ai: str(f.ai), words: str(f.words), code: str(f.code), fix: str(f.fix) })),
    data: d && {
      data_folder: str(d.data_folder),
      bots_folder: str(d.bots_folder),
      db_file: str(d.db_file),
      db_found: d.db_found === true,
      db_bytes: num(d.db_bytes),
    },
  };
}

export function readAgentsStatus(reply: unknown): AgentsStatus {
  const r: Obj = isObj(reply) ? reply : {};
  return {
    agents: objects(r.agents).map((a) => ({
      engine: str(a.engine),
      name: str(a.name) ?? str(a.engine) ?? 'AI app',
      state: str(a.state),
      version: str(a.version),
      found: a.found === true,
      path: str(a.path),
      source: str(a.source),
      account: isObj(a.account) ? { method: str(a.account.method), plan: str(a.account.plan), email: str(a.account.email) } : null,
      reason: str(a.reason),
      detail: str(a.detail),
      fix: isObj(a.fix) ? { label: str(a.fix.label), command: str(a.fix.command) } : null,
    })),
    path: readPath(r.path),
  };
}

export function readCloudCheck(reply: unknown): CloudCheck {
  const r: Obj = isObj(reply) ? reply : {};
  return { state: str(r.state), ms: num(r.ms), status: num(r.status) ?? str(r.status) };
}

/** `bots_diagnostics_save`: where the report was saved. */
export function readSavedFile(reply: unknown): string | null {
  return isObj(reply) ? str(reply.file) : null;
}
