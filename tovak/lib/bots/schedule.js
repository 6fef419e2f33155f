'use strict';
// Routine schedules: what the user says ("every weekday at 9", "daily at 7am
// and 6pm", "every 2 hours", "tomorrow at 17:00", "monthly on the 1st and
// 15th") read into recurrence rules (RRULE text, several joined by "|"), and
// the next time a set of rules comes due. Times are the computer's local time.

const DAYS = ['SU', 'MO', 'TU', 'WE', 'TH', 'FR', 'SA'];
const DAY_WORDS = [
  ['SU', /^sun(day)?s?$/], ['MO', /^mon(day)?s?$/], ['TU', /^tue(s(day)?)?s?$/], ['WE', /^wed(nesday)?s?$/],
  ['TH', /^thu(r(s(day)?)?)?s?$/], ['FR', /^fri(day)?s?$/], ['SA', /^sat(urday)?s?$/],
];
const MONTHS = ['jan', 'feb', 'mar', 'apr', 'may', 'jun', 'jul', 'aug', 'sep', 'oct', 'nov', 'dec'];
const NUMBER_WORDS = { one: 1, two: 2, three: 3, four: 4, five: 5, six: 6, ten: 10, fifteen: 15, twenty: 20, thirty: 30 };
const MINUTE = 60_000;
const DAY = 24 * 60 * MINUTE;

const pad = (n) => String(n).padStart(2, '0');
const CLOCK = String.raw`\d{1,2}(?:[:.]\d{2})?\s*(?:am|pm)?|noon|midnight`;
const TRAILING_TIMES = new RegExp(String.raw`^(.*?\S)\s+((?:${CLOCK})(?:\s*(?:,|and|&)\s*(?:${CLOCK}))*)$`);

// "9", "9am", "9:30", "09:00", "6 pm", "noon", "midnight" -> {h, m}; null when not a time.
function readTime(word) {
  const w = word.trim();
  if (w === 'noon' || w === 'midday') return { h: 12, m: 0 };
  if (w === 'midnight') return { h: 0, m: 0 };
  const m = /^(\d{1,2})(?:[:.h](\d{2}))?\s*(am|pm|a\.m\.|p\.m\.)?$/.exec(w);
  if (!m) return null;
  let h = Number(m[1]);
  const min = m[2] ? Number(m[2]) : 0;
  const half = m[3] ? m[3][0] : null;
  if (half && (h < 1 || h > 12)) return null;
  if (half === 'p' && h < 12) h += 12;
  if (half === 'a' && h === 12) h = 0;
  if (h > 23 || min > 59) return null;
  return { h, m: min };
}

