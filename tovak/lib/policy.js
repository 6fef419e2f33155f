'use strict';
// The user's AI-access rules, mcp.json in the data folder, as the MCP server
// enforces them. The native core only stores the file; everything that an AI
// app may see is decided here, so every doubt falls on the side of sharing
// less: a file that exists but cannot be read shares nothing at all.

const fs = require('node:fs');
const path = require('node:path');
const { resolveReal, within } = require('./locations');

const POLICY_FILE = 'mcp.json';
// A policy is a few switches and lists; anything this large is not one.
const MAX_POLICY_BYTES = 4 * 1024 * 1024;
const NOT_ASCII_RE = /[^\x00-\x7f]/;

const OFF = "Norva's AI access is switched off.";
const UNREADABLE = 'Your Norva AI-access rules could not be read, so nothing is shared.';
const WITHHELD = 'This answer was withheld by your Norva AI-access rules.';

function toolOff(name) {
  return `Tool ${name} is switched off in your Norva AI-access rules.`;
}

function isObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

// Both sides of every comparison go through this: compatibility forms folded
// (a full-width or ligature spelling is the same word), then lower case.
function fold(text) {
  // ASCII has no compatibility forms: lower case is its whole fold.
  if (!NOT_ASCII_RE.test(text)) return text.toLowerCase();
  return text.normalize('NFKC').toLowerCase().normalize('NFKC');
}

function escapeRegExp(text) {
  return text.replace(/[\\^$.*+?()[\]{}|/-]/g, '\\$&');
}

// One pattern for every blocked word: whole words only (no letter, digit,
// mark or underscore on either side), and the words of a phrase separated by
// any run of white space, so a phrase broken over two lines still matches.
// Each alternative is literal text and white-space runs, so a match costs
// time in proportion to the text and the list, never more.
function blockedMatcher(words) {
  const alternatives = new Set();
  for (const w of Array.isArray(words) ? words : []) {
    if (typeof w !== 'string') continue;
    const parts = fold(w).trim().split(/\s+/u).filter(Boolean);
    if (parts.length > 0) alternatives.add(parts.map(escapeRegExp).join('\\s+'));
  }
  if (alternatives.size === 0) return null;
  const edge = '[\\p{L}\\p{N}\\p{M}_]';
  return new RegExp(`(?<!${edge})(?:${[...alternatives].join('|')})(?!${edge})`, 'u');
}

// A private folder as the user named it; `~` is the home folder, and a
// relative one is taken below the home folder rather than dropped: a rule
// that shares less is never the wrong guess.
function privateFolder(home, value) {
  if (typeof value !== 'string' || value.trim() === '' || value.includes('\0')) return null;
  let p = value;
  if (p === '~' || p.startsWith('~/')) p = path.join(home, p.slice(1));
  const lexical = path.resolve(home, p);
  return { lexical, real: resolveReal(lexical) };
}

// The policy in force, with the questions the server asks of it.
class Policy {
  constructor(raw, { home, readable = true } = {}) {
    this.readable = readable;
    const obj = readable && isObject(raw) ? raw : {};
    this.enabled = readable && obj.enabled !== false;
    this.tools = isObject(obj.tools) ? obj.tools : {};
    this.kinds = isObject(obj.kinds) ? obj.kinds : {};
    const words = Array.isArray(obj.blockedWords) ? obj.blockedWords : [];
    this.blocked = blockedMatcher(words);
    // What the blocked-word answers of notes and memories were worked out
    // under, so they can be kept until the words change.
    this.blockedKey = JSON.stringify(words.filter((w) => typeof w === 'string').map((w) => fold(w).trim()));
    const folders = Array.isArray(obj.privateFolders) ? obj.privateFolders : [];
    this.privateFolders = folders.map((f) => privateFolder(home, f)).filter(Boolean);
    // What the private-folder answers were worked out under.
    this.privateKey = JSON.stringify(this.privateFolders);
  }

  // Why nothing at all may be shared, or null when something may.
  refusal() {
    if (!this.readable) return UNREADABLE;
    if (!this.enabled) return OFF;
    return null;
  }

  toolAllowed(name) {
    return this.refusal() === null && this.tools[name] !== false;
  }

  kindAllowed(kind) {
    return typeof kind !== 'string' || this.kinds[kind] !== false;
  }

  mentionsBlocked(text) {
    return this.blocked !== null && typeof text === 'string' && text !== '' && this.blocked.test(fold(text));
  }

  // A path is private when it lies inside a private folder, compared both as
  // written and with links resolved, whole components at a time.
  isPrivate(lexical, real) {
    if (this.privateFolders.length === 0) return false;
    const resolved = real === undefined ? resolveReal(lexical) : real;
    return this.privateFolders.some((f) => within(lexical, f.lexical) || within(resolved, f.real)
      || within(resolved, f.lexical) || within(lexical, f.real));
  }

  // Every string value of a result checked for a blocked word. Keys are the
  // result's own field names (a kind's count is keyed by a kind, which the
  // memory check has already passed), so a word like "title" blocks no answer.
  withholds(value) {
    if (this.blocked === null) return false;
    const stack = [value];
    while (stack.length > 0) {
      const v = stack.pop();
      if (typeof v === 'string') {
        if (this.mentionsBlocked(v)) return true;
      } else if (Array.isArray(v)) {
        stack.push(...v);
      } else if (isObject(v)) {
        stack.push(...Object.values(v));
      }
    }
    return false;
  }
}

// The file's identity: a rename over it gives a new inode, an edit in place a
// new size or modification time.
function fileStamp(file) {
  try {
    const st = fs.statSync(file, { bigint: true });
    return `${st.dev}:${st.ino}:${st.size}:${st.mtimeNs}`;
  } catch (err) {
    if (err.code === 'ENOENT' || err.code === 'ENOTDIR') return 'missing';
    return `unreadable:${err.code}`;
  }
}

// The policy read from the file: missing is the default (everything allowed);
// present but unreadable, not UTF-8, not JSON or not an object shares nothing.
function readPolicy(ctx) {
  const file = path.join(ctx.dataDir, POLICY_FILE);
  let bytes;
  try {
    const st = fs.statSync(file);
    if (!st.isFile() || st.size > MAX_POLICY_BYTES) return new Policy(null, { home: ctx.home, readable: false });
    bytes = fs.readFileSync(file);
  } catch (err) {
    if (err.code === 'ENOENT' || err.code === 'ENOTDIR') return new Policy({}, { home: ctx.home });
    return new Policy(null, { home: ctx.home, readable: false });
  }
  try {
    const raw = JSON.parse(new TextDecoder('utf-8', { fatal: true }).decode(bytes));
    if (!isObject(raw)) return new Policy(null, { home: ctx.home, readable: false });
    return new Policy(raw, { home: ctx.home });
  } catch {
    return new Policy(null, { home: ctx.home, readable: false });
  }
}

// The policy, read again only when the file changed since the last read.
function createPolicyReader(ctx) {
  let stamp = null;
  let policy = null;
  return function current() {
    const now = fileStamp(path.join(ctx.dataDir, POLICY_FILE));
    if (policy === null || now !== stamp || now.startsWith('unreadable:')) {
      policy = readPolicy(ctx);
      stamp = now;
    }
    return policy;
  };
}

module.exports = {
  POLICY_FILE, OFF, UNREADABLE, WITHHELD, toolOff, fold, blockedMatcher, Policy, readPolicy, createPolicyReader,
};
