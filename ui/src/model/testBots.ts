import type { Bot } from '../api/replies/bots';

/** A bot record for tests: the given fields over quiet defaults. */
export function bot(id: string, fields: Partial<Bot> = {}): Bot {
  return {
    id, name: id, role: '', team: null, is_standard: false, active_run_id: null, pending_approvals: 0, paused: false,
    avatar: null, folder: null, project: null, skip_approvals: false, model: null, effort: null, last_message: null, instructions: '', archived: false, ...fields,
  };
}
