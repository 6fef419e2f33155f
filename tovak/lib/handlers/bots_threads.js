'use strict';
// The bots routes of threads and what they left: the user's marks on a
// thread (close, reopen, pin, keep, unread, snooze, rename), deleting a
// thread, the archive, searching chats and thread titles, a bot's icon, the
// ship state and the hand-offs that runs declared.
//
// The ship state's file and code records come from ../file-changes.js and
// ../code-copies.js; their own routes, and the hand-offs, are bots_engine.js.

const fs = require('node:fs');
const path = require('node:path');
const { UserError } = require('../errors');
const { readBots, changeBots, botsOf, findBot } = require('../bots/store');
const { replaceFile, READ_FLAGS } = require('../store');
const { openBeneath, OutsideError, readFdWhole } = require('../fs-beneath');
const { marksOf, markOf, isObject } = require('../bots/thread-marks');
const home = require('../bots/home');
const { runBusy } = require('../bots/run-registry');
const fileChanges = require('../bots/file-changes');
const codeCopies = require('../bots/code-copies');

const MAX_TITLE = 80;
const MAX_QUERY = 200;
const MAX_ICON_BYTES = 10 * 1024 * 1024;
const MAX_HITS = 50;
const PICTURES = ['image/png', 'image/jpeg', 'image/gif', 'image/webp', 'image/svg+xml'];

function runsOf(body) {
  if (!Array.isArray(body.runs) || body.runs.length === 0 || !body.runs.every((r) => typeof r === 'string' && r)) {
    throw new UserError('runs must be a list of run ids.');
  }
  return [...new Set(body.runs)].slice(0, 200);
}

function onOf(body) {
  if (typeof body.on !== 'boolean') throw new UserError('on must be true or false.');
  return body.on;
}

// One change of the bot's marks, in one write of the bots store.
function changeMarks(ctx, id, change) {
  return changeBots(ctx, (store) => {
    const bot = findBot(store, typeof id === 'string' ? id : '');
    if (!bot) throw new UserError('Unknown bot.');
    const marks = marksOf(bot);
    change(marks, Date.now());
    bot.thread_marks = marks;
    return { ok: true };
  });
}

function setFlag(kind) {
  return (ctx, body) => {
    const runs = runsOf(body);
    const on = onOf(body);
    return changeMarks(ctx, body.id, (m, now) => {
      for (const r of runs) {
        if (on) m[kind][r] = now;
        else delete m[kind][r];
      }
    });
  };
}

function close(ctx, body, at) {
  const runs = runsOf(body);
  return changeMarks(ctx, body.id, (m, now) => {
    for (const r of runs) m.closed[r] = at === null ? now : at;
  });
}

function snooze(ctx, body) {
  const runs = runsOf(body);
  const on = onOf(body);
  let until = 0;
  if (on) {
    if (!Number.isFinite(body.until) || body.until < 0) throw new UserError('until must be a time in milliseconds.');
    until = Math.floor(body.until);
  }
  return changeMarks(ctx, body.id, (m, now) => {
    for (const r of runs) {
      if (on) m.snooze[r] = [until, now, body.busy === true ? 1 : 0];
      else delete m.snooze[r];
    }
  });
}

function rename(ctx, body) {
  const runs = runsOf(body);
  if (typeof body.title !== 'string') throw new UserError('title must be a text.');
  const title = body.title.replace(/\s+/g, ' ').trim();
  if (title.length > MAX_TITLE) throw new UserError(`title is longer than ${MAX_TITLE} characters.`);
  return changeMarks(ctx, body.id, (m, now) => {
    for (const r of runs) {
      if (title) m.names[r] = [title, now];
      else delete m.names[r];
    }
  });
}

// The messages of a thread: those of its run and those sent into it.
function inThread(m, run) {
  const d = isObject(m.data) ? m.data : {};
  return m.run_id === run || d.for_run === run || d.folded_into === run || d.run === run;
}

function removeThread(ctx, body) {
  const bot = findBot(readBots(ctx), typeof body.id === 'string' ? body.id : '');
  if (!bot) throw new UserError('Unknown bot.');
  if (typeof body.run !== 'string' || !body.run) throw new UserError('run must be a run id.');
  const run = body.run;
  const deleted = home.changeLog(ctx, bot.id, (log) => {
    const mine = log.messages.filter((m) => inThread(m, run));
    if (mine.length === 0) throw new UserError('thread_not_found');
    const runIds = new Set([run, ...mine.map((m) => m.run_id).filter((r) => typeof r === 'string')]);
    const busy = [...runIds].some((r) => runBusy(r) || log.runs.some((x) => x.id === r && x.status === 'queued'));
    if (busy) throw new UserError('thread_busy');
    log.messages = log.messages.filter((m) => !inThread(m, run) && !runIds.has(m.run_id));
    log.runs = log.runs.filter((r) => !runIds.has(r.id));
    return { count: mine.length, runIds };
  });
  changeMarks(ctx, bot.id, (m) => {
    for (const kind of Object.keys(m)) for (const r of deleted.runIds) delete m[kind][r];
  });
  return { deleted: deleted.count };
}

