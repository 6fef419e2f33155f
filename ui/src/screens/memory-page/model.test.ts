import { describe, expect, it } from 'vitest';
import { readCoverage, readProgress } from '../../api/replies/building';
import { readGraph, readMemories, readMemoriesPage, readMemorySources } from '../../api/replies/memoryPage';
import { byDay, dayHeading, emptyWhy, landing, entityMark, entityTypeLabel, linkTarget, memoryAge, sourceKind, sourceOf, sourceTitle, type EmptyWhy } from './model';

describe('source kinds', () => {
  it.each([
    [null, 'chats'],
    ['', 'chats'],
    ['/home/ana/Notes/plan.md', 'files'],
    ['\\\\server\\notes\\a.md', 'files'],
    ['~/Notes/a.md', 'files'],
    ['C:\\Users\\ana\\a.md', 'files'],
    ['notion:8f2c41aa', 'notion'],
    ['Gmail:thread/17', 'gmail'],
    ['company-brain:acme/42', 'company-brain'],
    ['relative/note.md', 'other'],
  ])('%j is %s', (path, kind) => expect(sourceKind(path)).toBe(kind));

  it.each([
    [{ sourcePath: '/n/Pricing plan.md', sourceTitle: null }, 'files', 'Pricing plan'],
    [{ sourcePath: '/n/scan.PDF', sourceTitle: 'Q3 scan' }, 'files', 'Q3 scan'],
    [{ sourcePath: 'notion:abc', sourceTitle: 'Notion: Billing' }, 'notion', 'Notion · Billing'],
    [{ sourcePath: 'linkedin:post/1', sourceTitle: 'LinkedIn - My launch post' }, 'linkedin', 'LinkedIn · My launch post'],
    [{ sourcePath: 'wisprflow:9', sourceTitle: 'Wispr Flow · Monday' }, 'wisprflow', 'Wispr Flow · Monday'],
    [{ sourcePath: 'notion:abc', sourceTitle: 'Notional costs' }, 'notion', 'Notion · Notional costs'],
    [{ sourcePath: null, sourceTitle: 'You told Norva' }, 'chats', 'Chats · You told Norva'],
    [{ sourcePath: 'slack:C1', sourceTitle: null }, 'slack', 'Slack'],
  ])('a memory from %j reads as %s "%s"', (m, kind, label) => expect(sourceOf(m)).toEqual({ kind, label }));

  it('names catalog kinds by title and others by their key', () => {
    expect(sourceTitle('gdrive')).toBe('Google Drive');
    expect(sourceTitle('slack')).toBe('Slack');
    expect(sourceTitle('')).toBe('Other');
  });
});

describe('times', () => {
  // A Wednesday, mid-afternoon, local time.
  const now = new Date(2025, 5, 11, 15, 30).getTime();
  const at = (d: number, h = 10) => new Date(2025, 5, d, h).getTime();

  it.each([
    [now - 20_000, 'just now'],
    [now - 5 * 60_000, '5 min ago'],
    [now - 3 * 3_600_000, '3h ago'],
    [now - 30 * 3_600_000, 'yesterday'],
    [now - 5 * 86_400_000, '5 days ago'],
    [null, ''],
  ])('age of %s is "%s"', (t, text) => expect(memoryAge(t, now)).toBe(text));

  it.each([
    [at(11, 0), 'Today'],
    [at(10, 23), 'Yesterday'],
    [at(6), 'Friday'],
    [at(5), 'Thursday'],
    [at(4), 'June 4'],
    [new Date(2024, 11, 31).getTime(), 'December 31, 2024'],
    [null, 'Earlier'],
  ])('%s goes under "%s"', (t, heading) => expect(dayHeading(t, now)).toBe(heading));

  it('groups in list order and puts memories without a time last', () => {
    const groups = byDay([{ time: null }, { time: at(11) }, { time: at(10) }, { time: at(11, 8) }], now);
    expect(groups.map((g) => [g.heading, g.memories.length])).toEqual([
      ['Today', 2],
      ['Yesterday', 1],
      ['Earlier', 1],
    ]);
  });
});

describe('entities', () => {
  it.each([
    ['Jane Doe', 'JD'],
    ['acme corporation ltd', 'AC'],
    ['  kite ', 'K'],
    ['émile zola', 'ÉZ'],
    ['', '?'],
  ])('mark of %j is %s', (name, mark) => expect(entityMark(name)).toBe(mark));

  it.each([
    ['organization', 'Company'],
    ['org', 'Company'],
    ['tool', 'Tool'],
    ['publication', 'Publication'],
    [null, 'Other'],
  ])('type %s reads %s', (type, label) => expect(entityTypeLabel(type)).toBe(label));

  it('links the exact name first, else the first name that starts with the text', () => {
    const list = [{ displayName: 'Anna Berg' }, { displayName: 'Anna Lind' }, { displayName: 'anna' }];
    expect(linkTarget('ANNA', list)).toBe(list[2]);
    expect(linkTarget('anna ', list.slice(0, 2))).toBe(list[0]);
    expect(linkTarget('Bo', list)).toBeNull();
    expect(linkTarget('  ', list)).toBeNull();
  });
});

