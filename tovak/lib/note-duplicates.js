'use strict';
// Notes of a root that duplicate one another: those with the same title
// (letter case aside), and those whose words are nearly all the same whatever
// their titles, as a note copied into another folder and touched up is.

const { similarPairs, clustersOf } = require('./similar-sets');

const WORD_RE = /[\p{L}\p{N}]+/gu;
// Share of words two notes hold in common to count as the same text.
const SAME_TEXT = 0.9;
// Below this many different words, alike texts say little (a heading and a
// line are alike in many notes).
const MIN_WORDS = 8;

function item(note) {
  return { path: note.path, title: note.title, rel: note.rel, size: note.size };
}

function byFirstPath(a, b) {
  const x = a.notes[0].path;
  const y = b.notes[0].path;
  return b.notes.length - a.notes.length || (x < y ? -1 : x > y ? 1 : 0);
}

function sameTitleClusters(notes) {
  const groups = new Map();
  for (const n of notes) {
    const key = n.title.toLowerCase();
    if (!groups.has(key)) groups.set(key, []);
    groups.get(key).push(n);
  }
  return [...groups].filter(([, g]) => g.length > 1).map(([key, g]) => ({ reason: `same title "${key}"`, notes: g }));
}

function sameTextClusters(notes, titled) {
  const sets = notes.map((n) => {
    const words = new Set(n.body.toLowerCase().match(WORD_RE) || []);
    return words.size >= MIN_WORDS ? [...words] : [];
  });
  const out = [];
  for (const group of clustersOf(notes.length, similarPairs(sets, SAME_TEXT))) {
    const members = group.map((i) => notes[i]);
    // Notes already shown together for their title are not shown again.
    if (titled.some((c) => members.every((m) => c.notes.includes(m)))) continue;
    const texts = new Set(members.map((m) => m.body.replace(/\s+/g, ' ').trim()));
    out.push({ reason: texts.size === 1 ? 'same text' : 'nearly the same text', notes: members });
  }
  return out;
}

// `notes`: the root's notes as the notes index holds them, in its order.
function duplicateClusters(notes) {
  const titled = sameTitleClusters(notes);
  const clusters = [...titled, ...sameTextClusters(notes, titled)].sort(byFirstPath);
  return clusters.map((c) => ({ reason: c.reason, notes: c.notes.map(item) }));
}

module.exports = { duplicateClusters };
