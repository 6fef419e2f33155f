'use strict';
// The text of a document file, for reading it into memories without a
// language model: plain text and Markdown as they are, a PDF through
// pdftotext, a .docx from its word/document.xml. Every failure is a
// UserError whose message says why, in words the user can act on.

const fs = require('node:fs');
const { UserError } = require('./errors');
const { readZip } = require('./zip');
const { findTool, openPdf, runPdftotext } = require('./handlers/conversion');

const MAX_TEXT_FILE_BYTES = 1572864;
const MAX_DOCX_BYTES = 50 * 1024 * 1024;
const utf8 = new TextDecoder('utf-8', { fatal: true });

function readNoFollow(file, max, what) {
  let fd;
  try {
    fd = fs.openSync(file, fs.constants.O_RDONLY | fs.constants.O_NOFOLLOW | fs.constants.O_NONBLOCK);
  } catch (err) {
    if (err.code === 'ELOOP') throw new UserError('The file is a symbolic link.');
    throw new UserError(`The file could not be opened (${err.code || err.message}).`);
  }
  try {
    const st = fs.fstatSync(fd);
    if (!st.isFile()) throw new UserError('The file is not a regular file.');
    if (st.size > max) throw new UserError(`The ${what} is larger than ${Math.round(max / 1048576 * 10) / 10} MiB.`);
    const buf = Buffer.alloc(st.size);
    let got = 0;
    while (got < st.size) {
      const n = fs.readSync(fd, buf, got, st.size - got, got);
      if (n === 0) break;
      got += n;
    }
    return buf.subarray(0, got);
  } finally {
    fs.closeSync(fd);
  }
}

const ENTITIES = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'" };

function xmlText(s) {
  return s.replace(/&(#x[0-9a-f]+|#\d+|[a-z]+);/gi, (m, e) => {
    if (e[0] === '#') {
      const code = e[1] === 'x' || e[1] === 'X' ? Number.parseInt(e.slice(2), 16) : Number.parseInt(e.slice(1), 10);
      return code > 0 && code <= 0x10ffff ? String.fromCodePoint(code) : '';
    }
    return ENTITIES[e] ?? m;
  });
}

// The paragraphs of a Word document: the text runs of each <w:p>, tabs and
// breaks as blanks, one paragraph a block of its own.
function docxText(bytes) {
  let entries;
  try {
    entries = readZip(bytes);
  } catch (err) {
    throw new UserError(`The Word file could not be opened: ${err.message}`);
  }
  const doc = entries.get('word/document.xml');
  if (!doc) throw new UserError('The Word file holds no document text.');
  const xml = doc.toString('utf8');
  const paragraphs = [];
  for (const p of xml.split(/<\/w:p>/)) {
    let text = '';
    for (const m of p.matchAll(/<w:(t|tab|br|cr)\b[^>]*?(?:\/>|>([\s\S]*?)<\/w:t>)/g)) {
      text += m[1] === 't' ? xmlText(m[2] ?? '') : ' ';
    }
    if (text.trim() !== '') paragraphs.push(text.trim());
  }
  return paragraphs.join('\n\n');
}

// The text of `file` of `type` ("text", "pdf" or "docx").
async function fileText(file, type, env = process.env) {
  if (type === 'text') {
    const bytes = readNoFollow(file, MAX_TEXT_FILE_BYTES, 'file');
    try {
      return utf8.decode(bytes);
    } catch {
      throw new UserError('The file is not valid UTF-8 text.');
    }
  }
  if (type === 'docx') return docxText(readNoFollow(file, MAX_DOCX_BYTES, 'Word file'));
  if (type === 'pdf') {
    const tool = findTool(env, 'pdftotext');
    if (!tool) throw new UserError('Reading PDFs needs pdftotext (poppler-utils), which is not installed.');
    const fd = openPdf(file);
    try {
      return await runPdftotext(tool, fd, env);
    } finally {
      fs.closeSync(fd);
    }
  }
  throw new UserError('Norva does not read this kind of file.');
}

module.exports = { fileText, docxText };
