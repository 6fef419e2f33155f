'use strict';
// What the extractor takes from a note: prose paragraphs, not front matter,
// code, comments or headings; the note's title and date; wiki-link targets.

const test = require('node:test');
const assert = require('node:assert/strict');
const { extract } = require('../lib/extractor');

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
    ['inline triple backticks do not open a fence', '```inline``` code stays in the paragraph\n', ['```inline``` code stays in the paragraph']],
    ['HTML comments are dropped, across lines too', 'Kept words <!-- hidden words --> and more kept words\n<!-- a comment\nspanning lines long enough -->\n', ['Kept words  and more kept words']],
    ['an unclosed comment runs to the end', 'A paragraph before the comment.\n\n<!-- never closed\nSecret text that is long enough\n', ['A paragraph before the comment.']],
    ['headings are not memories', '# A heading long enough to count\n## Another heading long enough\nBody text directly under it.\n', ['Body text directly under it.']],
    ['a setext heading is not a memory', 'A setext heading long enough\n===\nBody text below the heading.\n', ['Body text below the heading.']],
    ['a thematic break ends a paragraph', 'Paragraph above the break line.\n***\nParagraph below the break line.\n', ['Paragraph above the break line.', 'Paragraph below the break line.']],
    ['CRLF line endings', 'Windows line one of the text\r\nand its second line\r\n\r\nNext paragraph with CRLF.\r\n', ['Windows line one of the text and its second line', 'Next paragraph with CRLF.']],
    ['an empty note gives nothing', '', []],
  ];
  for (const [name, note, want] of cases) assert.deepEqual(texts(note), want, name);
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
