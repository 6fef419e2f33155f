'use strict';
// memories.json read in pieces (memory-file.js writes it). A store built from
// a large vault holds hundreds of megabytes of memories: more than one string
// of the JavaScript engine can hold, and more than the cap the other stores
// keep against hostile files. So it is read a megabyte at a time and the
// memories list parsed in runs of whole elements, each a step after which a
// caller may let other requests in. The rules of the other stores stand: a
// regular file reached without following a link, one JSON value in UTF-8
// without a byte-order mark, nested at most MAX_STORE_DEPTH deep.

const fs = require('node:fs');
const path = require('node:path');
const { isAscii } = require('node:buffer');
const { MAX_STORE_BYTES, MAX_STORE_DEPTH, openToRead, parseStoreText } = require('../store');
const { UserError } = require('../errors');
const { runAtOnce } = require('../steps');
const { NotAStore } = require('./memory-list-count');
const layout = require('./store-layout');

// The store's layout, as its writer follows it too.
const { READ_CHUNK, RUN_CHARS, LIST_KEY } = layout;

// Where an element of the list ends as the writer lays it out: its closing
// brace four spaces in, on a line of its own, then the comma and the next
// element. A raw newline is never inside a JSON string, so in a store laid out
// so the last of these in a piece is the end of an element, and the run before
// it can be parsed without a look at each byte. In a file laid out otherwise a
// cut there may fall inside an element, which leaves a bracket open: the run
// then fails to parse and is read byte by byte, as the rest of the file.
const ELEMENT_END = Buffer.from(`\n    }${layout.BETWEEN}{`);
// The bytes of ELEMENT_END up to and through the closing brace.
const ELEMENT_CLOSED = 6;
// The list's end as the writer lays it out: what follows is read byte by byte.
const LAYOUT_LIST_END = Buffer.from(layout.LIST_CLOSE.slice(0, 4));
// A run this long without an element's end is read byte by byte.
const MAX_LAYOUT_RUN = 4 * 1024 * 1024;

const QUOTE = 0x22;
const BACKSLASH = 0x5c;
const COMMA = 0x2c;
const COLON = 0x3a;
const OPEN_BRACE = 0x7b;
const CLOSE_BRACE = 0x7d;
const OPEN_BRACKET = 0x5b;
const CLOSE_BRACKET = 0x5d;

function isSpace(c) {
  return c === 0x20 || c === 0x0a || c === 0x0d || c === 0x09;
}

// Where the reader stands in the store's outer object.
const START = 0; // before the object
const KEY = 1; // before a member's name
const FIRST_KEY = 2; // before the first member's name, or the end of an empty object
const KEY_TEXT = 3; // in a member's name
const COLON_NEXT = 4; // after the name
const VALUE = 5; // before the value
const OTHER = 6; // in a value other than the memories list
const LIST = 7; // in the memories list
const AFTER = 8; // after a value
const END = 9; // after the object
// A value other than an object: never a store, read whole (as any store is,
// within the same cap) only to tell valid JSON from broken.
const WHOLE = 10;

class TooLarge extends Error {}

// Whether `value` is nested at most `max` deep (an object or array counting
// one, its members one more).
function nestedWithin(value, max) {
  if (value === null || typeof value !== 'object') return true;
  if (max <= 0) return false;
  if (Array.isArray(value)) {
    for (let i = 0; i < value.length; i += 1) if (!nestedWithin(value[i], max - 1)) return false;
    return true;
  }
  for (const key in value) if (!nestedWithin(value[key], max - 1)) return false;
  return true;
}

