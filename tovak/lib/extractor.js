'use strict';
// Memories from a Markdown note without a language model: every paragraph of
// prose is one fact. The same text always gives the same memories in the same
// order, so a note read again keeps whatever did not change.
//
// Front matter, fenced code and HTML comments are not prose and headings are
// titles, not facts. One pass over the lines keeps the work linear whatever
// the note holds (an unclosed fence or comment simply runs to the end).

const path = require('node:path');
const { mdExt } = require('./notes');

const MIN_CHARS = 20;
const MAX_CHARS = 2000;

const FENCE_OPEN_RE = /^ {0,3}(`{3,}|~{3,})/;
const ATX_HEADING_RE = /^ {0,3}#{1,6}(?:[ \t]|$)/;
const TITLE_RE = /^ {0,3}#[ \t]+(.*)$/;
const SETEXT_RE = /^ {0,3}(?:=+|-+)[ \t]*$/;
const BREAK_RE = /^ {0,3}([*_])(?:[ \t]*\1){2,}[ \t]*$/;
const WIKI_LINK_RE = /\[\[([^[\]\n]+)\]\]/g;
const DATE_RE = /(\d{4})-(\d{2})-(\d{2})/;
const FRONT_DATE_RE = /^date[ \t]*:[ \t]*(.*)$/i;

// The front matter's lines and the text after it, when the note opens with a
// `---` line closed by another.
function splitFrontMatter(text) {
  const first = /^---[ \t]*\r?\n/.exec(text);
  if (!first) return { front: [], body: text };
  const close = /^---[ \t]*$/m;
  const rest = text.slice(first[0].length);
  const m = close.exec(rest);
  if (!m) return { front: [], body: text };
  return { front: rest.slice(0, m.index).split(/\r?\n/), body: rest.slice(m.index + m[0].length) };
}

function validDate(y, mo, d) {
  const year = Number(y); const month = Number(mo); const day = Number(d);
  if (month < 1 || month > 12 || day < 1) return null;
  const days = new Date(Date.UTC(year, month, 0)).getUTCDate();
  return day <= days ? `${y}-${mo}-${d}` : null;
}

function dateIn(text) {
  const m = DATE_RE.exec(text);
  return m ? validDate(m[1], m[2], m[3]) : null;
}

// A front-matter `date`, else a date in the file name, as YYYY-MM-DD.
function noteDateOf(front, filePath) {
  for (const line of front) {
    const m = FRONT_DATE_RE.exec(line);
    if (!m) continue;
    const value = m[1].trim().replace(/^['"]+|['"]+$/g, '');
    const d = /^\d{4}-\d{2}-\d{2}/.test(value) ? dateIn(value) : null;
    if (d) return d;
  }
  return dateIn(path.basename(filePath));
}

function baseName(filePath) {
  const name = path.basename(filePath);
  const ext = mdExt(name);
  return ext ? name.slice(0, name.length - ext.length) : name;
}

// Removes the HTML comments of one line. `open` says whether the line starts
// inside a comment; answers the remaining text and whether one is left open.
function stripComments(line, open) {
  let out = '';
  let at = 0;
  let inside = open;
  while (at <= line.length) {
    if (inside) {
      const end = line.indexOf('-->', at);
      if (end < 0) return { text: out, open: true };
      at = end + 3;
      inside = false;
    } else {
      const start = line.indexOf('<!--', at);
      if (start < 0) return { text: out + line.slice(at), open: false };
      out += line.slice(at, start);
      at = start + 4;
      inside = true;
    }
  }
  return { text: out, open: inside };
}

// A heading's text without its closing run of number signs, found by hand:
// a pattern for it backtracks quadratically on a long run of blanks.
function headingText(rest) {
  const t = rest.trim();
  let i = t.length;
  while (i > 0 && t[i - 1] === '#') i -= 1;
  if (i === 0) return '';
  if (i < t.length && (t[i - 1] === ' ' || t[i - 1] === '\t')) return t.slice(0, i).trim();
  return t;
}

function wikiTargets(text) {
  const out = [];
  for (const m of text.matchAll(WIKI_LINK_RE)) {
    const target = m[1].split('|')[0].split('#')[0].trim();
    if (target !== '' && !out.includes(target)) out.push(target);
  }
  return out;
}

// The paragraphs and the first `# ` heading of a note's body.
function blocks(body) {
  const paragraphs = [];
  let title = null;
  let para = [];
  let fence = null;
  let inComment = false;
  const end = () => {
    if (para.length > 0) paragraphs.push(para.join(' ').trim());
    para = [];
  };
  for (const raw of body.split(/\r?\n/)) {
    if (fence !== null) {
      const close = FENCE_OPEN_RE.exec(raw);
      if (close && close[1][0] === fence[0] && close[1].length >= fence.length && raw.trim() === close[1]) fence = null;
      continue;
    }
    if (!inComment) {
      const open = FENCE_OPEN_RE.exec(raw);
      if (open && !(open[1][0] === '`' && raw.slice(open[0].length).includes('`'))) {
        end();
        fence = open[1];
        continue;
      }
    }
    const stripped = stripComments(raw, inComment);
    inComment = stripped.open;
    const line = stripped.text;
    if (line.trim() === '') {
      // A line that held only a comment continues its paragraph; a blank one ends it.
      if (raw.trim() === '') end();
      continue;
    }
    if (ATX_HEADING_RE.test(line)) {
      end();
      const t = TITLE_RE.exec(line);
      if (t && title === null) {
        const text = headingText(t[1]);
        if (text !== '') title = text;
      }
      continue;
    }
    if (SETEXT_RE.test(line)) {
      // Under a paragraph this underlines a heading; alone it is a rule.
      para = [];
      continue;
    }
    if (BREAK_RE.test(line)) {
      end();
      continue;
    }
    para.push(line.trim());
  }
  end();
  return { paragraphs, title };
}

// What a note gives: its title, its date and one memory text a paragraph of
// at least MIN_CHARS characters (cut at MAX_CHARS), each text once, with the
// wiki-link targets of its paragraph.
function extract(text, filePath) {
  const { front, body } = splitFrontMatter(text);
  const { paragraphs, title } = blocks(body);
  const memories = [];
  const seen = new Set();
  for (const p of paragraphs) {
    const chars = Array.from(p);
    if (chars.length < MIN_CHARS) continue;
    const memoryText = chars.length > MAX_CHARS ? chars.slice(0, MAX_CHARS).join('') : p;
    if (seen.has(memoryText)) continue;
    seen.add(memoryText);
    memories.push({ text: memoryText, entities: wikiTargets(p) });
  }
  return {
    sourceTitle: title ?? baseName(filePath),
    noteDate: noteDateOf(front, filePath),
    memories,
  };
}

module.exports = { extract, MIN_CHARS, MAX_CHARS };
