import { isObj, objects, str } from '../../lib/json';

// Usage: what the runs on this computer used, by window, day, bot and model.

export interface Figures {
  runs: number;
  tokens: number | null;
  cost: number | null;
}
export interface Day extends Figures {
  day: string;
}
export interface Share extends Figures {
  name: string;
  id: string | null;
}
export interface Usage {
  windows: { today: Figures; d7: Figures; d30: Figures };
  byDay: Day[];
  byBot: Share[];
  byModel: Share[];
  moreBots: number;
}

const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : null);
const figures = (o: unknown): Figures => {
  const r = isObj(o) ? o : {};
  return { runs: num(r.runs) ?? 0, tokens: num(r.tokens), cost: num(r.cost ?? r.cost_usd) };
};

const AI_NAMES: Record<string, string> = {
  claude_code: 'Claude',
  claude: 'Claude',
  codex: 'ChatGPT',
  grok: 'Grok',
  grok_acp: 'Grok (ACP)',
  open_model: 'Open model',
};

export function modelName(model: string | null): string {
  if (!model) return 'Not reported';
  return AI_NAMES[model] !== undefined && Object.hasOwn(AI_NAMES, model) ? AI_NAMES[model] : model;
}

export function readUsage(reply: unknown): Usage | null {
  if (!isObj(reply) || !isObj(reply.windows)) return null;
  const w = reply.windows;
  return {
    windows: { today: figures(w.today), d7: figures(w.d7), d30: figures(w.d30) },
    byDay: objects(reply.by_day).map((d) => ({ day: str(d.day) ?? '', ...figures(d) })),
    byBot: objects(reply.by_bot).map((b) => ({ id: str(b.bot_id ?? b.id), name: str(b.name) ?? 'Removed bot', ...figures(b) })),
    byModel: objects(reply.by_model).map((m) => ({ id: null, name: modelName(str(m.model)), ...figures(m) })),
    moreBots: num(reply.more_bots) ?? 0,
  };
}

/** The last `n` days as bar heights between 0 and 1: cost, or tokens when no day has a cost. */
export function dayBars(days: Day[], n: 7 | 30): { day: Day; height: number; by: 'cost' | 'tokens' }[] {
  const shown = days.slice(-n);
  const by = shown.some((d) => (d.cost ?? 0) > 0) ? 'cost' : 'tokens';
  const value = (d: Day) => (by === 'cost' ? d.cost : d.tokens) ?? 0;
  const top = Math.max(0, ...shown.map(value));
  return shown.map((day) => ({ day, height: top > 0 ? value(day) / top : 0, by }));
}

/** Share bars: by cost when every row with tokens has a cost, else by tokens. */
export function shares(rows: Share[]): number[] {
  const byCost = rows.every((r) => r.tokens === null || r.cost !== null);
  const value = (r: Share) => (byCost ? r.cost : r.tokens) ?? 0;
  const total = rows.reduce((t, r) => t + value(r), 0);
  return rows.map((r) => (total > 0 ? value(r) / total : 0));
}

export const money = (n: number | null) => (n === null ? null : `$${n.toFixed(2)}`);
