'use strict';
// The text of Word, PowerPoint and Excel files: only the parts that hold text are
// unpacked (at most MAX_OFFICE_XML_BYTES), and their XML is read in one pass
// with no pattern that could backtrack. The file is opened by the descriptor
// walk: a folder on its path swapped for a link out of the home folder is
// refused, a link in its own place is not followed. Meant to run in a worker
// thread (file-text.js), so it needs little besides the zip reader.

const { systemWords } = require('./system-words');
const fs = require('node:fs');
const path = require('node:path');
const { UserError } = require('./errors');
const { readZip } = require('./zip');
const { openBeneath, OutsideError, readFdWhole } = require('./fs-beneath');

const READ_FLAGS = fs.constants.O_RDONLY | fs.constants.O_NOFOLLOW | fs.constants.O_NONBLOCK;
const MAX_OFFICE_BYTES = 50 * 1024 * 1024;
const MAX_OFFICE_XML_BYTES = 64 * 1024 * 1024;
// As much text as a note gives the simple reader.
const MAX_OFFICE_TEXT_CHARS = 1572864;
const WHAT = { docx: 'Word file', pptx: 'PowerPoint file', xlsx: 'Excel file' };

function readNoFollow(file, max, what) {
  let fd;
  try {
    fd = openBeneath(file, READ_FLAGS, 0, { followLast: false });
  } catch (err) {
    if (err instanceof OutsideError) throw new UserError('The file leads outside your home folder, so Norva will not read it.');
    if (err.code === 'ELOOP') throw new UserError('The file is a symbolic link.');
    throw new UserError(`The file could not be opened: ${systemWords(err)}.`);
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

// One pass over an XML text: `tag(name, closing, selfClosing, attrs)` for
// each tag (attrs: the raw text after the name) and `text(s)` for character
// data, entities decoded and CDATA as it stands; comments are skipped. Tags
// are read character by character (quoted attribute values may hold ">"), so
// every character is looked at a bounded number of times. It stops once
// `more()` answers false.
function scanXml(xml, { tag, text, more = () => true }) {
  let i = 0;
  const n = xml.length;
  while (i < n && more()) {
    const lt = xml.indexOf('<', i);
    const stop = lt < 0 ? n : lt;
    if (stop > i) text(xmlText(xml.slice(i, stop)));
    if (lt < 0) break;
    if (xml.startsWith('<!--', lt)) {
      const end = xml.indexOf('-->', lt + 4);
      i = end < 0 ? n : end + 3;
      continue;
    }
    if (xml.startsWith('<![CDATA[', lt)) {
      const end = xml.indexOf(']]>', lt + 9);
      text(xml.slice(lt + 9, end < 0 ? n : end));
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
    const attrsStart = j;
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
    i = j + 1;
    if (j >= n) break;
    tag(name, closing, last === '/', xml.slice(attrsStart, j));
  }
}

// The attributes of a tag's raw text, by name.
function attrsOf(raw) {
  const out = {};
  for (const m of raw.matchAll(/([\w:.-]+)\s*=\s*(?:"([^"]*)"|'([^']*)')/g)) out[m[1]] = xmlText(m[2] ?? m[3]);
  return out;
}

// The paragraphs of one Office XML part: the text of each `<ns:t>` element,
// tabs and breaks as blanks, each `</ns:p>` ending a paragraph.
function xmlParagraphs(xml, ns, out, budget) {
  const textTag = `${ns}:t`;
  const paraTag = `${ns}:p`;
  const blanks = new Set([`${ns}:tab`, `${ns}:br`, `${ns}:cr`]);
  let paragraph = '';
  let inText = false;
  const endParagraph = () => {
    const t = paragraph.trim();
    if (t !== '' && budget.left > 0) {
      out.push(t.slice(0, budget.left));
      budget.left -= t.length;
    }
    paragraph = '';
  };
  scanXml(xml, {
    more: () => budget.left > 0,
    text: (s) => {
      if (inText) paragraph += s;
    },
    tag: (name, closing, selfClosing) => {
      if (closing) {
        if (name === textTag) inText = false;
        else if (name === paraTag) endParagraph();
      } else if (name === textTag) {
        inText = !selfClosing;
      } else if (blanks.has(name)) {
        paragraph += ' ';
      }
    },
  });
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

// The paragraphs of a Word document.
function docxParagraphs(bytes) {
  const doc = officeParts(bytes, WHAT.docx, (name) => name === 'word/document.xml').get('word/document.xml');
  if (!doc) throw new UserError('The Word file holds no document text.');
  const out = [];
  xmlParagraphs(doc.toString('utf8'), 'w', out, { left: MAX_OFFICE_TEXT_CHARS });
  return out;
}

const SLIDE_RE = /^ppt\/slides\/slide(\d{1,5})\.xml$/;

// The paragraphs of each slide of a presentation, in the order of their
// numbers; a slide without text keeps its place.
function pptxSlides(bytes) {
  const parts = officeParts(bytes, WHAT.pptx, (name) => SLIDE_RE.test(name));
  const slides = [...parts.keys()].map((name) => [Number(SLIDE_RE.exec(name)[1]), name]).sort((a, b) => a[0] - b[0]);
  if (slides.length === 0) throw new UserError('The PowerPoint file holds no slides.');
  const budget = { left: MAX_OFFICE_TEXT_CHARS };
  return slides.map(([, name]) => {
    const paragraphs = [];
    xmlParagraphs(parts.get(name).toString('utf8'), 'a', paragraphs, budget);
    return paragraphs;
  });
}

// ---- workbooks ----------------------------------------------------------------------

const MAX_SHEETS = 50;
// The viewer shows this many rows of a sheet and says when there are more.
const MAX_SHEET_ROWS = 500;
const MAX_SHEET_COLS = 60;
const MAX_CELL_CHARS = 2000;
const SHEET_PART_RE = /^xl\/worksheets\/[^/]{1,200}\.xml$/;

// The column of a cell reference ("C7" -> 2), or -1.
function columnOf(ref) {
  const m = /^([A-Z]{1,3})\d*$/.exec(ref || '');
  if (!m) return -1;
  let col = 0;
  for (const ch of m[1]) col = col * 26 + (ch.charCodeAt(0) - 64);
  return col - 1;
}

// The texts of the shared-strings part, in order; phonetic runs are not text.
function sharedStrings(xml, budget) {
  const out = [];
  let current = null;
  let inText = false;
  let phonetic = 0;
  scanXml(xml, {
    more: () => budget.left > 0,
    text: (t) => {
      if (current !== null && inText && phonetic === 0) current += t;
    },
    tag: (name, closing, selfClosing) => {
      if (name === 'si') {
        if (closing) {
          const t = current.slice(0, MAX_CELL_CHARS);
          budget.left -= t.length;
          out.push(t);
          current = null;
        } else if (selfClosing) out.push('');
        else current = '';
      } else if (name === 't') inText = !closing && !selfClosing;
      else if (name === 'rPh') phonetic += closing ? -1 : selfClosing ? 0 : 1;
    },
  });
  return out;
}

// The rows of one sheet (at most MAX_SHEET_ROWS, each at most
// MAX_SHEET_COLS cells), each cell as text: shared and inline strings,
// numbers as written, TRUE and FALSE.
function sheetRows(xml, strings, budget) {
  const rows = [];
  let row = null;
  let cell = null;
  let inValue = false;
  scanXml(xml, {
    more: () => rows.length < MAX_SHEET_ROWS && budget.left > 0,
    text: (t) => {
      if (cell !== null && inValue) cell.text += t;
    },
    tag: (name, closing, selfClosing, raw) => {
      if (name === 'row') {
        if (!closing) row = [];
        if (closing || selfClosing) {
          if (row && row.some((c) => c !== '')) rows.push(row);
          row = null;
        }
      } else if (name === 'c' && row !== null) {
        if (!closing) {
          const a = attrsOf(raw);
          const col = a.r ? columnOf(a.r) : row.length;
          cell = { col, type: a.t || 'n', text: '' };
        }
        if (closing || selfClosing) {
          const { col, type, text } = cell;
          let shown = text;
          if (type === 's') shown = strings[Number.parseInt(text, 10)] ?? '';
          else if (type === 'b') shown = text.trim() === '1' ? 'TRUE' : 'FALSE';
          if (col >= 0 && col < MAX_SHEET_COLS) {
            while (row.length < col) row.push('');
            row[col] = shown.slice(0, MAX_CELL_CHARS);
            budget.left -= row[col].length;
          }
          cell = null;
        }
      } else if (name === 'v' || name === 't') {
        inValue = !closing && !selfClosing;
      }
    },
  });
  return rows;
}

// Where each sheet's part is, from the workbook and its relationships.
function sheetList(parts) {
  const workbook = parts.get('xl/workbook.xml');
  const rels = parts.get('xl/_rels/workbook.xml.rels');
  const targets = new Map();
  if (rels) {
    scanXml(rels.toString('utf8'), {
      text: () => {},
      tag: (name, closing, _self, raw) => {
        if (closing || !/(^|:)Relationship$/.test(name)) return;
        const a = attrsOf(raw);
        if (!a.Id || !a.Target) return;
        const target = a.Target.startsWith('/') ? a.Target.slice(1) : path.posix.normalize(`xl/${a.Target}`);
        targets.set(a.Id, target);
      },
    });
  }
  const sheets = [];
  if (workbook) {
    scanXml(workbook.toString('utf8'), {
      more: () => sheets.length < MAX_SHEETS,
      text: () => {},
      tag: (name, closing, _self, raw) => {
        if (closing || !/(^|:)sheet$/.test(name)) return;
        const a = attrsOf(raw);
        const rid = Object.entries(a).find(([k]) => /(^|:)id$/.test(k) && k !== 'sheetId');
        const part = rid ? targets.get(rid[1]) : undefined;
        if (part && parts.has(part)) sheets.push({ name: a.name || `Sheet ${sheets.length + 1}`, part });
      },
    });
  }
  if (sheets.length > 0) return sheets;
  // No workbook to go by: the sheet parts in the order of their numbers.
  const number = (p) => Number((/(\d+)\.xml$/.exec(p) || [0, 0])[1]);
  return [...parts.keys()].filter((p) => SHEET_PART_RE.test(p)).sort((a, b) => number(a) - number(b)).slice(0, MAX_SHEETS)
    .map((part, i) => ({ name: `Sheet ${i + 1}`, part }));
}

// Each sheet of a workbook with its rows.
function xlsxSheets(bytes) {
  const parts = officeParts(bytes, WHAT.xlsx, (name) => name === 'xl/workbook.xml' || name === 'xl/_rels/workbook.xml.rels'
    || name === 'xl/sharedStrings.xml' || SHEET_PART_RE.test(name));
  const budget = { left: MAX_OFFICE_TEXT_CHARS };
  const shared = parts.get('xl/sharedStrings.xml');
  const strings = shared ? sharedStrings(shared.toString('utf8'), budget) : [];
  budget.left = MAX_OFFICE_TEXT_CHARS;
  const sheets = sheetList(parts).map(({ name, part }) => ({ name, rows: sheetRows(parts.get(part).toString('utf8'), strings, budget) }));
  if (sheets.length === 0) throw new UserError('The Excel file holds no sheets.');
  return sheets;
}

// ---- what callers get -------------------------------------------------------------------

function docxText(bytes) {
  return docxParagraphs(bytes).join('\n\n');
}

// Each slide with text as "Slide <n>" and its paragraphs.
function pptxText(bytes) {
  return pptxSlides(bytes)
    .map((paragraphs, k) => (paragraphs.length > 0 ? `Slide ${k + 1}\n\n${paragraphs.join('\n\n')}` : null))
    .filter((x) => x !== null)
    .join('\n\n');
}

// Each sheet under its name, a row a line, cells apart by tabs.
function xlsxText(bytes) {
  return xlsxSheets(bytes).map((s) => [s.name, ...s.rows.map((r) => r.join('\t'))].join('\n')).join('\n\n');
}

const TEXT_OF = { docx: docxText, pptx: pptxText, xlsx: xlsxText };

// The text of an Office file, read in this thread (a worker's).
function officeTextHere(_ctx, file, type) {
  return TEXT_OF[type](readNoFollow(file, MAX_OFFICE_BYTES, WHAT[type]));
}

// What the file viewer shows of an Office file, read in this thread (a worker's).
function officePreviewHere(_ctx, file, type) {
  const bytes = readNoFollow(file, MAX_OFFICE_BYTES, WHAT[type]);
  if (type === 'xlsx') return { sheets: xlsxSheets(bytes) };
  if (type === 'pptx') return { type: 'slides', slides: pptxSlides(bytes).map((p) => p.join('\n\n')) };
  return { type: 'document', paragraphs: docxParagraphs(bytes) };
}

module.exports = { readNoFollow, docxText, pptxText, xlsxText, xlsxSheets, officeTextHere, officePreviewHere, WHAT };
