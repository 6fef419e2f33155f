'use strict';
// Splits a byte stream into lines without ever holding more than one line's
// limit: a line that grows past it is dropped as it comes, up to its newline,
// and reported once. While it is dropped its bytes pass through a small
// scanner that keeps only the top-level "id" of the JSON object it holds, so
// the refusal can name the request it answers and the client does not wait
// for its own time-out.

const NEWLINE = 0x0a;
const QUOTE = 0x22;
const BACKSLASH = 0x5c;
// Longer ids than this are not kept: the refusal then goes out with id null.
const MAX_ID_BYTES = 1024;

function isSpace(c) {
  return c === 0x20 || c === 0x09 || c === 0x0a || c === 0x0d;
}

// Follows the bytes of one JSON text and answers the value of the last "id"
// member of its top-level object when that is a text or a number, else
// undefined. Nothing but the id's own bytes is kept.
function createIdScanner() {
  let depth = 0;
  let topIsObject = null;
  let inString = false;
  let escaped = false;
  // At depth 1: what the next string or value is.
  let expectKey = false;
  let keyBytes = [];
  let keyTooLong = false;
  let lastKeyIsId = false;
  let capturing = null; // bytes of the id value being read
  let found;

  function endCapture() {
    if (capturing === null) return;
    const bytes = capturing;
    capturing = null;
    if (bytes.length === 0 || bytes.length > MAX_ID_BYTES) return;
    try {
      const v = JSON.parse(Buffer.from(bytes).toString('utf8'));
      found = typeof v === 'string' || (typeof v === 'number' && Number.isFinite(v)) ? v : undefined;
    } catch {
      found = undefined;
    }
  }

  function byte(c) {
    if (capturing !== null && capturing.length <= MAX_ID_BYTES) capturing.push(c);
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c === BACKSLASH) {
        escaped = true;
      } else if (c === QUOTE) {
        inString = false;
        if (depth === 1 && expectKey) {
          lastKeyIsId = !keyTooLong && keyBytes.length === 2 && keyBytes[0] === 0x69 && keyBytes[1] === 0x64;
          expectKey = false;
        } else if (depth === 1) {
          endCapture();
        }
        return;
      }
      if (depth === 1 && expectKey) {
        if (keyBytes.length < 3) keyBytes.push(c);
        else keyTooLong = true;
      }
      return;
    }
    if (isSpace(c)) {
      if (capturing !== null) {
        capturing.pop();
        if (capturing.length > 0) endCapture();
      }
      return;
    }
    if (c === 0x7b || c === 0x5b) {
      if (capturing !== null) {
        capturing = null;
        found = undefined;
      }
      depth += 1;
      if (depth === 1) {
        topIsObject = c === 0x7b;
        expectKey = topIsObject;
      }
      return;
    }
    if (c === 0x7d || c === 0x5d || c === 0x2c) {
      if (capturing !== null) {
        capturing.pop();
        endCapture();
      }
      if (c === 0x2c) {
        if (depth === 1 && topIsObject) expectKey = true;
      } else {
        depth -= 1;
      }
      return;
    }
    if (c === 0x3a) {
      if (depth === 1 && lastKeyIsId) {
        capturing = [];
        lastKeyIsId = false;
      }
      return;
    }
    if (c === QUOTE) {
      inString = true;
      if (depth === 1 && expectKey) {
        keyBytes = [];
        keyTooLong = false;
      }
    }
  }

  return {
    push(buf) {
      if (topIsObject === false) return;
      for (let i = 0; i < buf.length; i += 1) byte(buf[i]);
    },
    id() {
      if (capturing !== null) endCapture();
      return topIsObject ? found : undefined;
    },
  };
}

// onLine(buffer) for each line (without "\n" and a "\r" before it);
// onOversize(id) once for each line that passed `maxBytes`, when it ends, with
// the id its request carried (null when none could be read).
function createLineSplitter({ maxBytes, onLine, onOversize }) {
  let parts = [];
  let size = 0;
  let dropping = null;

  function emit(last) {
    const line = parts.length === 1 ? parts[0] : Buffer.concat(parts, size);
    parts = [];
    size = 0;
    const end = line.length > 0 && line[line.length - 1] === 0x0d ? line.length - 1 : line.length;
    if (end > 0 || !last) onLine(line.subarray(0, end));
  }

  function dropped() {
    const id = dropping.id();
    dropping = null;
    onOversize(id === undefined ? null : id);
  }

  function push(chunk) {
    let rest = chunk;
    while (rest.length > 0) {
      const nl = rest.indexOf(NEWLINE);
      const piece = nl < 0 ? rest : rest.subarray(0, nl);
      if (dropping) {
        dropping.push(piece);
      } else if (size + piece.length > maxBytes) {
        dropping = createIdScanner();
        for (const p of parts) dropping.push(p);
        dropping.push(piece);
        parts = [];
        size = 0;
      } else {
        parts.push(piece);
        size += piece.length;
      }
      if (nl < 0) return;
      if (dropping) dropped();
      else emit(false);
      rest = rest.subarray(nl + 1);
    }
  }

  // The end of the stream: a last line without its newline still counts.
  function end() {
    if (dropping) dropped();
    else if (size > 0) emit(true);
    parts = [];
    size = 0;
  }

  return { push, end };
}

module.exports = { createLineSplitter, createIdScanner };
