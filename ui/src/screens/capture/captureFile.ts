// Building "Captures.md": one heading a day, newest entries at the end, each
// entry its time and text. Dates and times are the user's local ones, so a
// late-evening capture is filed under the day the user lived it.

export const CAPTURES_FILE = 'Captures.md';

/** The captures file in the notes root, written with the root's own separator. */
export function capturePath(root: string | null): string {
  if (!root) return CAPTURES_FILE;
  const sep = root.includes('\\') ? '\\' : '/';
  const base = root.endsWith(sep) ? root.slice(0, -1) : root;
  return `${base}${sep}${CAPTURES_FILE}`;
}

const two = (n: number) => String(n).padStart(2, '0');

export const captureDate = (now: Date): string => `${now.getFullYear()}-${two(now.getMonth() + 1)}-${two(now.getDate())}`;

export const captureTime = (now: Date): string => `${two(now.getHours())}:${two(now.getMinutes())}`;

/** The entry: its first line bulleted with the time, every further line indented by two spaces. */
export function captureEntry(text: string, now: Date): string {
  const [first = '', ...rest] = text.trim().split('\n');
  return [`- **${captureTime(now)}** ${first}`, ...rest.map((l) => `  ${l}`)].join('\n');
}

/** The file's new text with the entry added under today's heading. */
export function appendCapture(existing: string, text: string, now: Date): string {
  const date = captureDate(now);
  const entry = captureEntry(text, now);
  if (existing === '') return `# Captures\n\n## ${date}\n\n${entry}\n`;
  const kept = existing.trimEnd();
  if (existing.includes(`## ${date}`)) return `${kept}\n${entry}\n`;
  return `${kept}\n\n## ${date}\n\n${entry}\n`;
}

/** Only a file that is not there yet reads as empty; any other failed read must not be overwritten. */
export function isNotFound(error: string): boolean {
  return /\(os error 2\)|no such file or directory/i.test(error);
}
