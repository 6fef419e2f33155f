import { config } from '../../config';
import type { ImportPlan } from '../../api/replies/botsImport';
import type { MenuItem } from '../../ui';

// The words and rules of the import flows: the eight sources, what each
// manual request kind says, how plan reviews and results count.

/** "<n> <word>" with "s" unless n is 1. */
export const counted = (n: number, word: string) => `${n} ${word}${n === 1 ? '' : 's'}`;

export type SourceId = 'claude' | 'claude_app' | 'codex' | 'hermes' | 'openclaw' | 'chatgpt' | 'grok_bot' | 'paste_one';
export type ScanSource = 'claude' | 'codex' | 'hermes' | 'openclaw';

export interface Source {
  id: SourceId;
  title: string;
  line: string;
  effort: string;
}

export const SOURCES: readonly Source[] = [
  { id: 'claude', title: 'Claude Code', line: 'Skills, agents and memory on this computer', effort: 'One click' },
  { id: 'claude_app', title: 'Claude Desktop or web', line: 'A project or assistant you set up there', effort: 'Needs one paste' },
  { id: 'codex', title: 'Codex', line: 'Skills and memory on this computer', effort: 'One click' },
  { id: 'hermes', title: 'Hermes Agent', line: 'Agents, memory, skills and scheduled jobs', effort: 'One click' },
  { id: 'openclaw', title: 'OpenClaw', line: 'Agents, memory, skills and scheduled jobs', effort: 'One click' },
  { id: 'chatgpt', title: 'ChatGPT or a custom GPT', line: 'Instructions, memory, scheduled tasks', effort: 'Needs one paste' },
  { id: 'grok_bot', title: 'Grok Bot', line: 'Your agents, plus Get full setup', effort: 'Reads the app, then one paste' },
  { id: 'paste_one', title: "Paste one bot's instructions", line: 'From any AI app', effort: 'Needs one paste' },
];

/** A source's row title on the page. */
export const rowTitle = (s: Source) => (s.id === 'claude' ? 'Turn Claude skills into bots' : s.id === 'grok_bot' ? 'Import from Grok Bot' : s.title);

/** The same sources as an "Import bots from" menu: each one's title, with its line and effort under it. */
export const sourceMenu = (choose: (id: SourceId) => void): MenuItem[] =>
  SOURCES.map((s) => ({ label: s.title, hint: `${s.line}. ${s.effort}.`, onSelect: () => choose(s.id) }));

export const isScanSource = (id: SourceId): id is ScanSource => id === 'claude' || id === 'codex' || id === 'hermes' || id === 'openclaw';

export const SCAN_NAMES: Record<ScanSource, string> = { claude: 'Claude', codex: 'Codex', hermes: 'Hermes', openclaw: 'OpenClaw' };
export const SCAN_FOLDERS: Record<ScanSource, string> = {
  claude: '.claude/skills and .claude/agents',
  codex: '.codex/skills',
  hermes: '.hermes',
  openclaw: '.openclaw',
};

/** The line above "Add <n> to Norva": what comes over from each kind of app. */
export const scanComesWith = (s: ScanSource) =>
  s === 'claude' || s === 'codex'
    ? 'Comes with its name, instructions and tool limits. Routines are never created here. It runs on your Norva default.'
    : 'Comes with its instructions and memory. Scheduled jobs come in as routines that stay off until you turn them on. It runs on your Norva default.';

/** "Added <created> bots. <skipped> already in Norva. <routines> routines added, switched off. Nothing was changed in <source>." */
export function scanAddedLine(created: number, skipped: number, routines: number, source: string): string {
  return [
    created > 0 ? `Added ${counted(created, 'bot')}.` : null,
    skipped > 0 ? `${skipped} already in Norva.` : null,
    routines > 0 ? `${counted(routines, 'routine')} added, switched off.` : null,
    `Nothing was changed in ${source}.`,
  ]
    .filter(Boolean)
    .join(' ');
}

/** The name of Claude's web site in the Claude Desktop texts. */
const CLAUDE_WEB = 'claude.ai';

export interface KindTexts {
  where: string;
  line: string;
  steps: [string, string];
}

