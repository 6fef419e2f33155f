'use strict';
// What the Node.js benches share: repeatable numbers, a median, and a stand-in ended for good.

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

// Kills a child process and waits until it has exited.
async function endChild(child) {
  child.kill('SIGKILL');
  await new Promise((resolve) => {
    if (child.exitCode !== null || child.signalCode !== null) resolve();
    else child.on('exit', resolve);
  });
}

module.exports = { numbers, median, endChild };
