import { describe, expect, it } from 'vitest';
import { AI_UNAVAILABLE, folderErrorText, googleErrorText, pickedOutcome, readNowOutcome, typeLabel } from './gdrive';

describe('Drive errors', () => {
  it.each([
    ['not_drive_folder', 'This folder is not in your Google Drive. Please choose a folder from your Google Drive.'],
    ['folder_too_broad', 'This is your whole user folder. Please choose a folder from your Google Drive.'],
    ['already_included', 'Norva already reads this folder.'],
    ['permission_denied', 'Norva is not allowed to open your Google Drive. Please allow it when your computer asks, then try again.'],
    ['constructor', 'Something went wrong. Please try again.'],
    [undefined, 'Something went wrong. Please try again.'],
  ])('folder %s', (code, text) => {
    expect(folderErrorText(code)).toBe(text);
  });

  it.each([
    ['no_scopes_granted', "Nothing was shared. On Google's page, please allow Docs, Sheets or Slides."],
    ['reauth_required', 'Please sign in to Google again so Norva can keep reading your Docs.'],
    ['other', 'Google was not connected. Please try again.'],
  ])('google %s', (code, text) => {
    expect(googleErrorText(code)).toBe(text);
  });
});

describe('Drive files and reads', () => {
  it.each([
    [{ type: 'pdf' }, 'PDF'],
    [{ type: 'xlsx' }, 'Excel'],
    [{ type: 'native', kind: 'spreadsheet' }, 'Google Sheet'],
    [{ type: 'native', kind: 'form' }, 'Google file'],
    [{ type: 'zip' }, 'File'],
  ])('%o reads %s', (file, label) => {
    expect(typeLabel(file)).toBe(label);
  });

  it.each([
    ['busy', { ok: false, error: 'already_syncing' }, 'Norva is already reading. Please wait a moment.'],
    ['folder gone', { ok: false, error: 'unreadable' }, 'Norva could not open your Google Drive right now. Is Google Drive for desktop running?'],
    ['AI down', { ok: true, aiUnavailable: true }, AI_UNAVAILABLE],
    ['files and Docs both count', { ok: true, read: 2, nativeRead: 1, memoriesInserted: 4, inboxCandidates: 1 }, 'Norva read 3 files and saved 4 new memories. 1 are in your inbox to check.'],
    ['nothing new', { ok: true, read: 0 }, 'There are no new or changed files.'],
  ])('read now: %s', (_name, reply, text) => {
    expect(readNowOutcome(reply)).toBe(text);
  });

  it('thanks for what was added, or says it was all chosen before', () => {
    expect(pickedOutcome({ ok: true, added: 2 }, 3)).toBe('Thank you! Norva will read the 2 files you chose soon.');
    expect(pickedOutcome({ ok: true }, 1)).toBe('Thank you! Norva will read the 1 file you chose soon.');
    expect(pickedOutcome({ ok: true, added: 0 }, 2)).toBe('These files were already chosen.');
  });
});
