'use strict';
// The text of a document file, for reading it into memories without a
// language model: plain text and Markdown as they are, a PDF through
// pdftotext, a .docx, .pptx or .xlsx through office-text.js in a worker thread of
// its own (and the same parts as the file viewer shows them), within a time and a heap bound (an Office file is outside input
// that may be built to hurt). Every failure is a UserError whose message
// says why, in words the user can act on.

const fs = require('node:fs');
const { UserError } = require('./errors');
const { findTool, openPdf, runPdftotext } = require('./pdf-tools');
const { runBounded } = require('./off-loop');
const { readNoFollow, WHAT } = require('./office-text');

const MAX_TEXT_FILE_BYTES = 1572864;
const OFFICE_TIMEOUT_MS = 60000;
const OFFICE_HEAP_MB = 768;
const OFFICE_READER = require.resolve('./office-text');
const utf8 = new TextDecoder('utf-8', { fatal: true });

const OFFICE = new Set(['docx', 'pptx', 'xlsx']);

function readOffice(name, file, type) {
  return runBounded({
    timeoutMs: OFFICE_TIMEOUT_MS,
    heapMb: OFFICE_HEAP_MB,
    tooSlow: `Reading the ${WHAT[type]} took too long.`,
    tooLarge: `The ${WHAT[type]} is too large to read.`,
  }, OFFICE_READER, name, {}, file, type);
}

// What the file viewer shows of an Office file: a workbook's sheets, a
// presentation's slides or a document's paragraphs.
function officePreview(file, type) {
  if (!OFFICE.has(type)) throw new UserError('Norva previews only .docx, .pptx and .xlsx files this way.');
  return readOffice('officePreviewHere', file, type);
}

// The text of `file` of `type` ("text", "pdf", "docx", "pptx" or "xlsx").
async function fileText(file, type, env = process.env) {
  if (type === 'text') {
    const bytes = readNoFollow(file, MAX_TEXT_FILE_BYTES, 'file');
    try {
      return utf8.decode(bytes);
    } catch {
      throw new UserError('The file is not valid UTF-8 text.');
    }
  }
  if (OFFICE.has(type)) return readOffice('officeTextHere', file, type);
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

module.exports = { fileText, officePreview };
