'use strict';
// Splits a byte stream into lines without ever holding more than one line's
// limit: a line that grows past it is dropped as it comes, up to its newline,
// and reported once.

const NEWLINE = 0x0a;

// onLine(buffer) for each line (without "\n" and a "\r" before it);
// onOversize() once for each line that passed `maxBytes`.
function createLineSplitter({ maxBytes, onLine, onOversize }) {
  let parts = [];
  let size = 0;
  let dropping = false;

  function emit(last) {
    const line = parts.length === 1 ? parts[0] : Buffer.concat(parts, size);
    parts = [];
    size = 0;
    const end = line.length > 0 && line[line.length - 1] === 0x0d ? line.length - 1 : line.length;
    if (end > 0 || !last) onLine(line.subarray(0, end));
  }

  function push(chunk) {
    let rest = chunk;
    while (rest.length > 0) {
      const nl = rest.indexOf(NEWLINE);
      const piece = nl < 0 ? rest : rest.subarray(0, nl);
      if (!dropping) {
        if (size + piece.length > maxBytes) {
          dropping = true;
          parts = [];
          size = 0;
          onOversize();
        } else {
          parts.push(piece);
          size += piece.length;
        }
      }
      if (nl < 0) return;
      if (dropping) dropping = false;
      else emit(false);
      rest = rest.subarray(nl + 1);
    }
  }

  // The end of the stream: a last line without its newline still counts.
  function end() {
    if (!dropping && size > 0) emit(true);
    parts = [];
    size = 0;
  }

  return { push, end };
}

module.exports = { createLineSplitter };