// Every time said after "at" (or standing alone): "at 7am, 12 and 6pm".
function timesIn(text) {
  const at = /\bat\s+(.+)$/.exec(text);
  const part = at ? at[1] : text;
  const pieces = part.split(/\s*(?:,|\band\b|&)\s*/).map((p) => p.replace(/\b(o'?clock|hrs?|hours)\b/g, '').trim()).filter(Boolean);
  const times = [];
  for (const p of pieces) {
    const t = readTime(p);
    if (t) times.push(t);
    else if (at) return null;
  }
  return times;
}

function dayList(text) {
  const found = new Set();
  for (const word of text.split(/[\s,]+|\band\b/)) {
    for (const [code, re] of DAY_WORDS) if (re.test(word)) found.add(code);
  }
  return DAYS.filter((d) => found.has(d));
}

function ordinalDays(text) {
  const m = /\bon the\s+(.+?)(?:\s+of\b|\s+at\b|$)/.exec(text) || /\b(\d{1,2}(?:st|nd|rd|th))\b/.exec(text);
  if (!m) return [];
  return m[1].split(/\s*(?:,|\band\b|&)\s*/).map((x) => Number((/^(\d{1,2})(?:st|nd|rd|th)?$/.exec(x.trim()) || [])[1])).filter((n) => n >= 1 && n <= 31);
}

function numberOf(word) {
  if (/^\d+$/.test(word)) return Number(word);
  return NUMBER_WORDS[word] || null;
}

function rulesWithTimes(base, times) {
  const list = times.length > 0 ? times : [{ h: 9, m: 0 }];
  return list.map((t) => `${base};BYHOUR=${t.h};BYMINUTE=${t.m}`).join('|');
}

function stamp(date, t) {
  return `${date.getFullYear()}${pad(date.getMonth() + 1)}${pad(date.getDate())}T${pad(t.h)}${pad(t.m)}${t.s === undefined ? '' : pad(t.s)}`;
}

// A one-off: "today at 5pm", "tomorrow at 9", "in 2 hours", "on 2030-03-01 at 10:00", "on march 3 at 10".
function once(text, now) {
  const base = new Date(now);
  let m = /^in\s+(\w+)\s+(minutes?|mins?|hours?|days?)$/.exec(text);
  if (m) {
    const n = numberOf(m[1]);
    if (!n) return null;
    const ms = m[2].startsWith('h') ? n * 60 * MINUTE : m[2].startsWith('d') ? n * DAY : n * MINUTE;
    // Counted from now to the second: "in 1 minute" is a minute away, not the next turn of the minute.
    const at = new Date(now + ms);
    return `FREQ=DAILY;DTSTART=${stamp(at, { h: at.getHours(), m: at.getMinutes(), s: at.getSeconds() })};COUNT=1`;
  }
  let date = null;
  let rest = text;
  if ((m = /^(today|tonight|tomorrow)\b(.*)$/.exec(text))) {
    date = new Date(base.getFullYear(), base.getMonth(), base.getDate() + (m[1] === 'tomorrow' ? 1 : 0));
    rest = m[2];
  } else if ((m = /^(?:on\s+)?(\d{4})-(\d{2})-(\d{2})\b(.*)$/.exec(text))) {
    date = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
    if (date.getMonth() !== Number(m[2]) - 1) return null; // no such day ("2030-02-30")
    rest = m[4];
  } else if ((m = /^(?:on\s+)?([a-z]{3})[a-z]*\.?\s+(\d{1,2})(?:st|nd|rd|th)?\b(.*)$/.exec(text)) && MONTHS.includes(m[1])) {
    date = new Date(base.getFullYear(), MONTHS.indexOf(m[1]), Number(m[2]));
    if (date.getTime() + DAY <= now) date = new Date(base.getFullYear() + 1, MONTHS.indexOf(m[1]), Number(m[2]));
    if (date.getMonth() !== MONTHS.indexOf(m[1])) return null; // no such day ("feb 30")
    rest = m[3];
  } else return null;
  const times = timesIn(rest.trim() || 'at 9');
  if (!times || times.length !== 1) return null;
  const t = times[0];
  if (/^tonight/.test(text) && t.h < 12) t.h += 12;
  return `FREQ=DAILY;DTSTART=${stamp(date, t)};COUNT=1`;
}

/**
 * What the user said, read into rules: {rrule, frequency}, or null when it
 * cannot be read or would never come due ("in 99999999 days", "today at 9"
 * said at noon). `now` places one-offs ("tomorrow").
 */
function readSchedule(words, now = Date.now()) {
  const read = readWords(words, now);
  return read && nextRun(read.rrule, now, now) !== null ? read : null;
}

function readWords(words, now) {
  if (typeof words !== 'string') return null;
  const text = words.toLowerCase().replace(/[.!]+$/, '').replace(/\s+/g, ' ').trim();
  if (!text || text.length > 200) return null;
  const single = once(text, now);
  if (single) return { rrule: single, frequency: 'once' };

  let m;
  if ((m = /^every\s+(?:(\w+)\s+)?(minutes?|mins?)$/.exec(text))) {
    const n = m[1] ? numberOf(m[1]) : 1;
    if (!n || n > 1440) return null;
    return { rrule: `FREQ=MINUTELY;INTERVAL=${n}`, frequency: 'intraday' };
  }
  if (text === 'hourly' || (m = /^every\s+(?:(\w+)\s+)?hours?$/.exec(text))) {
    const n = m && m[1] ? numberOf(m[1]) : 1;
    if (!n || n > 24) return null;
    return { rrule: `FREQ=HOURLY;INTERVAL=${n};BYMINUTE=0`, frequency: 'intraday' };
  }

  // What comes before "at" (or before times said at the end) says which days; the times follow.
  const atIndex = text.search(/\bat\b/);
  const trailing = atIndex < 0 ? TRAILING_TIMES.exec(text) : null;
  const days = (atIndex >= 0 ? text.slice(0, atIndex) : trailing ? trailing[1] : text).trim();
  const times = atIndex >= 0 ? timesIn(text.slice(atIndex)) : trailing ? timesIn(trailing[2]) : [];
  if (times === null) return null;
  const many = times.length > 1;

  if (/^(daily|every day|each day|everyday|every morning|every evening|every night|mornings|evenings)$/.test(days)) {
    const fallback = /evening|night/.test(days) ? [{ h: 18, m: 0 }] : [];
    return { rrule: rulesWithTimes('FREQ=DAILY', times.length ? times : fallback), frequency: many ? 'intraday' : 'daily' };
  }
  if ((m = /^every\s+(other|\w+)\s+days?$/.exec(days))) {
    const n = m[1] === 'other' ? 2 : numberOf(m[1]);
    if (!n || n > 366) return null;
    return { rrule: rulesWithTimes(`FREQ=DAILY;INTERVAL=${n}`, times), frequency: n === 1 ? 'daily' : 'other' };
  }
  if (/^((every|on)\s+)?(weekdays?|working days|workdays|business days)$|^monday (to|through|-) friday$|^mon-fri$/.test(days)) {
    return { rrule: rulesWithTimes('FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR', times), frequency: many ? 'intraday' : 'daily' };
  }
  if (/^((every|on)\s+)?(the\s+)?weekends?$/.test(days)) {
    return { rrule: rulesWithTimes('FREQ=WEEKLY;BYDAY=SA,SU', times), frequency: 'weekly' };
  }
  if (/^(weekly|every week|once a week)$/.test(days)) {
    return { rrule: rulesWithTimes(`FREQ=WEEKLY;BYDAY=${DAYS[new Date(now).getDay()]}`, times), frequency: 'weekly' };
  }
  if ((m = /^(?:(?:every|on|each)\s+)?((?:\w+(?:\s*,\s*|\s+and\s+|\s+))*\w+)$/.exec(days))) {
    const list = dayList(m[1]);
    const words = m[1].split(/\s*,\s*|\s+and\s+|\s+/).filter(Boolean);
    if (list.length > 0 && list.length === words.length) {
      const frequency = many ? 'intraday' : list.length >= 5 ? 'daily' : 'weekly';
      return { rrule: rulesWithTimes(`FREQ=WEEKLY;BYDAY=${list.join(',')}`, times), frequency };
    }
  }
  if (/^(monthly|every month|once a month)\b/.test(days) || /\bof (every|each) month$/.test(days)) {
    const monthDays = ordinalDays(days);
    const base = monthDays.length ? `FREQ=MONTHLY;BYMONTHDAY=${monthDays.join(',')}` : `FREQ=MONTHLY;BYMONTHDAY=${new Date(now).getDate()}`;
    return { rrule: rulesWithTimes(base, times), frequency: 'monthly' };
  }
  return null;
}

// ---- when rules come due ---------------------------------------------------------------

// Bounds of a rule a routine file may hold: anything past them (a file
// edited by hand, a rule written elsewhere) is not understood, rather than
// searched for a time it may never have.
const MAX_RULES = 48;
// At least the largest step the words take ("every 1440 minutes"), so that
// what the words accept the rule check never refuses.
const MAX_INTERVAL = 1440;
const MAX_LIST = 60;
const FREQS = new Set(['MINUTELY', 'HOURLY', 'DAILY', 'WEEKLY', 'MONTHLY']);
const KEYS = new Set(['FREQ', 'INTERVAL', 'BYHOUR', 'BYMINUTE', 'BYDAY', 'BYMONTHDAY', 'DTSTART', 'COUNT']);
// The fitting days (or months) a search looks at before it gives up: no
// rule that passed the checks above needs more.
const SEARCH_STEPS = 800;

function readRule(text) {
  const rule = {};
  for (const part of String(text).split(';')) {
    const [k, v] = part.split('=');
    if (k && v !== undefined) rule[k.trim().toUpperCase()] = v.trim().toUpperCase();
  }
  return rule;
}

// Whole numbers of a comma list within [lo, hi], each once and in order;
// null when any part is not one.
function numbersIn(value, lo, hi) {
  if (value === undefined) return [];
  const parts = value.split(',');
  if (parts.length > MAX_LIST) return null;
  const out = new Set();
  for (const p of parts) {
    if (!/^\d{1,4}$/.test(p)) return null;
    const n = Number(p);
    if (n < lo || n > hi) return null;
    out.add(n);
  }
  return [...out].sort((a, b) => a - b);
}

// The start of a rule's DTSTART as a time, when it names a real day and time.
function startOf(rule) {
  const m = /^(\d{4})(\d{2})(\d{2})T(\d{2})(\d{2})(\d{2})?$/.exec(rule.DTSTART || '');
  if (!m) return null;
  const [y, mo, d, h, mi, sec] = m.slice(1).map((x) => Number(x || 0));
  const date = new Date(y, mo - 1, d, h, mi, sec);
  const real = date.getFullYear() === y && date.getMonth() === mo - 1 && date.getDate() === d && h < 24 && mi < 60 && sec < 60;
  return real ? date.getTime() : null;
}

// One rule read and checked: {freq, interval, hours, minutes, days,
// monthDays, start, once}, or null when it is not one this planner takes.
function checkedRule(text) {
  if (typeof text !== 'string' || text.length > 400) return null;
  const rule = readRule(text);
  if (Object.keys(rule).some((k) => !KEYS.has(k)) || !FREQS.has(rule.FREQ)) return null;
  const interval = rule.INTERVAL === undefined ? 1 : (/^\d{1,4}$/.test(rule.INTERVAL) ? Number(rule.INTERVAL) : 0);
  if (interval < 1 || interval > MAX_INTERVAL) return null;
  const hours = numbersIn(rule.BYHOUR, 0, 23);
  const minutes = numbersIn(rule.BYMINUTE, 0, 59);
  const monthDays = numbersIn(rule.BYMONTHDAY, 1, 31);
  const dayCodes = rule.BYDAY === undefined ? [] : rule.BYDAY.split(',');
  if (!hours || !minutes || !monthDays || dayCodes.length > 7 || dayCodes.some((d) => !DAYS.includes(d))) return null;
  if (rule.COUNT !== undefined && rule.COUNT !== '1') return null;
  const start = rule.DTSTART === undefined ? null : startOf(rule);
  if (rule.DTSTART !== undefined && start === null) return null;
  const once = rule.COUNT === '1';
  if (once && start === null) return null;
  return { freq: rule.FREQ, interval, hours, minutes, days: new Set(dayCodes), monthDays, start, once };
}

function rulesOfText(rrule) {
  const texts = String(rrule || '').split('|').filter(Boolean);
  if (texts.length === 0 || texts.length > MAX_RULES) return null;
  const rules = texts.map(checkedRule);
  return rules.every(Boolean) ? rules : null;
}

/** Whether every rule of `rrule` is one the planner understands. */
function validRules(rrule) {
  return rulesOfText(rrule) !== null;
}

function dayNumber(date) {
  return Math.round(new Date(date.getFullYear(), date.getMonth(), date.getDate()).getTime() / DAY);
}

// The first time of one checked rule after `after`; `anchor` is when the
// routine began. Every search is bounded, whatever the interval.
function nextOfRule(rule, after, anchor) {
  const { start, interval } = rule;
  if (rule.once) return start > after ? start : null;
  const from = start ?? anchor;
  if (rule.freq === 'MINUTELY' || rule.freq === 'HOURLY') {
    const step = (rule.freq === 'MINUTELY' ? 1 : 60) * interval * MINUTE;
    const base = new Date(from);
    const origin = new Date(base.getFullYear(), base.getMonth(), base.getDate(), 0, rule.freq === 'HOURLY' ? rule.minutes[0] ?? 0 : 0).getTime();
    const at = origin + (Math.floor((after - origin) / step) + 1) * step;
    return start !== null && at < start ? start : at;
  }
  const anchorDate = new Date(from);
  const times = [];
  for (const h of rule.hours.length ? rule.hours : [start !== null ? anchorDate.getHours() : 9]) {
    for (const m of rule.minutes.length ? rule.minutes : [start !== null && !rule.hours.length ? anchorDate.getMinutes() : 0]) times.push(h * 60 + m);
  }
  times.sort((a, b) => a - b);
  const firstAt = (day) => {
    for (const t of times) {
      const at = new Date(day.getFullYear(), day.getMonth(), day.getDate(), Math.floor(t / 60), t % 60).getTime();
      if (at > after && (start === null || at >= start)) return at;
    }
    return null;
  };
  const first = new Date(after);
  const anchorDay = dayNumber(anchorDate);
  const dayAt = (offset) => new Date(first.getFullYear(), first.getMonth(), first.getDate() + offset);
  const mod = (a, n) => ((a % n) + n) % n;
  if (rule.freq === 'DAILY') {
    // Straight to the next day of the interval, then one interval at a time.
    let offset = mod(anchorDay - dayNumber(first), interval);
    for (let step = 0; step < SEARCH_STEPS; step += 1, offset += interval) {
      const at = firstAt(dayAt(offset));
      if (at !== null) return at;
    }
    return null;
  }
  if (rule.freq === 'WEEKLY') {
    const days = rule.days.size ? rule.days : new Set([DAYS[anchorDate.getDay()]]);
    const weekOf = (n) => Math.floor((n - anchorDay + anchorDate.getDay()) / 7);
    let offset = 0;
    for (let step = 0; step < SEARCH_STEPS; step += 1) {
      const day = dayAt(offset);
      const n = dayNumber(day);
      const late = mod(weekOf(n), interval);
      if (late !== 0) {
        // Straight to the first day of the next week of the interval.
        const weekStart = anchorDay - anchorDate.getDay() + (weekOf(n) + interval - late) * 7;
        offset += weekStart - n;
        continue;
      }
      if (days.has(DAYS[day.getDay()])) {
        const at = firstAt(day);
        if (at !== null) return at;
      }
      offset += 1;
    }
    return null;
  }
  // MONTHLY: the months of the interval, each searched for its days.
  const monthDays = rule.monthDays.length ? rule.monthDays : [anchorDate.getDate()];
  const anchorMonth = anchorDate.getFullYear() * 12 + anchorDate.getMonth();
  let month = first.getFullYear() * 12 + first.getMonth();
  month += mod(anchorMonth - month, interval);
  for (let step = 0; step < SEARCH_STEPS; step += 1, month += interval) {
    const y = Math.floor(month / 12);
    const mo = month % 12;
    for (const d of monthDays) {
      const day = new Date(y, mo, d);
      if (day.getMonth() !== mo) continue; // no such day in that month
      if (day.getTime() + DAY <= after) continue;
      const at = firstAt(day);
      if (at !== null) return at;
    }
  }
  return null;
}

/** The first time after `after` (ms) that any of the rules comes due, or null (also for rules it does not understand). */
function nextRun(rrule, after, anchor = after) {
  const rules = rulesOfText(rrule);
  if (rules === null || !Number.isFinite(after) || !Number.isFinite(anchor)) return null;
  let best = null;
  for (const rule of rules) {
    const at = nextOfRule(rule, after, anchor);
    if (at !== null && (best === null || at < best)) best = at;
  }
  return best;
}

module.exports = { readSchedule, nextRun, validRules };
