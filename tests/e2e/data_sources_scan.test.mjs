// The data-source scan through the headless driver on a folder tree built here: Markdown of every
// ending, PDFs in and out of vaults, vaults nested and with names that are not UTF-8, the folders
// the walk leaves out, links, the depth edge, the user's ignore rules, and the paths it refuses.
import assert from 'node:assert/strict';
import { chmodSync, mkdirSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { Norva, makeHome } from './driver.mjs';

const OUTSIDE = 'Path is outside your home folder and your memory locations.';
const EMPTY = { markdownInVaults: 0, markdownLoose: 0, obsidianFound: false, pdf: 0, vaultCount: 0, vaults: [] };

function put(file, text = 'x') {
  mkdirSync(path.dirname(file), { recursive: true });
  writeFileSync(file, text);
}

// Returns the scan's root and what the scan must count in it.
function buildTree(home, outside) {
  const root = path.join(home, 'Scan');
  const at = (...parts) => path.join(root, ...parts);
  // Loose notes: every Markdown ending in any case, and a file named just ".md".
  for (const f of ['a.md', 'B.MD', 'c.markdown', 'D.Markdown', 'e.mdx', 'F.MDX', '.md']) put(at(f));
  for (const f of ['notes.md.bak', 'readme.txt', 'md', 'pdf']) put(at(f));
  // PDFs outside and inside a vault count alike.
  put(at('doc.pdf'));
  put(at('z.PDF'));
  // The root holds .obsidian itself: it is not listed as a vault, its notes stay loose.
  put(at('.obsidian', 'workspace.json'), '{}');
  // A vault with a vault inside: only the outer one is listed, the inner notes count for it.
  put(at('Vault', '.obsidian', 'app.json'), '{}');
  put(at('Vault', '.obsidian', 'plugin.md'));
  put(at('Vault', '.obsidian', 'x.pdf'));
  put(at('Vault', 'n1.md'));
  put(at('Vault', 'Sub', 'n2.markdown'));
  put(at('Vault', 'inside.pdf'));
  put(at('Vault', 'inner', '.obsidian', 'app.json'), '{}');
  put(at('Vault', 'inner', 'n3.md'));
  // A vault whose folder name is not UTF-8 is listed with the replacement character.
  const latin1 = Buffer.concat([Buffer.from(`${root}/Caf`), Buffer.from([0xe9])]);
  mkdirSync(Buffer.concat([latin1, Buffer.from('/.obsidian')]), { recursive: true });
  writeFileSync(Buffer.concat([latin1, Buffer.from('/menu.md')]), 'x');
  // ".obsidian" as a file makes no vault.
  put(at('Fake', '.obsidian'));
  put(at('Fake', 'f.md'));
  // A code project (a manifest beside its Markdown) and a folder of boilerplate only are left
  // out; a folder with boilerplate and a note of the user's is read.
  put(at('proj', 'package.json'), '{}');
  put(at('proj', 'README.md'));
  put(at('proj', 'guide.md'));
  put(at('Docs', 'README.md'));
  put(at('Docs', 'LICENSE.md'));
  put(at('Mixed', 'README.md'));
  put(at('Mixed', 'plan.md'));
  // Skip-list, hidden and versioned folders are not entered; other dated names are.
  for (const dir of ['node_modules', 'build', 'Library', '.hidden', '.git', 'tool-1.2.3', 'apache-kafka', 'jdk17']) {
    put(at(dir, 'x.md'));
    put(at(dir, 'x.pdf'));
  }
  put(at('notes-2024', 'x.md'));
  put(at('v2', 'y.md'));
  // Links, to files and folders, inside and outside the home folder, and a loop: never followed.
  put(path.join(outside, 'far.md'));
  put(path.join(home, 'Elsewhere', 'near.md'));
  put(path.join(home, 'Elsewhere', 'near.pdf'));
  symlinkSync(path.join(home, 'Elsewhere', 'near.md'), at('link.md'));
  symlinkSync(path.join(home, 'Elsewhere', 'near.pdf'), at('link.pdf'));
  symlinkSync(path.join(home, 'Elsewhere'), at('linkdir'));
  symlinkSync(outside, at('outdir'));
  symlinkSync(root, at('Vault', 'loop'));
  symlinkSync(at('missing-target'), at('dangling.md'));
  // Folders down to depth 16 are read; the folders inside a depth-16 folder are not entered.
  let deep = root;
  for (let i = 1; i <= 17; i += 1) {
    deep = path.join(deep, String(i));
    put(path.join(deep, `level-${i}.md`));
  }
  return {
    root,
    expected: {
      markdownInVaults: 4,
      // 7 endings, Fake, Mixed (2), notes-2024, v2, depth 1 to 16.
      markdownLoose: 7 + 1 + 2 + 1 + 1 + 16,
      obsidianFound: true,
      pdf: 3,
      vaultCount: 2,
      vaults: [{ name: 'Caf\uFFFD', noteCount: 1 }, { name: 'Vault', noteCount: 3 }],
    },
  };
}

const byName = (reply) => ({ ...reply, vaults: [...reply.vaults].sort((a, b) => (a.name < b.name ? -1 : 1)) });

test('the scan counts a built tree by the rules of the notes index, in byte order', async (t) => {
  const home = makeHome();
  const outside = path.join(tmpdir(), `${path.basename(home)}-outside`);
  t.after(() => rmSync(outside, { recursive: true, force: true }));
  const { root, expected } = buildTree(home, outside);
  const norva = new Norva({ t, home });

  const reply = await norva.call('data_sources_scan', { path: root });
  assert.equal(reply.ok, true, reply.error);
  assert.deepEqual(Object.keys(reply.value), ['markdownInVaults', 'markdownLoose', 'obsidianFound', 'pdf', 'vaultCount', 'vaults']);
  assert.deepEqual(byName(reply.value), expected);
  assert.deepEqual(reply.value.vaults.map((v) => Object.keys(v)), [['name', 'noteCount'], ['name', 'noteCount']]);
  // The same root written with "." and ".." and a final slash.
  assert.deepEqual(byName(await norva.invoke('data_sources_scan', { path: `${home}/x/../Scan/./` })), expected);

  // A corrupt ignore store means no rules of the user's; a good one is read for each scan.
  put(path.join(home, '.norva', 'ignore.json'), '{"folders": [');
  assert.deepEqual(byName(await norva.invoke('data_sources_scan', { path: root })), expected);
  put(path.join(home, '.norva', 'ignore.json'), JSON.stringify({ folders: [path.join(root, 'Vault')], files: [], globs: ['*.mdx'], aiSuggested: [] }));
  const ruled = await norva.invoke('data_sources_scan', { path: root });
  assert.deepEqual(ruled, { ...expected, markdownInVaults: 1, markdownLoose: expected.markdownLoose - 2, pdf: 2, vaultCount: 1, vaults: [{ name: 'Caf\uFFFD', noteCount: 1 }] });
  await norva.close();
});

test('refused paths reject with the path rule\'s text; roots that cannot be listed count nothing', async (t) => {
  const home = makeHome();
  const outside = path.join(tmpdir(), `${path.basename(home)}-outside`);
  t.after(() => rmSync(outside, { recursive: true, force: true }));
  put(path.join(outside, 'far.md'));
  put(path.join(home, 'file.md'));
  put(path.join(home, 'Inside', 'near.md'));
  symlinkSync(outside, path.join(home, 'way-out'));
  symlinkSync(path.join(home, 'Inside'), path.join(home, 'way-in'));
  symlinkSync(path.join(home, 'loop-b'), path.join(home, 'loop-a'));
  symlinkSync(path.join(home, 'loop-a'), path.join(home, 'loop-b'));
  const norva = new Norva({ t, home });
  const refused = [
    ['', 'path required'],
    ['Scan', OUTSIDE],
    ['~', OUTSIDE],
    ['~/Inside', OUTSIDE],
    [`${home}\0/Inside`, OUTSIDE],
    [`${home}/../${path.basename(outside)}`, OUTSIDE],
    ['/etc', OUTSIDE],
    [outside, OUTSIDE],
    // The root is checked where its links lead.
    [path.join(home, 'way-out'), OUTSIDE],
    [path.join(home, 'way-out', 'deeper'), OUTSIDE],
    [path.join(home, 'loop-a'), OUTSIDE],
  ];
  for (const [p, error] of refused) {
    assert.deepEqual(await norva.call('data_sources_scan', { path: p }), { id: norva.nextId - 1, ok: false, error }, JSON.stringify(p));
  }
  const why = (reason) => `invalid args \`path\` for command \`data_sources_scan\`: ${reason}`;
  const malformed = [
    [{}, why('command data_sources_scan missing required key path')],
    [{ path: null }, why('invalid type: null, expected a string')],
    [{ path: ['/'] }, why('invalid type: sequence, expected a string')],
  ];
  for (const [args, error] of malformed) assert.equal((await norva.call('data_sources_scan', args)).error, error);

  const counted = [
    [path.join(home, 'missing'), EMPTY],
    [path.join(home, 'file.md'), EMPTY],
    [path.join(home, 'way-in'), { ...EMPTY, markdownLoose: 1 }],
  ];
  for (const [p, value] of counted) assert.deepEqual(await norva.invoke('data_sources_scan', { path: p }), value, p);

  // Root reads every folder, so an unreadable one can only be shown by another user.
  if (process.getuid() !== 0) {
    put(path.join(home, 'Locked', 'Sub', 'hidden.md'));
    put(path.join(home, 'Locked', 'open.md'));
    chmodSync(path.join(home, 'Locked', 'Sub'), 0);
    assert.deepEqual(await norva.invoke('data_sources_scan', { path: path.join(home, 'Locked') }), { ...EMPTY, markdownLoose: 1 });
    chmodSync(path.join(home, 'Locked', 'Sub'), 0o700);
  }
  await norva.close();
});