// Parses the store's bytes fed in order; `finish()` answers the value.
// With a `counter` (memory-list-count.js), the memories list is handed to
// it and read as empty: a reader that only counts makes none of them. With
// `onItems(items)`, the list's elements are handed to it as they are parsed
// and the list read stays empty: a reader that passes them on keeps none.
class StoreReader {
  constructor({ counter = null, onItems = null, onParsed = null } = {}) {
    this.counter = counter;
    this.onItems = onItems;
    this.onParsed = onParsed;
    this.handed = 0; // list elements handed to `onItems`
    this.state = START;
    this.value = Object.create(null);
    this.keys = [];
    this.pieces = []; // bytes of the name, value or run of list elements being read
    this.key = null;
    this.depth = 0; // inside the current value or list element
    this.inString = false;
    this.escaped = false;
    this.list = null;
    this.listCommas = 0;
    this.wholeBytes = 0;
    // The list read by the writer's layout (ELEMENT_END) until a run does not
    // follow it; a count looks at every byte anyway.
    this.byLayout = counter === null;
    this.pendingBytes = 0;
    this.decoder = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true });
  }

  text(bytes) {
    // Most stores are plain ASCII: its bytes are their own characters, copied
    // as they are, a third of the cost of decoding them.
    if (isAscii(bytes)) return bytes.toString('latin1');
    try {
      return this.decoder.decode(bytes);
    } catch {
      throw new NotAStore();
    }
  }

  parse(text) {
    try {
      return JSON.parse(text);
    } catch {
      throw new NotAStore();
    }
  }

  taken(chunk, from, to) {
    const parts = this.pieces;
    this.pieces = [];
    if (to > from) parts.push(chunk.subarray(from, to));
    return parts.length === 1 ? parts[0] : Buffer.concat(parts);
  }

  put(key, value) {
    if (!Object.hasOwn(this.value, key)) this.keys.push(key);
    this.value[key] = value;
  }

  // A run of whole list elements, separated by commas: one parse for the lot.
  // Every run cut at a comma holds at least one element.
  takeRun(chunk, from, to, last) {
    const bytes = this.taken(chunk, from, to);
    const text = this.text(bytes);
    const items = this.parse(`[${text}]`);
    if (items.length === 0 && !(last && this.listCommas === 0 && this.list.length + this.handed === 0)) throw new NotAStore();
    this.hand(items);
  }

  hand(items) {
    if (this.onParsed !== null) this.onParsed(items);
    if (this.onItems !== null) {
      this.handed += items.length;
      this.onItems(items);
      return;
    }
    for (let i = 0; i < items.length; i += 1) this.list.push(items[i]);
  }

  push(bytes) {
    if (this.state === LIST && this.byLayout) this.pushByLayout(bytes);
    else this.pushEachByte(bytes);
  }

  // The list's bytes cut at the last element's end the writer's layout puts
  // in them; each run begins where an element begins (after the list's
  // opening or a comma), so a run that does not parse, or holds elements
  // nested too deep, is read again byte by byte from there, which says why.
  pushByLayout(chunk) {
    const listEnds = chunk.indexOf(LAYOUT_LIST_END) >= 0;
    const cut = listEnds ? -1 : chunk.lastIndexOf(ELEMENT_END);
    if (cut < 0) {
      if (listEnds || this.pendingBytes + chunk.length > MAX_LAYOUT_RUN) {
        this.readEachByteFrom(chunk);
        return;
      }
      this.pieces.push(Buffer.from(chunk));
      this.pendingBytes += chunk.length;
      return;
    }
    const end = cut + ELEMENT_CLOSED;
    const parts = [...this.pieces, chunk.subarray(0, end)];
    let items;
    try {
      items = JSON.parse(`[${this.text(parts.length === 1 ? parts[0] : Buffer.concat(parts))}]`);
      if (!nestedWithin(items, MAX_STORE_DEPTH - 1)) items = null;
    } catch {
      items = null;
    }
    if (items === null) {
      this.readEachByteFrom(chunk);
      return;
    }
    // Past the comma, at the next element.
    this.pieces = [Buffer.from(chunk.subarray(end + 1))];
    this.pendingBytes = chunk.length - end - 1;
    this.listCommas += items.length;
    this.hand(items);
  }

  // The runs held and `chunk` read byte by byte from the element they begin
  // at, as is the rest of the file.
  readEachByteFrom(chunk) {
    this.byLayout = false;
    const held = this.pieces;
    this.pieces = [];
    this.pendingBytes = 0;
    this.depth = 0;
    this.inString = false;
    this.escaped = false;
    this.pushEachByte(held.length === 0 ? chunk : Buffer.concat([...held, chunk]));
  }

  pushEachByte(bytes) {
    let chunk = bytes;
    let n = chunk.length;
    let i = 0;
    let from = 0; // start of the bytes of this chunk that belong to `pieces`
    let lastCut = -1; // the last comma between list elements in this chunk
    while (i < n) {
      const c = chunk[i];
      switch (this.state) {
        case START:
          if (c === OPEN_BRACE) {
            this.state = FIRST_KEY;
          } else if (!isSpace(c)) {
            this.state = WHOLE;
            from = 0;
            i = n;
            break;
          }
          i += 1;
          break;
        case WHOLE:
          i = n;
          break;
        case KEY:
        case FIRST_KEY:
          if (c === QUOTE) {
            this.state = KEY_TEXT;
            from = i;
            this.escaped = false;
          } else if (c === CLOSE_BRACE && this.state === FIRST_KEY) {
            this.state = END;
          } else if (!isSpace(c)) {
            throw new NotAStore();
          }
          i += 1;
          break;
        case KEY_TEXT:
          if (this.escaped) this.escaped = false;
          else if (c === BACKSLASH) this.escaped = true;
          else if (c === QUOTE) {
            this.key = this.parse(this.text(this.taken(chunk, from, i + 1)));
            this.state = COLON_NEXT;
          }
          i += 1;
          break;
        case COLON_NEXT:
          if (c === COLON) this.state = VALUE;
          else if (!isSpace(c)) throw new NotAStore();
          i += 1;
          break;
        case VALUE:
          if (isSpace(c)) {
            i += 1;
          } else if (c === OPEN_BRACKET && this.key === LIST_KEY) {
            this.state = LIST;
            this.list = [];
            if (this.counter !== null) this.counter.begin();
            this.listCommas = 0;
            this.depth = 0;
            this.inString = false;
            i += 1;
            from = i;
            lastCut = -1;
          } else {
            this.state = OTHER;
            this.depth = 0;
            this.inString = false;
            from = i;
          }
          break;
        case OTHER:
          if (this.inString) {
            if (this.escaped) this.escaped = false;
            else if (c === BACKSLASH) this.escaped = true;
            else if (c === QUOTE) this.inString = false;
          } else if (c === QUOTE) {
            this.inString = true;
          } else if (c === OPEN_BRACE || c === OPEN_BRACKET) {
            this.depth += 1;
            if (this.depth + 1 > MAX_STORE_DEPTH) throw new NotAStore();
          } else if (c === CLOSE_BRACE || c === CLOSE_BRACKET) {
            if (this.depth === 0) {
              this.put(this.key, this.parse(this.text(this.taken(chunk, from, i))));
              this.state = AFTER;
              continue;
            }
            this.depth -= 1;
          } else if (c === COMMA && this.depth === 0) {
            this.put(this.key, this.parse(this.text(this.taken(chunk, from, i))));
            this.state = AFTER;
            continue;
          }
          i += 1;
          break;
        case LIST: {
          if (this.counter !== null) {
            const after = this.counter.take(chunk, i);
            if (after === null) {
              i = n;
              from = n;
              break;
            }
            this.listEnded();
            chunk = after.bytes;
            n = chunk.length;
            i = after.at;
            from = i;
            break;
          }
          // The hot loop of a large store: kept to byte tests on locals.
          let { depth, inString, escaped } = this;
          let closed = -1;
          for (; i < n; i += 1) {
            if (inString) {
              // Most of a store is text: skipped to its closing quote, one
              // preceded by an odd run of backslashes being part of it.
              if (escaped) {
                escaped = false;
                continue;
              }
              const quote = chunk.indexOf(QUOTE, i);
              const end = quote < 0 ? n : quote;
              let run = 0;
              while (end - run - 1 >= i && chunk[end - run - 1] === BACKSLASH) run += 1;
              if (quote < 0) {
                escaped = run % 2 === 1;
                i = n;
                break;
              }
              i = quote;
              if (run % 2 === 0) inString = false;
              continue;
            }
            const b = chunk[i];
            if (b === QUOTE) {
              inString = true;
            } else if (b === OPEN_BRACE || b === OPEN_BRACKET) {
              depth += 1;
              if (depth + 2 > MAX_STORE_DEPTH) throw new NotAStore();
            } else if (b === CLOSE_BRACE || b === CLOSE_BRACKET) {
              if (depth === 0) {
                if (b !== CLOSE_BRACKET) throw new NotAStore();
                closed = i;
                break;
              }
              depth -= 1;
            } else if (b === COMMA && depth === 0) {
              lastCut = i;
              this.listCommas += 1;
            }
          }
          this.depth = depth;
          this.inString = inString;
          this.escaped = escaped;
          if (closed >= 0) {
            if (lastCut >= from) {
              this.takeRun(chunk, from, lastCut, false);
              from = lastCut + 1;
            }
            this.takeRun(chunk, from, closed, true);
            this.listEnded();
            i = closed + 1;
          }
          break;
        }
        case AFTER:
          if (c === COMMA) this.state = KEY;
          else if (c === CLOSE_BRACE) this.state = END;
          else if (!isSpace(c)) throw new NotAStore();
          i += 1;
          break;
        default: // END
          if (!isSpace(c)) throw new NotAStore();
          i += 1;
      }
    }
    // What is left of this chunk is kept for the next: the list's whole
    // elements up to the last comma are parsed now.
    if (this.state === LIST && lastCut >= from) {
      this.takeRun(chunk, from, lastCut, false);
      from = lastCut + 1;
    }
    if ((this.state === LIST || this.state === OTHER || this.state === KEY_TEXT || this.state === WHOLE) && from < n) {
      this.pieces.push(Buffer.from(chunk.subarray(from, n)));
    }
    if (this.state === WHOLE) {
      this.wholeBytes += n - from;
      if (this.wholeBytes > MAX_STORE_BYTES) throw new TooLarge();
    }
  }

  listEnded() {
    this.put(LIST_KEY, this.list);
    this.list = null;
    this.state = AFTER;
  }

  finish() {
    // The list's end, and what follows it, are held unread.
    if (this.state === LIST && this.byLayout) this.readEachByteFrom(Buffer.alloc(0));
    if (this.state === LIST && this.counter !== null) {
      // The counter may hold the list's end and what follows, unread.
      const after = this.counter.take(Buffer.alloc(0), 0, true);
      this.listEnded();
      this.push(after.bytes.subarray(after.at));
    }
    if (this.state === WHOLE) {
      const value = parseStoreText(Buffer.concat(this.pieces));
      if (value === undefined) throw new NotAStore();
      return value;
    }
    if (this.state !== END) throw new NotAStore();
    const value = {};
    for (const key of this.keys) Object.defineProperty(value, key, { value: this.value[key], enumerable: true, writable: true, configurable: true });
    return value;
  }
}

