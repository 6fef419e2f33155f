'use strict';
// What the extractor takes from a note: prose paragraphs, list items and
// table rows in plain words, not front matter, code, comments or headings;
// the note's title and date; wiki-link targets; the kind its words say. With a
// chat model: its answer checked against the memory schema, asked again once.

const test = require('node:test');
const assert = require('node:assert/strict');
const { extract, extractWithModel, schemaError, UnusableAnswer, MEMORY_SCHEMA } = require('../lib/extractor');

const texts = (note, file = '/v/n.md') => extract(note, file).memories.map((m) => m.text);

test('paragraphs become memories; everything that is not prose is left out', () => {
  const cases = [
    ['two lines join with one blank', 'First line of the paragraph\n   and the second line  \n', ['First line of the paragraph and the second line']],
    ['blank lines separate', 'Paragraph number one is here.\n\n \t\nParagraph number two is here.\n', ['Paragraph number one is here.', 'Paragraph number two is here.']],
    ['under twenty characters is dropped', 'Nineteen characters\n\nTwenty characters!!!\n', ['Twenty characters!!!']],
    ['length counts characters, not bytes', 'ünïcödé ünïcödé ünï\n\nünïcödé ünïcödé ünïc\n', ['ünïcödé ünïcödé ünïc']],
    ['the same text twice is one memory', 'Repeated paragraph of text.\n\nRepeated paragraph of text.\n', ['Repeated paragraph of text.']],
    ['front matter is dropped', '---\ntitle: A long title in front matter\ntags: [a, b]\n---\nThe body paragraph is here.\n', ['The body paragraph is here.']],
    ['a dash line later is not front matter', 'Opening paragraph of the note.\n\n---\nstill: not front matter at all\n', ['Opening paragraph of the note.', 'still: not front matter at all']],
    ['a dash line under a paragraph makes it a heading', 'A setext heading long enough\n---\nBody text below the heading.\n', ['Body text below the heading.']],
    ['unclosed front matter is text', '---\nkey: a value long enough to keep\n', ['key: a value long enough to keep']],
    ['fenced code is dropped', 'Before the code block here.\n```js\nconst x = "a long line of code";\n```\nAfter the code block here.\n', ['Before the code block here.', 'After the code block here.']],
    ['tilde fences and longer closers', '~~~~\nhidden line that is long enough\n~~~\nstill hidden, the fence needs four\n~~~~\nVisible paragraph after it.\n', ['Visible paragraph after it.']],
    ['an unclosed fence runs to the end', 'Visible paragraph before it.\n```\nnever closed, long enough text\n', ['Visible paragraph before it.']],
    ['inline triple backticks do not open a fence', '```inline``` code stays in the paragraph\n', ['inline code stays in the paragraph']],
    ['HTML comments are dropped, across lines too', 'Kept words <!-- hidden words --> and more kept words\n<!-- a comment\nspanning lines long enough -->\n', ['Kept words and more kept words']],
    ['an unclosed comment runs to the end', 'A paragraph before the comment.\n\n<!-- never closed\nSecret text that is long enough\n', ['A paragraph before the comment.']],
    ['headings are not memories', '# A heading long enough to count\n## Another heading long enough\nBody text directly under it.\n', ['Body text directly under it.']],
    ['a setext heading is not a memory', 'A setext heading long enough\n===\nBody text below the heading.\n', ['Body text below the heading.']],
    ['a thematic break ends a paragraph', 'Paragraph above the break line.\n***\nParagraph below the break line.\n', ['Paragraph above the break line.', 'Paragraph below the break line.']],
    ['CRLF line endings', 'Windows line one of the text\r\nand its second line\r\n\r\nNext paragraph with CRLF.\r\n', ['Windows line one of the text and its second line', 'Next paragraph with CRLF.']],
    ['an empty note gives nothing', '', []],
  ];
  for (const [name, note, want] of cases) assert.deepEqual(texts(note), want, name);
});

test('Markdown comes out and each list item or table row is its own memory', () => {
  const cases = [
    ['links keep their text', 'Read [the design notes](https://x.example/d) and ![a diagram](d.png) with [refs][1] first.\n',
      ['Read the design notes and a diagram with refs first.']],
    ['an autolink keeps its address', 'The shared calendar lives at <https://cal.example/ann> for everyone.\n',
      ['The shared calendar lives at https://cal.example/ann for everyone.']],
    ['wiki links keep their label, else their target', 'Talked to [[Ann Lee|Ann]] about [[Project X#Goals]] today ![[photo.png]]\n',
      ['Talked to Ann about Project X today']],
    ['emphasis, code spans, highlights, tags and footnotes go', 'It is **really** _very_ ~~not~~ ==key== to run `make` <b>now</b>[^1] in snake_case.\n',
      ['It is really very not key to run make now in snake_case.']],
    ['a list is one memory an item; task boxes and short items go', '- [ ] Book the flight to Lisbon for May\n- [x] Buy milk\n* Ask Ann which seat she wants\n  as she flies a lot\n1. Numbered items count as items too\n',
      ['Book the flight to Lisbon for May', 'Ask Ann which seat she wants as she flies a lot', 'Numbered items count as items too']],
    ['a paragraph after a list is its own', '- An item that is long enough here\n\nA paragraph after the list of items.\n',
      ['An item that is long enough here', 'A paragraph after the list of items.']],
    ['table rows become their cells; the rule line goes', '| Person | Seat |\n|---|:---:|\n| Ann Lee | window seat on long flights |\n',
      ['Ann Lee, window seat on long flights']],
    ['quotes lose their markers', '> Quoted words from a meeting\n> that go on here.\n',
      ['Quoted words from a meeting that go on here.']],
    ['a line of dashes under a list item is a rule, not a heading', '- A list item long enough to keep\n---\nText after the rule line here.\n',
      ['A list item long enough to keep', 'Text after the rule line here.']],
  ];
  for (const [name, note, want] of cases) assert.deepEqual(texts(note), want, name);
});

