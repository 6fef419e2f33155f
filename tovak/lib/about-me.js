'use strict';
// The about-me facts as the brain server sees them: the eleven definitions and
// the three detectors that find candidate values (e-mail addresses, booking
// links, time zones) in the user's memories. The native core runs the same
// detectors over the same memories; tests/cases/about_me.json holds the cases
// both sides are checked against, so a change to one side that the other does
// not make fails a test.
//
// The patterns are the core's, written for this regular-expression engine: a
// word character is a letter, a number or "_", a word boundary lies between a
// word character and anything else, and white space is Unicode's separators
// plus the ASCII and Latin-1 line and tab characters. Like the core, the
// searches are linear in the text: a backtracking engine tried at every start
// of a long run of address characters would be quadratic.

const path = require('node:path');
const { readJson } = require('./store');

const STORE_FILE = 'about_me.json';

const DEFINITIONS = Object.freeze([
  ['preferred_name', 'Preferred name', 'Identity', 'What name should other AI tools retrieve for you from Norva?'],
  ['work_email', 'Work email', 'Contact', 'Which work email should Norva save for client-facing AI replies?'],
  ['personal_email', 'Personal email', 'Contact', 'Which personal email should Norva keep available when a workflow needs it?'],
  ['company', 'Company', 'Identity', 'Which company should Norva attach to your profile by default?'],
  ['role_title', 'Role/title', 'Identity', 'Which role or title should be available for bios, docs, and introductions?'],
  ['calendar_link', 'Booking link', 'Scheduling', 'Which booking link should AI tools retrieve from Norva when they need to schedule with you?'],
  ['timezone', 'Time zone', 'Scheduling', 'Which time zone should Norva save for scheduling and calendar workflows?'],
  ['phone', 'Phone', 'Contact', 'Which phone number should Norva keep available when a workflow needs contact details?'],
  ['address', 'Address', 'Contact', 'Which address should Norva save for documents that require one?'],
  ['default_signature', 'Default signature', 'Defaults', 'Which email signature should be available for outbound drafts?'],
  ['bio', 'Short bio', 'Defaults', 'Which short bio should be available for docs, proposals, and profiles?'],
].map(([key, label, section, prompt]) => Object.freeze({ key, label, section, prompt })));

function factDef(key) {
  return DEFINITIONS.find((d) => d.key === key) || null;
}

// --- patterns --------------------------------------------------------------

const W = '[\\p{L}\\p{N}_]';
const B = `(?:(?<=${W})(?!${W})|(?<!${W})(?=${W}))`;
const WS = '\\p{Z}\\t\\n\\v\\f\\r\\u0085\\u180e';
const RUN = `[^${WS}<>)]`;

const EMAIL = `${B}[A-Z0-9._%+\\-]+@[A-Z0-9.\\-]+\\.[A-Z]{2,}${B}`;
const BOOKING = `${B}https?://${RUN}+(?:calendly|cal\\.com|savvycal|zcal|tidycal|calendar|bookings|meet)${RUN}+`;
const TIME_ZONE = `${B}(?:UTC|GMT)[+-]\\p{Nd}{1,2}(?::?\\p{Nd}{2})?${B}|${B}(?:Asia|America|Europe|Africa|Australia|Pacific)/[A-Za-z_]+${B}`;

const re = {
  email: new RegExp(EMAIL, 'iuy'),
  emailPlain: new RegExp(EMAIL, 'iug'),
  booking: new RegExp(BOOKING, 'iuy'),
  bookingPlain: new RegExp(BOOKING, 'iug'),
  timeZone: new RegExp(TIME_ZONE, 'ug'),
  localChar: /[A-Z0-9._%+-]/iu,
  boundary: new RegExp(B, 'uy'),
  bookingStart: new RegExp(`${B}https?://`, 'iug'),
  bookingStop: new RegExp(`[${WS}<>)]`, 'ug'),
};