describe('memory page replies', () => {
  it('reads memories with their time from createdAt, updatedAt or the note date', () => {
    const list = readMemories({
      memories: [
        { id: 1, text: 'a', createdAt: 5, updatedAt: 9 },
        { id: 2, fact: 'b', updatedAt: 9 },
        { id: 3, text: 'c', noteDate: '2024-03-01' },
        { id: 'x7', text: 'd', entities: ['Acme', 3] },
        { text: 'no id' },
        'junk',
      ],
    });
    expect(list.map((m) => [m.id, m.text, m.time])).toEqual([
      [1, 'a', 5],
      [2, 'b', 9],
      [3, 'c', Date.parse('2024-03-01')],
      ['x7', 'd', null],
    ]);
    expect(list[3]!.entities).toEqual(['Acme']);
    expect(readMemories({ unavailable: true })).toEqual([]);
  });

  it('reads a page with its more flag, and sources with their folders', () => {
    expect(readMemoriesPage({ memories: [{ id: 1, text: 'a' }], more: 'yes' }).more).toBe(false);
    expect(
      readMemorySources({
        kinds: [{ kind: 'files', count: 3, lastAt: 100 }, { count: 2 }],
        folders: [{ path: '/n', name: 'Notes', obsidian: true, count: 3 }, { name: 'no path' }],
      }),
    ).toEqual({ kinds: [{ kind: 'files', count: 3, lastAt: 100 }], folders: [{ path: '/n', name: 'Notes', obsidian: true, count: 3 }] });
  });

  it('reads the graph: edges by source/target or from/to, organisations as companies, a failure as empty', () => {
    const g = readGraph({
      nodes: [{ id: 'A', type: 'organization', weight: 3 }, { id: 'B', label: 'Bee' }, { id: 'A' }, { label: 'no id' }],
      edges: [{ from: 'A', to: 'B', weight: 2 }, { source: 'B' }],
      totalMemories: 12,
    });
    expect(g.nodes.map((n) => [n.id, n.label, n.type, n.weight])).toEqual([
      ['A', 'A', 'company', 3],
      ['B', 'Bee', 'other', 1],
    ]);
    expect(g.edges).toEqual([{ source: 'A', target: 'B', relation: null, weight: 2 }]);
    expect(readGraph({ unavailable: true, nodes: [{ id: 'A' }] }).nodes).toEqual([]);
  });
});

describe('why an empty memory page has no memories', () => {
  const progress = (memories: Record<string, unknown> | null, approval: Record<string, unknown> | null = null) =>
    readProgress({ memories, build: { pending: 0, approval } });
  const coverage = (c: Record<string, unknown>, engine: Record<string, unknown> = { usable: true }) =>
    readCoverage({ coverage: { total: 0, pending: 0, done: 0, memoriesActive: 0, ...c }, worker: { phase: 'idle' }, engine });
  const idle = progress({ phase: 'idle', done: 0, total: 0 });
  it.each<[string, ReturnType<typeof readProgress> | null, ReturnType<typeof readCoverage>, boolean | null, EmptyWhy]>([
    ['a build under way', progress({ phase: 'running', done: 3, total: 32, added: 2 }), coverage({ pending: 29 }), true, { kind: 'reading', done: 3, total: 32, added: 2 }],
    ['notes held for an OK', progress(null, { needed: true, pending: 32, scope: { needsChoice: false } }), coverage({ pending: 32 }), false, { kind: 'waiting', pending: 32 }],
    ['an AI that cannot build', idle, coverage({ pending: 32 }, { usable: false, reason: 'no_cloud_key' }), false, { kind: 'no-engine', reason: 'no_cloud_key' }],
    ['no folders chosen yet (the first run of the memory path)', idle, coverage({}), true, { kind: 'choose' }],
    ['a choice the approval asks for', progress(null, { needed: true, pending: 0, scope: { needsChoice: true } }), coverage({}), null, { kind: 'choose' }],
    ['notes found and not read', idle, coverage({ total: 32, pending: 32 }), false, { kind: 'unread', pending: 32 }],
    ['notes read that gave nothing', idle, coverage({ total: 32, done: 32 }), false, { kind: 'nothing', read: 32 }],
    ['nothing known to say', idle, coverage({}), false, null],
    ['the brain server down', null, null, null, null],
  ])('%s', (_name, p, c, choice, want) => expect(emptyWhy(p, c, choice)).toEqual(want));
});

describe('memories landing while a build runs', () => {
  const stage = (phase: string, added: number) => ({ phase, done: 1, total: 3, label: null, updatedAt: null, added, currentFile: null, waiting: null });
  it.each([
    ['the first reading of a running build', null, stage('running', 4), { added: 4, reload: false }],
    ['more landed', 4, stage('running', 9), { added: 9, reload: true }],
    ['nothing new', 9, stage('running', 9), { added: 9, reload: false }],
    ['paused with what it had', 9, stage('paused', 9), { added: 9, reload: false }],
    ['the build ended', 9, stage('done', 9), { added: null, reload: true }],
    ['no build, none before', null, stage('done', 0), { added: null, reload: false }],
    ['no reading of the memories', null, null, { added: null, reload: false }],
  ])('%s', (_n, prev, m, want) => expect(landing(prev, m)).toEqual(want));
});
