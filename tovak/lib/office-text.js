'use strict';
// The text of Word and PowerPoint files: only the parts that hold text are
// unpacked (at most MAX_OFFICE_XML_BYTES), and their XML is read in one pass
// with no pattern that could backtrack. The file is opened by the descriptor
// walk: a folder on its path swapped for a link out of the home folder is
// refused, a link in its own place is not followed. Meant to run in a worker
// thread (file-text.js), so it needs little besides the zip reader.

const fs = require('node:fs');
const { UserError } = require('./errors');
const { readZip } = require('./zip');
const { openBeneath, OutsideError, readFdWhole } = require('./fs-beneath');

const READ_FLAGS = fs.constants.O_RDONLY | fs.constants.O_NOFOLLOW | fs.constants.O_NONBLOCK;
const MAX_OFFICE_BYTES = 50 * 1024 * 1024;
const MAX_OFFICE_XML_BYTES = 64 * 1024 * 1024;
// As much text as a note gives the simple reader.
const MAX_OFFICE_TEXT_CHARS = 1572864;
const WHAT = { docx: 'Word file', pptx: 'PowerPoint file' };

function readNoFollow(file, max, what) {
  let fd;
  try {
    fd = openBeneath(file, READ_FLAGS, 0, { followLast: false });
  } catch (err) {
    if (err instanceof OutsideError) throw new UserError('The file leads outside your home folder, so Norva will not read it.');
    if (err.code === 'ELOOP') throw new UserError('The file is a symbolic link.');
    throw new UserError(`The file could not be opened (${err.code || err.message}).`);
  }
  try {
    const st = fs.fstatSync(fd);
    if (!st.isFile()) throw new UserError('The file is not a regular file.');
    if (st.size > max) throw new UserError(`The ${what} is larger than ${Math.round(max / 1048576 * 10) / 10} MiB.`);
    const buf = readFdWhole(fd, st.size);
    return buf;
  } finally {
    fs.closeSync(fd);
  }
}

const ENTITIES = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'" };

function xmlText(s) {
  if (!s.includes('&')) return s;
  return s.replace(/&(#x[0-9a-f]{1,8}|#\d{1,10}|[a-z]{1,8});/gi, (m, e) => {
    if (e[0] === '#') {
      const code = e[1] === 'x' || e[1] === 'X' ? Number.parseInt(e.slice(2), 16) : Number.parseInt(e.slice(1), 10);
      return code > 0 && code <= 0x10ffff ? String.fromCodePoint(code) : '';
    }
    return ENTITIES[e] ?? m;
  });
}

// The paragraphs of one Office XML part, in one pass: the text of each
// `<ns:t>` element, tabs and breaks as blanks, each `</ns:p>` ending a
// paragraph. Tags are read character by character (quoted attribute values
// may hold ">"), so every character is looked at a bounded number of times.
function xmlParagraphs(xml, ns, out, budget) {
  const textTag = `${ns}:t`;
  const paraTag = `${ns}:p`;
  const blanks = new Set([`${ns}:tab`, `${ns}:br`, `${ns}:cr`]);
  let paragraph = '';
  let inText = false;
  let i = 0;
  const n = xml.length;
  const endParagraph = () => {
    const t = paragraph.trim();
    if (t !== '' && budget.left > 0) {
      out.push(t.slice(0, budget.left));
      budget.left -= t.length;
    }
    paragraph = '';
  };
  while (i < n && budget.left > 0) {
    const lt = xml.indexOf('<', i);
    const stop = lt < 0 ? n : lt;
    if (inText && stop > i) paragraph += xmlText(xml.slice(i, stop));
    if (lt < 0) break;
    if (xml.startsWith('<!--', lt)) {
      const end = xml.indexOf('-->', lt + 4);
      i = end < 0 ? n : end + 3;
      continue;
    }
    if (xml.startsWith('<![CDATA[', lt)) {
      const end = xml.indexOf(']]>', lt + 9);
      if (inText) paragraph += xml.slice(lt + 9, end < 0 ? n : end);
      i = end < 0 ? n : end + 3;
      continue;
    }
    // The tag's name, then the rest of it up to its ">" outside quotes.
    let j = lt + 1;
    const closing = xml[j] === '/';
    if (closing) j += 1;
    const nameStart = j;
    while (j < n && !/[\s/>]/.test(xml[j])) j += 1;
    const name = xml.slice(nameStart, j);
    let quote = null;
    let last = '';
    while (j < n) {
      const c = xml[j];
      if (quote !== null) {
        if (c === quote) quote = null;
      } else if (c === '"' || c === "'") {
        quote = c;
      } else if (c === '>') {
        break;
      } else if (c !== ' ' && c !== '\t' && c !== '\r' && c !== '\n') {
        last = c;
      }
      j += 1;
    }
    const selfClosing = last === '/';
    i = j + 1;
    if (closing) {
      if (name === textTag) inText = false;
      else if (name === paraTag) endParagraph();
    } else if (name === textTag) {
      inText = !selfClosing;
    } else if (blanks.has(name)) {
      paragraph += ' ';
    }
  }
  endParagraph();
}

// The entries of an Office file that `want` picks, unpacked within the bound.
function officeParts(bytes, what, want) {
  try {
    return readZip(bytes, { want, maxUnpacked: MAX_OFFICE_XML_BYTES });
  } catch (err) {
    throw new UserError(`The ${what} could not be opened: ${err.message}`);
  }
}

// The paragraphs of a Word document, one a block of its own.
function docxText(bytes) {
  const doc = officeParts(bytes, WHAT.docx, (name) => name === 'word/document.xml').get('word/document.xml');
  if (!doc) throw new UserError('The Word file holds no document text.');
  const out = [];
  xmlParagraphs(doc.toString('utf8'), 'w', out, { left: MAX_OFFICE_TEXT_CHARS });
  return out.join('\n\n');
}

const SLIDE_RE = /^ppt\/slides\/slide(\d{1,5})\.xml$/;

// The slides of a presentation in their order, each "Slide <n>" and its
// paragraphs.
function pptxText(bytes) {
  const parts = officeParts(bytes, WHAT.pptx, (name) => SLIDE_RE.test(name));
  const slides = [...parts.keys()].map((name) => [Number(SLIDE_RE.exec(name)[1]), name]).sort((a, b) => a[0] - b[0]);
  if (slides.length === 0) throw new UserError('The PowerPoint file holds no slides.');
  const budget = { left: MAX_OFFICE_TEXT_CHARS };
  const out = [];
  slides.forEach(([, name], k) => {
    const paragraphs = [];
    xmlParagraphs(parts.get(name).toString('utf8'), 'a', paragraphs, budget);
    if (paragraphs.length > 0) out.push(`Slide ${k + 1}\n\n${paragraphs.join('\n\n')}`);
  });
  return out.join('\n\n');
}

// The text of an Office file, read in this thread (a worker's).
function officeTextHere(_ctx, file, type) {
  const bytes = readNoFollow(file, MAX_OFFICE_BYTES, WHAT[type]);
  return type === 'pptx' ? pptxText(bytes) : docxText(bytes);
}

module.exports = { readNoFollow, docxText, pptxText, officeTextHere, WHAT };
