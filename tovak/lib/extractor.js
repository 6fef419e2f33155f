'use strict';
// Memories from a Markdown note. With a chat model the model reads the note
// and answers its memories as JSON, which must follow MEMORY_SCHEMA; without
// one (or when its answer is unusable twice) the simple reader below makes
// them: each paragraph, list item and table row of prose is one memory, with
// its Markdown taken out and its kind guessed from its words. The same text
// always gives the same memories in the same order, so a note read again
// keeps whatever did not change.
//
// Front matter, fenced code and HTML comments are not prose and headings are
// titles, not memories. One pass over the lines keeps the work linear
// whatever the note holds (an unclosed fence or comment simply runs to the
// end), and every pattern on a line is linear too.

const path = require('node:path');
const { mdExt } = require('./notes');
const { nestingWithin } = require('./store');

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

const LIST_ITEM_RE = /^([ \t]*)(?:[-*+]|\d{1,9}[.)])(?:[ \t]+|$)/;
const TASK_BOX_RE = /^\[[ xX]\][ \t]+/;
const QUOTE_RE = /^ {0,3}>[ \t]?/;
const TABLE_RULE_RE = /^ {0,3}\|?[ \t]*:?-{3,}:?[ \t]*(?:\|[ \t]*:?-{3,}:?[ \t]*)*\|?[ \t]*$/;

// A table row's cells, when the line is one (two pipes at least).
function tableCells(line) {
  const t = line.trim();
  if ((t.match(/\|/g) || []).length < 2) return null;
  return t.replace(/^\|/, '').replace(/\|$/, '').split('|').map((c) => c.trim()).filter((c) => c !== '');
}

