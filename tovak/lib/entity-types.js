'use strict';
// What kind of thing a name stands for, from the sentences the notes say it
// in: a person ("Ann Lee joins…", "…with Bob"), a project ("the Falcon
// launch", "project Atlas"), a place ("the office in Lisbon") or an
// organisation ("Blue Harbor Ltd", "works at Acme"). Each sentence gives its
// cues a vote; the kind with most votes wins, and a name without a cue stays
// a topic. No language model: plain cues that a reader would also go by.

const ORG_SUFFIX_RE = /\b(?:inc|ltd|llc|llp|plc|gmbh|ag|sa|corp|corporation|co|company|group|bank|university|college|school|foundation|agency|labs?|studio|partners|holdings|ventures|capital|institute|association|ministry|council)\.?$/i;
const PLACE_WORD_RE = /\b(?:city|town|street|st|avenue|road|square|park|river|lake|island|county|province|state|valley|mountains?|beach|airport|station)\.?$/i;
const PROJECT_WORD_RE = /\b(?:project|launch|release|migration|redesign|rollout|initiative|programme|program|campaign|roadmap|sprint|milestone)$/i;
const PROJECT_PREFIX_RE = /^(?:project|operation|initiative)\s/i;
const HONORIFIC_RE = /^(?:mr|mrs|ms|miss|dr|prof|sir|dame)\.?\s/i;

function escape(text) {
  return text.replace(/[\\^$.*+?()[\]{}|/]/g, '\\$&');
}

// The cues, each as a pattern around the name (N) and the kind it votes for.
const CUES = [
  // people
  ['person', String.raw`\b(?:with|met|meet|meeting|called|call|emailed|email|told|asked|ask|thanked|says|said|per|from|by|cc|hired|invite|invited|introduced|ping|pinged)\s+N\b`],
  ['person', String.raw`\bN\s+(?:says|said|thinks|thought|wants|wanted|asked|asks|told|prefers|likes|loves|hates|joins|joined|leads|led|owns|manages|wrote|writes|called|emailed|is\s+(?:our|my|the\s+new)|will\s+(?:call|send|review|join)|agreed|suggested|mentioned)\b`],
  ['person', String.raw`\bN(?:'s|’s)\s+(?:birthday|wife|husband|partner|son|daughter|kids?|mother|father|mum|mom|dad|team|manager|role|idea|feedback|email|phone)\b`],
  ['person', String.raw`\b(?:colleague|friend|manager|boss|ceo|cto|cfo|founder|designer|engineer|developer|recruiter|client|customer|mentor|sister|brother|cousin|uncle|aunt|wife|husband|partner)\s+N\b`],
  // organisations
  ['company', String.raw`\b(?:works?\s+(?:at|for)|working\s+(?:at|for)|joined|join|at\s+the\s+company|company|firm|startup|vendor|supplier|competitor|client|customer|partner|investor|acquired|acquisition\s+of)\s+N\b`],
  ['company', String.raw`\bN\s+(?:hired|acquired|raised|announced|sells|sold|signed|launched|releases|released|invoices?|pays|paid)\b`],
  // places
  ['place', String.raw`\b(?:in|to|from|near|visit|visiting|visited|trip\s+to|flight\s+to|flew\s+to|moved\s+to|moves\s+to|office\s+in|based\s+in|lives\s+in|living\s+in|located\s+in|travel\s+to|around)\s+N\b`],
  // projects
  ['project', String.raw`\b(?:project|projects|initiative|working\s+on|work\s+on|works\s+on|ship|shipping|build|building|deliver|delivering|kick\s*off|kicked\s+off|milestone\s+for|deadline\s+for|roadmap\s+for)\s+N\b`],
  ['project', String.raw`\bN\s+(?:project|launch|launches|release|rollout|migration|redesign|sprint|milestone|deadline|roadmap|kickoff|beta|v\d)\b`],
];

// The name stands between non-letters, whatever its own first and last
// characters are ("C++ (core)" has no word boundary after it).
function cuePatterns(name) {
  const n = `(?<![\\p{L}\\p{N}])${escape(name)}(?![\\p{L}\\p{N}])`;
  return CUES.map(([kind, src]) => [kind, new RegExp(src.replace(/\\bN\\b|\\bN|N\\b/, () => n), 'iu')]);
}

// The kind a name's form alone says, before any sentence is read.
function byForm(name) {
  const n = name.trim();
  if (ORG_SUFFIX_RE.test(n)) return 'company';
  if (PLACE_WORD_RE.test(n)) return 'place';
  if (PROJECT_WORD_RE.test(n) || PROJECT_PREFIX_RE.test(n)) return 'project';
  if (HONORIFIC_RE.test(n)) return 'person';
  return null;
}

// A name written like a person's: two or three capitalised words of letters.
function looksLikeFullName(name) {
  return /^\p{Lu}[\p{Ll}'’-]+(?:\s\p{Lu}[\p{Ll}'’-]+){1,2}$/u.test(name.trim());
}

// The kind of `name` from `sentences` (texts that mention it), or null when
// nothing in them says.
function inferType(name, sentences) {
  const form = byForm(name);
  if (form !== null) return form;
  const votes = new Map();
  const patterns = cuePatterns(name);
  for (const s of sentences) {
    if (typeof s !== 'string' || s === '') continue;
    for (const [kind, re] of patterns) if (re.test(s)) votes.set(kind, (votes.get(kind) || 0) + 1);
  }
  // A full name that is also met "in" somewhere is still a person ("with Ann Lee in Porto").
  if (looksLikeFullName(name)) votes.set('person', (votes.get('person') || 0) + 1);
  let best = null;
  let most = 0;
  for (const kind of ['person', 'company', 'project', 'place']) {
    const n = votes.get(kind) || 0;
    if (n > most) {
      best = kind;
      most = n;
    }
  }
  return best;
}

module.exports = { inferType };
