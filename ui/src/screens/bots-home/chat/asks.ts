import type { BotMessage } from '../../../api/replies/bots';

// A user message that another bot sent: who asked, from which of its threads,
// and the ask without the "From <name>: " its text starts with.

export interface AskFrom {
  name: string;
  text: string;
  /** The asking bot and its thread, when that bot is still here to open. */
  open: { bot: string; run: string } | null;
}

export function askFrom(m: BotMessage, bots: readonly { id: string; name: string }[]): AskFrom | null {
  const from = m.data.from_bot;
  if (m.role !== 'user' || !from) return null;
  const id = from.id;
  const known = id ? bots.find((b) => b.id === id) : undefined;
  const run = m.data.from_run;
  return {
    name: known?.name ?? from.name ?? 'Another bot',
    text: m.text.replace(/^From [^:\n]{1,60}: /, ''),
    open: known && run ? { bot: known.id, run } : null,
  };
}
