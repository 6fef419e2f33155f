import { describe, expect, it } from 'vitest';
import { fileAddress } from './fileAddress';

describe('file addresses', () => {
  it.each([
    ['', 'other', null, ''],
    ['HTTPS://x.test/a.png', 'other', null, 'HTTPS://x.test/a.png'],
    ['data:image/png;base64,AA', 'mac', null, 'data:image/png;base64,AA'],
    ['/Volumes/Data/My Files/a b.png', 'mac', null, 'norvafile://localhost/Volumes/Data/My%20Files/a%20b.png'],
    ['rel/#1.png', 'other', null, 'norvafile://localhost/rel/%231.png'],
    ['C:\\Users\\me\\a b.png', 'windows', null, 'http://norvafile.localhost/C:/Users/me/a%20b.png'],
    ['/home/u/a.png', 'other', 'http://norvafile.localhost/', 'http://norvafile.localhost/home/u/a.png'],
  ] as const)('%j on %s (base %j) is %j', (path, p, base, want) => expect(fileAddress(path, p, base)).toBe(want));
});
