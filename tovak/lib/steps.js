'use strict';
// Long work over a large store, written once as a generator of steps and run
// either at once (a caller that cannot wait) or a slice of time at a time,
// with the server's other calls answered between slices.

// Resolves after the calls already waiting have had their turn.
function nextTurn() {
  return new Promise((resolve) => {
    setImmediate(resolve);
  });
}

// The steps' answer, every step run now.
function runAtOnce(steps) {
  let step = steps.next();
  while (!step.done) step = steps.next();
  return step.value;
}

// A pause for a loop that lets other calls in once `sliceMs` have passed
// since the last: `await pause()` between pieces of work.
function slicePacer(sliceMs) {
  let sliceStart = performance.now();
  return async () => {
    if (performance.now() - sliceStart < sliceMs) return;
    await nextTurn();
    sliceStart = performance.now();
  };
}

// The steps' answer, other calls let in every `sliceMs`.
async function runInSlices(steps, sliceMs) {
  const pause = slicePacer(sliceMs);
  let step = steps.next();
  while (!step.done) {
    await pause();
    step = steps.next();
  }
  return step.value;
}

module.exports = { nextTurn, runAtOnce, slicePacer, runInSlices };
