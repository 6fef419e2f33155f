// Through the app as it calls the stand-in: an agent brought over from Claude Code leaves its keys
// behind, and the file viewer's Office text of a .docx, a .pptx and a .xlsx the test makes.
import assert from 'node:assert/strict';
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { test } from 'node:test';
import { makeHome, Norva, repoRoot } from './driver.mjs';
import { noServer, standInEnv, waitForServer } from './standin.mjs';

const { writeZip } = createRequire(import.meta.url)(path.join(repoRoot, 'tovak', 'lib', 'zip.js'));

function write(file, content) {
  mkdirSync(path.dirname(file), { recursive: true });
  writeFileSync(file, content);
}

async function route(norva, name, args) {
  const reply = await norva.invoke('bots_call', { route: name, args });
  assert.equal(reply.ok, true, `${name}: ${JSON.stringify(reply)}`);
  return reply.data;
}

test('an imported agent file keeps no key anywhere in the data folder', { skip: noServer }, async (t) => {
  const home = makeHome();
  const keys = [`sk-ant-api03-${'e2E_'.repeat(12)}`, `ghp_${'E2e'.repeat(12)}`];
  write(path.join(home, '.claude', 'agents', 'release.md'), `---\nname: Release\n---\nModel key ${keys[0]}, push token ${keys[1]}.\n`);
  const norva = new Norva({ t, home, env: standInEnv });
  await waitForServer(norva);

  const scan = await route(norva, 'bots_importfrom_scan', { source: 'claude', projects: [] });
  assert.deepEqual(scan.items.map((i) => [i.name, i.secrets, i.secret_kinds]), [['Release', 2, { 'code-host token': 1, 'provider key': 1 }]]);
  assert.deepEqual((await route(norva, 'bots_importfrom_run', { source: 'claude', projects: [], ids: ['release'] })).created.map((c) => c.name), ['Release']);
  const data = path.join(home, '.norva');
  const holding = readdirSync(data, { recursive: true, withFileTypes: true }).filter((e) => e.isFile())
    .map((e) => path.join(e.parentPath, e.name)).filter((f) => keys.some((k) => readFileSync(f, 'latin1').includes(k)));
  assert.deepEqual(holding, []);
});

test('a document, a presentation and a workbook show their text in the viewer', { skip: noServer }, async (t) => {
  const home = makeHome();
  const t1 = (ns, text) => `<${ns}:p><${ns}:r><${ns}:t>${text}</${ns}:t></${ns}:r></${ns}:p>`;
  const files = {
    'out/brief.docx': [{ name: 'word/document.xml', data: `<w:document><w:body>${t1('w', 'Goals')}${t1('w', 'Ship in May.')}</w:body></w:document>` }],
    'out/pitch.pptx': [{ name: 'ppt/slides/slide1.xml', data: `<p:sld>${t1('a', 'Norva')}</p:sld>` }, { name: 'ppt/slides/slide2.xml', data: `<p:sld>${t1('a', 'Thanks')}</p:sld>` }],
    'out/costs.xlsx': [
      { name: 'xl/workbook.xml', data: '<workbook><sheets><sheet name="Q1" r:id="rId1"/></sheets></workbook>' },
      { name: 'xl/_rels/workbook.xml.rels', data: '<Relationships><Relationship Id="rId1" Target="worksheets/sheet1.xml"/></Relationships>' },
      { name: 'xl/sharedStrings.xml', data: '<sst><si><t>Rent</t></si></sst>' },
      { name: 'xl/worksheets/sheet1.xml', data: '<worksheet><sheetData><row><c t="s"><v>0</v></c><c><v>1200</v></c></row></sheetData></worksheet>' },
    ],
  };
  for (const [rel, entries] of Object.entries(files)) write(path.join(home, rel), writeZip(entries.map((e) => ({ name: e.name, data: Buffer.from(e.data) }))));
  const norva = new Norva({ t, home, env: standInEnv });
  await waitForServer(norva);

  const preview = (rel) => route(norva, 'bots_preview_office', { path: path.join(home, rel) });
  assert.deepEqual(await preview('out/brief.docx'), { paragraphs: ['Goals', 'Ship in May.'], type: 'document' });
  assert.deepEqual(await preview('out/pitch.pptx'), { slides: ['Norva', 'Thanks'], type: 'slides' });
  assert.deepEqual(await preview('out/costs.xlsx'), { sheets: [{ name: 'Q1', rows: [['Rent', '1200']] }] });
});
