'use strict';
// The English stem of a word, by the Porter2 ("English Snowball") algorithm,
// so that "decided" and "deciding" meet while "care" stays apart from "car",
// "rate" from "rat", "plane" from "plan" and "hope" from "hop": a word is cut
// only where the rest still holds a syllable of its own, and a short word
// keeps its final e. Written here rather than taken from npm because the
// servers run on Node's built-ins alone; the tests check it against a
// published implementation word for word.
//
// Takes a lower-case word; a word with anything but the letters a-z in it
// (another script, digits) is left whole.

const LETTERS_RE = /^[a-z]+$/;

const EXCEPTIONS = new Map([
  ['skis', 'ski'], ['skies', 'sky'], ['dying', 'die'], ['lying', 'lie'], ['tying', 'tie'], ['idly', 'idl'],
  ['gently', 'gentl'], ['ugly', 'ugli'], ['early', 'earli'], ['only', 'onli'], ['singly', 'singl'],
  ['sky', 'sky'], ['news', 'news'], ['howe', 'howe'], ['atlas', 'atlas'], ['cosmos', 'cosmos'], ['bias', 'bias'],
  ['andes', 'andes'],
]);
// Words left as they are once their plural is gone.
const AFTER_PLURAL = new Set(['inning', 'outing', 'canning', 'herring', 'earring', 'proceed', 'exceed', 'succeed']);
// Beginnings whose first syllable is longer than the usual rule reads it.
const LONG_STARTS = ['gener', 'commun', 'arsen'];
const DOUBLES = new Set(['bb', 'dd', 'ff', 'gg', 'mm', 'nn', 'pp', 'rr', 'tt']);
const LI_ENDINGS = new Set([...'cdeghkmnrt']);

// Each list longest first: a step acts on the longest suffix the word ends
// with, or not at all when that one's condition fails.
const STEP2 = [
  ['ization', 'ize'], ['ational', 'ate'], ['fulness', 'ful'], ['ousness', 'ous'], ['iveness', 'ive'],
  ['tional', 'tion'], ['biliti', 'ble'], ['lessli', 'less'], ['entli', 'ent'], ['ation', 'ate'], ['alism', 'al'],
  ['aliti', 'al'], ['ousli', 'ous'], ['iviti', 'ive'], ['fulli', 'ful'], ['enci', 'ence'], ['anci', 'ance'],
  ['abli', 'able'], ['izer', 'ize'], ['ator', 'ate'], ['alli', 'al'], ['bli', 'ble'], ['ogi', 'og'], ['li', ''],
];
const STEP3 = [
  ['ational', 'ate'], ['tional', 'tion'], ['alize', 'al'], ['icate', 'ic'], ['iciti', 'ic'], ['ative', ''],
  ['ical', 'ic'], ['ness', ''], ['ful', ''],
];
const STEP4 = [
  'ement', 'ance', 'ence', 'able', 'ible', 'ment', 'ant', 'ent', 'ism', 'ate', 'iti', 'ous', 'ive', 'ize', 'ion',
  'al', 'er', 'ic',
];

function isVowel(c) {
  return c === 'a' || c === 'e' || c === 'i' || c === 'o' || c === 'u' || c === 'y';
}

function hasVowel(w, end) {
  for (let i = 0; i < end; i += 1) if (isVowel(w[i])) return true;
  return false;
}

// Whether `w` ends in a short syllable: a vowel between two non-vowels, the
// last not w, x or Y; or a vowel then a non-vowel that make the whole word.
function endsShort(w) {
  const n = w.length;
  if (n === 2) return isVowel(w[0]) && !isVowel(w[1]);
  return n >= 3 && !isVowel(w[n - 3]) && isVowel(w[n - 2]) && !isVowel(w[n - 1]) && !'wxY'.includes(w[n - 1]);
}

// Where the region after the first non-vowel that follows a vowel begins,
// from `from` on.
function regionAfter(w, from) {
  for (let i = from + 1; i < w.length; i += 1) if (!isVowel(w[i]) && isVowel(w[i - 1])) return i + 1;
  return w.length;
}

