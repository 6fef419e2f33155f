'use strict';
// What the Node.js benches share: repeatable numbers, a median, the floor of writing a change, and
// a stand-in ended for good.

const fs = require('node:fs');

// A repeatable source of numbers in [0, 1).
function numbers(seed) {
  let s = seed >>> 0;
  return () => {
    s = (Math.imul(s, 1103515245) + 12345) >>> 0;
    return s / 2 ** 32;
  };
}

function median(values) {
  const s = [...values].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

// Milliseconds to append `bytes` bytes to a new file and sync it: the floor of writing a change.
function appendAndSync(file, bytes) {
  const start = process.hrtime.bigint();
  const fd = fs.openSync(file, 'a', 0o600);
  try {
    const data = Buffer.alloc(Math.max(1, bytes), 0x20);
    for (let off = 0; off < data.length;) off += fs.writeSync(fd, data, off, data.length - off);
    fs.fsyncSync(fd);
  } finally {
    fs.closeSync(fd);
  }
  const took = Number(process.hrtime.bigint() - start) / 1e6;
  fs.rmSync(file);
  return took;
}

// Kills a child process and waits until it has exited.
async function endChild(child) {
  child.kill('SIGKILL');
  await new Promise((resolve) => {
    if (child.exitCode !== null || child.signalCode !== null) resolve();
    else child.on('exit', resolve);
  });
}

module.exports = { numbers, median, appendAndSync, endChild };
