import { links } from './links';

// The cloud providers a user can bring a key for, and the model tiers of the
// two that have no model list.

export type CloudProviderId = 'openrouter' | 'anthropic' | 'openai';
export type KeyField = 'openrouterKey' | 'anthropicKey' | 'openaiKey';

export interface CloudProvider {
  id: CloudProviderId;
  label: string;
  tag: string | null;
  keyField: KeyField;
  defaultModelLabel: string;
  keyUrl: string;
  billingUrl: string;
  placeholder: string;
  hasKey: 'hasOpenrouterKey' | 'hasAnthropicKey' | 'hasOpenaiKey';
}

export const CLOUD_PROVIDERS: readonly CloudProvider[] = [
  {
    id: 'openrouter', label: 'OpenRouter', tag: 'Recommended', keyField: 'openrouterKey', defaultModelLabel: 'DeepSeek V4 Flash',
    keyUrl: links.openrouterKeys, billingUrl: links.openrouterBilling, placeholder: 'sk-or-…', hasKey: 'hasOpenrouterKey',
  },
  {
    id: 'anthropic', label: 'Claude', tag: null, keyField: 'anthropicKey', defaultModelLabel: 'Claude Sonnet 4.6',
    keyUrl: links.anthropicKeys, billingUrl: links.anthropicBilling, placeholder: 'sk-ant-…', hasKey: 'hasAnthropicKey',
  },
  {
    id: 'openai', label: 'ChatGPT', tag: null, keyField: 'openaiKey', defaultModelLabel: 'GPT-5.4',
    keyUrl: links.openaiKeys, billingUrl: links.openaiBilling, placeholder: 'sk-…', hasKey: 'hasOpenaiKey',
  },
];

export const OPENROUTER_DEFAULT_MODEL = 'deepseek/deepseek-v4-flash';

export function cloudProvider(id: string | null): CloudProvider {
  return CLOUD_PROVIDERS.find((p) => p.id === id) ?? CLOUD_PROVIDERS[0]!;
}

export interface Tier {
  id: string;
  label: string;
  tier: string;
  note: string;
  recommended: boolean;
}

export const TIERS: Record<'anthropic' | 'openai', readonly Tier[]> = {
  anthropic: [
    { id: 'claude-haiku-4-5', label: 'Claude Haiku 4.5', tier: 'Budget', note: 'Cheapest, fine for simple notes', recommended: false },
    { id: 'claude-sonnet-4-6', label: 'Claude Sonnet 4.6', tier: 'Balanced (recommended)', note: 'Best quality-for-cost', recommended: true },
    { id: 'claude-opus-4-8', label: 'Claude Opus 4.8', tier: 'Best quality', note: 'Sharpest memories, costs more', recommended: false },
  ],
  openai: [
    { id: 'gpt-5.4-mini', label: 'GPT-5.4 mini', tier: 'Budget', note: 'Cheapest, fine for simple notes', recommended: false },
    { id: 'gpt-5.4', label: 'GPT-5.4', tier: 'Balanced (recommended)', note: 'Best quality-for-cost', recommended: true },
    { id: 'gpt-5.5', label: 'GPT-5.5', tier: 'Best quality', note: 'Sharpest memories, costs more', recommended: false },
  ],
};

/** The model a new key starts with: OpenRouter's default, else the chosen tier or the recommended one. */
export function startingModel(provider: CloudProviderId, chosenTier: string | null): string {
  if (provider === 'openrouter') return OPENROUTER_DEFAULT_MODEL;
  const tiers = TIERS[provider];
  return tiers.find((t) => t.id === chosenTier)?.id ?? tiers.find((t) => t.recommended)!.id;
}

/** The settings that saving a key in the panel writes. */
export function keySettings(provider: CloudProvider, key: string, currentModel: string | null): Record<string, unknown> {
  const settings: Record<string, unknown> = { aiMode: 'cloud', cloudProvider: provider.id, [provider.keyField]: key };
  // A model already chosen is kept; OpenRouter without one gets its default.
  if (provider.id === 'openrouter' && !currentModel) settings.cloudModel = OPENROUTER_DEFAULT_MODEL;
  return settings;
}

/** The test answer in words. */
export function testText(outcome: { reply: { ok: boolean; error: string | null } | null } | { failed: string | null }): string {
  if ('failed' in outcome) return outcome.failed || 'Test failed.';
  if (!outcome.reply) return 'No response.';
  return outcome.reply.ok ? 'Key works. Cloud mode is ready.' : `Key test failed: ${outcome.reply.error || 'unknown error'}`;
}

/** OpenRouter's chat models matching the search (id or name, any case), the current one always kept. */
export function matchingModels<T extends { id: string; name: string }>(models: T[], search: string, current: string | null): T[] {
  const q = search.trim().toLowerCase();
  return models.filter((m) => m.id === current || !q || m.id.toLowerCase().includes(q) || m.name.toLowerCase().includes(q));
}

export function reindexText(status: { running: boolean; total: number; done: number } | null, idle: string): string {
  if (!status?.running) return idle;
  return status.total > 0 ? `Re-indexing notes... ${status.done}/${status.total}` : 'Re-indexing notes...';
}

export const REINDEX_IDLE = 'Semantic search re-indexes in the background after switching modes.';
