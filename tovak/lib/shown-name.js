'use strict';
// A file name (or path) read as bytes, as text to show: itself when it is
// UTF-8; otherwise each byte that is not part of a character written \xNN
// and each backslash doubled, as the notes index shows names. U+FFFD would
// show what the name holds as nothing, and two different names as one.

const strict = new TextDecoder('utf-8', { fatal: true });

const inRange = (b, lo, hi) => b !== undefined && b >= lo && b <= hi;

// How many bytes the character at `i` takes, or 0 when none starts there.
function charLength(bytes, i) {
  const b = bytes[i];
  if (b < 0x80) return 1;
  const next = bytes[i + 1];
  const cont = (k) => inRange(bytes[i + k], 0x80, 0xbf);
  if (b >= 0xc2 && b <= 0xdf) return cont(1) ? 2 : 0;
  if (b === 0xe0) return inRange(next, 0xa0, 0xbf) && cont(2) ? 3 : 0;
  if ((b >= 0xe1 && b <= 0xec) || b === 0xee || b === 0xef) return cont(1) && cont(2) ? 3 : 0;
  if (b === 0xed) return inRange(next, 0x80, 0x9f) && cont(2) ? 3 : 0;
  if (b === 0xf0) return inRange(next, 0x90, 0xbf) && cont(2) && cont(3) ? 4 : 0;
  if (b >= 0xf1 && b <= 0xf3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
  if (b === 0xf4) return inRange(next, 0x80, 0x8f) && cont(2) && cont(3) ? 4 : 0;
  return 0;
}

function shownName(bytes) {
  try {
    return strict.decode(bytes);
  } catch {
    // Not UTF-8: escaped below.
  }
  let out = '';
  for (let i = 0; i < bytes.length;) {
    const n = charLength(bytes, i);
    if (n === 0) {
      out += `\\x${bytes[i].toString(16).padStart(2, '0')}`;
      i += 1;
    } else {
      const text = bytes.toString('utf8', i, i + n);
      out += text === '\\' ? '\\\\' : text;
      i += n;
    }
  }
  return out;
}

module.exports = { shownName };
