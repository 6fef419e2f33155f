'use strict';
// Secrets in text that is brought over from another AI app: provider keys,
// code-host tokens, `NAME=value` settings whose name says secret, bearer
// tokens and JWTs. Each is replaced by a marker and counted by its kind, so
// an import can say what it left out and the user can add a fresh key by
// hand. The originals are never written anywhere, nor echoed in a message.
//
// Every pattern starts only where no token character precedes it and runs
// over bounded or single-class repeats, so a hostile file costs one pass.

const MARK = '[secret removed]';
// Characters a token is made of; a match never starts right after one.
const T = 'A-Za-z0-9_\\-';

// Most specific first: a code-host token inside `GITHUB_TOKEN=...` counts as
// a code-host token, not as a setting.
const RULES = [
  {
    kind: 'JWT',
    re: new RegExp(`(?<![${T}.])eyJ[${T}]{6,}\\.eyJ[${T}]{6,}\\.[${T}]{6,}`, 'g'),
  },
  {
    kind: 'code-host token',
    re: new RegExp(`(?<![${T}])(?:gh[pousr]_[A-Za-z0-9]{30,}|github_pat_[A-Za-z0-9_]{40,}|glpat-[${T}]{20,})`, 'g'),
  },
  {
    kind: 'provider key',
    re: new RegExp(
      `(?<![${T}])(?:sk-ant-[${T}]{20,}|sk-(?:proj-|svcacct-|or-v1-)?[${T}]{20,}|xai-[A-Za-z0-9]{20,}|gsk_[A-Za-z0-9]{20,}`
        + `|AIza[${T}]{30,}|hf_[A-Za-z0-9]{30,}|r8_[A-Za-z0-9]{30,}|AKIA[0-9A-Z]{16}(?![${T}]))`,
      'g',
    ),
  },
  {
    kind: 'bearer token',
    re: new RegExp(`(?<![${T}])(Bearer[ \\t]+)[A-Za-z0-9._~+/=\\-]{12,}`, 'gi'),
    keep: 1,
  },
  {
    kind: 'secret setting',
    re: new RegExp(`(?<![${T}])([A-Za-z_][A-Za-z0-9_]{0,80}[ \\t]*=[ \\t]*)("[^"\\n]{1,500}"|'[^'\\n]{1,500}'|[^\\s"'#;,]{1,500})`, 'g'),
    keep: 1,
    // The name must say secret, and the value must be one rather than a
    // reference to one ($VAR, <your key>) or a marker left by a rule above.
    when: (m) => secretName(m[1]) && !/^["']?[$<{%[]/.test(m[2]),
  },
];

const SECRET_WORDS = new Set(['key', 'apikey', 'token', 'secret', 'password', 'passwd', 'pwd', 'pass', 'passphrase', 'credential', 'credentials', 'auth']);

function secretName(assignment) {
  const name = assignment.replace(/[ \t]*=[ \t]*$/, '');
  return name
    .replace(/([a-z0-9])([A-Z])/g, '$1_$2')
    .toLowerCase()
    .split('_')
    .some((w) => SECRET_WORDS.has(w) || /^(?:api|access|secret|private|auth|refresh|session|client|signing|master)(?:key|token|secret)$/.test(w));
}

// Counts of what was removed, over every text of one import candidate.
class SecretTally {
  constructor() {
    this.count = 0;
    this.kinds = {};
  }

  /** The text with each secret replaced by the marker, counted here. */
  strip(text) {
    if (typeof text !== 'string' || text === '') return text;
    let out = text;
    for (const rule of RULES) {
      out = out.replace(rule.re, (...args) => {
        const m = args.slice(0, -2);
        if (rule.when && !rule.when(m)) return m[0];
        this.count += 1;
        this.kinds[rule.kind] = (this.kinds[rule.kind] || 0) + 1;
        return `${rule.keep ? m[rule.keep] : ''}${MARK}`;
      });
    }
    return out;
  }

  add(other) {
    this.count += other.count;
    for (const [k, n] of Object.entries(other.kinds)) this.kinds[k] = (this.kinds[k] || 0) + n;
    return this;
  }

  /** The line an import shows the user, or null when nothing was removed. */
  note() {
    if (this.count === 0) return null;
    const kinds = Object.entries(this.kinds).map(([k, n]) => `${n} ${k}${n === 1 ? '' : 's'}`).join(', ');
    return `Removed ${this.count} ${this.count === 1 ? 'secret' : 'secrets'} (${kinds}). Add a fresh key by hand where it is needed.`;
  }
}

/** `text` without its secrets, and what was removed. */
function stripSecrets(text) {
  const tally = new SecretTally();
  return { text: tally.strip(text), count: tally.count, kinds: tally.kinds };
}

module.exports = { SecretTally, stripSecrets, MARK };
