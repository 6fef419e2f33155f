import { api, errorText } from '../../api/call';
import { cascadeProblem, readMemoryCount } from '../../api/replies/notes';
import { formatCount } from '../../lib/format';

// Hiding a file or folder from Norva: ask what it produced, hide it at once
// when it produced no memories, else let the user choose in the dialog. Every
// way ends with the item hidden; a failed cascade falls back to the plain
// ignore rule.

export type HideKind = 'file' | 'folder';

export interface HideTarget {
  path: string;
  kind: HideKind;
  name: string;
}

export interface HideRequest {
  target: HideTarget;
  count: { memories: number; files: number };
}

export type HideOutcome =
  /** Hidden; `problem` is a cleanup that did not finish. */
  | { hidden: true; problem: string | null }
  | { hidden: false; error: string };

const plural = (n: number, one: string, many: string) => (n === 1 ? one : many);
const grouped = (n: number) => formatCount(n);
export const memoriesWord = (n: number) => `${grouped(n)} memor${plural(n, 'y', 'ies')}`;

/** The last resort: the ignore rule alone, the user's own. */
async function ignoreOnly(t: HideTarget): Promise<HideOutcome> {
  try {
    await api.addIgnore(t.path, t.kind, false);
    return { hidden: true, problem: null };
  } catch (e) {
    return { hidden: false, error: errorText(e) };
  }
}

export async function cascade(t: HideTarget, removeMemories: boolean): Promise<HideOutcome> {
  let reply: unknown;
  try {
    reply = await api.ignoreCascade(t.path, t.kind, removeMemories);
  } catch {
    return ignoreOnly(t);
  }
  return { hidden: true, problem: cascadeProblem(reply) };
}

/** Step one: a request for the dialog when memories came from the item, else the item hidden. */
export async function beginHide(t: HideTarget): Promise<HideRequest | HideOutcome> {
  let count: ReturnType<typeof readMemoryCount>;
  try {
    count = readMemoryCount(await api.ignoreMemoryCount(t.path, t.kind));
  } catch {
    count = null;
  }
  if (count === null) return ignoreOnly(t);
  if (count.memories > 0) return { target: t, count: { memories: count.memories, files: count.files ?? (t.kind === 'folder' ? 0 : 1) } };
  return cascade(t, false);
}

export const isRequest = (r: HideRequest | HideOutcome): r is HideRequest => 'target' in r;

/** Forgets the checked memories of a file, then hides it; a failed forget still hides. */
export async function forgetAndHide(t: HideTarget, ids: ReadonlyArray<string | number>): Promise<HideOutcome> {
  if (ids.length > 0) {
    const topic = `Hidden: ${t.name || 'note'}`;
    await api
      .forgetApply(
        topic,
        'forget',
        ids.map((id) => ({ id, action: 'delete' })),
        [],
      )
      .catch(() => {});
  }
  return cascade(t, false);
}

// ---- the dialog's words --------------------------------------------------------

export function hideTitle(kind: HideKind): string {
  return kind === 'folder' ? 'Hide this folder from Norva?' : 'Hide this file from Norva?';
}

export function hideQuestion(req: HideRequest, pick: boolean): string {
  const { memories, files } = req.count;
  if (memories === 0) return `Norva will stop using ${req.target.kind === 'folder' ? 'this folder' : 'this file'} and remove it from search.`;
  if (req.target.kind === 'folder') return `This folder generated ${memoriesWord(memories)} across ${grouped(files)} file${plural(files, '', 's')}. Remove them too?`;
  if (pick) return `This file generated ${memoriesWord(memories)}. Pick which to forget, then hide the file.`;
  return `This file generated ${memoriesWord(memories)}. Remove them too?`;
}

export const PICK_EXPLAINER =
  'Forgetting deletes those memories from the brain for good. Unchecked ones stay searchable. Either way the file leaves search now and stops feeding new memories. You can un-ignore later to bring the file back.';

export const plainExplainer = (kind: HideKind) =>
  `Removing deletes those memories from the brain for good. Keeping leaves them searchable, but the ${kind} stops feeding new ones. Either way it leaves search now. You can un-ignore later to bring it all back.`;

/** What the sidebar says after a cascade whose cleanup did not finish. */
export const cleanupText = (problem: string) => `Hidden, but some cleanup did not finish: ${problem}\nTry un-ignoring and ignoring again, or restart the brain.`;
