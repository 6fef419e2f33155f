'use strict';
// The file viewer's text of Office files: a workbook's sheets, a
// presentation's slides, a document's paragraphs. The file is outside input:
// it is read in a worker of its own within a time and a heap bound, and only
// from the home folder or a memory location, as every file this server reads.

const path = require('node:path');
const { UserError } = require('../errors');
const { officePreview } = require('../file-text');
const { absPath, checkRoot } = require('../locations');

const TYPES = { '.docx': 'docx', '.pptx': 'pptx', '.xlsx': 'xlsx' };

function previewOffice(ctx, body) {
  const file = path.resolve(absPath(body.path, 'Path'));
  const type = TYPES[path.extname(file).toLowerCase()];
  if (!type) throw new UserError('Norva previews only .docx, .pptx and .xlsx files this way.');
  checkRoot(ctx, file);
  return officePreview(file, type);
}

function handlers(ctx) {
  return {
    bots_preview_office: (body) => previewOffice(ctx, body),
  };
}

module.exports = { handlers };
