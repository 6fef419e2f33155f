import { isObj, str } from '../lib/json';

// A dictation kept as a note: the draft merge and the time-stamped file in
// the Dictations folder of the notes root. Nothing of the transcript goes
// into a path.

const MAX_NAMES = 50;

/** The old text, a blank line and the new one; or whichever is not empty. */
export function mergeDrafts(old: string, heard: string): string {
  const a = old.trim();
  const b = heard.trim();
  return a && b ? `${a}\n\n${b}` : a || b;
}

const two = (n: number) => String(n).padStart(2, '0');

/** "2026-12-14 22-05" and the note's heading "# Dictation 2026-12-14 22:05". */
export function stampOf(at: Date): { name: string; heading: string } {
  const day = `${String(at.getFullYear()).padStart(4, '0')}-${two(at.getMonth() + 1)}-${two(at.getDate())}`;
  return { name: `${day} ${two(at.getHours())}-${two(at.getMinutes())}`, heading: `# Dictation ${day} ${two(at.getHours())}:${two(at.getMinutes())}` };
}

/** The names tried in turn: the stamp, then " (2)" up to " (50)". */
export function candidateNames(stamp: string): string[] {
  return [stamp, ...Array.from({ length: MAX_NAMES - 1 }, (_, i) => `${stamp} (${i + 2})`)];
}

export function dictationsFolder(root: string): string {
  const sep = root.includes('\\') ? '\\' : '/';
  return `${root.replace(/[\\/]+$/, '')}${sep}Dictations`;
}

export type CreateEntry = (args: { dir: string; type: 'file' | 'folder'; name: string; content?: string }) => Promise<unknown>;

const alreadyExists = (e: unknown) => /already exists/i.test(e instanceof Error ? e.message : typeof e === 'string' ? e : (str(isObj(e) ? e.error : null) ?? ''));
const messageOf = (e: unknown) => (e instanceof Error ? e.message : typeof e === 'string' ? e : null) || null;

/** Saves the text under the next free name; answers the saved path or throws a sentence. */
export async function saveDictation(root: string | null, text: string, at: Date, create: CreateEntry): Promise<string> {
  if (!root) throw new Error('Norva has not found your notes folder yet. Try again in a moment.');
  const base = root.replace(/[\\/]+$/, '');
  try {
    await create({ dir: base, type: 'folder', name: 'Dictations' });
  } catch (e) {
    if (!alreadyExists(e)) throw new Error(messageOf(e) ?? 'Could not create the Dictations folder.', { cause: e });
  }
  const { name, heading } = stampOf(at);
  const content = `${heading}\n\n${text.trim()}\n`;
  for (const candidate of candidateNames(name)) {
    let reply: unknown;
    try {
      reply = await create({ dir: dictationsFolder(root), type: 'file', name: `${candidate}.md`, content });
    } catch (e) {
      if (alreadyExists(e)) continue;
      throw new Error(messageOf(e) ?? 'Could not save the note.', { cause: e });
    }
    const path = isObj(reply) ? str(reply.path) : null;
    if (!path) throw new Error('Saving a dictation needs the Norva desktop app.');
    return path;
  }
  throw new Error('Could not pick a free file name for this dictation.');
}
