'use strict';

// A failure whose text is meant for the user: the native core passes it to
// the interface unchanged, so it must be a short sentence and hold no secret.
class UserError extends Error {}

// What the disk itself refused, in words the user can act on. `{what}` is the
// file, or the change, that was not saved; the old file is always left whole.
const DISK_WORDS = {
  ENOSPC: 'There is no room left on the disk, so Norva could not save {what}. Free some space and try again.',
  EDQUOT: 'There is no room left on the disk for your files, so Norva could not save {what}. Free some space and try again.',
  EIO: 'The disk failed while Norva was saving {what}, so the earlier copy was kept.',
  EROFS: 'The disk is read-only, so Norva could not save {what}.',
};
// The same for a refusal that only a write can meet as a write's: a folder
// whose bits let Norva read it but not write in it.
const WRITE_WORDS = {
  EACCES: 'Norva may not write in the folder of {what}, so it could not save it.',
  EPERM: 'Norva may not write in the folder of {what}, so it could not save it.',
};

// A failure of the disk told in words, keeping the system's code so that a
// caller can still tell it apart.
class DiskError extends UserError {
  constructor(code, text) {
    super(text);
    this.code = code;
  }
}

// `err` as a DiskError when the disk refused the write (ENOSPC, EIO...), else
// unchanged. `what` names the file or the change; `writing`: `err` came from
// the write itself, where a refused permission is about writing too.
function diskError(err, what = 'the change', { writing = false } = {}) {
  if (err instanceof UserError || !err || typeof err.code !== 'string') return err;
  const words = Object.hasOwn(DISK_WORDS, err.code) ? DISK_WORDS[err.code] : writing && Object.hasOwn(WRITE_WORDS, err.code) ? WRITE_WORDS[err.code] : null;
  return words === null ? err : new DiskError(err.code, words.replace('{what}', what));
}

module.exports = { UserError, DiskError, diskError };
