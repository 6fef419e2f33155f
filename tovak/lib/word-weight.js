'use strict';
// How much a word of a question tells about what it is after, for every
// search that ranks by a question's words (memories and notes alike): a
// stop-word nothing, a word most of the searched items hold little, a rare
// one much.

const STOP_WORDS = new Set(`
a about above after again against all also am an and any anything are as at be because been before being below
between both but by can could did do does doing done down during each either else ever every few for from
further get got had has have having he her here hers herself him himself his how i if in into is it its itself
just know let me mine more most much my myself no nor not now of off on once one only or other our ours
ourselves out over own please recall remember same say she should so some something such tell than that the
their theirs them themselves then there these they thing things this those through to too under until up upon
us very was we were what whatever when where whether which while who whom whose why will with would you your
yours yourself yourselves
`.trim().split(/\s+/));

/**
 * The weight of a word that `holding` of `total` searched items hold: the
 * log of the items over those holding it, always above 0, so that a word
 * every item holds still counts for a little.
 */
function rarity(total, holding) {
  return Math.log((total + 1) / (holding + 0.5));
}

module.exports = { STOP_WORDS, rarity };
