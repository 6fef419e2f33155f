'use strict';
// A string of its own with the characters of `s`. The engine makes a piece
// cut from a longer string a view of it: a few words cut from a note would
// keep the whole note's text alive for as long as they live, and a copy made
// by joining keeps the note's width, two bytes a character for all of a note
// with one character beyond Latin-1. A string parsed anew holds only its own
// characters, one byte each where they fit. Anything else is answered as it is.

function ownString(s) {
  return typeof s === 'string' ? JSON.parse(JSON.stringify(s)) : s;
}

module.exports = { ownString };
