import { describe, expect, it } from 'vitest';
import { MAX_ROWS, parseDelimited, separatorFor } from './delimited';

describe('delimited text', () => {
  it.each([
    ['a.csv', 'a;b;c\n1;2;3', ';'],
    ['a.csv', 'a,b;c\n', ','],
    ['a.csv', 'a,b,c', ','],
    ['A.TSV', 'a,b;c;d', '\t'],
  ])('%s starting %j splits at %j', (name, text, sep) => expect(separatorFor(name, text)).toBe(sep));

  it('keeps doubled quotes and newlines inside quoted fields, and ends rows at LF, CR and CR LF', () => {
    const text = 'name,note\r\n"Ann","said ""hi""\nthen left"\rBob,ok\n,,\n';
    expect(parseDelimited(text, ',')).toEqual([['name', 'note'], ['Ann', 'said "hi"\nthen left'], ['Bob', 'ok']]);
  });

  it('stops once more than 1000 rows are read', () => {
    const text = Array.from({ length: 5000 }, (_, i) => `r${i},x`).join('\n');
    const rows = parseDelimited(text, ',');
    expect(rows.length).toBe(MAX_ROWS + 1);
    expect(rows[MAX_ROWS]).toEqual([`r${MAX_ROWS}`, 'x']);
  });
});
