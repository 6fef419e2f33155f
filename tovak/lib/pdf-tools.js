'use strict';
// The PDF tools: a program found on PATH, a PDF opened and checked once by
// its descriptor, and pdftotext run on that descriptor, bounded in time and
// in the text it may give back.

const { systemWords } = require('./system-words');
const fs = require('node:fs');
const path = require('node:path');
const { runBounded } = require('./bounded-run');
const { UserError } = require('./errors');
const { OutsideError, openBeneath } = require('./fs-beneath');

const MAX_PDF_BYTES = 100 * 1024 * 1024;
const MAX_TEXT_BYTES = 16 * 1024 * 1024;
const CONVERT_TIMEOUT_MS = 60000;
const PDF_MAGIC_WINDOW = 1024;

function findTool(env, name) {
  const dirs = typeof env.PATH === 'string' ? env.PATH.split(':') : [];
  for (const dir of dirs) {
    if (!path.isAbsolute(dir)) continue;
    const p = path.join(dir, name);
    try {
      if (fs.statSync(p).isFile()) {
        fs.accessSync(p, fs.constants.X_OK);
        return p;
      }
    } catch {
      // Not in this folder.
    }
  }
  return null;
}

// The PDF is handed to pdftotext as its descriptor 3, so the file converted
// is the one checked here even if its name is swapped meanwhile.
async function runPdftotext(tool, fd, env) {
  const { code, stdout, stderr } = await runBounded(tool, ['-layout', '-enc', 'UTF-8', '/dev/fd/3', '-'], {
    env,
    extraFd: fd,
    timeoutMs: CONVERT_TIMEOUT_MS,
    maxBytes: MAX_TEXT_BYTES,
    tooSlow: `pdftotext took longer than ${CONVERT_TIMEOUT_MS / 1000} s on this PDF.`,
    tooLarge: 'The text of this PDF is larger than 16 MiB.',
    notStarted: (err) => `pdftotext could not be started: ${systemWords(err)}.`,
  });
  if (code !== 0) {
    const reason = stderr.split('\n').map((l) => l.trim()).find((l) => l !== '' && !/^Syntax Warning/.test(l));
    throw new UserError(`pdftotext could not read this PDF${reason ? `: ${reason.slice(0, 200)}` : '.'}`);
  }
  return stdout.toString('utf8');
}

function openPdf(file) {
  let fd;
  try {
    // Walked a folder at a time: a folder swapped for a link out of home
    // meanwhile is not read through.
    fd = openBeneath(file, fs.constants.O_RDONLY | fs.constants.O_NONBLOCK, 0, { followLast: false });
  } catch (err) {
    if (err instanceof OutsideError) throw new UserError('The path leads outside your home folder.');
    if (err.code === 'ELOOP') throw new UserError('The path is a link; convert the PDF it points to.');
    if (err.code === 'ENOENT') throw new UserError(`File not found: ${file}`);
    throw new UserError(`The PDF cannot be opened: ${systemWords(err)}.`);
  }
  try {
    const st = fs.fstatSync(fd);
    if (!st.isFile()) throw new UserError('Not a file.');
    if (st.size > MAX_PDF_BYTES) throw new UserError(`This PDF is larger than ${MAX_PDF_BYTES / 1048576} MB and is not converted.`);
    const head = Buffer.alloc(Math.min(PDF_MAGIC_WINDOW, st.size));
    const read = head.length ? fs.readSync(fd, head, 0, head.length, 0) : 0;
    if (head.subarray(0, read).indexOf('%PDF-') < 0) throw new UserError('This file is not a PDF.');
    return fd;
  } catch (err) {
    fs.closeSync(fd);
    throw err;
  }
}

module.exports = { findTool, openPdf, runPdftotext };