// The blocks of prose of a note's body and its first `# ` heading. A block is
// a paragraph (its lines joined with single blanks), one list item (with the
// lines that continue it; a task box goes) or one table row (its cells joined
// with commas). Quote markers go; what they quote is read like the rest.
function blocks(body) {
  const out = [];
  let title = null;
  let block = [];
  let inList = false;
  let fence = null;
  let inComment = false;
  const end = () => {
    if (block.length > 0) out.push(block.join(' ').trim());
    block = [];
    inList = false;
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
    let line = stripped.text;
    while (QUOTE_RE.test(line)) line = line.replace(QUOTE_RE, '');
    if (line.trim() === '') {
      // A line that held only a comment continues its block; a blank one ends it.
      if (stripped.text.trim() === '' && raw.trim() === '') end();
      else if (line !== stripped.text && stripped.text.trim() !== '') end();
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
    if (SETEXT_RE.test(line) && !inList) {
      // Under a paragraph this underlines a heading; alone it is a rule.
      block = [];
      continue;
    }
    if (BREAK_RE.test(line) || TABLE_RULE_RE.test(line)) {
      end();
      continue;
    }
    const item = LIST_ITEM_RE.exec(line);
    if (item) {
      end();
      inList = true;
      block.push(line.slice(item[0].length).replace(TASK_BOX_RE, '').trim());
      continue;
    }
    const cells = tableCells(line);
    if (cells) {
      end();
      if (cells.length > 0) out.push(cells.join(', '));
      continue;
    }
    block.push(line.trim());
  }
  end();
  return { blocks: out, title };
}

// Inline Markdown out, the words kept: a link keeps its text, a wiki link its
// label (else its target), an image its description, an autolink its address;
// code spans, emphasis, highlights, footnote marks and HTML tags go. Each
// pattern is linear.
function plainText(text) {
  return text
    .replace(/!\[\[[^[\]\n]*\]\]/g, '')
    .replace(/\[\[([^[\]|\n]*)\|([^[\]\n]*)\]\]/g, (_, target, label) => (label.trim() !== '' ? label : target.split('#')[0]))
    .replace(/\[\[([^[\]\n]*)\]\]/g, (_, target) => target.split('#')[0])
    .replace(/!\[([^[\]\n]{0,500})\]\([^()\n]{0,2000}\)/g, '$1')
    .replace(/\[([^[\]\n]{0,500})\]\([^()\n]{0,2000}\)/g, '$1')
    .replace(/\[([^[\]\n]{1,500})\]\[[^[\]\n]{0,500}\]/g, '$1')
    .replace(/\[\^[^\]\n]{1,50}\]/g, '')
    .replace(/<((?:https?|mailto):[^<>\s]{1,500})>/gi, '$1')
    .replace(/<\/?[A-Za-z][^<>\n]{0,200}>/g, ' ')
    .replace(/`+/g, '')
    .replace(/(^|[\s([{"'])(?:\*{1,3}|_{1,3}|~~|==)(?=[^\s*_~=])/g, '$1')
    .replace(/([^\s*_~=])(?:\*{1,3}|_{1,3}|~~|==)(?=$|[\s)\]}.,;:!?"'])/g, '$1')
    // Runs of white space become one blank; a lone blank is left alone,
    // which keeps this fast on text of many short words.
    .replace(/\s{2,}|(?! )\s/g, ' ')
    .trim();
}

const KIND_RULES = [
  ['decision', /\b(?:decided|decides|decide to|decision|we will|we'll|agreed (?:to|on|that)|chose|going with)\b/i],
  ['preference', /\b(?:prefers?|preferred|likes?|loves?|favou?rite|enjoys?|hates?|dislikes?|can't stand)\b/i],
  ['event', /\b\d{4}-\d{2}-\d{2}\b|\b(?:jan(?:uary)?|feb(?:ruary)?|mar(?:ch)?|apr(?:il)?|may|june?|july?|aug(?:ust)?|sep(?:t(?:ember)?)?|oct(?:ober)?|nov(?:ember)?|dec(?:ember)?)\.? \d{1,2}(?:st|nd|rd|th)?\b|\b\d{1,2}(?:st|nd|rd|th)? (?:jan(?:uary)?|feb(?:ruary)?|mar(?:ch)?|apr(?:il)?|may|june?|july?|aug(?:ust)?|sep(?:t(?:ember)?)?|oct(?:ober)?|nov(?:ember)?|dec(?:ember)?)\b/i],
  ['insight', /\b(?:learned|learnt|realised|realized|noticed|turns out|lesson|insight)\b/i],
];

// The kind a memory's words say, else "fact".
function guessKind(text) {
  for (const [kind, re] of KIND_RULES) if (re.test(text)) return kind;
  return 'fact';
}

function cut(text) {
  const chars = Array.from(text);
  return chars.length > MAX_CHARS ? chars.slice(0, MAX_CHARS).join('') : text;
}

// What a note gives without a model: its title, its date and one memory a
// block of at least MIN_CHARS characters of plain text (cut at MAX_CHARS),
// each text once, with its kind and the wiki-link targets of its block.
function extract(text, filePath) {
  const { front, body } = splitFrontMatter(text);
  const parsed = blocks(body);
  const memories = [];
  const seen = new Set();
  for (const b of parsed.blocks) {
    const plain = plainText(b);
    if (Array.from(plain).length < MIN_CHARS) continue;
    const memoryText = cut(plain);
    if (seen.has(memoryText)) continue;
    seen.add(memoryText);
    memories.push({ text: memoryText, kind: guessKind(memoryText), entities: wikiTargets(b) });
  }
  return {
    sourceTitle: parsed.title ?? baseName(filePath),
    noteDate: noteDateOf(front, filePath),
    memories,
  };
}

// --- with a chat model --------------------------------------------------------------------------

const KINDS = ['fact', 'preference', 'decision', 'insight', 'event'];
// How much of a note one question to the model holds, and the most of a note
// the model reads at all: a longer note is read without it.
const CHUNK_CHARS = 6000;
const MODEL_MAX_CHARS = 200000;

// The one shape the model must answer in, sent to it as its answer format and
// checked here before anything is kept.
const MEMORY_SCHEMA = Object.freeze({
  type: 'object',
  properties: {
    memories: {
      type: 'array',
      maxItems: 50,
      items: {
        type: 'object',
        properties: {
          text: { type: 'string', minLength: 1, maxLength: MAX_CHARS },
          kind: { type: 'string', enum: KINDS },
          entities: { type: 'array', maxItems: 20, items: { type: 'string', minLength: 1, maxLength: 200 } },
        },
        required: ['text', 'kind', 'entities'],
        additionalProperties: false,
      },
    },
  },
  required: ['memories'],
  additionalProperties: false,
});

// The first way `value` breaks `schema`, or null. Knows the keywords the
// schema above uses, and refuses any other so that a change to the schema
// cannot go unchecked.
function schemaError(schema, value, at = 'the answer') {
  const known = new Set(['type', 'properties', 'required', 'additionalProperties', 'items', 'enum', 'minLength', 'maxLength', 'maxItems']);
  for (const k of Object.keys(schema)) if (!known.has(k)) throw new Error(`schema keyword ${k} is not checked`);
  const type = Array.isArray(value) ? 'array' : value === null ? 'null' : typeof value;
  if (schema.type && schema.type !== type) return `${at} is not ${schema.type === 'array' ? 'a list' : `a ${schema.type === 'object' ? 'JSON object' : 'text'}`}`;
  if (schema.enum && !schema.enum.includes(value)) return `${at} is not one of ${schema.enum.join(', ')}`;
  if (type === 'string') {
    const n = Array.from(value).length;
    if (schema.minLength !== undefined && n < schema.minLength) return `${at} is empty`;
    if (schema.maxLength !== undefined && n > schema.maxLength) return `${at} is longer than ${schema.maxLength} characters`;
  }
  if (type === 'array') {
    if (schema.maxItems !== undefined && value.length > schema.maxItems) return `${at} holds more than ${schema.maxItems} items`;
    if (schema.items) {
      for (let i = 0; i < value.length; i += 1) {
        const e = schemaError(schema.items, value[i], `${at}[${i}]`);
        if (e) return e;
      }
    }
  }
  if (type === 'object') {
    for (const k of schema.required || []) if (!Object.hasOwn(value, k)) return `${at} has no ${k}`;
    for (const [k, v] of Object.entries(value)) {
      const sub = schema.properties && schema.properties[k];
      if (!sub) {
        if (schema.additionalProperties === false) return `${at} has an unknown key ${k.slice(0, 40)}`;
        continue;
      }
      const e = schemaError(sub, v, `${at}.${k}`);
      if (e) return e;
    }
  }
  return null;
}

// How deep a model's answer may nest: the memory schema needs four levels.
const MAX_ANSWER_DEPTH = 16;

// A model answer that could not be used, even when asked twice.
class UnusableAnswer extends Error {}

// The model's text as the schema's value: JSON, possibly inside one fenced
// block (servers that cannot hold a model to a format often add one). Its
// nesting is bounded before it is parsed: the schema's answer is four deep,
// and an answer millions deep would take seconds and gigabytes to parse,
// holding every other call meanwhile.
function parseAnswer(text) {
  const fenced = /^\s*```(?:json)?\s*\n([\s\S]*?)\n\s*```\s*$/.exec(text);
  const json = fenced ? fenced[1] : text;
  if (!nestingWithin(json, MAX_ANSWER_DEPTH)) return { error: 'the answer is nested too deeply' };
  let value;
  try {
    value = JSON.parse(json);
  } catch {
    return { error: 'the answer is not JSON' };
  }
  const error = schemaError(MEMORY_SCHEMA, value);
  return error ? { error } : { value };
}

const SYSTEM_PROMPT = [
  'You read one note of the user\'s and write down what is worth remembering about the user and their world.',
  'Answer with JSON only, in the form {"memories": [{"text": ..., "kind": ..., "entities": [...]}]}.',
  'Each memory is one self-contained statement in plain words, without Markdown, of at most two sentences.',
  'Its kind is "fact", "preference" (what someone likes or prefers), "decision" (what was decided),',
  '"insight" (something learned or realised) or "event" (something that happened or will happen at a time).',
  'Its entities are the names of the people, organisations, places, products and projects it mentions.',
  'Leave out headings, code, links and what is not worth remembering; a note with nothing to remember gives an empty list.',
].join(' ');

// The note's body as the model reads it: no front matter, code or comments.
function modelText(body) {
  const lines = [];
  let fence = null;
  let inComment = false;
  for (const raw of body.split(/\r?\n/)) {
    if (fence !== null) {
      const close = FENCE_OPEN_RE.exec(raw);
      if (close && close[1][0] === fence[0] && close[1].length >= fence.length && raw.trim() === close[1]) fence = null;
      continue;
    }
    const open = inComment ? null : FENCE_OPEN_RE.exec(raw);
    if (open && !(open[1][0] === '`' && raw.slice(open[0].length).includes('`'))) {
      fence = open[1];
      continue;
    }
    const stripped = stripComments(raw, inComment);
    inComment = stripped.open;
    lines.push(stripped.text);
  }
  return lines.join('\n').replace(/\n{3,}/g, '\n\n').trim();
}

// Pieces of at most CHUNK_CHARS, cut between paragraphs where one fits.
function chunks(text) {
  const out = [];
  let piece = '';
  for (const para of text.split(/\n\n/)) {
    const parts = para.length > CHUNK_CHARS ? para.match(new RegExp(`[\\s\\S]{1,${CHUNK_CHARS}}`, 'g')) : [para];
    for (const part of parts) {
      if (piece !== '' && piece.length + part.length + 2 > CHUNK_CHARS) {
        out.push(piece);
        piece = '';
      }
      piece = piece === '' ? part : `${piece}\n\n${part}`;
    }
  }
  if (piece.trim() !== '') out.push(piece);
  return out;
}

// The note's memories as the chat model reads them. `chat(messages, format)`
// answers the model's text or throws (a ModelError) when the model server
// fails, which the caller handles; an answer that breaks the schema is asked
// for once more, and a second unusable answer throws UnusableAnswer. A note
// too long for the model throws UnusableAnswer at once.
async function extractWithModel(text, filePath, chat) {
  const { front, body } = splitFrontMatter(text);
  const parsed = blocks(body);
  const sourceTitle = parsed.title ?? baseName(filePath);
  const readable = modelText(body);
  if (readable.length > MODEL_MAX_CHARS) throw new UnusableAnswer('the note is too long for the model');
  const memories = [];
  const seen = new Set();
  for (const piece of chunks(readable)) {
    const messages = [
      { role: 'system', content: SYSTEM_PROMPT },
      { role: 'user', content: `Title: ${sourceTitle}\nNOTE:\n${piece}` },
    ];
    let answer = parseAnswer(await chat(messages, MEMORY_SCHEMA));
    if (answer.error) {
      const again = [...messages, { role: 'user', content: 'That answer was not usable JSON in the form asked for. Answer again with JSON only.' }];
      const second = parseAnswer(await chat(again, MEMORY_SCHEMA));
      if (second.error) throw new UnusableAnswer(`the model's answer was unusable twice (${second.error})`);
      answer = second;
    }
    for (const m of answer.value.memories) {
      const memoryText = cut(plainText(m.text));
      if (Array.from(memoryText).length === 0 || seen.has(memoryText)) continue;
      seen.add(memoryText);
      const entities = [];
      for (const e of m.entities) {
        const name = e.trim();
        if (name !== '' && !entities.includes(name)) entities.push(name);
      }
      memories.push({ text: memoryText, kind: m.kind, entities });
    }
  }
  return { sourceTitle, noteDate: noteDateOf(front, filePath), memories };
}

module.exports = {
  extract, extractWithModel, plainText, guessKind, schemaError, parseAnswer, UnusableAnswer, MEMORY_SCHEMA, KINDS, MIN_CHARS, MAX_CHARS,
};
