'use strict';
// The ship state of a bot: what its runs left for the user to send or keep,
// the pending emails and the content sets waiting, beside the file and code
// records of ./file-changes.js and ./code-copies.js.

const { botOrFail } = require('./store');
const { readLog } = require('./messages');
const { isObject } = require('./thread-marks');
const fileChanges = require('./file-changes');
const codeCopies = require('./code-copies');

function ship(ctx, body) {
  const bot = botOrFail(ctx, body.id);
  const log = readLog(ctx, bot.id);
  const emails = [];
  const content = [];
  for (const m of log.messages) {
    const d = isObject(m.data) ? m.data : {};
    if (isObject(d.email) && d.email.status === 'pending') {
      const e = d.email;
      const s = (v) => (typeof v === 'string' ? v : Array.isArray(v) ? v.filter((x) => typeof x === 'string').join(', ') : '');
      emails.push({ message_id: m.id, to: s(e.to), cc: s(e.cc), subject: s(e.subject), body: s(e.body), from: s(e.from), reply: e.reply === true || Boolean(e.in_reply_to) });
    }
    if (isObject(d.content_set) && d.content_set.status === 'waiting') {
      const c = d.content_set;
      content.push({
        set_id: String(c.id || m.id), set_name: typeof c.name === 'string' ? c.name : '', run_id: m.run_id,
        posts: Array.isArray(c.posts) ? c.posts.filter(isObject) : [], checks: Number.isInteger(c.checks) ? c.checks : 0,
      });
    }
  }
  // Every bot's runs' own file edits, kept or put back here; a run's record
  // holds only what the run itself changed, never the user's own edits.
  return { emails, content, files: fileChanges.shipRecords(ctx, bot.id), code: codeCopies.shipRecords(ctx, bot) };
}

module.exports = { ship };
