'use strict';
// The bots routes of threads and what they left: the user's marks on a
// thread (close, reopen, pin, keep, unread, snooze, rename), deleting a
// thread, the archive, searching chats and thread titles, a bot's icon, the
// ship state and the hand-offs that runs declared. The marks are
// ../bots/thread-marks.js, the lists and searches ../bots/thread-list.js, the
// icon ../bots/icons.js and the ship state ../bots/ship.js.
//
// The ship state's file and code records come from ../bots/file-changes.js
// and ../bots/code-copies.js; their own routes, and the hand-offs, are
// bots_engine.js.

const marks = require('../bots/thread-marks');
const threadList = require('../bots/thread-list');
const icons = require('../bots/icons');
const { ship } = require('../bots/ship');

function handlers(ctx) {
  return {
    bots_task_close: (body) => marks.close(ctx, body, null),
    bots_task_reopen: (body) => marks.close(ctx, body, 0),
    bots_thread_pin: (body) => marks.setFlag('pins')(ctx, body),
    bots_thread_keep: (body) => marks.setFlag('keep')(ctx, body),
    bots_thread_unread: (body) => marks.setFlag('unread')(ctx, body),
    bots_thread_snooze: (body) => marks.snooze(ctx, body),
    bots_thread_rename: (body) => marks.rename(ctx, body),
    bots_thread_delete: (body) => threadList.removeThread(ctx, body),
    bots_threads_archive: () => threadList.archive(ctx),
    bots_search: (body) => threadList.searchChats(ctx, body),
    bots_threads_search: (body) => threadList.searchThreads(ctx, body),
    bots_icon_source: (body) => icons.iconSource(ctx, body),
    bots_set_icon: (body) => icons.setIcon(ctx, body),
    bots_ship: (body) => ship(ctx, body),
  };
}

module.exports = { handlers };