// A match anchored at `at`, as [start, end), or null.
function stickyAt(pattern, text, at) {
  pattern.lastIndex = at;
  const m = pattern.exec(text);
  return m ? [m.index, m.index + m[0].length] : null;
}

function nextFrom(pattern, text, at) {
  pattern.lastIndex = at;
  return pattern.exec(text);
}

function prevCharStart(text, pos) {
  const low = text.charCodeAt(pos - 1);
  if (pos >= 2 && low >= 0xdc00 && low <= 0xdfff) {
    const high = text.charCodeAt(pos - 2);
    if (high >= 0xd800 && high <= 0xdbff) return pos - 2;
  }
  return pos - 1;
}

function nextCharStart(text, pos) {
  return pos + (text.codePointAt(pos) > 0xffff ? 2 : 1);
}

// --- the three searches ----------------------------------------------------

// An address needs an "@"; its local part is the whole run of local-part
// characters before it, so the only start worth trying is that run's first
// word boundary, and when it fails no other start for this "@" can succeed.
function findEmails(text) {
  const out = [];
  if (!text.isWellFormed()) return out;
  let pos = 0;
  while (pos < text.length) {
    const at = text.indexOf('@', pos);
    if (at < 0) break;
    let run = at;
    while (run > pos) {
      const prev = prevCharStart(text, run);
      if (!re.localChar.test(text.slice(prev, run))) break;
      run = prev;
    }
    let start = run;
    while (start < at && !stickyAt(re.boundary, text, start)) start = nextCharStart(text, start);
    if (start < at) {
      const m = stickyAt(re.email, text, start);
      if (m) {
        out.push(m);
        pos = m[1];
        continue;
      }
    }
    pos = at + 1;
  }
  return out;
}

// A link from a start runs to the end of its run of characters other than
// white space, "<", ">" and ")"; a later start in the same run needs the
// keyword even further on, so when the first start of a run fails, the rest of
// the run is skipped.
function findBookingLinks(text) {
  const out = [];
  if (!text.isWellFormed()) return out;
  let pos = 0;
  while (pos < text.length) {
    const start = nextFrom(re.bookingStart, text, pos);
    if (!start) break;
    const stop = nextFrom(re.bookingStop, text, start.index);
    const runEnd = stop ? stop.index : text.length;
    const m = stickyAt(re.booking, text, start.index);
    if (m) {
      out.push(m);
      pos = m[1] > start.index ? m[1] : runEnd;
      continue;
    }
    pos = runEnd > start.index ? runEnd : start.index + start[0].length;
  }
  return out;
}

function findTimeZones(text) {
  const out = [];
  if (!text.isWellFormed()) return out;
  for (const m of text.matchAll(re.timeZone)) out.push([m.index, m.index + m[0].length]);
  return out;
}

// The plain way, one unanchored match after another: what the linear searches
// are checked against in tests. Quadratic on hostile input.
function findAllPlainlyForTesting(detector, text) {
  if (!text.isWellFormed()) return [];
  const pattern = { email: re.emailPlain, booking: re.bookingPlain, timezone: re.timeZone }[detector];
  return [...text.matchAll(pattern)].map((m) => [m.index, m.index + m[0].length]);
}

const FINDERS = Object.freeze({ email: findEmails, booking: findBookingLinks, timezone: findTimeZones });

// --- candidates ------------------------------------------------------------

// Where, in `text`, the lower-cased text first says "personal" or "home
// email": the end of the last original character of that phrase. Each
// character is lower-cased on its own, as the core does ("İ" becomes two).
function personalMarkerEnd(text) {
  let lowered = '';
  const sourceEnd = [];
  let pos = 0;
  while (pos < text.length) {
    const next = nextCharStart(text, pos);
    const piece = text.slice(pos, next).toLowerCase();
    lowered += piece;
    for (let i = 0; i < piece.length; i += 1) sourceEnd.push(next);
    pos = next;
  }
  let best = text.length + 1;
  for (const marker of ['personal', 'home email']) {
    const found = lowered.indexOf(marker);
    if (found >= 0) best = Math.min(best, sourceEnd[found + marker.length - 1]);
  }
  return best;
}

