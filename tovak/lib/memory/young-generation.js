'use strict';
// While a build reads notes in bulk, the engine's young generation is held at
// the size it has. Left alone it doubles up to 32 MiB, and the large strings a
// note's reading makes are allowed as much again beside it, which at a build's
// peak came to about the notes' own size once more. Held small, scavenges come
// more often but cost no more in total: the build's pace was measured unchanged.
//
// The engine reads its growth factor each time the young generation would grow,
// so it can be set while the server runs; the size limits are fixed when the
// engine starts, and any flag given at start makes node set aside its compiled
// code cache, which slows every start.

const v8 = require('node:v8');

// The engine's own default, put back when the last holder lets go.
const ENGINE_GROWTH_FACTOR = 2;

let holders = 0;

function holdYoungGeneration() {
  holders += 1;
  if (holders === 1) v8.setFlagsFromString('--semi-space-growth-factor=1');
}

function releaseYoungGeneration() {
  if (holders === 0) return;
  holders -= 1;
  if (holders === 0) v8.setFlagsFromString(`--semi-space-growth-factor=${ENGINE_GROWTH_FACTOR}`);
}

function youngGenerationHeld() {
  return holders > 0;
}

module.exports = { holdYoungGeneration, releaseYoungGeneration, youngGenerationHeld };