// Every thread of every bot with the marks that decide whether it is archived.
function archive(ctx) {
  const out = {};
  for (const bot of botsOf(readBots(ctx))) {
    let threads;
    try {
      threads = home.threadsOf(ctx, bot.id, bot);
    } catch {
      continue;
    }
    const marks = marksOf(bot);
    out[bot.id] = threads.map((t) => ({
      ...t,
      closed: markOf(marks, 'closed', t.runs) ?? 0,
      pinned: markOf(marks, 'pins', t.runs) !== undefined,
      keep: markOf(marks, 'keep', t.runs) !== undefined,
    }));
  }
  return { bots: out };
}

function query(body) {
  if (typeof body.q !== 'string') throw new UserError('q must be a text.');
  return body.q.trim().toLowerCase().slice(0, MAX_QUERY);
}

function searchChats(ctx, body) {
  const q = query(body);
  if (!q) return [];
  const hits = [];
  for (const bot of botsOf(readBots(ctx))) {
    let log;
    try {
      log = home.readLog(ctx, bot.id);
    } catch {
      continue;
    }
    for (const m of log.messages) {
      if (typeof m.text === 'string' && m.text.toLowerCase().includes(q)) hits.push({ id: m.id, bot_id: bot.id, text: m.text, created_at: m.created_at });
    }
  }
  return hits.sort((a, b) => b.created_at - a.created_at).slice(0, MAX_HITS);
}

function searchThreads(ctx, body) {
  const q = query(body);
  if (!q) return [];
  const hits = [];
  for (const [botId, threads] of Object.entries(archive(ctx).bots)) {
    for (const t of threads) {
      if (!t.title.toLowerCase().includes(q)) continue;
      const closed = t.closed > 0 && t.closed >= t.at && t.status !== 'live' && t.status !== 'queued';
      const state = t.status === 'live' ? 'live' : t.status === 'queued' ? 'queued' : t.status === 'needs' ? 'wait' : 'done';
      hits.push({ bot_id: botId, run: t.run, title: t.title, closed, state, at: t.at });
    }
  }
  return hits.sort((a, b) => b.at - a.at).slice(0, MAX_HITS);
}

// ---- icons ---------------------------------------------------------------------

function sniff(bytes) {
  const b = bytes;
  if (b.length >= 8 && b.subarray(0, 8).equals(Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]))) return 'image/png';
  if (b.length >= 3 && b[0] === 0xff && b[1] === 0xd8 && b[2] === 0xff) return 'image/jpeg';
  if (b.length >= 6 && /^GIF8[79]a$/.test(b.subarray(0, 6).toString('latin1'))) return 'image/gif';
  if (b.length >= 12 && b.subarray(0, 4).toString('latin1') === 'RIFF' && b.subarray(8, 12).toString('latin1') === 'WEBP') return 'image/webp';
  const head = b.subarray(0, 1024).toString('utf8').replace(/^\uFEFF/, '').trimStart();
  if (/^(<\?xml[^>]*>\s*)?(<!--[\s\S]*?-->\s*)*(<!DOCTYPE svg[^>]*>\s*)?<svg[\s>]/i.test(head)) return 'image/svg+xml';
  return null;
}

function within(child, parent) {
  const rel = path.relative(parent, child);
  return rel === '' || (!rel.startsWith('..') && !path.isAbsolute(rel));
}

