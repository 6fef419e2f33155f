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

// A failure of the disk told in words, keeping the system's code so that a
// caller can still tell it apart.
class DiskError extends UserError {
  constructor(code, what) {
    super(DISK_WORDS[code].replace('{what}', what));
    this.code = code;
  }
}

// `err` as a DiskError when the disk refused the write (ENOSPC, EIO...), else
// unchanged. `what` names the file or the change.
function diskError(err, what = 'the change') {
  if (err instanceof UserError || !err || typeof err.code !== 'string' || !Object.hasOwn(DISK_WORDS, err.code)) return err;
  return new DiskError(err.code, what);
}

module.exports = { UserError, DiskError, diskError };