const STRIP = new Set([',', '.', ';', ':', ')', ']', '}', "'", '"']);

function trimWhiteSpace(text) {
  return text.replace(/^\p{White_Space}+|\p{White_Space}+$/gu, '');
}

function isObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

function candidateDismissed(store, key, value) {
  const dismissed = isObject(store) && Array.isArray(store.dismissed) ? store.dismissed : [];
  return dismissed.some((d) => isObject(d) && d.key === key && d.value === value);
}

// Trimmed of white space and of the nine closing characters; kept when longer
// than two bytes and not already listed under the same key.
function pushCandidate(candidates, key, text, source) {
  let value = trimWhiteSpace(text);
  let begin = 0;
  let end = value.length;
  while (begin < end && STRIP.has(value[begin])) begin += 1;
  while (end > begin && STRIP.has(value[end - 1])) end -= 1;
  value = value.slice(begin, end);
  if (Buffer.byteLength(value, 'utf8') < 3) return;
  if (candidates.some((c) => c.key === key && c.value === value)) return;
  candidates.push({ key, value, source });
}

// The candidates of a list of memories, in the order found: each memory's
// addresses, then its links, then its time zones.
function detectCandidates(memories, store) {
  const candidates = [];
  if (!Array.isArray(memories)) return candidates;
  for (const memory of memories) {
    if (!isObject(memory)) continue;
    const text = Object.hasOwn(memory, 'text') ? memory.text : memory.fact;
    if (typeof text !== 'string' || text === '') continue;
    const title = Object.hasOwn(memory, 'sourceTitle') ? memory.sourceTitle : memory.source_title;
    const source = typeof title === 'string' ? title : 'memory';
    let personalFrom = null;
    for (const [b, e] of findEmails(text)) {
      const found = text.slice(b, e);
      if (candidateDismissed(store, 'work_email', found) || candidateDismissed(store, 'personal_email', found)) continue;
      if (personalFrom === null) personalFrom = personalMarkerEnd(text);
      pushCandidate(candidates, b >= personalFrom ? 'personal_email' : 'work_email', found, source);
    }
    for (const [b, e] of findBookingLinks(text)) {
      const found = text.slice(b, e);
      if (!candidateDismissed(store, 'calendar_link', found)) pushCandidate(candidates, 'calendar_link', found, source);
    }
    for (const [b, e] of findTimeZones(text)) {
      const found = text.slice(b, e);
      if (!candidateDismissed(store, 'timezone', found)) pushCandidate(candidates, 'timezone', found, source);
    }
  }
  return candidates;
}

// --- the core's store ------------------------------------------------------

// about_me.json as the core reads it: an object whose `facts` and `dismissed`
// are lists; anything it cannot use reads as empty. Only the core writes it.
function readAboutMeStore(ctx) {
  let raw;
  try {
    raw = readJson(path.join(ctx.dataDir, STORE_FILE), {});
  } catch {
    raw = {};
  }
  const store = isObject(raw) ? raw : {};
  return {
    facts: Array.isArray(store.facts) ? store.facts.filter(isObject) : [],
    dismissed: Array.isArray(store.dismissed) ? store.dismissed.filter(isObject) : [],
  };
}

// The facts the user confirmed, in the store's order.
function confirmedFacts(store) {
  return store.facts.filter((f) => typeof f.key === 'string' && typeof f.value === 'string' && f.value !== '');
}

module.exports = {
  DEFINITIONS, factDef, FINDERS, findEmails, findBookingLinks, findTimeZones, findAllPlainlyForTesting,
  personalMarkerEnd, pushCandidate, candidateDismissed, detectCandidates, readAboutMeStore, confirmedFacts,
  trimWhiteSpace,
};
