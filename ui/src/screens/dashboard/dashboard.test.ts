import { describe, expect, it } from 'vitest';
import { readMultideviceStatus } from '../../api/replies/aiApps';
import { choiceAnswer, choicePrompt, reachAnywhere } from './devices';
import { shownPills, sourcePills, type SourceReplies } from '../../model/sourcePills';

const none: SourceReplies = { website: null, brevix: null, notion: null, dictation: null, linkedin: null, gmail: null, gmailImap: null, gdrive: null };
const pillsOf = (r: Partial<SourceReplies>) => sourcePills({ ...none, ...r }).map((p) => `${p.label}:${p.state}`);

describe('data-source pills', () => {
  it('lists every source in order, the website always, from empty statuses', () => {
    expect(pillsOf({})).toEqual(['Website:missing', 'Brevix:off', 'Notion:off', 'Wispr Flow:off', 'Willow Voice:off', 'LinkedIn:off']);
    expect(shownPills(sourcePills(none)).map((p) => p.id)).toEqual(['website']);
  });

  it.each([
    ['two connected sites', { website: { connected: true, siteCount: 2 } }, 'Websites (2):on'],
    ['sites counted from the list', { website: { connected: true, sites: [{ connected: true }, { connected: true }, { connected: false }] } }, 'Websites (2):on'],
    ['an available source warns', { notion: { available: true } }, 'Notion:warn'],
    ['a connected source is on', { brevix: { connected: true, available: true } }, 'Brevix:on'],
    ['a found dictation app', { dictation: { sources: { willow: { found: true } } } }, 'Willow Voice:on'],
    ['a found dictation app in a list', { dictation: { sources: [{ key: 'wisprflow', found: true }] } }, 'Wispr Flow:on'],
    ['LinkedIn ready but not connected', { linkedin: { ready: true } }, 'LinkedIn:warn'],
    ['Gmail forwarding active', { gmail: { offered: true, connected: true, forwardingActive: true } }, 'Gmail:on'],
    ['Gmail forwarding not active', { gmail: { offered: true, connected: true } }, 'Gmail:warn'],
    ['Gmail by IMAP waiting for the user', { gmail: { offered: true }, gmailImap: { connected: true, needsUser: true } }, 'Gmail:warn'],
    ['Gmail by IMAP', { gmail: { offered: true }, gmailImap: { connected: true } }, 'Gmail:on'],
    ['Drive connected but not available', { gdrive: { offered: true, connected: true } }, 'Google Drive:warn'],
    ['Drive connected and available', { gdrive: { offered: true, connected: true, available: true } }, 'Google Drive:on'],
  ])('%s', (_, replies, want) => {
    expect(pillsOf(replies)).toContain(want);
  });

  it('leaves out what is not offered or unavailable', () => {
    const labels = pillsOf({ website: { unavailable: true }, gmail: { connected: true, forwardingActive: true }, gdrive: { connected: true } });
    expect(labels.some((l) => /Website|Gmail|Drive/.test(l))).toBe(false);
  });
});

describe('several computers', () => {
  const status = (devices: unknown[], extra: Record<string, unknown> = {}) =>
    readMultideviceStatus({ shouldPrompt: true, devices: [{ label: 'here', platform: 'linux', isThisDevice: true, active: true }, ...devices], ...extra })!;

  it.each([
    [[{ label: 'Studio', platform: 'macos', active: true }], 'another computer', 'anything from Studio (Mac).'],
    [[{ platform: 'windows', active: true }], 'another computer', 'anything from your other Windows.'],
    [[{ active: true }], 'another computer', 'anything from another computer.'],
    [
      [
        { label: 'A', active: true },
        { label: 'B', active: true },
        { label: 'Old', active: false },
      ],
      '2 other computers',
      'anything from them.',
    ],
  ])('asks about %j', (devices, who, from) => {
    const t = choicePrompt(status(devices));
    expect(t.lead).toBe(`You're using Norva on ${who}`);
    expect(t.body).toContain(from);
  });

  it.each([
    [[{ active: true }], [], 'Your two computers share one set of memories', 'already see everything'],
    [[{ active: true }, { active: true }], ['Laptop'], 'Your 3 computers share one set of memories', 'Laptop is not sharing yet. Open Norva on that computer and turn on Cloud sync to include it.'],
    [[{ active: true }], ['A', 'B', 'C'], 'Your two computers share one set of memories', 'A, B and C are not sharing yet. Open Norva on those computers and turn on Cloud sync to include them.'],
  ])('reach anywhere with %j', (devices, waiting, lead, body) => {
    const t = reachAnywhere(status(devices, { reason: 'reach_anywhere', othersNotSyncing: waiting }));
    expect(t.lead).toBe(lead);
    expect(t.body).toContain(body);
  });

  it.each([
    ['unified', 0, 1, 'Done. This computer now shares one set of memories with your others.'],
    ['unified', 1, 1, 'Done. 1 memory from your other computer is now on this one.'],
    ['unified', 5, 2, 'Done. 5 memories from your other computers are now on this one.'],
    ['separate', 9, 2, 'Got it. This computer keeps its own separate memories.'],
  ] as const)('answers %s with %d pulled', (choice, pulled, others, want) => {
    expect(choiceAnswer(choice, { ok: true, pulled }, others)).toBe(want);
  });
});
