import { isObj, str } from '../../lib/json';
import type { ModelView } from '../../api/replies/aiSettings';

// Where the bots' chats and the memory building are processed, as the
// privacy page names them.

export interface ProcessingLine {
  tag: 'Cloud' | 'Local';
  title: string;
  line: string;
}

const SUBSCRIPTIONS: Record<string, ProcessingLine> = {
  claude_code: { tag: 'Cloud', title: 'Claude', line: 'Anthropic processes your data in the US.' },
  codex: { tag: 'Cloud', title: 'ChatGPT, through Codex', line: 'OpenAI processes your data.' },
  grok: { tag: 'Cloud', title: 'Grok, through the Grok CLI', line: 'xAI processes your data.' },
};

/** The bots' default, from the model view. */
export function botsProcessing(view: ModelView): ProcessingLine {
  const sub = SUBSCRIPTIONS[view.mode];
  if (sub) return sub;
  const provider = view.providers.find((p) => p.id === view.preset);
  if (provider?.own) return { tag: 'Local', title: provider.name, line: provider.here ? 'Stays on this computer.' : 'Stays on your own network.' };
  return {
    tag: 'Cloud',
    title: provider?.name ?? 'Open models',
    line: view.destination ? `Your data goes to: ${view.destination.line}` : 'Pick a provider to finish.',
  };
}

/** Where memories are built, from `bots_memory_engine` ({engine} or {kind}, with a server's host). */
export function memoryProcessing(reply: unknown): ProcessingLine | null {
  if (!isObj(reply)) return null;
  const kind = str(reply.engine) ?? str(reply.kind);
  if (!kind) return null;
  if (kind === 'cloud') return { tag: 'Cloud', title: 'A cloud engine', line: 'Your notes go outside your network while memories are built.' };
  if (kind === 'here') return { tag: 'Local', title: 'This computer', line: 'Your notes stay here while memories are built.' };
  return { tag: 'Local', title: str(reply.host) ?? 'Your server', line: 'Your notes stay on your own network while memories are built.' };
}