// A picture the user picked or dropped: a regular file under the home, small
// enough, whose first bytes say it is a picture.
function iconSource(ctx, body) {
  const p = body.path;
  if (typeof p !== 'string' || !path.isAbsolute(p) || p.includes('\0')) throw new UserError('That picture could not be opened.');
  let real;
  try {
    real = fs.realpathSync(p);
  } catch {
    throw new UserError('That picture could not be opened.');
  }
  if (!within(real, fs.realpathSync(ctx.home))) throw new UserError('Only pictures in your home folder can be used.');
  let fd;
  try {
    // Walked from the home folder a name at a time: a folder swapped for a
    // link out of it meanwhile is refused, never read through.
    fd = openBeneath(real, READ_FLAGS, 0, { followLast: false });
  } catch (err) {
    if (err instanceof OutsideError) throw new UserError('Only pictures in your home folder can be used.');
    throw new UserError('That picture could not be opened.');
  }
  try {
    const st = fs.fstatSync(fd);
    if (!st.isFile()) throw new UserError('That picture could not be opened.');
    if (st.size > MAX_ICON_BYTES) throw new UserError('That picture is larger than 10 MB.');
    const bytes = readFdWhole(fd, st.size);
    const mime = sniff(bytes);
    if (!mime) throw new UserError('Pick a PNG, JPG, WebP, GIF or SVG picture.');
    return { mime, data: bytes.toString('base64') };
  } finally {
    fs.closeSync(fd);
  }
}

const TINTS = ['blue', 'teal', 'green', 'amber', 'orange', 'rose', 'violet', 'ink'];
const WORD = /^[a-z0-9_-]{1,40}$/;

function readIcon(icon) {
  if (!isObject(icon)) throw new UserError('icon must be an object.');
  const tint = icon.tint === undefined || icon.tint === null ? null : icon.tint;
  if (tint !== null && !TINTS.includes(tint)) throw new UserError('Unknown tint.');
  const withTint = (o) => (tint ? { ...o, tint } : o);
  if (typeof icon.pack === 'string' && typeof icon.pic === 'string' && WORD.test(icon.pack) && WORD.test(icon.pic)) return { pack: icon.pack, pic: icon.pic };
  if (typeof icon.emoji === 'string' && icon.emoji.length > 0 && icon.emoji.length <= 16) return withTint({ emoji: icon.emoji });
  if (typeof icon.cut === 'string' && WORD.test(icon.cut)) return withTint({ cut: icon.cut });
  throw new UserError('Unknown icon.');
}

function setIcon(ctx, body) {
  const id = typeof body.id === 'string' ? body.id : '';
  if (!findBot(readBots(ctx), id)) throw new UserError('Unknown bot.');
  let avatar = null;
  if (body.image !== undefined) {
    if (typeof body.image !== 'string') throw new UserError('image must be base64 PNG data.');
    const bytes = Buffer.from(body.image.replace(/^data:image\/png;base64,/, ''), 'base64');
    if (sniff(bytes) !== 'image/png') throw new UserError('image must be base64 PNG data.');
    if (bytes.length > MAX_ICON_BYTES) throw new UserError('That picture is larger than 10 MB.');
    const folder = home.botFolder(ctx, id);
    const file = path.join(folder, 'icon.png');
    // The picture replaces the old one whole.
    replaceFile(file, bytes, { create: true });
    avatar = { src: file, v: Date.now() };
  } else if (body.icon !== undefined) {
    avatar = readIcon(body.icon);
  }
  return changeBots(ctx, (store) => {
    const bot = findBot(store, id);
    if (!bot) throw new UserError('Unknown bot.');
    if (avatar) bot.avatar = avatar;
    else delete bot.avatar;
    bot.updated_at = Date.now();
    return { ok: true };
  });
}

// ---- what runs left ------------------------------------------------------------------

function ship(ctx, body) {
  const bot = findBot(readBots(ctx), typeof body.id === 'string' ? body.id : '');
  if (!bot) throw new UserError('Unknown bot.');
  const log = home.readLog(ctx, bot.id);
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
  return { emails, content, files: fileChanges.shipRecords(ctx, bot.id), code: codeCopies.shipRecords(ctx, bot) };
}

function handlers(ctx) {
  return {
    bots_task_close: (body) => close(ctx, body, null),
    bots_task_reopen: (body) => close(ctx, body, 0),
    bots_thread_pin: (body) => setFlag('pins')(ctx, body),
    bots_thread_keep: (body) => setFlag('keep')(ctx, body),
    bots_thread_unread: (body) => setFlag('unread')(ctx, body),
    bots_thread_snooze: (body) => snooze(ctx, body),
    bots_thread_rename: (body) => rename(ctx, body),
    bots_thread_delete: (body) => removeThread(ctx, body),
    bots_threads_archive: () => archive(ctx),
    bots_search: (body) => searchChats(ctx, body),
    bots_threads_search: (body) => searchThreads(ctx, body),
    bots_icon_source: (body) => iconSource(ctx, body),
    bots_set_icon: (body) => setIcon(ctx, body),
    bots_ship: (body) => ship(ctx, body),
  };
}

module.exports = { handlers, sniff };