// The store at `file` as one object, or `fallback` when nothing is there. A
// link in its place, a folder, a FIFO or bytes that are not a store are
// refused with a UserError naming the file.
function readMemoryFile(file, fallback) {
  return readMemoryFileStat(file, fallback).value;
}

// The same, with the file's status as read (null when nothing is there): the
// changes written after it name the store they belong to by it.
function readMemoryFileStat(file, fallback) {
  return runAtOnce(readMemoryFileSteps(file, fallback));
}

// The same as steps: each run of the file's bytes read and parsed is a step,
// after which a caller that must keep the event loop free may let other
// calls in; the last answers {value, stat}. With a `counter`, the memories
// list is counted by it and read as empty; a reader that only counts runs in
// a thread of its own, and takes each read whole. With `onItems`, the list's
// elements are handed to it as they are parsed (StoreReader).
function* readMemoryFileSteps(file, fallback, { counter = null, onItems = null, onParsed = null } = {}) {
  const name = path.basename(file);
  const opened = openToRead(file);
  if (opened === null) return { value: fallback, stat: null };
  const { fd, stat } = opened;
  try {
    const reader = new StoreReader({ counter, onItems, onParsed });
    const step = counter === null ? RUN_CHARS : READ_CHUNK;
    // The reader keeps none of the bytes it is handed (what it holds over it
    // copies): one buffer serves every read.
    const buffer = Buffer.allocUnsafe(READ_CHUNK);
    for (;;) {
      const got = fs.readSync(fd, buffer, 0, READ_CHUNK, null);
      if (got === 0) break;
      for (let at = 0; at < got; at += step) {
        reader.push(buffer.subarray(at, Math.min(got, at + step)));
        yield;
      }
    }
    return { value: reader.finish(), stat };
  } catch (err) {
    if (err instanceof NotAStore) throw new UserError(`${name} could not be read: it is not valid JSON.`);
    if (err instanceof TooLarge) throw new UserError(`${name} could not be read: it is too large.`);
    throw err;
  } finally {
    fs.closeSync(fd);
  }
}

module.exports = { StoreReader, readMemoryFile, readMemoryFileStat, readMemoryFileSteps };
