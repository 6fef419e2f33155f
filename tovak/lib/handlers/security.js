'use strict';
// The Security log and agent keys, done for real on files of the data folder:
// security-log.jsonl (lib/security-log.js) and agent-keys.json
// (lib/agent-keys.js). Refusals of a request (a bad filter, an unknown key)
// are data with `ok` false and a sentence: the native core drops the text of a
// failed call for these operations, and the user should read why.

const securityLog = require('../security-log');
const agentKeys = require('../agent-keys');
const { refusal: teamServiceRefusal } = require('./team');

// The filter arrives as the whole request body, so its raw form is read: a
// list or a text must be refused, not taken for an empty filter.
function audit(ctx, raw, exporting) {
  const { selection, error } = securityLog.parseFilter(raw, { exporting });
  if (error) return { error };
  return { selection, ...securityLog.select(securityLog.readEntries(ctx.dataDir), selection) };
}

function auditList(ctx, raw) {
  const found = audit(ctx, raw, false);
  if (found.error) return { error: found.error, events: [], ok: false, total: 0 };
  return { events: found.events, ok: true, total: found.total };
}

const EXPORTS = {
  csv: { mime: 'text/csv', filename: 'norva-audit.csv', render: securityLog.toCsv },
  json: { mime: 'application/json', filename: 'norva-audit.json', render: (events) => `${JSON.stringify(events, null, 2)}\n` },
};

// The export is recorded once it is made, so it never holds its own entry.
function auditExport(ctx, raw) {
  const found = audit(ctx, raw, true);
  if (found.error) return { error: found.error, ok: false };
  const { format } = found.selection;
  const { mime, filename, render } = EXPORTS[format];
  const content = render(found.events);
  securityLog.appendEntry(ctx.dataDir, {
    action: 'system.log_exported',
    actorType: 'user',
    actorName: securityLog.localUser(),
    targetType: 'security_log',
    targetLabel: 'Security log',
    detail: { count: found.events.length, format },
  });
  return { content, count: found.events.length, filename, mime, ok: true };
}

function handlers(ctx) {
  return {
    audit_list: (_body, raw) => auditList(ctx, raw),
    audit_stats: () => securityLog.stats(securityLog.readEntries(ctx.dataDir)),
    audit_export: (_body, raw) => auditExport(ctx, raw),
    // There is no team service to share the log with.
    team_audit_sync: () => teamServiceRefusal(),
    agent_keys_list: () => agentKeys.list(ctx.dataDir),
    agent_key_issue: (body) => agentKeys.issue(ctx.dataDir, body),
    agent_key_rotate: (body) => agentKeys.rotate(ctx.dataDir, body),
    agent_key_revoke: (body) => agentKeys.revoke(ctx.dataDir, body),
  };
}

module.exports = { handlers };