test('the kind is guessed from the words', () => {
  const cases = [
    ['Ann prefers the window seat on planes.', 'preference'],
    ['Bob really likes oat milk in his coffee.', 'preference'],
    ['We decided to move the launch to June.', 'decision'],
    ['The team agreed to drop the beta program.', 'decision'],
    ['Dentist appointment on 2024-05-03 at nine.', 'event'],
    ['The offsite is on March 14th in Porto.', 'event'],
    ['I learned that small PRs get reviewed faster.', 'insight'],
    ['The office is on the fourth floor of the building.', 'fact'],
    ['Likelihood of rain is not a preference at all.', 'fact'],
  ];
  for (const [note, kind] of cases) assert.equal(extract(`${note}\n`, '/v/n.md').memories[0].kind, kind, note);
});

test('a long paragraph is cut at 2,000 characters', () => {
  const long = 'é'.repeat(2500);
  const [m] = extract(long, '/v/long.md').memories;
  assert.equal(Array.from(m.text).length, 2000);
  assert.equal(m.text, 'é'.repeat(2000));
  // Two paragraphs that differ only after the cut are the same memory.
  assert.equal(texts(`${long}a\n\n${long}b\n`).length, 1);
});

test('title, date and entities', () => {
  const cases = [
    ['/v/Plan.md', '# Launch plan #\nText that links [[Ann]], [[Bob|Robert]] and [[Plan#Goals]] and [[Ann]].\n',
      { sourceTitle: 'Launch plan', noteDate: null, entities: ['Ann', 'Bob', 'Plan'] }],
    ['/v/Plan.markdown', '## Only a second level heading\nText without any wiki links in it.\n',
      { sourceTitle: 'Plan', noteDate: null, entities: [] }],
    ['/v/2024-01-31 standup.md', '```\n# not a heading\n```\nText of the standup of that day.\n',
      { sourceTitle: '2024-01-31 standup', noteDate: '2024-01-31', entities: [] }],
    ['/v/2024-02-30.md', 'A date in the name that does not exist.\n',
      { sourceTitle: '2024-02-30', noteDate: null, entities: [] }],
    ['/v/2023-05-06.md', '---\ndate: "2024-03-05T10:00"\n---\n# Title\nFront-matter date wins over the name.\n',
      { sourceTitle: 'Title', noteDate: '2024-03-05', entities: [] }],
    ['/v/n.md', '---\nDate: soon\n---\nA date that is not a date at all here.\n',
      { sourceTitle: 'n', noteDate: null, entities: [] }],
    ['/v/n.md', 'Links [[ ]] and [[|alias]] name nothing at all.\n',
      { sourceTitle: 'n', noteDate: null, entities: [] }],
  ];
  for (const [file, note, want] of cases) {
    const out = extract(note, file);
    assert.equal(out.sourceTitle, want.sourceTitle, file);
    assert.equal(out.noteDate, want.noteDate, file);
    assert.deepEqual(out.memories[0].entities, want.entities, file);
  }
});

test('pathological notes stay linear', () => {
  // Each would take minutes with a backtracking pattern over the whole line.
  const notes = [
    `# ${' '.repeat(200000)}x`,
    `${'<!--'.repeat(100000)}`,
    `${'[['.repeat(100000)}`,
    `${'= '.repeat(100000)}x`,
    `${'* '.repeat(100000)}x`,
  ];
  const started = Date.now();
  for (const note of notes) extract(note, '/v/n.md');
  assert.ok(Date.now() - started < 20000);
});

// A chat model that answers the given texts in turn and records what it was asked.
function scriptedChat(...answers) {
  const asked = [];
  const chat = async (messages, format) => {
    asked.push({ messages, format });
    const a = answers[Math.min(asked.length - 1, answers.length - 1)];
    if (a instanceof Error) throw a;
    return typeof a === 'string' ? a : JSON.stringify(a);
  };
  return { chat, asked };
}

