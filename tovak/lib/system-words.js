'use strict';
// Why a file, a folder or a program could not be used, in the user's words:
// the system's own code (ENOENT, EACCES…) picks the words and is never shown.

const WORDS = require('./failure-words.json').system;

/** The reason for `err`, a clause to follow a colon ("it was not found"). */
function systemWords(err) {
  const code = err && typeof err.code === 'string' ? err.code : '';
  return Object.hasOwn(WORDS, code) ? WORDS[code] : WORDS.other;
}

module.exports = { systemWords };
