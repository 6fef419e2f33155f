import { count, isObj, type Obj } from '../../lib/json';

// The Drive panel's words: folder and Google errors, the file type labels and
// what a read answered.

const FOLDER_ERRORS: Record<string, string> = {
  no_drive_folder: 'We could not find Google Drive on this computer. Please open Google Drive for desktop and sign in.',
  not_drive_folder: 'This folder is not in your Google Drive. Please choose a folder from your Google Drive.',
  already_included: 'Norva already reads this folder.',
  folder_not_found: 'We could not find this folder.',
  folder_too_broad: 'This is your whole user folder. Please choose a folder from your Google Drive.',
  invalid_folder: 'This folder cannot be used. Please choose a folder from your Google Drive.',
  permission_denied: 'Norva is not allowed to open your Google Drive. Please allow it when your computer asks, then try again.',
  unreadable: 'Norva could not open your Google Drive right now. Is Google Drive for desktop running?',
  brain_offline: 'Norva is busy or starting up. Please try again in a moment.',
};

const GOOGLE_ERRORS: Record<string, string> = {
  google_not_configured: 'Reading Google Docs is not available in this version yet.',
  access_denied: 'Google was not connected. You can try again at any time.',
  no_scopes_granted: "Nothing was shared. On Google's page, please allow Docs, Sheets or Slides.",
  reauth_required: 'Please sign in to Google again so Norva can keep reading your Docs.',
  unreachable: 'We could not reach Google. Please check your internet and try again.',
  secure_storage_failed: 'Norva could not save the Google connection safely on this computer. Please try again.',
  not_connected: 'Please connect Google Drive first.',
};

const known = (table: Record<string, string>, code: unknown) => (typeof code === 'string' && Object.hasOwn(table, code) ? table[code] : undefined);

export const folderErrorText = (code: unknown): string => known(FOLDER_ERRORS, code) ?? 'Something went wrong. Please try again.';
export const googleErrorText = (code: unknown): string => known(GOOGLE_ERRORS, code) ?? 'Google was not connected. Please try again.';

export const AI_UNAVAILABLE = "Norva's AI is not available right now. Your files will wait, and Norva will try again by itself.";

const TYPES: Record<string, string> = { pdf: 'PDF', docx: 'Word', pptx: 'PowerPoint', xlsx: 'Excel', text: 'Text' };
const NATIVE: Record<string, string> = { document: 'Google Doc', spreadsheet: 'Google Sheet', presentation: 'Google Slides' };

export function typeLabel(file: Obj): string {
  if (file.type === 'native') return known(NATIVE, file.kind) ?? 'Google file';
  return known(TYPES, file.type) ?? 'File';
}

/** What "Read now" answered. */
export function readNowOutcome(reply: unknown): string {
  const r: Obj = isObj(reply) ? reply : {};
  if (r.error === 'already_syncing') return 'Norva is already reading. Please wait a moment.';
  if (!isObj(reply) || r.ok === false) return folderErrorText(r.error);
  if (r.aiUnavailable === true) return AI_UNAVAILABLE;
  const read = count(r.read) + count(r.nativeRead);
  if (read === 0) return 'There are no new or changed files.';
  const inbox = count(r.inboxCandidates);
  return `Norva read ${read} file${read === 1 ? '' : 's'} and saved ${count(r.memoriesInserted)} new memories.${inbox > 0 ? ` ${inbox} are in your inbox to check.` : ''}`;
}

/** What picking answered: how many were added, else how many were picked. */
export function pickedOutcome(reply: Obj, picked: number): string {
  const n = typeof reply.added === 'number' ? count(reply.added) : picked;
  return n === 0 ? 'These files were already chosen.' : `Thank you! Norva will read the ${n} file${n === 1 ? '' : 's'} you chose soon.`;
}
