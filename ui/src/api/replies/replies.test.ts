import { describe, expect, it } from 'vitest';
import { readBrainStatus, readCloudStatus } from './building';
import { readPackLookup } from './memory';
import { homeFolder, readEnhanced, readRoots } from './notes';
import { readAiApps, readDataSourcesScan, readDictationSources, readMailStatus, readSourceStatus, readWebsiteStatus } from './sources';
import { readCapabilities, readImportResult, readSignedInUser, readTaken } from './team';

// Each reader on the replies that screens meet besides the happy one: a
// missing or mistyped field, the offline shape, a value that is no object.

describe('team replies', () => {
  it.each([
    [{ user: { email: 'a@x.io', id: 42 } }, { email: 'a@x.io', uid: '42' }],
    [{ user: { email: 'a@x.io' }, uid: 'u9' }, { email: 'a@x.io', uid: 'u9' }],
    [{ user: { email: 'a@x.io', id: '' }, uid: 7 }, { email: 'a@x.io', uid: '7' }],
    [{ user: { email: 'a@x.io', id: { nested: 1 } } }, { email: 'a@x.io', uid: null }],
    [{ user: { email: '', id: 1 } }, null],
    [{ user: 'a@x.io' }, null],
    [{ email: 'a@x.io' }, null],
    [null, null],
  ])('signed-in user of %j', (reply, user) => expect(readSignedInUser(reply)).toEqual(user));

  it.each([
    [{ ok: true, applied: ['a', 'b'] }, { ok: true, applied: 2 }],
    [{ ok: true, applied: 'all' }, { ok: true, applied: 0 }],
    [{ ok: 'true', applied: ['a'] }, { ok: false, error: null }],
    [{ ok: false, error: 'Pack is empty.' }, { ok: false, error: 'Pack is empty.' }],
    [{ ok: false, error: 404 }, { ok: false, error: null }],
    ['nope', { ok: false, error: null }],
  ])('import result of %j', (reply, result) => expect(readImportResult(reply)).toEqual(result));

  it('capabilities keep the default flags under what the reply brings, and only texts', () => {
    const caps = readCapabilities({ flags: { teamMode: 'enabled', claudeMode: true }, features: [{ key: 'x' }, 'y', null], role: 5 });
    expect(caps.flags).toEqual({ openaiMode: 'requestable', claudeMode: 'requestable', marketplaceMode: 'requestable', teamMode: 'enabled' });
    expect(caps.features).toEqual([{ key: 'x' }]);
    expect(caps.role).toBeNull();
    expect(readCapabilities('offline')).toEqual(readCapabilities({}));
  });

  it.each([[{ ok: true }, true], [{ ok: 1 }, false], [{ unavailable: true }, false], [null, false]])('report taken: %j', (reply, taken) => {
    expect(readTaken(reply)).toBe(taken);
  });
});

describe('memory replies', () => {
  it.each([
    [null, { kind: 'offline' }],
    [{ ok: true, unavailable: true }, { kind: 'offline' }],
    [{ ok: true, pack: { name: 'Kit' } }, { kind: 'found', pack: { name: 'Kit' } }],
    [{ ok: true, name: 'Kit', pack: 'not an object' }, { kind: 'found', pack: { ok: true, name: 'Kit', pack: 'not an object' } }],
    [{ ok: false, error: 'No such code.' }, { kind: 'missing' }],
    [{}, { kind: 'missing' }],
  ])('pack lookup of %j', (reply, lookup) => expect(readPackLookup(reply)).toEqual(lookup));
});

describe('notes replies', () => {
  it('roots keep the places with a path; the home folder is the one of kind home', () => {
    const reply = { roots: [{ name: 'Bad', kind: 'home' }, 'junk', { name: 'Home', path: '/h', kind: 'home' }, { path: '/d' }] };
    expect(readRoots(reply)).toEqual([
      { name: 'Home', path: '/h', kind: 'home' },
      { name: '/d', path: '/d', kind: '' },
    ]);
    expect(homeFolder(reply)).toBe('/h');
    expect(homeFolder({ roots: [{ path: '/d', kind: 'documents' }] })).toBeNull();
    expect(homeFolder({ roots: 'none', unavailable: true })).toBeNull();
  });

  it('an enhancement carries its suggestion, or the brain\'s reason when it gave one', () => {
    const reason = 'No chat model is running on this computer. Start Ollama or LM Studio with a chat model, then try again.';
    const cases: Array<[unknown, 'title' | 'tags' | 'summary', unknown]> = [
      [{ available: true, kind: 'title', title: ' Trip plan ' }, 'title', { available: true, kind: 'title', value: 'Trip plan' }],
      [{ available: true, kind: 'tags', tags: ['#travel', ' ', 'budget'] }, 'tags', { available: true, kind: 'tags', value: ['travel', 'budget'] }],
      [{ available: true, kind: 'summary', summary: '' }, 'summary', { available: false, reason: null }],
      // The fallback of a failed call holds the brain's words; the one of a brain that is down holds none.
      [{ available: false, kind: 'title', error: reason }, 'title', { available: false, reason }],
      [{ available: false, kind: 'title' }, 'title', { available: false, reason: null }],
      [{ error: 'background task failed: x', unavailable: true }, 'title', { available: false, reason: null }],
      [null, 'title', { available: false, reason: null }],
    ];
    for (const [reply, kind, want] of cases) expect(readEnhanced(reply, kind)).toEqual(want);
  });
});

describe('building replies', () => {
  it.each([
    [{ state: 'off', unavailable: true }, true],
    [{ state: 'off', unavailable: 'yes' }, false],
    [{ state: 'ready' }, false],
    [null, false],
  ])('brain status %j unavailable: %s', (reply, unavailable) => expect(readBrainStatus(reply)).toEqual({ unavailable }));

  it.each([[{ aiMode: 'cloud' }, 'cloud'], [{ aiMode: 3 }, null], [{ unavailable: true }, null]])('cloud status %j', (reply, aiMode) => {
    expect(readCloudStatus(reply)).toEqual({ aiMode });
  });
});

describe('source replies', () => {
  it('a status that is no object reads as no answer, not as "not connected"', () => {
    const readers = [
      readDataSourcesScan,
      (r: unknown) => readSourceStatus(r, 'pageCount'),
      readDictationSources,
      readWebsiteStatus,
      readMailStatus,
      readAiApps,
    ];
    for (const read of readers) {
      expect(read(undefined)).toBeNull();
      expect(read('tovak_down')).toBeNull();
      expect(read({})).not.toBeNull();
    }
  });

  it('counts read as whole numbers, lists keep only what has a key', () => {
    expect(readSourceStatus({ connected: 'true', available: true, noteCount: 3.7, memoryCount: -1 }, 'noteCount')).toEqual({
      connected: false,
      available: true,
      itemCount: 3,
      memoryCount: 0,
    });
    expect(readDictationSources({ sources: [{ key: 'w', found: true }, { label: 'no key' }] })).toEqual([
      { key: 'w', label: 'w', found: true, noteCount: 0, memoryCount: 0 },
    ]);
    expect(readWebsiteStatus({ connected: true, sites: [{ url: 'https://a.io', connected: true }, { url: 'https://b.io' }] })?.sites).toEqual([
      { url: 'https://a.io', relationLabel: null },
    ]);
    expect(readAiApps({ apps: [{ id: 'codex', installed: true }, { name: 'no id' }] })).toEqual([
      { id: 'codex', name: 'codex', connected: false, installed: true },
    ]);
  });
});
