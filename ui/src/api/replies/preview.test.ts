import { describe, expect, it } from 'vitest';
import { readOfficePreview } from './preview';

describe('bots_preview_office', () => {
  it('reads a workbook\'s sheets with every cell as text, rows that are no list left out', () => {
    expect(readOfficePreview({ sheets: [{ name: 'Q1', rows: [['a', 2, true, null], 'junk', [{}]] }, { rows: 'x' }] })).toEqual({
      sheets: [{ name: 'Q1', rows: [['a', '2', 'true', ''], ['']] }, { name: 'Sheet', rows: [] }],
      sections: [],
    });
  });

  it.each([
    [{ type: 'slides', slides: ['One', null, 'Three'] }, [{ head: 'Slide 1', text: 'One' }, { head: 'Slide 2', text: '' }, { head: 'Slide 3', text: 'Three' }]],
    [{ paragraphs: ['Intro', 3, 'End'] }, [{ head: null, text: 'Intro' }, { head: null, text: 'End' }]],
    [{ type: 'slides', slides: 'x', paragraphs: ['p'] }, [{ head: null, text: 'p' }]],
    [null, []],
  ])('reads the text of %j', (reply, sections) => expect(readOfficePreview(reply).sections).toEqual(sections));
});
