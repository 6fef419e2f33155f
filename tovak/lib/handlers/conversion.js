'use strict';
// The routes of PDF conversion and the exports; their bodies are ../conversion.js.

const conversion = require('../conversion');

function handlers(ctx, _index, env = process.env) {
  return {
    convert_status: () => conversion.convertStatus(env),
    convert_list: (body) => conversion.convertList(ctx, body),
    convert_pdf: (body) => conversion.convertPdf(ctx, env, body),
    memories_export: (body) => conversion.memoriesExport(ctx, body),
    export_site: (body) => conversion.exportSite(ctx, body),
  };
}

module.exports = { handlers };
