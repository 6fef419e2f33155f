import { describe, expect, it } from 'vitest';
import { compactRail, findBots, groupBots, leadBots, movePin, storedRailWidth, storedZoom, stepZoom, togglePin, COMPACT_ABOVE, railMarker, threadsFoldId, toggleFolded, unreadBots } from './rail';
import { bot } from './testBots';

const names = (bs: { name: string }[]) => bs.map((b) => b.name);
const seven = () => [
  bot('s', { name: 'Assistant', is_standard: true }),
  ...['A', 'B', 'C', 'D', 'E', 'F'].map((n) => bot(n.toLowerCase(), { name: n })),
];

describe('rail grouping', () => {
  it('puts waiting bots first, longest waiting first, and titles the rest only then', () => {
    const bots = [bot('a', { name: 'A' }), bot('b', { name: 'B', pending_approvals: 1 }), bot('c', { name: 'C', pending_approvals: 2 })];
    const g = groupBots(bots, [], { b: 200, c: 100 });
    expect(g.map((x) => [x.title, names(x.bots)])).toEqual([['Waiting for you', ['C', 'B']], ['Everyone else', ['A']]]);
    expect(groupBots(bots, [], {}, false).map((x) => [x.title, names(x.bots)])).toEqual([[null, ['A', 'B', 'C']]]);
  });

  it('groups by team with named subgroups, then the loose bots under "Other"', () => {
    const teams = [
      { id: 't1', name: 'Growth', groups: [{ name: 'Social', bots: ['b', 'x'] }] },
      { id: 'empty', name: 'Nobody', groups: [] },
    ];
    const bots = [bot('a', { name: 'A', team: 't1' }), bot('b', { name: 'B', team: 't1' }), bot('c', { name: 'C', team: 'gone' }), bot('d', { name: 'D' })];
    const g = groupBots(bots, teams, {});
    expect(g.map((x) => [x.id, x.title, names(x.bots), x.subgroups.map((s) => [s.id, names(s.bots)])])).toEqual([
      ['t1', 'Growth 2', ['A'], [['t1/Social', ['B']]]],
      ['other', 'Other', ['C', 'D'], []],
    ]);
    // Loose bots alone carry no title.
    expect(groupBots([bot('c', { team: 'gone' })], teams, {})[0]!.title).toBeNull();
  });
});

describe('the compact rail', () => {
  it('switches on above six bots', () => {
    expect(COMPACT_ABOVE).toBe(6);
    expect(seven().length).toBeGreaterThan(COMPACT_ABOVE);
  });

  it('leads with the lead bots when nothing is pinned', () => {
    const bots = [bot('x', { name: 'X', team: 'Lead' }), ...seven(), bot('k', { name: 'Our Chief of Staff' })];
    expect(names(leadBots(bots))).toEqual(['Assistant', 'Our Chief of Staff', 'X']);
    expect(names(leadBots([bot('p'), bot('q', { name: 'Q', is_standard: true })]))).toEqual(['Q']);
    const r = compactRail(seven(), null, 'c', { e: 5 });
    expect(r.top.kind).toBe('lead');
    expect(names(r.top.bots)).toEqual(['Assistant']);
    expect(names(r.needs)).toEqual(['E']);
    expect(r.active?.name).toBe('C');
    expect(r.others.length).toBe(6);
  });

  it('shows the own pins that exist, in order; the active bot is not repeated', () => {
    const r = compactRail(seven(), ['d', 'gone', 'a'], 'a', {});
    expect(r.top.kind).toBe('pinned');
    expect(names(r.top.bots)).toEqual(['D', 'A']);
    expect(r.active).toBeNull();
    expect(names(r.others)).toEqual(['Assistant', 'B', 'C', 'E', 'F']);
  });

  it('pins starting from the lead list, and unpins', () => {
    expect(togglePin(seven(), null, 'b')).toEqual({ pins: ['s', 'b'], pinned: true });
    expect(togglePin(seven(), ['s', 'b'], 'b')).toEqual({ pins: ['s'], pinned: false });
    expect(togglePin(seven(), ['gone'], 's')).toEqual({ pins: [], pinned: false });
  });

  it('finds bots by name, role and team name, any case', () => {
    const bots = [bot('a', { name: 'Scout', role: 'Research' }), bot('b', { name: 'Pen', team: 't' })];
    const teams = [{ id: 't', name: 'Writers', groups: [] }];
    expect(names(findBots(bots, 'RESEARCH', teams))).toEqual(['Scout']);
    expect(names(findBots(bots, 'writ', teams))).toEqual(['Pen']);
    expect(findBots(bots, 'zzz', teams)).toEqual([]);
  });

  it('reads stored widths and zooms only inside their ranges', () => {
    expect([storedRailWidth('199'), storedRailWidth('200'), storedRailWidth('521'), storedRailWidth('abc'), storedRailWidth(null)]).toEqual([null, 200, null, null, null]);
    expect([storedZoom('0.6'), storedZoom('1.6'), storedZoom('x')]).toEqual([1, 1.6, 1]);
    expect([stepZoom(1.6, 0.1), stepZoom(0.7, -0.1), stepZoom(1, 0.1)]).toEqual([1.6, 0.7, 1.1]);
  });
});

describe("a rail row's marker", () => {
  it.each([
    ['approvals waiting come first', { waiting: 2, working: true, unread: true, threads: 4 }, { kind: 'waiting', n: 2 }],
    ['then a working run', { waiting: 0, working: true, unread: true, threads: 4 }, { kind: 'working' }],
    ['then unread threads', { waiting: 0, working: false, unread: true, threads: 4 }, { kind: 'unread' }],
    ['then the folded thread list\'s count', { waiting: 0, working: false, unread: false, threads: 4 }, { kind: 'threads', n: 4 }],
    ['nothing for a bot whose list is not folded', { waiting: 0, working: false, unread: false, threads: null }, null],
    ['nothing for a folded list without threads', { waiting: 0, working: false, unread: false, threads: 0 }, null],
  ])('%s', (_n, input, marker) => expect(railMarker(input)).toEqual(marker));

  it('finds the bots with unread threads in the overview', () => {
    expect([...unreadBots({ a: [{ unread: false }, { unread: true }], b: [{ unread: false }], c: [] })]).toEqual(['a']);
  });

  it('folds a thread list without losing the groups folded meanwhile, and ignores a damaged stored list', () => {
    expect(toggleFolded(['team1', threadsFoldId('b1')], threadsFoldId('b1'))).toEqual(['team1']);
    expect(toggleFolded(['team1', 7], threadsFoldId('b2'))).toEqual(['team1', 'th:b2']);
    expect(toggleFolded('oops', 'team1')).toEqual(['team1']);
  });
});

describe('reordering the pins', () => {
  it.each([
    ['down onto the last', 'a', 'c', ['b', 'c', 'a']],
    ['up onto the first', 'c', 'a', ['c', 'a', 'b']],
    ['onto its neighbour below', 'a', 'b', ['b', 'a', 'c']],
    ['onto itself', 'b', 'b', ['a', 'b', 'c']],
    ['a bot that is not pinned', 'x', 'a', ['a', 'b', 'c']],
  ])('moves a pin %s', (_what, id, over, order) => expect(movePin(['a', 'b', 'c'], id, over)).toEqual(order));
});
