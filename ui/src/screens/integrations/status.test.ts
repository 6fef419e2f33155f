import { describe, expect, it } from 'vitest';
import { ALREADY_PULLING, pullOutcome, syncText } from './linkedin';
import { liveCount, memoryCountOf, sourceCards, statusLine, type SourceId, type StatusReplies } from './status';

const none: StatusReplies = {
  policy: null, aiApps: null, brevix: null, notion: null, dictation: null, linkedin: null,
  website: null, files: null, gmail: null, gmailImap: null, gdrive: null,
};

describe('status lines', () => {
  const cases: [string, SourceId, Partial<StatusReplies>, string, string][] = [
    ['policy off wins over connected apps', 'apps', { policy: { policy: { enabled: false } }, aiApps: { totals: { connected: 2, installed: 3 } } }, 'Blocked for all apps', 'off'],
    ['connected apps', 'apps', { policy: { policy: { enabled: true } }, aiApps: { totals: { connected: 2, installed: 3 } } }, '2 connected', 'on'],
    ['apps found, none connected', 'apps', { aiApps: { totals: { connected: 0, installed: 3 } } }, '3 detected, none connected', 'warn'],
    ['no apps answer', 'apps', {}, 'No apps connected', 'off'],
    ['brevix connected counts inserted memories', 'brevix', { brevix: { connected: true, stats: { memoriesInserted: 7 } } }, 'Connected · 7 memories', 'on'],
    ['brevix found', 'brevix', { brevix: { available: true, noteCount: 4 } }, 'Found, 4 notes', 'warn'],
    ['notion found', 'notion', { notion: { available: true, pageCount: 9 } }, 'Found, 9 pages', 'warn'],
    ['notion failed', 'notion', {}, 'Not found', 'off'],
    ['wispr found in keyed sources', 'wisprflow', { dictation: { sources: { wisprflow: { found: true, memoryCount: 3 } } } }, 'Connected · 3 memories', 'on'],
    ['willow absent', 'willow', { dictation: { sources: { willow: { found: false } } } }, 'Not found', 'off'],
    ['linkedin ready', 'linkedin', { linkedin: { ready: true } }, 'Ready to connect', 'warn'],
    ['linkedin nothing', 'linkedin', {}, 'Needs sign in', 'off'],
    ['gmail advanced needs user', 'gmail', { gmailImap: { connected: true, needsUser: true }, gmail: { connected: true, forwardingActive: true } }, 'Needs your attention', 'warn'],
    ['gmail advanced', 'gmail', { gmailImap: { connected: true, memoryCount: 5 } }, 'Connected (Advanced) · 5 memories', 'on'],
    ['gmail forwarding pending', 'gmail', { gmail: { connected: true, forwardingActive: false } }, 'Finish setup in Gmail', 'warn'],
    ['gmail forwarding active', 'gmail', { gmail: { connected: true, forwardingActive: true, memoryCount: 1 } }, 'Connected · 1 memories', 'on'],
    ['drive connected but gone', 'gdrive', { gdrive: { connected: true, available: false } }, 'Drive not available right now', 'warn'],
    ['drive found only', 'gdrive', { gdrive: { available: true } }, 'Found, not connected', 'warn'],
    ['website not added', 'website', { website: { connected: false } }, 'Not added yet', 'off'],
    ['files answering', 'files', { files: { ok: true, memories: 1200 } }, 'Always on · 1,200 memories', 'on'],
    ['files refused', 'files', { files: { ok: false } }, 'Brain not answering', 'warn'],
    ['files call failed', 'files', {}, 'Brain not answering', 'warn'],
  ];
  it.each(cases)('%s', (_name, id, replies, text, state) => {
    expect(statusLine(id, { ...none, ...replies })).toEqual({ text, state });
  });

  it('prefers the own memory count to the reading stats', () => {
    expect(memoryCountOf({ memoryCount: 0, stats: { memoriesInserted: 9 } })).toBe(0);
    expect(memoryCountOf({ stats: { memoriesInserted: 9 } })).toBe(9);
    expect(memoryCountOf(null)).toBe(0);
  });
});

describe('source cards', () => {
  it('lists Gmail and Drive only when Google sources are enabled, and names the machine', () => {
    const off = sourceCards('windows', false).map((c) => c.id);
    expect(off).toEqual(['files', 'notion', 'brevix', 'wisprflow', 'willow', 'linkedin', 'website', 'apps']);
    const on = sourceCards('mac', true);
    expect(on.map((c) => c.id)).toEqual(['files', 'notion', 'brevix', 'wisprflow', 'willow', 'linkedin', 'gmail', 'gdrive', 'website', 'apps']);
    expect(on[0]?.title).toBe('Files on this Mac');
    expect(sourceCards('windows', false)[0]?.title).toBe('Files on this PC');
    expect(sourceCards('other', false)[0]?.title).toBe('Files on this device');
  });

  it('counts live only the listed cards that are on', () => {
    const replies = { ...none, files: { ok: true }, gdrive: { connected: true, available: true }, brevix: { available: true } };
    expect(liveCount(sourceCards('other', false), replies)).toBe(1);
    expect(liveCount(sourceCards('other', true), replies)).toBe(2);
  });
});

describe('LinkedIn pulls', () => {
  it.each([
    ['already running', { error: 'already_syncing' }, ALREADY_PULLING],
    ['learned', { ok: true, stats: { memoriesInserted: 4, inboxCandidates: 2 } }, 'Learned 4 new memories. 2 are waiting in your inbox to review.'],
    ['refused', { ok: false, error: 'unreachable' }, 'Could not pull your posts. Check that you are signed in to LinkedIn and that the username is right.'],
    ['no answer', null, 'Could not pull your posts. Check that you are signed in to LinkedIn and that the username is right.'],
  ])('%s', (_name, reply, text) => {
    expect(pullOutcome(reply)).toBe(text);
  });

  it('shows progress only once the total is known', () => {
    expect(syncText({ syncing: true }, 'never')).toBe('Pulling now. This keeps running even if you leave this page.');
    expect(syncText({ syncing: true, syncDone: 3, syncTotal: 10 }, 'never')).toBe('Pulling now · 3 / 10 posts checked. This keeps running even if you leave this page.');
    expect(syncText({ syncing: false }, 'never')).toMatch(/^Last pulled never\. /);
  });
});
