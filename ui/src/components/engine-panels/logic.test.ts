import { describe, expect, it } from 'vitest';
import { readLocalModels, type LocalModelsStatus } from '../../api/replies/models';
import { CLOUD_PROVIDERS, cloudProvider, keySettings, matchingModels, reindexText, startingModel, testText } from './cloud';
import { downloadsText, pullBelongsTo, pullProgressText, sizeText } from './finder';
import { chatModels, embeddingModels, headline, isEmbeddingModel, modelLabel, needsEngine, setupTag } from './localModels';

function status(over: Record<string, unknown> = {}): LocalModelsStatus {
  const base = {
    settings: { chatProvider: 'auto', chatModel: null, embedModel: null, lmstudioHost: 'http://127.0.0.1:1234' },
    effective: { chatProvider: 'ollama', chatModel: null, embedModel: null },
    ollama: { host: 'http://127.0.0.1:11434', configured: null, running: false, models: [], install: { installed: null } },
    lmstudio: { host: 'http://127.0.0.1:1234', running: false, models: [], install: { installed: null } },
  };
  const merged: Record<string, unknown> = { ...base };
  for (const [k, v] of Object.entries(over)) merged[k] = { ...(base as Record<string, object>)[k], ...(v as object) };
  return readLocalModels(merged)!;
}

describe('embedding models', () => {
  it.each([
    [{ name: 'nomic-embed-text', family: 'nomic-bert' }, true],
    [{ name: 'mxbai-EMBED-large', family: 'llama' }, true],
    [{ name: 'all-MiniLM-L6', family: null }, true],
    [{ name: 'bge-m3', family: 'bert' }, true],
    [{ name: 'snowflake-arctic', family: 'Nomic-Bert' }, true],
    [{ name: 'qwen3:8b', family: 'qwen3' }, false],
    [{ name: 'bertie-chat', family: 'llama' }, false],
  ])('%j embeds: %s', (m, embeds) => expect(isEmbeddingModel(m)).toBe(embeds));

  it('an "embed" model is offered only for embeddings, never for chat', () => {
    const models = [
      { name: 'qwen3:8b', family: 'qwen3', parameterSize: '8.2B', source: null },
      { name: 'nomic-embed-text', family: 'nomic-bert', parameterSize: '137M', source: null },
    ];
    expect(chatModels(models).map((m) => m.name)).toEqual(['qwen3:8b']);
    expect(embeddingModels(models).map((m) => m.name)).toEqual(['nomic-embed-text']);
  });

  it.each([
    [{ name: 'qwen3:8b', parameterSize: '8.2B' }, false, 'qwen3:8b (8.2B)'],
    [{ name: 'qwen3:8b', parameterSize: '8.2B' }, true, 'qwen3:8b (8.2B, LM Studio)'],
    [{ name: 'local-model', parameterSize: null }, true, 'local-model (LM Studio)'],
    [{ name: 'tiny', parameterSize: null }, false, 'tiny'],
  ])('%j is shown as %s', (m, lm, label) => expect(modelLabel(m, lm)).toBe(label));
});

describe('the local engine in words', () => {
  it.each([
    ['ready', status({ ollama: { running: true }, effective: { chatModel: 'qwen3:8b' } }), 'Local brain is ready', false],
    ['Ollama not installed', status({ ollama: { install: { installed: false } } }), 'Turn on your brain', true],
    ['Ollama stopped', status({ ollama: { diagnosis: { status: 'stopped' } } }), 'Turn on your brain', true],
    ['nothing known', status(), 'Turn on your brain', true],
    ['LM Studio off', status({ settings: { chatProvider: 'lmstudio' } }), 'LM Studio server is not running', false],
    ['LM Studio without a model', status({ settings: { chatProvider: 'lmstudio' }, lmstudio: { running: true } }), 'No LM Studio chat model loaded', false],
    [
      'LM Studio without Ollama',
      status({ settings: { chatProvider: 'lmstudio' }, lmstudio: { running: true }, effective: { chatModel: 'm' } }),
      'Ollama is needed for search and recall',
      false,
    ],
    ['wrong port', status({ ollama: { diagnosis: { status: 'wrong-port', foundPort: 11500 } } }), 'Ollama is on a different port', false],
    ['unreachable', status({ ollama: { running: true, diagnosis: { status: 'running-unreachable' } } }), 'Ollama running but unreachable', false],
    ['remote', status({ ollama: { diagnosis: { status: 'remote-unreachable' } } }), "Can't reach your Ollama server", false],
    ['running without a model', status({ ollama: { running: true } }), 'Turn on your brain', false],
  ])('%s', (_, s, text, needs) => {
    expect(headline(s)).toBe(text);
    expect(needsEngine(s)).toBe(needs);
  });

  it.each([
    [status(), 'automatic'],
    [status({ settings: { chatModel: 'm' } }), 'custom'],
    [status({ settings: { embedModel: 'e' } }), 'custom'],
    [status({ settings: { chatProvider: 'ollama' } }), 'custom'],
    [status({ ollama: { configured: 'http://10.0.0.2:11434' } }), 'custom'],
    [status({ settings: { lmstudioHost: 'http://127.0.0.1:4321' } }), 'custom'],
  ])('tag %#', (s, tag) => expect(setupTag(s)).toBe(tag));
});