const NOTE = '---\ndate: 2024-05-01\n---\n# Trip\nAnn likes window seats.\n\n```\nsecret code\n```\nWe decided to fly on Friday.\n';

test('with a model: its memories, kinds and entities, in plain words; the note it read has no code', async () => {
  const { chat, asked } = scriptedChat({
    memories: [
      { text: 'Ann likes **window** seats.', kind: 'preference', entities: ['Ann', ' Ann '] },
      { text: 'They decided to fly on Friday.', kind: 'decision', entities: [] },
      { text: 'Ann likes window seats.', kind: 'fact', entities: [] },
    ],
  });
  const out = await extractWithModel(NOTE, '/v/trip.md', chat);
  assert.deepEqual(out, {
    sourceTitle: 'Trip',
    noteDate: '2024-05-01',
    memories: [
      { text: 'Ann likes window seats.', kind: 'preference', entities: ['Ann'] },
      { text: 'They decided to fly on Friday.', kind: 'decision', entities: [] },
    ],
  });
  assert.equal(asked.length, 1);
  assert.equal(asked[0].format, MEMORY_SCHEMA);
  const prompt = asked[0].messages.at(-1).content;
  assert.match(prompt, /^Title: Trip\nNOTE:\n# Trip\nAnn likes window seats\./);
  assert.ok(!prompt.includes('secret code') && !prompt.includes('date: 2024'), prompt);
});

test('with a model: an unusable answer is asked for once more, then given up', async () => {
  const good = { memories: [{ text: 'Ann likes window seats.', kind: 'preference', entities: ['Ann'] }] };
  const cases = [
    ['not JSON, then good', ['Sure! {"memories": [', good], 2, null],
    ['fenced JSON is taken', [`\`\`\`json\n${JSON.stringify(good)}\n\`\`\``], 1, null],
    ['a wrong kind twice', [{ memories: [{ text: 'x', kind: 'gossip', entities: [] }] }], 2,
      "the model's answer was unusable twice (the answer.memories[0].kind is not one of fact, preference, decision, insight, event)"],
    ['not JSON twice', ['no', 'still no'], 2, "the model's answer was unusable twice (the answer is not JSON)"],
    // Millions deep (15 MiB), refused before it is parsed; so is one nested deeper than any answer needs.
    ['nested millions deep', [`${'['.repeat(7.5 * 1024 * 1024)}${']'.repeat(7.5 * 1024 * 1024)}`,
      `{"memories":[{"text":"x","kind":"fact","entities":${'['.repeat(20)}${']'.repeat(20)}}]}`], 2,
    "the model's answer was unusable twice (the answer is nested too deeply)"],
  ];
  for (const [name, answers, calls, failure] of cases) {
    const { chat, asked } = scriptedChat(...answers);
    const run = extractWithModel(NOTE, '/v/trip.md', chat);
    if (failure) await assert.rejects(run, (err) => err instanceof UnusableAnswer && err.message === failure, name);
    else assert.deepEqual((await run).memories, good.memories, name);
    assert.equal(asked.length, calls, name);
  }
  // A failing model server is the caller's to handle: its error passes through.
  const down = new Error('No model server answers at 127.0.0.1:11434.');
  await assert.rejects(extractWithModel(NOTE, '/v/trip.md', scriptedChat(down).chat), (err) => err === down);
  // A note too long for the model is not sent at all.
  const long = scriptedChat(good);
  await assert.rejects(extractWithModel(`${'word '.repeat(50000)}\n`, '/v/long.md', long.chat), UnusableAnswer);
  assert.equal(long.asked.length, 0);
  // A long note is read in pieces, each asked on its own.
  const pieces = scriptedChat(good);
  const paragraphs = Array.from({ length: 40 }, (_, i) => `Paragraph ${i} ${'text '.repeat(60)}`).join('\n\n');
  await extractWithModel(paragraphs, '/v/p.md', pieces.chat);
  assert.ok(pieces.asked.length >= 2 && pieces.asked.every((a) => a.messages.at(-1).content.length <= 6100), String(pieces.asked.length));
});

test('the schema check finds what breaks the memory format', () => {
  const m = (over) => ({ memories: [{ text: 'A memory text.', kind: 'fact', entities: [], ...over }] });
  const cases = [
    [m({}), null],
    [[], 'the answer is not a JSON object'],
    [{}, 'the answer has no memories'],
    [{ memories: {} }, 'the answer.memories is not a list'],
    [m({ text: '' }), 'the answer.memories[0].text is empty'],
    [m({ text: 'x'.repeat(2001) }), 'the answer.memories[0].text is longer than 2000 characters'],
    [m({ entities: ['ok', 3] }), 'the answer.memories[0].entities[1] is not a text'],
    [m({ extra: true }), 'the answer.memories[0] has an unknown key extra'],
    [{ memories: Array(51).fill(m({}).memories[0]) }, 'the answer.memories holds more than 50 items'],
  ];
  for (const [value, want] of cases) assert.equal(schemaError(MEMORY_SCHEMA, value), want, JSON.stringify(value).slice(0, 60));
});
