'use strict';
// Runs played from the hooks file in place of the engine, under
// NORVA_TOVAK_TEST: its "@bots_run" is a list of scripted runs, taken in order
// by the runs that start after it, each { events: [{type, data, delay_ms}],
// messages: [...] }. A played run gets the same `io` as a run on the engine
// (./runner.js): push(type, data) for its events, finish(reply) for its end.

const hooksLib = require('../hooks');
const { changeLog, newMessageId } = require('./messages');
const approvals = require('./approvals');

const MAX_DELAY_MS = 60_000;

let scriptedUsed = 0;

function isObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

/** The next scripted run of the hooks file, or null to run on the engine. */
function scriptedRun(env) {
  if (!env.NORVA_TOVAK_TEST) return null;
  let hooks;
  try {
    hooks = hooksLib.readHooks(env.NORVA_TOVAK_TEST);
  } catch {
    return null;
  }
  const list = Array.isArray(hooks['@bots_run']) ? hooks['@bots_run'] : [];
  const next = list[scriptedUsed];
  if (!isObject(next)) return null;
  scriptedUsed += 1;
  return next;
}

/** Plays `script` as `run`: each event after its delay, then the messages it stores. */
function playScript(ctx, run, script, io) {
  const events = (Array.isArray(script.events) ? script.events : []).filter(isObject);
  const finals = (Array.isArray(script.messages) ? script.messages : []).filter(isObject);
  const delayOf = (ev) => Math.max(0, Math.min(Number(ev?.delay_ms) || 0, MAX_DELAY_MS));
  let i = 0;
  const step = () => {
    if (!run.active) return;
    if (i >= events.length) {
      const now = Date.now();
      changeLog(ctx, run.botId, (log) => {
        for (const m of finals) {
          log.messages.push({ role: 'bot', text: '', data: {}, ...m, id: newMessageId(), bot_id: run.botId, run_id: run.id, created_at: now });
        }
      });
      io.finish(null);
      return;
    }
    const ev = events[i++];
    const type = String(ev.type || '');
    if (type === 'end') {
      i = events.length;
      step();
      return;
    }
    const next = () => setTimeout(step, delayOf(events[i]));
    if (type === 'ask') {
      // The run waits for the user's answer: it goes on, or ends when the answer says no.
      const id = approvals.raise(ctx, run, isObject(ev.data) ? ev.data : {}, (goOn) => {
        if (!run.active) return;
        if (goOn) next();
        else io.finish(null);
      });
      io.push('ask', { id });
      return;
    }
    if (type !== 'start') io.push(type, isObject(ev.data) ? ev.data : {});
    next();
  };
  setTimeout(step, delayOf(events[0]));
}

module.exports = { scriptedRun, playScript };
