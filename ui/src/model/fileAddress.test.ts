import { describe, expect, it } from 'vitest';
import { shell } from '../test/bridge';
import { baseName, extensionOf, fileAddress, folderOf, forgetFileLookups, kindOf, resolveReferences, sizeText } from './fileAddress';

describe('file kinds', () => {
  it.each([
    ['report.PDF?x=1#top', 'pdf', 'pdf'],
    ['photo.JPEG', 'jpeg', 'image'],
    ['notes.mdx', 'mdx', 'markdown'],
    ['data.geojson', 'geojson', 'json'],
    ['Makefile', '', 'other'],
    ['archive.tar.gz', 'gz', 'other'],
    ['https://x.io/clip.webm?t=3', 'webm', 'video'],
  ])('%s has extension %j and kind %s', (name, ext, kind) => {
    expect(extensionOf(name)).toBe(ext);
    expect(kindOf(name)).toBe(kind);
  });

  it.each([
    ['/a/b/c.png', 'c.png', '/a/b'],
    ['C:\\x\\y.md', 'y.md', 'C:\\x'],
    ['/a/b/', 'b', '/a/b'],
    ['/top', 'top', '/top'],
    ['plain', 'plain', 'plain'],
  ])('%s: base %s, folder %s', (path, base, folder) => {
    expect(baseName(path)).toBe(base);
    expect(folderOf(path)).toBe(folder);
  });
});

describe('file addresses', () => {
  it.each([
    ['/Volumes/Data/My Files/a b.png', false, 'norvafile://localhost/Volumes/Data/My%20Files/a%20b.png'],
    ['/home/u/#1?.md', false, 'norvafile://localhost/home/u/%231%3F.md'],
    ['relative/x.png', false, 'norvafile://localhost/relative/x.png'],
    ['C:\\Users\\me\\a b.png', true, 'http://norvafile.localhost/C:/Users/me/a%20b.png'],
    ['/home/u/a.png', true, 'http://norvafile.localhost/home/u/a.png'],
    ['HTTPS://x.io/a.png', false, 'HTTPS://x.io/a.png'],
    ['data:image/png;base64,AA', false, 'data:image/png;base64,AA'],
    ['', false, ''],
  ])('%s → %s', (path, windows, address) => expect(fileAddress(path, windows)).toBe(address));

  it('uses the base the shell names, on any platform', () => {
    expect(fileAddress('/home/u/a b.png', false, 'http://norvafile.localhost/')).toBe('http://norvafile.localhost/home/u/a%20b.png');
    expect(fileAddress('C:\\x\\y.png', true, 'http://files.test')).toBe('http://files.test/C:/x/y.png');
    expect(fileAddress('data:image/png;base64,AA', false, 'http://files.test')).toBe('data:image/png;base64,AA');
  });

  it.each([
    [undefined, ''],
    ['abc', ''],
    [512, '512 B'],
    [1536, '2 KB'],
    [1.5 * 1024 * 1024, '1.5 MB'],
    [3 * 1024 ** 3, '3.00 GB'],
  ])('size %j reads %j', (size, text) => expect(sizeText(size)).toBe(text));
});

describe('resolving references', () => {
  it('asks once for the same paths and bases, keeps input order, drops missing and repeated paths', async () => {
    forgetFileLookups();
    const tb = shell({
      preview_stat: {
        value: [
          { exists: true, input: 'img/a.png', path: '/v/img/a.png', name: 'a.png', size: 3 },
          { exists: false, input: 'gone.png' },
          { exists: true, input: '/v/img/a.png', path: '/v/img/a.png', name: 'a.png' },
        ],
      },
    });
    const inputs = ['img/a.png', 'https://x.io/b.gif?s=1', 'gone.png', '/v/img/a.png'];
    const [first, second] = await Promise.all([resolveReferences(inputs, ['/v']), resolveReferences(inputs, ['/v'])]);
    expect(tb.callsOf('preview_stat')).toHaveLength(1);
    expect(tb.callsOf('preview_stat')[0]!.args).toEqual({ paths: ['img/a.png', 'gone.png', '/v/img/a.png'], bases: ['/v'] });
    expect(first).toEqual(second);
    expect(first.map((f) => [f.path, f.name, f.kind, f.remote ?? false])).toEqual([
      ['/v/img/a.png', 'a.png', 'image', false],
      ['https://x.io/b.gif?s=1', 'b.gif', 'image', true],
    ]);
  });

  it('answers nothing for local paths outside the shell or when the lookup fails', async () => {
    forgetFileLookups();
    expect(await resolveReferences(['/v/a.png'])).toEqual([]);
    shell({ preview_stat: { error: 'boom' } });
    expect(await resolveReferences(['/v/a.png'])).toEqual([]);
  });
});
