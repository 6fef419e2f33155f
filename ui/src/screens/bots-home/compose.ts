import type { Attached, Bot, BotMessage } from '../../api/replies/bots';
import type { ThreadPick } from '../../api/replies/botsHome';
import type { SkipMark } from '../../api/replies/threadMaps';
import { isObj } from '../../lib/json';
import type { BusyMode } from '../../model/chatPrefs';

// The message box's logic: the text a message is sent with, where it goes,
// drafts, the stash, the history walk, mentions and pasted paths.

export const MAX_DRAFT = 20_000;
export const MAX_FILES = 10;
export const MAX_QUOTES = 8;
export const MAX_QUOTE_TEXT = 4000;
export const MAX_THREADS = 3;
export const MAX_STASH = 50;
export const MAX_HISTORY = 50;

export interface Quote {
  id: string;
  text: string;
  mid: string | null;
}

/** A thread brought into a message as context, as the thread picker lists it. */
export type ThreadRef = ThreadPick;

/** A quote as "> " lines: trailing blanks cut, empty lines at its ends dropped, an empty line as ">". */
export function quoteLines(text: string): string {
  const lines = text.split('\n').map((l) => l.replace(/\s+$/, ''));
  while (lines.length > 0 && lines[0] === '') lines.shift();
  while (lines.length > 0 && lines[lines.length - 1] === '') lines.pop();
  return lines.map((l) => (l === '' ? '>' : `> ${l}`)).join('\n');
}

/** The text sent: the quotes that say something, then the typed text, joined by blank lines. */
export function messageText(quotes: Quote[], typed: string): string {
  const parts = quotes.map((q) => quoteLines(q.text)).filter((q) => q.replace(/[>\s]/g, '') !== '');
  const t = typed.trim();
  if (t) parts.push(t);
  return parts.join('\n\n');
}

export function addQuote(list: Quote[], text: string, mid: string | null, now = Date.now()): Quote[] {
  if (list.some((q) => q.text === text)) return list;
  return [...list, { id: `c${now.toString(36)}${list.length}`, text, mid }].slice(-MAX_QUOTES);
}

export function addThreadRef(list: ThreadRef[], ref: ThreadRef): ThreadRef[] {
  if (list.some((r) => r.bot_id === ref.bot_id && r.run === ref.run)) return list;
  return [...list, ref].slice(-MAX_THREADS);
}

export function addFiles(list: Attached[], more: Attached[]): Attached[] {
  const out = [...list];
  for (const f of more) if (out.length < MAX_FILES && !out.some((o) => o.path === f.path)) out.push(f);
  return out;
}

// ---- where a message goes ----------------------------------------------------

export interface Target {
  /** null: the main chat; 'new': new-thread mode; else the open thread's runs. */
  thread: null | 'new' | { run: string; runs: string[] };
  liveRun: string | null;
  botActive: boolean;
  /** The new thread's or the open thread's own Auto value, when it has one. */
  ownSkip: boolean | null;
}

export function sendTarget(t: Target): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  if (t.thread === 'new') out.separate = true;
  else if (t.thread !== null) {
    const liveHere = t.liveRun !== null && (t.thread.run === t.liveRun || t.thread.runs.includes(t.liveRun));
    if (!liveHere) {
      out.for_run = t.thread.run;
      if (t.botActive) out.separate = true;
    }
  }
  if (t.thread !== null && t.ownSkip !== null) out.skip_approvals = t.ownSkip;
  return out;
}

/** The thread's own Auto value: the newest of its runs' `skips` entries ([on, time] or a plain time). */
export function threadSkip(skips: Record<string, SkipMark>, runs: string[]): boolean | null {
  let best: SkipMark | null = null;
  for (const r of runs) {
    const v = skips[r];
    if (v && (!best || v[1] > best[1])) best = v;
  }
  return best ? best[0] : null;
}

export type { BusyMode };

/** The mode Enter sends with; the modifier sends the other one. */
export function sendMode(busy: BusyMode, withModifier: boolean): BusyMode {
  return withModifier ? (busy === 'queue' ? 'steer' : 'queue') : busy;
}

// ---- drafts -------------------------------------------------------------------

export const draftKey = (botId: string, threadKey: string) => `${botId}:${threadKey}`;

export function withDraft(drafts: Record<string, string>, key: string, text: string): Record<string, string> {
  const { [key]: _old, ...rest } = drafts;
  return text.trim() === '' ? rest : { ...rest, [key]: text.slice(0, MAX_DRAFT) };
}

// ---- the stash ------------------------------------------------------------------

export interface StashEntry {
  id: string;
  at: number;
  text: string;
  files: Attached[];
  cites: Quote[];
  threads: ThreadRef[];
  bot_id: string;
}

export function stashEntry(
  box: { text: string; files: Attached[]; quotes: Quote[]; threads: ThreadRef[] },
  botId: string,
  now = Date.now(),
  random: () => number = Math.random,
): StashEntry {
  const tail = Array.from({ length: 4 }, () => Math.floor(random() * 36).toString(36)).join('');
  return {
    id: `s${now.toString(36)}${tail}`,
    at: now,
    text: box.text.slice(0, MAX_DRAFT),
    files: box.files.slice(0, MAX_FILES).map(({ path, name, kind }) => ({ path, name, kind })),
    cites: box.quotes.slice(-MAX_QUOTES).map((q) => ({ id: q.id, text: q.text.slice(0, MAX_QUOTE_TEXT), mid: q.mid })),
    threads: box.threads.slice(-MAX_THREADS).map(({ bot_id, run, title, bot_name, own }) => ({ bot_id, run, title, bot_name, own })),
    bot_id: botId,
  };
}

