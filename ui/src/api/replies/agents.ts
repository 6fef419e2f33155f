import { isObj } from '../../lib/json';

// `list_agents` and every agent command's reply: the small background
// helpers and their rules.

export interface AgentRule {
  id: string;
  text: string;
  enabled: boolean;
  builtin: boolean;
}

export interface Agent {
  id: string;
  name: string;
  desc: string;
  on: boolean;
  last: string;
  editsFiles: boolean;
  /** Absent when the agent takes no rules (the rules controls are hidden). */
  rules?: AgentRule[];
  placeholder: string;
}

const scalar = (v: unknown): string | null => (typeof v === 'string' || typeof v === 'number' || typeof v === 'boolean' ? String(v) : null);

const nonEmpty = (v: unknown): string | null => (typeof v === 'string' && v !== '' ? v : null);

export function readRule(v: unknown, i: number): AgentRule {
  if (typeof v === 'string') return { id: `s${i}-${v.slice(0, 16)}`, text: v, enabled: true, builtin: false };
  if (isObj(v)) {
    return {
      id: scalar(v.id) ?? `r${i}`,
      text: scalar(v.text) ?? '',
      enabled: v.enabled !== false,
      builtin: v.builtin === true,
    };
  }
  return { id: `r${i}`, text: scalar(v) ?? '', enabled: true, builtin: false };
}

export function readAgent(v: unknown, i: number): Agent {
  const a = isObj(v) ? v : {};
  const agent: Agent = {
    id: nonEmpty(a.id) ?? `agent-${i}`,
    name: nonEmpty(a.name) ?? 'Agent',
    desc: typeof a.desc === 'string' ? a.desc : '',
    on: a.on === true || a.enabled === true,
    last: nonEmpty(a.last) ?? '-',
    editsFiles: a.editsFiles === true,
    placeholder: nonEmpty(a.placeholder) ?? nonEmpty(a.rulePlaceholder) ?? '',
  };
  if (Array.isArray(a.rules)) agent.rules = a.rules.map(readRule);
  else if (a.supportsRules === true) agent.rules = [];
  return agent;
}

/** The agent list, or null when the reply is neither a list nor an object holding one (keep what is shown). */
export function readAgents(reply: unknown): Agent[] | null {
  const list = Array.isArray(reply) ? reply : isObj(reply) && Array.isArray(reply.agents) ? reply.agents : null;
  return list === null ? null : list.map(readAgent);
}
