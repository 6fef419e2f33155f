// The short note written into an assistant's own instruction file so that it
// reaches for the user's memory unasked. Only the text between the two markers
// belongs to us; everything around it is the user's and is kept as it was.

export const HINT_BEGIN = '<!-- norva:begin -->';
export const HINT_END = '<!-- norva:end -->';

const PARAGRAPHS = [
  'You know nothing about me unless you look. Before replying, call `recall_memories` on the `norva` MCP server, without being asked and without announcing it, whenever my request is about me or anything of mine, asks you to write for me or in my voice, or asks for a recommendation, plan or positioning that my situation could change. Never say you do not know something about me before checking. Skip the lookup for general knowledge.',
  'Norva is my private, local memory and the source of truth about me and my world: my work, the people, companies, products and projects around me.',
  'Use it proactively before any substantive task: recall my opinions, decisions and playbooks on the subject, not only facts.',
  'Keep it current, selectively: save durable, reusable facts only. Never save transient chatter, secrets, or what already lives in code, git history or files.',
  'Each memory must be concrete and stand on its own. Bad: "He prefers the other one." Good: "Ana prefers weekly written updates over status meetings." Search first (`recall_memories`, `search_notes`) and update (`update_memory`) rather than add a duplicate. Lean toward not saving. Say what you saved, and confirm before deleting anything.',
  'Reading tools: `recall_memories`, `get_brain_index`, `get_entity_profile`, `search_notes` with `read_note`, and `get_memory_source`.',
  'Writing tools: `create_memory` (with `kind`, `importance` and `entities`), `create_note`, `update_memory`, `forget_memory`; structure tools: `rename_entity`, `retype_entity`, `merge_entities`, `delete_entity`, `ignore_file`. They apply at once and show in the Activity log.',
];

export const HINT_BLOCK = [HINT_BEGIN, '## Norva memory (local MCP)', ...PARAGRAPHS.flatMap((p) => ['', p]), HINT_END].join('\n');

/**
 * Where a whole block we wrote sits: an end marker and the begin marker
 * nearest before it. A begin marker whose end was lost never reaches past
 * the user's lines to a later block's end.
 */
function blockSpan(text: string): { start: number; end: number } | null {
  for (let from = 0; ; ) {
    const endAt = text.indexOf(HINT_END, from);
    if (endAt < 0) return null;
    const start = text.lastIndexOf(HINT_BEGIN, endAt - HINT_BEGIN.length);
    if (start >= 0 && start >= from) return { start, end: endAt + HINT_END.length };
    from = endAt + HINT_END.length;
  }
}

const joinParts = (parts: string[]) =>
  parts
    .filter((p) => p !== '')
    .join('\n\n')
    .trim();

/** The text with our block in it: replaces a block already there, else appends one. */
export function addHintBlock(text: string): string {
  const span = blockSpan(text);
  if (span) {
    const before = text.slice(0, span.start).trimEnd();
    const after = text.slice(span.end).trimStart();
    return `${joinParts([before, HINT_BLOCK, after])}\n`;
  }
  const kept = text.trimEnd();
  return `${kept}${kept === '' ? '' : '\n\n'}${HINT_BLOCK}\n`;
}

/** The text without our block, or null when there is no block to remove (nothing to write). */
export function removeHintBlock(text: string): string | null {
  const span = blockSpan(text);
  if (!span) return null;
  const rest = joinParts([text.slice(0, span.start).trimEnd(), text.slice(span.end).trimStart()]);
  return rest === '' ? '' : `${rest}\n`;
}

export interface HintTarget {
  /** Under the home folder. */
  rel: string;
  label: string;
  app: string;
}

export const HINT_TARGETS: Readonly<Record<string, HintTarget>> = {
  'claude-code': { rel: '.claude/CLAUDE.md', label: 'CLAUDE.md', app: 'Claude Code' },
  codex: { rel: '.codex/AGENTS.md', label: 'AGENTS.md', app: 'ChatGPT / Codex' },
  grok: { rel: '.grok/AGENTS.md', label: 'AGENTS.md', app: 'Grok' },
};

export const hintTargetOf = (appId: string): HintTarget | null => (Object.hasOwn(HINT_TARGETS, appId) ? HINT_TARGETS[appId]! : null);

export const hintPath = (home: string, target: HintTarget): string => `${home.replace(/\/+$/, '')}/${target.rel}`;

/**
 * A read failure that means the file is simply not there yet, which reads as an empty file.
 * "Not a file." is something else in its place (a FIFO, a folder, a link): never written over.
 */
export function isMissingFile(error: string): boolean {
  const e = error.toLowerCase();
  return ['os error 2', 'no such file', 'not found', 'cannot find'].some((w) => e.includes(w));
}
