'use strict';
// A suggested title, tag list or summary for the text of one note, written by
// the local chat model (Ollama or an OpenAI-compatible server on this
// computer). Without a chat model nothing is made up: the request is refused
// in words that say why.

const { localAI } = require('./local-ai');
const { ModelError } = require('./model-client');
const { UserError } = require('./errors');

// The model reads the start of a long note; a title, tags or a summary
// rarely need more.
const MAX_TEXT = 12000;
const MAX_TITLE = 120;
const MAX_TAGS = 8;
const MAX_TAG = 40;
const MAX_SUMMARY = 600;
// Below the native core's wait for this operation (90 s).
const ANSWER_MS = 80000;

const ASKS = {
  title: {
    schema: { type: 'object', properties: { title: { type: 'string' } }, required: ['title'] },
    prompt: 'Suggest a short, specific title for this note (at most ten words, no quotes, no trailing full stop).',
  },
  tags: {
    schema: { type: 'object', properties: { tags: { type: 'array', items: { type: 'string' } } }, required: ['tags'] },
    prompt: 'Suggest up to five tags for this note: single lower-case words or hyphenated words, without "#".',
  },
  summary: {
    schema: { type: 'object', properties: { summary: { type: 'string' } }, required: ['summary'] },
    prompt: 'Summarise this note in two or three plain sentences.',
  },
};

const SYSTEM_PROMPT = 'You help the user tidy their own Markdown notes. Answer in JSON following the schema given, '
  + 'in the language of the note, using only what the note says.';

function withoutFrontMatter(text) {
  return text.replace(/^---[ \t]*\r?\n[\s\S]*?\r?\n---[ \t]*(?:\r?\n|$)/, '');
}

function oneLine(value, max) {
  const line = String(value).replace(/\s+/g, ' ').trim().replace(/^["'“”]+|["'“”]+$/g, '');
  return line.length > max ? `${line.slice(0, max).replace(/[\uD800-\uDBFF]$/, '').trimEnd()}…` : line;
}

function tagsOf(value) {
  const list = Array.isArray(value) ? value : typeof value === 'string' ? value.split(/[,\n]/) : [];
  const out = [];
  for (const t of list) {
    if (typeof t !== 'string') continue;
    const tag = t.trim().replace(/^#+/, '').replace(/\s+/g, '-').toLowerCase();
    if (tag !== '' && tag.length <= MAX_TAG && !out.includes(tag)) out.push(tag);
  }
  return out.slice(0, MAX_TAGS);
}

// The model's answer as the suggestion of `kind`, or null when it holds none.
// A model that ignored the schema and wrote plain text is taken at its word.
function suggestionOf(kind, answer) {
  let value;
  try {
    const parsed = JSON.parse(answer);
    value = parsed !== null && typeof parsed === 'object' ? parsed[kind] : undefined;
  } catch {
    value = answer;
  }
  if (kind === 'tags') {
    const tags = tagsOf(value);
    return tags.length > 0 ? tags : null;
  }
  if (typeof value !== 'string') return null;
  const text = kind === 'title' ? oneLine(value.split('\n').find((l) => l.trim() !== '') ?? '', MAX_TITLE) : oneLine(value, MAX_SUMMARY);
  return text === '' ? null : text;
}

async function enhance(ctx, body, env = process.env) {
  const kind = body.kind;
  if (typeof kind !== 'string' || !Object.hasOwn(ASKS, kind)) throw new UserError('Norva can suggest a title, tags or a summary.');
  if (typeof body.text !== 'string') throw new UserError('The note\'s text is required.');
  const text = withoutFrontMatter(body.text).trim().slice(0, MAX_TEXT);
  if (text === '') throw new UserError('This note is empty, so there is nothing to suggest from.');
  const ai = localAI(ctx, env);
  const target = await ai.chatTarget();
  if (!target) {
    throw new UserError('No chat model is running on this computer. Start Ollama or LM Studio with a chat model, then try again.');
  }
  const ask = ASKS[kind];
  let answer;
  try {
    answer = await target.client.chat(target.base, {
      model: target.model,
      messages: [
        { role: 'system', content: SYSTEM_PROMPT },
        { role: 'user', content: `${ask.prompt}\n\nNOTE:\n${text}` },
      ],
      format: ask.schema,
    }, { timeoutMs: Math.min(ai.limits.chatMs, ANSWER_MS) });
  } catch (err) {
    if (err instanceof ModelError) throw new UserError(err.message);
    throw err;
  }
  const value = suggestionOf(kind, answer);
  if (value === null) throw new UserError(`${target.model} gave no ${kind === 'tags' ? 'tags' : kind} for this note.`);
  return { available: true, kind, [kind]: value, model: target.model };
}

module.exports = { enhance, suggestionOf };