function longest(w, list) {
  for (const entry of list) {
    const suffix = typeof entry === 'string' ? entry : entry[0];
    if (w.endsWith(suffix)) return entry;
  }
  return null;
}

function stem(word) {
  if (word.length <= 2 || !LETTERS_RE.test(word)) return word;
  if (EXCEPTIONS.has(word)) return EXCEPTIONS.get(word);
  // A y that begins the word or follows a vowel is a consonant: Y.
  let w = '';
  for (let i = 0; i < word.length; i += 1) {
    w += word[i] === 'y' && (i === 0 || isVowel(word[i - 1])) ? 'Y' : word[i];
  }
  const start = LONG_STARTS.find((s) => w.startsWith(s));
  const r1 = start === undefined ? regionAfter(w, 0) : start.length;
  const r2 = regionAfter(w, r1);
  const inR1 = (suffix) => w.length - suffix.length >= r1;
  const inR2 = (suffix) => w.length - suffix.length >= r2;
  const cut = (n) => {
    w = w.slice(0, w.length - n);
  };

  // Step 1a: plurals.
  if (w.endsWith('sses')) cut(2);
  else if (w.endsWith('ied') || w.endsWith('ies')) w = w.length > 4 ? `${w.slice(0, -3)}i` : `${w.slice(0, -3)}ie`;
  else if (w.endsWith('us') || w.endsWith('ss')) { /* kept */ } else if (w.endsWith('s') && hasVowel(w, w.length - 2)) cut(1);
  if (AFTER_PLURAL.has(w)) return w;

  // Step 1b: past and -ing forms.
  const s1b = longest(w, ['eedly', 'ingly', 'edly', 'eed', 'ing', 'ed']);
  if (s1b === 'eedly' || s1b === 'eed') {
    if (inR1(s1b)) w = `${w.slice(0, -s1b.length)}ee`;
  } else if (s1b !== null && hasVowel(w, w.length - s1b.length)) {
    cut(s1b.length);
    if (w.endsWith('at') || w.endsWith('bl') || w.endsWith('iz')) w += 'e';
    else if (DOUBLES.has(w.slice(-2))) cut(1);
    else if (endsShort(w) && r1 >= w.length) w += 'e';
  }

  // Step 1c: a final y after a consonant that is not the first letter.
  if (w.length > 2 && (w.endsWith('y') || w.endsWith('Y')) && !isVowel(w[w.length - 2])) w = `${w.slice(0, -1)}i`;

  // Step 2.
  const s2 = longest(w, STEP2);
  if (s2 !== null && inR1(s2[0])) {
    const before = w[w.length - s2[0].length - 1];
    if (s2[0] === 'ogi') {
      if (before === 'l') w = `${w.slice(0, -3)}og`;
    } else if (s2[0] === 'li') {
      if (LI_ENDINGS.has(before)) cut(2);
    } else {
      w = w.slice(0, -s2[0].length) + s2[1];
    }
  }

  // Step 3.
  const s3 = longest(w, STEP3);
  if (s3 !== null && inR1(s3[0])) {
    if (s3[0] === 'ative') {
      if (inR2('ative')) cut(5);
    } else {
      w = w.slice(0, -s3[0].length) + s3[1];
    }
  }

  // Step 4.
  const s4 = longest(w, STEP4);
  if (s4 !== null && inR2(s4)) {
    if (s4 !== 'ion' || 'st'.includes(w[w.length - 4] || '-')) cut(s4.length);
  }

  // Step 5: a final e or double l.
  if (w.endsWith('e')) {
    if (inR2('e') || (inR1('e') && !endsShort(w.slice(0, -1)))) cut(1);
  } else if (w.endsWith('ll') && inR2('l')) {
    cut(1);
  }
  return w.replace(/Y/g, 'y');
}

module.exports = { stem };