describe('finder texts', () => {
  it.each([
    [950, '950'],
    [12_345, '12K'],
    [1_250_000, '1.2M'],
    [9_990_000, '9.9M'],
    [12_700_000, '12M'],
  ])('%i downloads read %s', (n, text) => expect(downloadsText(n)).toBe(text));

  it.each([
    [512 * 1024 ** 2, '512 MB'],
    [1024 ** 3 - 1, '1024 MB'],
    [1024 ** 3, '1.0 GB'],
    [4.56 * 1024 ** 3, '4.6 GB'],
  ])('%i bytes read %s', (b, text) => expect(sizeText(b)).toBe(text));

  it('a pull belongs to a model by the Hugging Face prefix, the id and a colon', () => {
    expect(pullBelongsTo({ tag: 'hf.co/Qwen/Qwen3-8B-GGUF:Q4_K_M' }, 'Qwen/Qwen3-8B-GGUF')).toBe(true);
    expect(pullBelongsTo({ tag: 'hf.co/Qwen/Qwen3-8B-GGUF-extra:Q4' }, 'Qwen/Qwen3-8B-GGUF')).toBe(false);
    expect(pullBelongsTo({ tag: 'Qwen/Qwen3-8B-GGUF:Q4' }, 'Qwen/Qwen3-8B-GGUF')).toBe(false);
    expect(pullBelongsTo({ tag: null }, 'x')).toBe(false);
    expect(pullProgressText({ completed: 0, total: 0 })).toBe('Starting');
    expect(pullProgressText({ completed: 300 * 1024 ** 2, total: 2 * 1024 ** 3 })).toBe('300 MB of 2.0 GB');
  });
});

describe('cloud keys', () => {
  it('saving an OpenRouter key keeps a chosen model and otherwise starts on the default', () => {
    const or = cloudProvider('openrouter');
    expect(keySettings(or, 'k', null)).toEqual({ aiMode: 'cloud', cloudProvider: 'openrouter', openrouterKey: 'k', cloudModel: 'deepseek/deepseek-v4-flash' });
    expect(keySettings(or, 'k', 'anthropic/claude-x')).toEqual({ aiMode: 'cloud', cloudProvider: 'openrouter', openrouterKey: 'k' });
    expect(keySettings(cloudProvider('openai'), 'k', null)).toEqual({ aiMode: 'cloud', cloudProvider: 'openai', openaiKey: 'k' });
    expect(cloudProvider('nope').id).toBe('openrouter');
    expect(CLOUD_PROVIDERS.map((p) => [p.label, p.keyField])).toEqual([
      ['OpenRouter', 'openrouterKey'],
      ['Claude', 'anthropicKey'],
      ['ChatGPT', 'openaiKey'],
    ]);
  });

  it.each([
    ['openrouter', 'claude-opus-4-8', 'deepseek/deepseek-v4-flash'],
    ['anthropic', null, 'claude-sonnet-4-6'],
    ['anthropic', 'claude-haiku-4-5', 'claude-haiku-4-5'],
    ['openai', 'claude-haiku-4-5', 'gpt-5.4'],
    ['openai', 'gpt-5.5', 'gpt-5.5'],
  ] as const)('a %s key with tier %s starts on %s', (p, tier, model) => expect(startingModel(p, tier)).toBe(model));

  it.each([
    [{ reply: { ok: true, error: null } }, 'Key works. Cloud mode is ready.'],
    [{ reply: { ok: false, error: 'bad key' } }, 'Key test failed: bad key'],
    [{ reply: { ok: false, error: null } }, 'Key test failed: unknown error'],
    [{ reply: null }, 'No response.'],
    [{ failed: 'offline' }, 'offline'],
    [{ failed: null }, 'Test failed.'],
  ])('test %#', (outcome, text) => expect(testText(outcome)).toBe(text));

  it('the model search matches id or name in any case and keeps the current model', () => {
    const models = [
      { id: 'deepseek/deepseek-v4-flash', name: 'DeepSeek V4 Flash' },
      { id: 'anthropic/claude-x', name: 'Claude X' },
      { id: 'openai/gpt-5', name: 'GPT-5' },
    ];
    expect(matchingModels(models, 'CLAUDE', null).map((m) => m.id)).toEqual(['anthropic/claude-x']);
    expect(matchingModels(models, 'flash', 'openai/gpt-5').map((m) => m.id)).toEqual(['deepseek/deepseek-v4-flash', 'openai/gpt-5']);
    expect(matchingModels(models, 'zzz', null)).toEqual([]);
  });

  it.each([
    [null, 'idle'],
    [{ running: false, total: 9, done: 1 }, 'idle'],
    [{ running: true, total: 10, done: 4 }, 'Re-indexing notes... 4/10'],
    [{ running: true, total: 0, done: 0 }, 'Re-indexing notes...'],
  ])('re-index line %#', (s, text) => expect(reindexText(s, 'idle')).toBe(text));
});