/** What the manual flow says for a request kind; any other kind reads as `claude_app`. */
export function kindTexts(kind: string): KindTexts {
  switch (kind) {
    case 'claude_code':
      return {
        where: 'Claude Code',
        line: 'Same result, by hand. Nothing in Claude Code is changed.',
        steps: ['Open Claude Code and paste the request below.', 'Copy its reply and paste it here.'],
      };
    case 'codex':
      return {
        where: 'Codex',
        line: 'Same result, by hand. Nothing in Codex is changed.',
        steps: ['Open Codex and paste the request below.', 'Copy its reply and paste it here.'],
      };
    case 'chatgpt':
      return {
        where: 'ChatGPT',
        line: 'Norva cannot look inside ChatGPT, so this takes one paste. Nothing there is changed.',
        steps: [
          'Open the chat or custom GPT you want to bring over and paste the request below. For a custom GPT you can also paste its Instructions box as they are.',
          'Copy the reply and paste it here.',
        ],
      };
    default: {
      const where = `Claude Desktop or ${CLAUDE_WEB}`;
      return {
        where,
        line: `Norva cannot look inside ${where}, so this takes one paste. Nothing there is changed.`,
        steps: ['Open the project or chat you want to bring over and paste the request below.', "Copy Claude's reply and paste it here."],
      };
    }
  }
}

/** The routines of a plan that were understood: the only ones counted and listed. */
export const understood = (p: ImportPlan) => p.routines.filter((r) => r.understood);

/** The review's head. */
export function planHead(p: ImportPlan): string {
  if (!p.structured) return 'Added as instructions only.';
  return `Found ${counted(p.skills.length, 'skill')}, ${counted(p.memory.length, 'memory line')} and ${counted(understood(p).length, 'routine')}. Untick anything you don't want.`;
}

/** The first 700 characters of the instructions, with "..." when longer. */
export const instructionsStart = (text: string) => (text.length > 700 ? `${text.slice(0, 700)}...` : text);

export interface Picks {
  skills: number[];
  memory: number[];
  routines: number[];
}

/** Every entry ticked, as a fresh review starts. */
export function allPicked(p: ImportPlan): Picks {
  return { skills: p.skills.map((_, i) => i), memory: p.memory.map((_, i) => i), routines: understood(p).map((_, i) => i) };
}

/** A reply that can be reviewed: a name, and at least 10 characters after trimming. */
export const reviewable = (name: string, reply: string) => name.trim() !== '' && reply.trim().length >= 10;

/** Grok Bot's full-setup bot name: "<agent> full", cut to 40 characters. */
export const fullName = (agent: string) => `${agent} full`.slice(0, 40);

export const FULL_REQUEST =
  'Write out your complete setup so I can copy it into another app: your full instructions, your skills, what you remember, your routines with their schedules. Do not change anything.';

/** The address of the Grok Bot web app, where an agent's page is opened. */
export const GROK_BOT_APP = config.grokBotApp;

export const grokAgentUrl = (grokId: string) => `${GROK_BOT_APP}/bot/agent/${encodeURIComponent(grokId)}`;

/** The agents of the new-user demo's sample Grok Bot reply. */
export const DEMO_AGENTS: readonly { name: string; role: string }[] = [
  { name: 'Sales Scout', role: 'Finds leads and drafts the first email' },
  { name: 'Meeting Notes', role: 'Turns calls into notes and to-dos' },
  { name: 'Support Desk', role: 'Answers customer questions from the help pages' },
  { name: 'Social Writer', role: 'Drafts posts in your voice' },
  { name: 'Travel Planner', role: 'Plans trips and keeps the bookings together' },
  { name: 'Money Watch', role: 'Tracks spending and flags odd charges' },
  { name: 'Hiring Helper', role: 'Screens applicants and books interviews' },
  { name: 'Code Reviewer', role: 'Reviews changes for bugs and style' },
  { name: 'News Digest', role: 'Sums up the news you follow each morning' },
  { name: 'Event Planner', role: 'Keeps guests, venues and reminders in order' },
  { name: 'Study Coach', role: 'Makes quizzes and study plans' },
  { name: 'Home Chef', role: 'Plans meals and writes the shopping list' },
];

/** The demo's sample reply: one fenced JSON block in the bring-all format. */
export const DEMO_SAMPLE_REPLY = ['Here are all my agents.', '```json', JSON.stringify({ norva_import: 2, agents: DEMO_AGENTS }, null, 2), '```'].join('\n');
