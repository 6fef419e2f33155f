'use strict';
// The text of Word, PowerPoint and Excel files: what the one-pass reader takes from
// the XML of their parts, and what it refuses, in a temporary home folder.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { tempDir } = require('./helpers');
const { writeZip } = require('../lib/zip');
const { fileText } = require('../lib/file-text');
const { docxText, pptxText, xlsxSheets, xlsxText } = require('../lib/office-text');

const W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"';
const A = 'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"';

const word = (body) => writeZip([{ name: 'word/document.xml', data: Buffer.from(`<?xml version="1.0"?><w:document ${W}><w:body>${body}</w:body></w:document>`) }]);
const slide = (body) => Buffer.from(`<?xml version="1.0"?><p:sld ${A}><p:cSld><p:spTree>${body}</p:spTree></p:cSld></p:sld>`);

// The zip with the unpacked size its directory gives for `name` set to `size`.
function declaring(zip, name, size) {
  const out = Buffer.from(zip);
  for (let at = out.indexOf(Buffer.from([0x50, 0x4b, 0x01, 0x02])); at >= 0; at = out.indexOf(Buffer.from([0x50, 0x4b, 0x01, 0x02]), at + 4)) {
    const nameLen = out.readUInt16LE(at + 28);
    if (out.toString('utf8', at + 46, at + 46 + nameLen) === name) out.writeUInt32LE(size, at + 24);
  }
  return out;
}

test('a Word document is read paragraph by paragraph, whatever its markup holds', () => {
  const cases = [
    ['runs, a tab and a break', '<w:p><w:r><w:t>One</w:t></w:r><w:r><w:tab/><w:t>two</w:t><w:br/><w:t>three</w:t></w:r></w:p>', 'One two three'],
    ['entities', '<w:p><w:r><w:t>Fish &amp; chips &#233;t&#xE9; &lt;3 &bogus;</w:t></w:r></w:p>', 'Fish & chips été <3 &bogus;'],
    ['an attribute holding ">"', '<w:p><w:r><w:t xml:space="preserve" w:x="a>b">Kept</w:t></w:r></w:p>', 'Kept'],
    ['text outside a text run', '<w:p><w:pPr>not text</w:pPr><w:r><w:t>Only this</w:t></w:r></w:p>', 'Only this'],
    ['comments and CDATA', '<w:p><!-- <w:t>no</w:t> --><w:r><w:t><![CDATA[a <b> c]]></w:t></w:r></w:p>', 'a <b> c'],
    ['a self-closing text element', '<w:p><w:r><w:t/>after</w:r></w:p>', ''],
    ['paragraphs', '<w:p><w:r><w:t>First</w:t></w:r></w:p><w:p></w:p><w:p><w:r><w:t> Second </w:t></w:r></w:p>', 'First\n\nSecond'],
    ['text runs never closed', `<w:p>${'<w:t>x'.repeat(2000)}</w:p>`, 'x'.repeat(2000)],
    ['a tag never closed', '<w:p><w:r><w:t>Cut</w:t></w:r></w:p><w:p><w:t a="', 'Cut'],
  ];
  for (const [what, body, text] of cases) assert.equal(docxText(word(body)), text, what);
  assert.throws(() => docxText(writeZip([{ name: 'other.xml', data: Buffer.from('<x/>') }])), /holds no document text/);
  assert.throws(() => docxText(Buffer.from('not a zip')), /The Word file could not be opened/);
});

test('a presentation is read slide by slide, in the order of their numbers', () => {
  const zip = writeZip([
    { name: 'ppt/slides/slide10.xml', data: slide('<a:p><a:r><a:t>Ten</a:t></a:r></a:p>') },
    { name: 'ppt/slides/slide2.xml', data: slide('<a:p><a:r><a:t>Two</a:t></a:r><a:br/><a:r><a:t>lines</a:t></a:r></a:p><a:p><a:r><a:t>More</a:t></a:r></a:p>') },
    { name: 'ppt/slides/slide1.xml', data: slide('<a:p><a:r><a:t>Title</a:t></a:r></a:p>') },
    { name: 'ppt/slides/slide3.xml', data: slide('<a:p></a:p>') },
    { name: 'ppt/notesSlides/notesSlide1.xml', data: slide('<a:p><a:r><a:t>Speaker notes</a:t></a:r></a:p>') },
  ]);
  assert.equal(pptxText(zip), 'Slide 1\n\nTitle\n\nSlide 2\n\nTwo lines\n\nMore\n\nSlide 4\n\nTen');
  assert.throws(() => pptxText(writeZip([{ name: 'ppt/presentation.xml', data: Buffer.from('<p/>') }])), /holds no slides/);
});

const S = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"';
const R = 'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"';
const sheetXml = (rows) => Buffer.from(`<worksheet ${S}><sheetData>${rows}</sheetData></worksheet>`);

// A workbook of `sheets` [{name, rows}] in its workbook order, the parts named
// apart from that order as they may be.
function workbook(sheets, strings) {
  const entries = [
    { name: 'xl/workbook.xml', data: Buffer.from(`<workbook ${S} ${R}><sheets>${sheets.map((x, i) => `<sheet name="${x.name}" sheetId="${i + 1}" r:id="rId${i + 1}"/>`).join('')}</sheets></workbook>`) },
    { name: 'xl/_rels/workbook.xml.rels', data: Buffer.from(`<Relationships>${sheets.map((_, i) => `<Relationship Id="rId${i + 1}" Target="worksheets/sheet${sheets.length - i}.xml"/>`).join('')}</Relationships>`) },
    ...sheets.map((x, i) => ({ name: `xl/worksheets/sheet${sheets.length - i}.xml`, data: sheetXml(x.rows) })),
  ];
  if (strings) entries.push({ name: 'xl/sharedStrings.xml', data: Buffer.from(`<sst ${S}>${strings}</sst>`) });
  return writeZip(entries);
}

