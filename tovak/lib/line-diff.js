'use strict';
// Line diffs for the change views: the shortest edit script between two texts
// (Myers' algorithm), grouped into hunks with three lines of context, and the
// hunks of git's unified diff output read into the same form.

const MAX_EDITS = 4000;
const CONTEXT = 3;

function splitLines(text) {
  if (text === '') return [];
  const lines = text.split('\n');
  if (lines[lines.length - 1] === '') lines.pop();
  return lines;
}

// The edit script from `a` to `b`: [{t: ' ' | '-' | '+', s}]. Past MAX_EDITS
// differences the texts count as replaced whole, which keeps the work bounded.
function diffLines(a, b) {
  let start = 0;
  while (start < a.length && start < b.length && a[start] === b[start]) start++;
  let endA = a.length;
  let endB = b.length;
  while (endA > start && endB > start && a[endA - 1] === b[endB - 1]) {
    endA--;
    endB--;
  }
  const head = a.slice(0, start).map((s) => ({ t: ' ', s }));
  const tail = a.slice(endA).map((s) => ({ t: ' ', s }));
  const x = a.slice(start, endA);
  const y = b.slice(start, endB);
  return [...head, ...middle(x, y), ...tail];
}

function middle(a, b) {
  const n = a.length;
  const m = b.length;
  if (n === 0) return b.map((s) => ({ t: '+', s }));
  if (m === 0) return a.map((s) => ({ t: '-', s }));
  const max = n + m;
  const offset = max;
  const v = new Int32Array(2 * max + 2);
  const trace = [];
  let found = -1;
  for (let d = 0; d <= Math.min(max, MAX_EDITS); d++) {
    trace.push(v.slice());
    for (let k = -d; k <= d; k += 2) {
      let x = k === -d || (k !== d && v[offset + k - 1] < v[offset + k + 1]) ? v[offset + k + 1] : v[offset + k - 1] + 1;
      let y = x - k;
      while (x < n && y < m && a[x] === b[y]) {
        x++;
        y++;
      }
      v[offset + k] = x;
      if (x >= n && y >= m) {
        found = d;
        break;
      }
    }
    if (found >= 0) break;
  }
  if (found < 0) return [...a.map((s) => ({ t: '-', s })), ...b.map((s) => ({ t: '+', s }))];
  // Walk back through the saved rows.
  const ops = [];
  let x = n;
  let y = m;
  for (let d = found; d > 0; d--) {
    const row = trace[d];
    const k = x - y;
    const prevK = k === -d || (k !== d && row[offset + k - 1] < row[offset + k + 1]) ? k + 1 : k - 1;
    const prevX = row[offset + prevK];
    const prevY = prevX - prevK;
    while (x > prevX && y > prevY) {
      ops.push({ t: ' ', s: a[--x] });
      y--;
    }
    if (x === prevX) ops.push({ t: '+', s: b[--y] });
    else ops.push({ t: '-', s: a[--x] });
  }
  while (x > 0 && y > 0) {
    ops.push({ t: ' ', s: a[--x] });
    y--;
  }
  return ops.reverse();
}

/** Hunks of an edit script: [{old_start, new_start, lines}], lines numbered from 1. */
function hunksOf(ops) {
  const changes = [];
  ops.forEach((op, i) => {
    if (op.t !== ' ') changes.push(i);
  });
  if (changes.length === 0) return [];
  // Changes closer than twice the context share a hunk.
  const groups = [];
  let group = [changes[0], changes[0]];
  for (const i of changes.slice(1)) {
    if (i - group[1] - 1 > 2 * CONTEXT) {
      groups.push(group);
      group = [i, i];
    } else group[1] = i;
  }
  groups.push(group);
  const oldNo = [];
  const newNo = [];
  let o = 1;
  let n = 1;
  ops.forEach((op, i) => {
    oldNo[i] = o;
    newNo[i] = n;
    if (op.t !== '+') o++;
    if (op.t !== '-') n++;
  });
  return groups.map(([first, last]) => {
    const from = Math.max(0, first - CONTEXT);
    let to = last;
    while (to + 1 < ops.length && to + 1 <= last + CONTEXT && ops[to + 1].t === ' ') to++;
    return { old_start: oldNo[from], new_start: newNo[from], lines: ops.slice(from, to + 1).map(({ t, s: line }) => ({ t, s: line })) };
  });
}

function counts(ops) {
  let added = 0;
  let removed = 0;
  for (const op of ops) {
    if (op.t === '+') added++;
    else if (op.t === '-') removed++;
  }
  return { added, removed };
}

/** Two texts compared: {added, removed, hunks}. */
function compareTexts(before, after) {
  const ops = diffLines(splitLines(before), splitLines(after));
  return { ...counts(ops), hunks: hunksOf(ops) };
}

/**
 * git's unified diff of several files read into
 * [{path, oldPath, op, binary, hunks, added, removed}].
 */
function readUnifiedDiff(text) {
  const files = [];
  let file = null;
  let hunk = null;
  for (const line of text.split('\n')) {
    if (line.startsWith('diff --git ')) {
      file = { path: null, oldPath: null, op: 'modified', binary: false, hunks: [], added: 0, removed: 0 };
      files.push(file);
      hunk = null;
      const m = /^diff --git a\/(.*) b\/(.*)$/.exec(line);
      if (m) {
        file.oldPath = m[1];
        file.path = m[2];
      }
    } else if (!file) {
      continue;
    } else if (line.startsWith('new file mode')) file.op = 'created';
    else if (line.startsWith('deleted file mode')) file.op = 'deleted';
    else if (line.startsWith('Binary files ')) file.binary = true;
    else if (line.startsWith('+++ ') && !hunk) {
      if (line !== '+++ /dev/null') file.path = line.slice(4).replace(/^b\//, '');
    } else if (line.startsWith('--- ') && !hunk) {
      if (line !== '--- /dev/null') file.oldPath = line.slice(4).replace(/^a\//, '');
    } else if (line.startsWith('@@')) {
      const m = /^@@ -(\d+)(?:,\d+)? \+(\d+)(?:,\d+)? @@/.exec(line);
      hunk = { old_start: m ? Number(m[1]) : 1, new_start: m ? Number(m[2]) : 1, lines: [] };
      file.hunks.push(hunk);
    } else if (hunk && (line[0] === ' ' || line[0] === '+' || line[0] === '-')) {
      hunk.lines.push({ t: line[0], s: line.slice(1) });
      if (line[0] === '+') file.added++;
      if (line[0] === '-') file.removed++;
    }
  }
  for (const f of files) if (f.op === 'deleted' && !f.path) f.path = f.oldPath;
  return files;
}

module.exports = { splitLines, diffLines, hunksOf, compareTexts, readUnifiedDiff };
