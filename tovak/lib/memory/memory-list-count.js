'use strict';
// The memories list of a store counted from its bytes, no element made into
// an object. A start that finds no counts beside a large store counts it
// whole, and making every memory an object (and collecting them again) cost
// more than the rest of the reading. What this takes is exactly what the
// whole reading takes: the list is checked against the grammar JSON.parse
// keeps and the reader's nesting bound, so that a store the whole reading
// refuses is refused here too; and of each element that is an object only
// its own `status` and `sourcePath` count, the last of each when a key comes
// twice, as once parsed (memory-fields.js statusOf, memory-file.js tally).
// Nested objects' keys, and keys or texts that look like them, are only
// checked. The UTF-8 of the bytes is checked as the whole reading's decoder
// checks it.

const { isUtf8 } = require('node:buffer');
const { MAX_STORE_DEPTH } = require('../store');

class NotAStore extends Error {}

const QUOTE = 0x22;
const BACKSLASH = 0x5c;
const COMMA = 0x2c;
const COLON = 0x3a;
const MINUS = 0x2d;
const PLUS = 0x2b;
const DOT = 0x2e;
const ZERO = 0x30;
const NINE = 0x39;
const OPEN_BRACE = 0x7b;
const CLOSE_BRACE = 0x7d;
const OPEN_BRACKET = 0x5b;
const CLOSE_BRACKET = 0x5d;

const TRUE = Buffer.from('true');
const FALSE = Buffer.from('false');
const NULL = Buffer.from('null');
const STATUS = Buffer.from('status');
const SOURCE_PATH = Buffer.from('sourcePath');
const ACTIVE = Buffer.from('active');

// A value cut off by the end of the bytes at hand: read again with more.
const MORE = -1;

function refuse() {
  throw new NotAStore();
}

function isSpace(c) {
  return c === 0x20 || c === 0x0a || c === 0x0d || c === 0x09;
}

function isDigit(c) {
  return c >= ZERO && c <= NINE;
}

function isHex(c) {
  return isDigit(c) || (c >= 0x41 && c <= 0x46) || (c >= 0x61 && c <= 0x66);
}

function spaceEnd(b, i, end) {
  while (i < end && isSpace(b[i])) i += 1;
  return i;
}

// Set by stringEnd: whether the string just read holds an escape.
let escapes = false;

// Past the closing quote of the string whose opening quote is at `i`.
function stringEnd(b, i, end) {
  escapes = false;
  for (i += 1; i < end; i += 1) {
    const c = b[i];
    if (c === QUOTE) return i + 1;
    if (c === BACKSLASH) {
      escapes = true;
      i += 1;
      if (i >= end) return MORE;
      const e = b[i];
      if (e === 0x75) {
        if (i + 4 >= end) return MORE;
        if (!isHex(b[i + 1]) || !isHex(b[i + 2]) || !isHex(b[i + 3]) || !isHex(b[i + 4])) refuse();
        i += 4;
      } else if (!(e === QUOTE || e === BACKSLASH || e === 0x2f || e === 0x62 || e === 0x66 || e === 0x6e || e === 0x72 || e === 0x74)) {
        refuse();
      }
    } else if (c < 0x20) {
      refuse();
    }
  }
  return MORE;
}

function digitsEnd(b, i, end) {
  if (i >= end) return MORE;
  if (!isDigit(b[i])) refuse();
  while (i < end && isDigit(b[i])) i += 1;
  return i < end ? i : MORE;
}

// A number ends only at what follows it.
function numberEnd(b, i, end) {
  if (b[i] === MINUS) i += 1;
  if (i >= end) return MORE;
  if (b[i] === ZERO) {
    i += 1;
    if (i >= end) return MORE;
  } else {
    i = digitsEnd(b, i, end);
    if (i === MORE) return MORE;
  }
  if (b[i] === DOT) {
    i = digitsEnd(b, i + 1, end);
    if (i === MORE) return MORE;
  }
  if (b[i] === 0x65 || b[i] === 0x45) {
    i += 1;
    if (i < end && (b[i] === PLUS || b[i] === MINUS)) i += 1;
    i = digitsEnd(b, i, end);
  }
  return i;
}

function wordEnd(b, i, end, word) {
  for (let k = 0; k < word.length; k += 1) {
    if (i + k >= end) return MORE;
    if (b[i + k] !== word[k]) refuse();
  }
  return i + word.length;
}