test('a workbook is read sheet by sheet in its own order, each cell as the user sees its text', () => {
  const strings = '<si><t>Name</t></si><si><r><t>Ri</t></r><r><t>ch</t></r><rPh><t>phonetic</t></rPh></si><si/><si><t>A &amp; B</t></si>';
  const rows = [
    '<row r="1"><c r="A1" t="s"><v>0</v></c><c r="C1" t="s"><v>1</v></c></row>',
    '<row r="2"><c r="A2" t="inlineStr"><is><t>inline</t></is></c><c r="B2"><f>SUM(1,2)</f><v>3</v></c><c r="C2" t="b"><v>1</v></c></row>',
    '<row r="3"><c r="A3" s="1"/></row>',
    '<row r="4"><c r="B4" t="s"><v>3</v></c><c r="BZ4"><v>far</v></c><c r="D4" t="s"><v>99</v></c></row>',
  ].join('');
  const sheets = xlsxSheets(workbook([{ name: 'Team', rows }, { name: 'Empty', rows: '' }], strings));
  assert.deepEqual(sheets, [
    { name: 'Team', rows: [['Name', '', 'Rich'], ['inline', '3', 'TRUE'], ['', 'A & B', '', '']] },
    { name: 'Empty', rows: [] },
  ]);
  assert.equal(xlsxText(workbook([{ name: 'One', rows: '<row><c t="inlineStr"><is><t>a</t></is></c><c><v>2</v></c></row>' }])), 'One\na\t2');

  // Without a workbook part, the sheets come in the order of their numbers.
  const bare = writeZip([{ name: 'xl/worksheets/sheet2.xml', data: sheetXml('<row><c><v>2</v></c></row>') }, { name: 'xl/worksheets/sheet1.xml', data: sheetXml('<row><c><v>1</v></c></row>') }]);
  assert.deepEqual(xlsxSheets(bare), [{ name: 'Sheet 1', rows: [['1']] }, { name: 'Sheet 2', rows: [['2']] }]);
  // A sheet is read up to the rows the viewer shows.
  const long = xlsxSheets(workbook([{ name: 'Long', rows: '<row><c><v>1</v></c></row>'.repeat(2000) }]));
  assert.equal(long[0].rows.length, 500);
  assert.throws(() => xlsxSheets(writeZip([{ name: 'xl/styles.xml', data: Buffer.from('<x/>') }])), /holds no sheets/);
});

test('an Office file unpacks only its text parts, within a bound, and is read beneath the home folder', async (t) => {
  const home = tempDir(t, 'norva-office-');
  const outside = tempDir(t, 'norva-outside-');
  const saved = process.env.HOME;
  process.env.HOME = home;
  t.after(() => {
    process.env.HOME = saved;
  });
  const put = (dir, name, bytes) => {
    fs.writeFileSync(path.join(dir, name), bytes);
    return path.join(dir, name);
  };
  // A part nobody reads may claim to be huge: it is never unpacked.
  const padded = declaring(writeZip([
    { name: 'word/document.xml', data: Buffer.from(`<w:document ${W}><w:p><w:r><w:t>Small</w:t></w:r></w:p></w:document>`) },
    { name: 'word/media/big.bin', data: Buffer.from('x') },
  ]), 'word/media/big.bin', 0xfffffff0);
  assert.equal(await fileText(put(home, 'padded.docx', padded), 'docx'), 'Small');
  // The text part itself past the bound is refused, not unpacked.
  const bomb = declaring(word('<w:p/>'), 'word/document.xml', 65 * 1024 * 1024);
  await assert.rejects(fileText(put(home, 'bomb.docx', bomb), 'docx'), /could not be opened: .*unpacks to more than 64 MiB/);
  // A folder on the way that leads out of home is not read through.
  put(outside, 'secret.docx', word('<w:p><w:r><w:t>Outside</w:t></w:r></w:p>'));
  fs.symlinkSync(outside, path.join(home, 'away'));
  await assert.rejects(fileText(path.join(home, 'away', 'secret.docx'), 'docx'), /leads outside your home folder/);
  fs.symlinkSync(path.join(home, 'padded.docx'), path.join(home, 'link.docx'));
  await assert.rejects(fileText(path.join(home, 'link.docx'), 'docx'), /symbolic link/);
});

test('a file that cannot be opened is said so in words, never by the system\'s code', (t) => {
  const { readNoFollow } = require('../lib/office-text');
  const dir = tempDir(t);
  const locked = path.join(dir, 'locked.docx');
  fs.writeFileSync(locked, 'x');
  fs.chmodSync(locked, 0);
  const canRead = (() => {
    try {
      fs.closeSync(fs.openSync(locked, 'r'));
      return true;
    } catch {
      return false;
    }
  })();
  // [file, the words]; a reader that may open anything (root) cannot meet a locked file.
  const cases = [[path.join(dir, 'gone.docx'), 'The file could not be opened: it was not found.']];
  if (!canRead) cases.push([locked, 'The file could not be opened: this computer did not allow it.']);
  for (const [file, words] of cases) assert.throws(() => readNoFollow(file, 1024, 'Word file'), { message: words }, file);
});
