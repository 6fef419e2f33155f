'use strict';
// The about-me detectors of the brain server, against the cases the native
// core's tests read too (tests/cases/about_me.json).

const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const aboutMe = require('../lib/about-me');

const shared = require(path.join(__dirname, '..', '..', 'tests', 'cases', 'about_me.json'));
const texts = (text, matches) => matches.map(([b, e]) => text.slice(b, e));

test('the definitions are the core\'s', () => {
  assert.deepEqual(aboutMe.DEFINITIONS.map((d) => [d.key, d.label, d.section, d.prompt]), shared.definitions);
  assert.equal(aboutMe.factDef('timezone').label, 'Time zone');
  assert.equal(aboutMe.factDef('Timezone'), null);
});

test('each detector finds what the core finds', () => {
  for (const [detector, cases] of Object.entries(shared.detectors)) {
    assert.ok(cases.length > 0, detector);
    for (const [text, found] of cases) {
      assert.deepEqual(texts(text, aboutMe.FINDERS[detector](text)), found, `${detector}: ${JSON.stringify(text)}`);
    }
  }
  // A lone surrogate is text the core could not hold: nothing is looked for.
  assert.deepEqual(aboutMe.findEmails('\ud800 bo@corp.io'), []);
});

test('candidates, keys and dismissals as the core makes them', () => {
  for (const c of shared.candidates) {
    assert.deepEqual(aboutMe.detectCandidates(c.memories, { dismissed: c.dismissed }), c.candidates, c.name);
  }
});

// The linear searches give exactly what one plain unanchored search after another gives.
test('the linear searches agree with the plain search', () => {
  const pieces = ['a', 'B', '1', '.', '-', '_', '@', ' ', ',', ')', '<', '/', 'http://', 'https://', 'cal.com', 'meet',
    'calendly', 'x.io', 'UTC', '+5', ':30', 'Asia/', 'Europe/', '\u00e9', '\u2003', '\u212a', 'co', 'com', '\u0085',
    '\ud83d\ude00'];
  let seed = 12345;
  const random = () => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed;
  };
  for (let round = 0; round < 4000; round += 1) {
    let text = '';
    const length = 1 + (random() % 30);
    for (let i = 0; i < length; i += 1) text += pieces[random() % pieces.length];
    for (const detector of ['email', 'booking', 'timezone']) {
      assert.deepEqual(texts(text, aboutMe.FINDERS[detector](text)),
        texts(text, aboutMe.findAllPlainlyForTesting(detector, text)), `${detector}: ${JSON.stringify(text)}`);
    }
  }
});

// Inputs that make a backtracking search quadratic; the searches here stay linear.
test('huge hostile inputs finish', () => {
  const size = 1 << 20;
  assert.deepEqual(aboutMe.findEmails('a.'.repeat(size / 2)), []);
  assert.deepEqual(aboutMe.findEmails(`${'.'.repeat(size)}@`), []);
  assert.equal(aboutMe.findEmails('a@b.cd '.repeat(size / 8)).length, size / 8);
  assert.deepEqual(aboutMe.findBookingLinks('http://'.repeat(size / 7)), []);
  assert.equal(aboutMe.findBookingLinks(`https://${'calendly'.repeat(size / 8)}`).length, 1);
  assert.ok(aboutMe.personalMarkerEnd(`${'\u0130\u03a3'.repeat(size / 2)}PERSONAL`) <= size + 8);
});