// Past the value at `i`; a list or an object it opens stands at `level`
// (an element of the memories list at 1), refused as the reader refuses it.
function valueEnd(b, i, end, level) {
  const c = b[i];
  if (c === QUOTE) return stringEnd(b, i, end);
  if (c === OPEN_BRACE) return objectEnd(b, i, end, level);
  if (c === OPEN_BRACKET) return arrayEnd(b, i, end, level);
  if (c === 0x74) return wordEnd(b, i, end, TRUE);
  if (c === 0x66) return wordEnd(b, i, end, FALSE);
  if (c === 0x6e) return wordEnd(b, i, end, NULL);
  if (c === MINUS || isDigit(c)) return numberEnd(b, i, end);
  return refuse();
}

function arrayEnd(b, i, end, level) {
  if (level + 2 > MAX_STORE_DEPTH) refuse();
  i = spaceEnd(b, i + 1, end);
  if (i >= end) return MORE;
  if (b[i] === CLOSE_BRACKET) return i + 1;
  for (;;) {
    i = valueEnd(b, i, end, level + 1);
    if (i === MORE) return MORE;
    i = spaceEnd(b, i, end);
    if (i >= end) return MORE;
    if (b[i] === CLOSE_BRACKET) return i + 1;
    if (b[i] !== COMMA) refuse();
    i = spaceEnd(b, i + 1, end);
    if (i >= end) return MORE;
  }
}

// What the last element read that is an object says: whether it is active,
// and where its note's name lies (`noteAt` -1 for none).
let active = true;
let noteAt = -1;
let noteEnd = -1;
let noteEscapes = false;

function sameBytes(b, from, to, word) {
  if (to - from !== word.length) return false;
  for (let k = 0; k < word.length; k += 1) if (b[from + k] !== word[k]) return false;
  return true;
}

// The text of the string from its opening quote at `from` to past its
// closing quote at `to`.
function stringText(b, from, to, escaped) {
  return escaped ? JSON.parse(b.toString('utf8', from, to)) : b.toString('utf8', from + 1, to - 1);
}

// The key of an element's own member: 1 `status`, 2 `sourcePath`, else 0.
function memberKind(b, from, to, escaped) {
  if (escaped) {
    const key = stringText(b, from, to, true);
    if (key === 'status') return 1;
    return key === 'sourcePath' ? 2 : 0;
  }
  if (sameBytes(b, from + 1, to - 1, STATUS)) return 1;
  return sameBytes(b, from + 1, to - 1, SOURCE_PATH) ? 2 : 0;
}

// objectEnd, at level 1 and noting what its own members say; deeper
// objects only checked.
function objectEnd(b, i, end, level) {
  if (level + 2 > MAX_STORE_DEPTH) refuse();
  const own = level === 1;
  if (own) {
    active = true;
    noteAt = -1;
  }
  i = spaceEnd(b, i + 1, end);
  if (i >= end) return MORE;
  if (b[i] === CLOSE_BRACE) return i + 1;
  for (;;) {
    if (b[i] !== QUOTE) refuse();
    const keyAt = i;
    i = stringEnd(b, i, end);
    if (i === MORE) return MORE;
    const kind = own ? memberKind(b, keyAt, i, escapes) : 0;
    i = spaceEnd(b, i, end);
    if (i >= end) return MORE;
    if (b[i] !== COLON) refuse();
    i = spaceEnd(b, i + 1, end);
    if (i >= end) return MORE;
    const valueAt = i;
    i = valueEnd(b, i, end, level + 1);
    if (i === MORE) return MORE;
    if (kind !== 0) {
      const text = b[valueAt] === QUOTE;
      if (kind === 1) {
        active = !text || (escapes ? stringText(b, valueAt, i, true) === 'active' : sameBytes(b, valueAt + 1, i - 1, ACTIVE));
      } else if (text) {
        noteAt = valueAt;
        noteEnd = i;
        noteEscapes = escapes;
      } else {
        noteAt = -1;
      }
    }
    i = spaceEnd(b, i, end);
    if (i >= end) return MORE;
    if (b[i] === CLOSE_BRACE) return i + 1;
    if (b[i] !== COMMA) refuse();
    i = spaceEnd(b, i + 1, end);
    if (i >= end) return MORE;
  }
}

