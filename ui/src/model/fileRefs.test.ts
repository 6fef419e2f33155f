import { afterEach, describe, expect, it, vi } from 'vitest';
import { durationText, findReferences, readTextHead } from './fileRefs';
import { fileAddress } from './fileAddress';

describe('finding file references', () => {
  it.each<[string, string, string[]]>([
    ['a path in backticks is found once', 'See `/tmp/x.png` here', ['/tmp/x.png']],
    ['home paths, trailing punctuation dropped', 'Saved to ~/out/data.csv. Also ~/out/b.json!', ['~/out/data.csv', '~/out/b.json']],
    ['markdown link targets', 'Read [the report](<reports/q1.pdf>) and [x](notes.md)', ['reports/q1.pdf', 'notes.md']],
    ['web media stay, a web page of another kind does not', 'https://x.io/a.png?w=2 and https://x.io/readme.md', ['https://x.io/a.png?w=2']],
    ['another scheme is never a reference', 'ftp://host/file.pdf and s3://b/k.csv', []],
    ['a local candidate inside a web address is dropped', 'https://cdn.io/img/p.jpg', ['https://cdn.io/img/p.jpg']],
    ['windows paths', 'Wrote C:\\Users\\me\\out.xlsx, done', ['C:\\Users\\me\\out.xlsx']],
    ['a path must start after a blank or opener', 'key:~/a.txt but a/b.txt and x~/c.txt', ['~/a.txt']],
    ['extensions in any case', '/Data/REPORT.PDF', ['/Data/REPORT.PDF']],
    ['code files are not references', '/src/main.ts and /a/b.log', []],
  ])('%s', (_name, text, want) => expect(findReferences(text)).toEqual(want));

  it('keeps at most the given number and ignores huge texts', () => {
    const text = Array.from({ length: 30 }, (_, i) => `/f/${i}.png`).join(' ');
    expect(findReferences(text)).toHaveLength(24);
    expect(findReferences(text, 3)).toEqual(['/f/0.png', '/f/1.png', '/f/2.png']);
    expect(findReferences('x'.repeat(200_001) + ' /a.png')).toEqual([]);
  });
});

describe('file texts', () => {
  it.each([[7, '0:07'], [59.6, '1:00'], [754, '12:34'], [0, ''], [Number.NaN, ''], ['5', '']])('%s seconds read %j', (s, t) => expect(durationText(s)).toBe(t));

  it('encodes each path component and keeps the separators', () => {
    expect(fileAddress('/Volumes/Data/My Files/a b.png', false, null)).toBe('norvafile://localhost/Volumes/Data/My%20Files/a%20b.png');
    expect(fileAddress('C:\\Users\\me\\a#1.csv', true, null)).toBe('http://norvafile.localhost/C:/Users/me/a%231.csv');
  });
});

describe('reading the head of a text file', () => {
  afterEach(() => vi.unstubAllGlobals());
  const serve = (status: number, body: string, range: string | null) => {
    const fetchMock = vi.fn(async () => new Response(body, { status, headers: range ? { 'content-range': range } : {} }));
    vi.stubGlobal('fetch', fetchMock);
    return fetchMock;
  };

  it('asks for the cap by byte range and reports a longer file as truncated', async () => {
    const f = serve(206, 'abc', 'bytes 0-2/5000000');
    expect(await readTextHead('/home/a.md', 3)).toEqual({ text: 'abc', truncated: true, total: 5000000 });
    const [, init] = f.mock.calls[0] as unknown as [string, RequestInit];
    expect((init.headers as Record<string, string>).Range).toBe('bytes=0-2');
  });

  it('fails with the protocol refusal text on 403 and a plain one otherwise', async () => {
    serve(403, '', null);
    await expect(readTextHead('/x.csv')).rejects.toThrow("Norva can't open this file.");
    serve(500, '', null);
    await expect(readTextHead('/x.csv')).rejects.toThrow('Could not read this file.');
  });
});