/** Newest first, at most 50. */
export function pushStash(stash: StashEntry[], entry: StashEntry): StashEntry[] {
  return [entry, ...stash].slice(0, MAX_STASH);
}

export function readStash(raw: unknown): StashEntry[] {
  if (!Array.isArray(raw)) return [];
  return raw.filter((e): e is StashEntry => isObj(e) && typeof e.id === 'string' && typeof e.bot_id === 'string').map((e) => ({
    ...e,
    text: typeof e.text === 'string' ? e.text : '',
    files: Array.isArray(e.files) ? e.files : [],
    cites: Array.isArray(e.cites) ? e.cites : [],
    threads: Array.isArray(e.threads) ? e.threads : [],
  }));
}

export function stashLabel(e: StashEntry): string {
  const line = e.text.split('\n').map((l) => l.trim()).find(Boolean);
  if (line) return line.slice(0, 70);
  if (e.cites[0]) return `Quote: ${e.cites[0].text.slice(0, 60)}`;
  if (e.threads[0]) return `Thread: ${e.threads[0].title}`;
  if (e.files[0]) return e.files[0].name;
  return 'Empty';
}

// ---- history -------------------------------------------------------------------

/** The user's own sent texts, oldest first, the last 50, a repeat of the one before left out. */
export function historyOf(messages: BotMessage[]): string[] {
  const out: string[] = [];
  for (const m of messages) {
    if (m.role !== 'user' || m.data.from_bot || !m.text.trim()) continue;
    if (out[out.length - 1] === m.text) continue;
    out.push(m.text);
  }
  return out.slice(-MAX_HISTORY);
}

/** One step of the walk: `at` is the index into history (history.length = the empty box). */
export function walkHistory(history: string[], at: number, dir: 'up' | 'down'): { at: number; text: string } {
  const next = dir === 'up' ? Math.max(0, at - 1) : Math.min(history.length, at + 1);
  if (history.length === 0) return { at: 0, text: '' };
  return { at: next, text: next >= history.length ? '' : history[next]! };
}

// ---- mentions -------------------------------------------------------------------

/** The "@" query before the caret, or null. */
export function mentionQuery(beforeCaret: string): string | null {
  const m = /(?:^|\s)@(\S*)$/.exec(beforeCaret);
  return m ? m[1]! : null;
}

export const compactName = (name: string) => name.replace(/\s+/g, '');

export function botSuggestions(bots: Bot[], query: string, selfId: string | null): Bot[] {
  const q = query.toLowerCase();
  return bots.filter((b) => b.id !== selfId && compactName(b.name).toLowerCase().includes(q)).slice(0, 6);
}

/** Replace "@query" before the caret with "@Name ". */
export function takeMention(beforeCaret: string, name: string): string {
  return beforeCaret.replace(/@(\S*)$/, `@${compactName(name)} `);
}

// ---- pasted paths ------------------------------------------------------------------

const PASTE_FILE = /\.(png|jpe?g|gif|webp|heic|bmp|tiff?|pdf)$/i;

/** The paths a paste stands for, or null when it is ordinary text. */
export function pastedPaths(text: string): string[] | null {
  const lines = text
    .split(/\r?\n/)
    .map((l) => l.trim())
    .filter((l) => l !== '' && !l.startsWith('#'))
    .map((l) => l.replace(/^(['"])(.*)\1$/, '$2'))
    .map((l) => {
      if (!l.startsWith('file://')) return l;
      try {
        return decodeURIComponent(new URL(l).pathname);
      } catch {
        return l;
      }
    });
  if (lines.length < 1 || lines.length > 10) return null;
  const absolute = (p: string) => p.startsWith('/') || /^[A-Za-z]:[\\/]/.test(p);
  return lines.every((p) => absolute(p) && PASTE_FILE.test(p)) ? lines : null;
}

// ---- dropping files ------------------------------------------------------------

export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

const inside = (x: number, y: number, r: Box) => x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;

/**
 * Whether a drag at device-pixel `at` is over the bot list: only when both the
 * device-pixel point and that point divided by the pixel ratio fall inside it,
 * so a shell that already sends CSS pixels cannot make a drop miss the box.
 */
export function overList(at: { x: number; y: number }, list: Box | null, ratio: number): boolean {
  if (!list) return false;
  const r = ratio > 0 ? ratio : 1;
  return inside(at.x, at.y, list) && inside(at.x / r, at.y / r, list);
}

// ---- attachment chips ----------------------------------------------------------

const PAGES_RE = /\/Type\s*\/Pages(?![A-Za-z])/g;
const COUNT_RE = /\/Count\s+(\d{1,7})/g;

/**
 * The page count of a PDF from the start of its bytes: the largest /Count of
 * a page tree found there, or null when its page tree is not in that part
 * (or packed into a compressed object stream).
 */
export function pdfPages(head: string): number | null {
  let best: number | null = null;
  for (const m of head.matchAll(PAGES_RE)) {
    const around = head.slice(Math.max(0, m.index - 400), m.index + 400);
    for (const c of around.matchAll(COUNT_RE)) {
      const n = Number(c[1]);
      if (n > 0 && (best === null || n > best)) best = n;
    }
  }
  return best;
}

/** What an attachment chip says beside the name: a PDF's pages when known, else its kind and size. */
export function attachmentNote(kindLabel: string, facts: { size: string; pages: number | null; pdf: boolean }): string {
  if (facts.pdf && facts.pages !== null) return facts.pages === 1 ? '1 page' : `${facts.pages} pages`;
  return facts.size ? `${kindLabel} · ${facts.size}` : kindLabel;
}