// Where the counter stands in the list.
const FIRST = 0; // after its opening bracket
const NEXT = 1; // after a comma
const AFTER = 2; // after an element

// How much of the next bytes is joined to an element cut off, at first.
const FINISH_BYTES = 4 * 1024;

// Counts the list whose bytes after its opening bracket are handed to
// `take` in order: {active, notes: Map note -> active}.
class ListCounter {
  constructor() {
    this.begin();
  }

  // A list begins: a later list of the same key replaces an earlier one,
  // as it does once parsed.
  begin() {
    this.counts = { active: 0, notes: new Map() };
    this.lastNote = null;
    this.expect = FIRST;
    this.pending = [];
    this.pendingBytes = 0;
    this.retryAt = 0;
  }

  // Takes `chunk` from `at`: null while the list goes on, else where the
  // bytes after its closing bracket lie ({bytes, at}). The bytes handed
  // over are not kept: the caller may read into them again. An element cut
  // off at the end is kept and finished with as few of the next bytes as it
  // takes; one longer than its last try is read again only once it has
  // doubled, so that a huge element costs its length, not its square.
  // `last`: no more bytes come.
  take(chunk, at, last = false) {
    let b = chunk;
    let i = at;
    if (this.pendingBytes > 0) {
      const held = this.pendingBytes;
      const rest = chunk.length - at;
      if (held + rest < this.retryAt && !last) {
        this.pending.push(Buffer.from(chunk.subarray(at)));
        this.pendingBytes += rest;
        return null;
      }
      let w = Math.min(rest, Math.max(held, FINISH_BYTES));
      for (;;) {
        const joined = Buffer.concat([...this.pending, chunk.subarray(at, at + w)]);
        const e = valueEnd(joined, 0, joined.length, 1);
        if (e === MORE && w < rest) {
          w = Math.min(rest, 2 * w);
          continue;
        }
        this.pending = [];
        this.pendingBytes = 0;
        if (e === MORE || e < held) {
          // Cut off still, or ended within bytes kept unread: all of it
          // read again in one piece.
          b = w === rest ? joined : Buffer.concat([joined, chunk.subarray(at + w)]);
          i = 0;
        } else {
          if (!isUtf8(joined.subarray(0, e))) refuse();
          this.counted(joined, 0);
          i = at + e - held;
        }
        break;
      }
    }
    const end = b.length;
    const from = i;
    for (;;) {
      i = spaceEnd(b, i, end);
      if (i >= end) break;
      const c = b[i];
      if (this.expect === AFTER) {
        if (c === COMMA) {
          this.expect = NEXT;
          i += 1;
          continue;
        }
        if (c !== CLOSE_BRACKET) refuse();
      }
      if (c === CLOSE_BRACKET && this.expect !== NEXT) {
        if (!isUtf8(b.subarray(from, i))) refuse();
        return { bytes: b, at: i + 1 };
      }
      const elementEnd = valueEnd(b, i, end, 1);
      if (elementEnd === MORE) {
        if (last) refuse();
        this.pending.push(Buffer.from(b.subarray(i)));
        this.pendingBytes = end - i;
        this.retryAt = 2 * this.pendingBytes;
        break;
      }
      this.counted(b, i);
      i = elementEnd;
    }
    if (!isUtf8(b.subarray(from, Math.min(i, end)))) refuse();
    if (last) refuse();
    return null;
  }

  // The element of `b` at `at` just read. A note's memories mostly lie
  // together: a note written as the last one was is taken as that one, not
  // made into a text again.
  counted(b, at) {
    this.expect = AFTER;
    if (b[at] !== OPEN_BRACE || !active) return;
    this.counts.active += 1;
    if (noteAt < 0) return;
    const last = this.lastNote;
    let note;
    if (last !== null && sameBytes(b, noteAt, noteEnd, last.bytes)) {
      note = last.text;
    } else {
      note = stringText(b, noteAt, noteEnd, noteEscapes);
      this.lastNote = { bytes: Buffer.from(b.subarray(noteAt, noteEnd)), text: note };
    }
    this.counts.notes.set(note, (this.counts.notes.get(note) ?? 0) + 1);
  }
}

module.exports = { ListCounter, NotAStore };
