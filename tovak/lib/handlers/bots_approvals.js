'use strict';
// The routes of what bots ask of the user: the approvals list and the user's
// answers. The requests themselves and the runs waiting on them are
// ../bots/approvals.js.

const approvals = require('../bots/approvals');

function handlers(ctx) {
  return {
    bots_approvals_list: () => approvals.list(ctx),
    bots_approval: (body) => approvals.decide(ctx, body),
    bots_email: (body) => approvals.email(ctx, body),
    bots_content_decide: (body) => approvals.contentDecide(ctx, body),
  };
}

module.exports = { handlers };
