'use strict';
// The note operations beside the notes index: a suggested title, tags or
// summary for one note, folders of notes found on this computer and the ones
// the user dismissed, and the duplicate notes of a root.

const { enhance } = require('../note-enhance');
const { createNoteFolders } = require('../note-folders');
const { duplicateClusters } = require('../note-duplicates');

function handlers(ctx, index) {
  const folders = createNoteFolders(ctx);
  return {
    note_enhance: (body) => enhance(ctx, body),
    notes_scan_folders: (body) => folders.scanFolders(body),
    notes_scan_dismiss: (body) => folders.dismiss(body),
    dedup: async (body) => ({ clusters: duplicateClusters(await index.notesOf(body.root)) }),
  };
}

module.exports = { handlers };
