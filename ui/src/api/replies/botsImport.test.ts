import { describe, expect, it } from 'vitest';
import { readAddOutcome, readAgentsPreview, readAgentsScan, readRequestText } from './botsImport';
import { readBridgeTest } from './aiSettings';
import { readDetection, readSigninStarted } from './botsSetup';

// Replies of the import routes: what a good reply reads to, and how a reply of the
// wrong shape reads (a missing list as empty, a wrong-typed field as its default).

describe('import replies', () => {
  it.each([
    ['a request', () => readRequestText({ text: 'Describe your agents' }), 'Describe your agents'],
    ['a request whose text is no text', () => readRequestText({ text: 5 }), ''],
    ['a request that is no object', () => readRequestText(null), ''],
    ['a started sign-in', () => readSigninStarted({ ok: true }), true],
    ['a sign-in answering nothing', () => readSigninStarted(null), true],
    ['a refused sign-in', () => readSigninStarted({ ok: false, error: 'x' }), false],
  ])('%s', (_name, read, want) => expect(read()).toEqual(want));

  it('reads an agents preview or why it failed', () => {
    const good = readAgentsPreview({ ok: true, agents: [{ id: 'a1', name: 'Writer' }, { name: 'no id' }], missing: ['Ghost', 3], warnings: 'none' });
    expect(good.ok && good.agents.map((a) => a.id)).toEqual(['a1']);
    expect(good).toMatchObject({ ok: true, missing: ['Ghost'], warnings: [] });
    expect(readAgentsPreview({ ok: false, error: 'Not a reply from Grok Bot.' })).toEqual({ ok: false, error: 'Not a reply from Grok Bot.' });
    expect(readAgentsPreview({ ok: false, error: { message: 'x' } })).toEqual({ ok: false, error: null });
    expect(readAgentsPreview('junk')).toEqual({ ok: false, error: null });
    expect(readAgentsScan({ agents: 'none' })).toEqual([]);
  });

  it('counts what an add brought in and names who was skipped', () => {
    expect(readAddOutcome({ created: [{ name: 'A' }, 'b'], skipped: [{ id: 7, name: 'Old', reason: 'already_in_norva' }, 'x1', { name: 3 }], routines: [{}] })).toEqual({
      created: 2,
      skipped: [{ id: '7', name: 'Old', reason: 'already_in_norva' }, { id: 'x1', name: null, reason: null }, { id: null, name: null, reason: null }],
      routines: 1,
    });
    expect(readAddOutcome({ created: 3 })).toEqual({ created: 0, skipped: [], routines: 0 });
  });
});

describe('small settings replies', () => {
  it('reads the bridge test line and whether Grok Bot is installed', () => {
    expect(readBridgeTest({ message: 'Sent a test memory.' })).toBe('Sent a test memory.');
    expect(readBridgeTest({ message: 1 })).toBeNull();
    expect(readDetection({ grok_bot: { installed: true } }).installed.grok_bot).toBe(true);
    expect(readDetection({ grok_bot: { installed: 'yes' } }).installed.grok_bot).toBe(false);
  });
});
