'use strict';
// The file viewer's text of Office files through the route: a document's
// paragraphs, a presentation's slides, a workbook's sheets, and the files it
// will not read.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startServer, fixtureHome, tempDir } = require('./helpers');
const { writeZip } = require('../lib/zip');

const W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"';
const A = 'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"';
const para = (ns, text) => `<${ns}:p><${ns}:r><${ns}:t>${text}</${ns}:t></${ns}:r></${ns}:p>`;

const FILES = {
  'Reports/letter.docx': writeZip([{ name: 'word/document.xml', data: Buffer.from(`<w:document ${W}><w:body>${para('w', 'Dear Ada,')}${para('w', 'See you soon.')}</w:body></w:document>`) }]),
  'deck.pptx': writeZip([
    { name: 'ppt/slides/slide1.xml', data: Buffer.from(`<p:sld ${A}>${para('a', 'Plan')}</p:sld>`) },
    { name: 'ppt/slides/slide2.xml', data: Buffer.from(`<p:sld ${A}></p:sld>`) },
    { name: 'ppt/slides/slide3.xml', data: Buffer.from(`<p:sld ${A}>${para('a', 'Ship')}${para('a', 'it')}</p:sld>`) },
  ]),
  'Budget.XLSX': writeZip([
    { name: 'xl/workbook.xml', data: Buffer.from('<workbook><sheets><sheet name="Costs" r:id="rId1"/><sheet name="Notes" r:id="rId2"/></sheets></workbook>') },
    { name: 'xl/_rels/workbook.xml.rels', data: Buffer.from('<Relationships><Relationship Id="rId1" Target="/xl/worksheets/sheet1.xml"/><Relationship Id="rId2" Target="worksheets/sheet2.xml"/></Relationships>') },
    { name: 'xl/sharedStrings.xml', data: Buffer.from('<sst><si><t>Item</t></si><si><t>Cost</t></si></sst>') },
    { name: 'xl/worksheets/sheet1.xml', data: Buffer.from('<worksheet><sheetData><row><c t="s"><v>0</v></c><c t="s"><v>1</v></c></row><row><c t="inlineStr"><is><t>Tea</t></is></c><c><v>4.5</v></c></row></sheetData></worksheet>') },
    { name: 'xl/worksheets/sheet2.xml', data: Buffer.from('<worksheet><sheetData><row><c t="inlineStr"><is><t>Paid</t></is></c></row></sheetData></worksheet>') },
  ]),
};

test('a document, a presentation and a workbook answer their text as the viewer shows it', async (t) => {
  const { home } = fixtureHome(t);
  for (const [rel, bytes] of Object.entries(FILES)) {
    fs.mkdirSync(path.dirname(path.join(home, rel)), { recursive: true });
    fs.writeFileSync(path.join(home, rel), bytes);
  }
  const s = await startServer(t, { home });
  const preview = (rel) => s.data('bots_preview_office', { path: path.join(home, rel) });
  assert.deepEqual(await preview('Reports/letter.docx'), { type: 'document', paragraphs: ['Dear Ada,', 'See you soon.'] });
  assert.deepEqual(await preview('deck.pptx'), { type: 'slides', slides: ['Plan', '', 'Ship\n\nit'] });
  assert.deepEqual(await preview('Budget.XLSX'), { sheets: [{ name: 'Costs', rows: [['Item', 'Cost'], ['Tea', '4.5']] }, { name: 'Notes', rows: [['Paid']] }] });

  const outside = tempDir(t, 'norva-elsewhere-');
  fs.writeFileSync(path.join(outside, 'letter.docx'), FILES['Reports/letter.docx']);
  fs.writeFileSync(path.join(home, 'fake.xlsx'), 'not a zip');
  fs.writeFileSync(path.join(home, 'bomb.docx'), writeZip([{ name: 'word/document.xml', data: Buffer.alloc(80 * 1024 * 1024, 0x20) }]));
  const refusals = [
    [path.join(outside, 'letter.docx'), /outside your home folder and your memory locations/],
    [path.join(home, 'notes.txt'), /^Norva previews only \.docx, \.pptx and \.xlsx files this way\.$/],
    ['deck.pptx', /must be an absolute path/],
    [path.join(home, 'missing.docx'), /could not be opened: it was not found/],
    [path.join(home, 'fake.xlsx'), /^The Excel file could not be opened: This zip cannot be used: it is not a zip file/],
    [path.join(home, 'bomb.docx'), /unpacks to more than 64 MiB/],
  ];
  for (const [file, error] of refusals) {
    const r = (await s.call('bots_preview_office', { path: file })).json;
    assert.equal(r.ok, false, file);
    assert.match(r.error, error, file);
  }
});
