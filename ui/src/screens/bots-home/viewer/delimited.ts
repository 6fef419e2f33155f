// Delimited text (CSV, TSV) split into rows of cells, stopping early so a
// huge file never becomes a huge table.

export const MAX_ROWS = 1000;

/** Tab for .tsv; else ";" when the first line splits into more parts by ";" than by ","; else ",". */
export function separatorFor(name: string, text: string): string {
  if (/\.tsv(?:$|[?#])/i.test(name)) return '\t';
  const first = text.split(/\r\n|\r|\n/, 1)[0] ?? '';
  return first.split(';').length > first.split(',').length ? ';' : ',';
}

/**
 * Rows of cells. A field that starts with a quote runs to the next lone quote
 * (a doubled quote stands for one); LF, CR or CR LF end a row; reading stops
 * once more than 1000 rows are read; rows of empty cells are dropped.
 */
export function parseDelimited(text: string, sep: string): string[][] {
  const rows: string[][] = [];
  let row: string[] = [];
  let cell = '';
  let i = 0;
  const n = text.length;
  const endRow = () => {
    row.push(cell);
    cell = '';
    if (row.some((c) => c !== '')) rows.push(row);
    row = [];
  };
  while (i < n) {
    if (rows.length > MAX_ROWS) break;
    const ch = text[i]!;
    if (ch === '"' && cell === '') {
      i++;
      while (i < n) {
        if (text[i] === '"') {
          if (text[i + 1] === '"') {
            cell += '"';
            i += 2;
            continue;
          }
          i++;
          break;
        }
        cell += text[i++];
      }
      continue;
    }
    if (ch === sep) {
      row.push(cell);
      cell = '';
      i++;
    } else if (ch === '\n' || ch === '\r') {
      endRow();
      i += ch === '\r' && text[i + 1] === '\n' ? 2 : 1;
    } else {
      cell += ch;
      i++;
    }
  }
  if (rows.length <= MAX_ROWS && (cell !== '' || row.length > 0)) endRow();
  return rows;
}
