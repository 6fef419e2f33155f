'use strict';
// `ask`: a question answered from the notes by the local chat model.

const { ask } = require('../ask');

function handlers(ctx, index) {
  return { ask: (body) => ask(ctx, index, body) };
}

module.exports = { handlers };
