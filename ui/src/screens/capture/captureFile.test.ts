import { describe, expect, it } from 'vitest';
import { appendCapture, captureDate, capturePath, isNotFound } from './captureFile';

// Local dates: the constructor takes local calendar fields.
const at = (y: number, mo: number, d: number, h: number, mi: number) => new Date(y, mo - 1, d, h, mi);

describe('the captures file', () => {
  it.each([
    ['/home/u/notes', '/home/u/notes/Captures.md'],
    ['/home/u/notes/', '/home/u/notes/Captures.md'],
    ['C:\\Users\\u\\notes\\', 'C:\\Users\\u\\notes\\Captures.md'],
    [null, 'Captures.md'],
    ['', 'Captures.md'],
  ])('lives in %j at %j', (root, path) => expect(capturePath(root)).toBe(path));

  it('starts an empty file with its title and today', () => {
    expect(appendCapture('', 'Buy milk', at(2025, 3, 7, 9, 5))).toBe('# Captures\n\n## 2025-03-07\n\n- **09:05** Buy milk\n');
  });

  it('puts two captures of one day under one heading', () => {
    const first = appendCapture('', 'one', at(2025, 3, 7, 9, 5));
    const second = appendCapture(`${first}\n\n`, '  two  ', at(2025, 3, 7, 17, 40));
    expect(second).toBe('# Captures\n\n## 2025-03-07\n\n- **09:05** one\n- **17:40** two\n');
    expect(second.match(/## 2025-03-07/g)).toHaveLength(1);
  });

  it('opens a new heading on a new day', () => {
    const text = appendCapture('# Captures\n\n## 2025-03-07\n\n- **09:05** one\n', 'next', at(2025, 3, 8, 0, 1));
    expect(text).toBe('# Captures\n\n## 2025-03-07\n\n- **09:05** one\n\n## 2025-03-08\n\n- **00:01** next\n');
  });

  it('bullets the first line of a three-line capture and indents the others', () => {
    expect(appendCapture('', 'Title\nsecond line\nthird', at(2025, 1, 2, 3, 4))).toBe(
      '# Captures\n\n## 2025-01-02\n\n- **03:04** Title\n  second line\n  third\n',
    );
  });

  it('files a late-evening capture under the local day', () => {
    const late = at(2025, 12, 31, 23, 55);
    expect(captureDate(late)).toBe('2025-12-31');
    expect(appendCapture('', 'x', late)).toContain('## 2025-12-31\n\n- **23:55** x');
  });

  it.each([
    ['No such file or directory (os error 2)', true],
    ['Permission denied (os error 13)', false],
    ['tovak_down', false],
    ['Path is outside your home folder and your memory locations.', false],
    ['Resource temporarily unavailable (os error 11)', false],
  ])('a read failing with %j counts as a missing file: %s', (error, missing) => expect(isNotFound(error)).toBe(missing));
});
