import { describe, expect, it } from 'vitest';
import { readInbox } from '../../api/replies/inbox';
import {
  approvalCard,
  bucketOf,
  candidates,
  confidenceChip,
  confidenceOf,
  contextLines,
  inboxAge,
  metaLine,
  parseDetails,
  questionCard,
  questions,
  sourceApp,
  type ApprovalCard,
} from './cards';

describe('details text', () => {
  it.each([
    ['"Prefers email over calls" (from "Call notes", 62% sure)', 'Prefers email over calls', 'Call notes', 62],
    ['\u201cShips on Tuesdays\u201d (from a meeting note, 30% sure)', 'Ships on Tuesdays', 'meeting note', 30],
    ['"Works remotely"', 'Works remotely', null, null],
    ['Likes tea (from a chat)', 'Likes tea (from a chat)', 'chat', null],
    ['Budget is 12.5% sure to grow', 'Budget is 12.5% sure to grow', null, 12.5],
    ['', '', null, null],
  ])('%j', (detail, fact, sourceTitle, score) => expect(parseDetails(detail)).toEqual({ fact, sourceTitle, score }));
});

describe('confidence', () => {
  it.each([
    [0.2, 0.2, 'low'],
    [0.45, 0.45, 'medium'],
    [62, 0.62, 'medium'],
    [85, 0.85, 'high'],
    [0.75, 0.75, 'high'],
    [140, 1, 'high'],
    [-3, 0, 'low'],
    ['70', 0.7, 'medium'],
    [null, null, 'unknown'],
    ['sure', null, 'unknown'],
  ])('%j reads %s (%s)', (v, f, bucket) => {
    expect(confidenceOf(v)).toBe(f);
    expect(bucketOf(confidenceOf(v))).toBe(bucket);
  });
});

describe('source apps', () => {
  it.each([
    ['brevix:note/1', null, 'Brevix'],
    [null, 'Wispr dictation', 'Wispr Flow'],
    ['willow:t', null, 'Willow Voice'],
    ['/n/a.md', 'My Notion export', 'Notion'],
    ['LinkedIn:post', null, 'LinkedIn'],
    ['gmail:thread', null, 'Gmail'],
    ['gdrive:file', null, 'Google Drive'],
    ['packs:focus', null, 'Pack'],
    ['/home/ana/n.md', 'Plan', 'Note'],
    [null, 'Gmail digest', 'Norva'],
    [null, null, 'Norva'],
  ])('%j / %j → %s', (path, title, app) => expect(sourceApp(path, title)).toBe(app));
});

describe('approval cards', () => {
  it('a memory candidate takes the memory first and the details text after', () => {
    const card = approvalCard({
      id: 'm1',
      detail: '"From details" (from "Details source", 40% sure)',
      createdAt: 1000,
      payload: {
        kind: 'add_memory',
        memory: { kind: 'preference', entities: ['A', 'B', 'C', 'D', 'E', 'F'], confidence: 85, importance: 4, quality: 0.7, sourcePath: 'notion:abc' },
      },
    });
    expect(card).toMatchObject({
      kind: 'memory',
      title: 'Memory candidate',
      fact: 'From details',
      sourceTitle: 'Details source',
      sourceApp: 'Notion',
      confidence: 0.85,
      memoryKind: 'preference',
      impact: 'preference · importance 4 · quality 0.7',
    });
    expect(card.tags).toEqual(['preference', 'A', 'B', 'C', 'D', 'E', 'high confidence', 'importance 4', 'quality 0.7', 'Notion']);
    expect(confidenceChip(card)).toBe('Likely right · 85%');
  });

  it('a memory candidate without a title takes the file name, then the item source', () => {
    expect(approvalCard({ id: 1, detail: 'x', memory: { fact: 'F', sourcePath: '/n/Call notes.md' } }).sourceTitle).toBe('Call notes.md');
    const bare = approvalCard({ id: 2, detail: 'plain', source: 'chat', memory: {} });
    expect([bare.fact, bare.sourceTitle, bare.confidence, bare.tags]).toEqual(['plain', 'chat', null, ['memory', 'Norva']]);
  });

  it.each([
    [
      'a batch of pairs',
      { kind: 'merge_entities_batch', pairs: [{ a: 'Jane', b: 'jane d', reason: 'same person' }, { survivorKey: 'acme', loserKey: 'acme-inc' }] },
      '2 possible duplicate things to merge',
      'Jane + jane d: same person\nacme + acme-inc',
      ['merge review', '2 pairs'],
    ],
    [
      'a single merge without pairs',
      { kind: 'merge_entities', survivorKey: 'kite', loserKey: 'kite-2', reason: 'the same name written two ways' },
      '1 possible duplicate thing to merge',
      'kite + kite-2: the same name written two ways',
      ['merge review', '1 pair'],
    ],
  ])('a merge from %s', (_, payload, title, fact, tags) => {
    const card = approvalCard({ id: 'g', payload });
    expect(card).toMatchObject({ kind: 'merge', title, fact, tags, sourceTitle: 'Entity review', sourceApp: 'Norva' });
    expect(confidenceChip(card)).toBe('Merge review');
    expect(contextLines(card)[0]).toMatch(/^Approve folds each suggested pair/);
  });

  it('lists at most six pairs in the fact and ten in the context', () => {
    const pairs = Array.from({ length: 12 }, (_, i) => ({ a: `a${i}`, b: `b${i}` }));
    const card = approvalCard({ id: 'g', title: 'Tidy names', payload: { kind: 'merge_entities_batch', pairs } });
    expect(card.title).toBe('Tidy names');
    expect(card.fact.split('\n')).toHaveLength(6);
    expect(contextLines(card).filter((l) => /may duplicate/.test(l))).toHaveLength(10);
    expect(contextLines(card)[1]).toBe('1. a0 may duplicate b0');
  });

  it.each([
    [{ kind: 'deny_relationships_batch', relationships: [{ label: 'Jane works at Kite' }] }, 'Links that look wrong', ['link review', '1 link'], /removes these links/],
    [{ kind: 'delete_entities_batch', entities: [{ name: 'TODO' }, { name: 'misc' }] }, 'Entries that look like clutter', ['clutter review', '2 entries'], /removes these entries/],
  ])('a weekly tidy %j', (payload, title, tags, consequence) => {
    const card = approvalCard({ id: 't', payload });
    expect(card).toMatchObject({ kind: 'request', title, tags, sourceTitle: 'Weekly tidy', sourceApp: 'Norva' });
    expect(card.consequence).toMatch(consequence);
  });

  it.each([
    [{ key: 'work_email', label: 'Work email', value: 'ana@kite.io', section: 'Contact' }, 'Work email: ana@kite.io', 'Contact', ['profile fact', 'Contact', 'work_email']],
    [{ key: 'x', value: 'v' }, 'Fact: v', 'About Me', ['profile fact', 'x']],
    [{ key: 'x' }, 'From the details', 'About Me', ['profile fact', 'x']],
  ])('a profile suggestion %j', (payload, fact, sourceTitle, tags) => {
    const card = approvalCard({ id: 'p', detail: 'From the details', payload: { kind: 'about_me', ...payload } });
    expect(card).toMatchObject({ kind: 'profile', title: 'Profile detail suggestion', fact, sourceTitle, sourcePath: 'about_me', tags });
    expect(confidenceChip(card)).toBe('Profile fact');
  });

  it.each([
    [
      'a change',
      { kind: 'update_memory', memoryId: 4, oldText: 'Ships on Tuesdays', newText: 'Ships on Wednesdays', app: 'Claude Desktop', reason: 'It moved', gone: false },
      'Change a memory',
      'Ships on Tuesdays \u2192 Ships on Wednesdays',
      ['change request', 'Claude Desktop'],
      /^Approve changes this memory/,
    ],
    [
      'a forget',
      { kind: 'forget_memory', memoryId: 2, oldText: 'Budget is 900 euros', newText: null, app: 'Cursor', reason: null, gone: false },
      'Forget a memory',
      'Budget is 900 euros',
      ['forget request', 'Cursor'],
      /^Approve forgets this memory/,
    ],
    [
      'a change whose memory is gone',
      { kind: 'update_memory', memoryId: 9, oldText: 'Old words', newText: 'New words', app: 'Claude Desktop', reason: null, gone: true },
      'Change a memory',
      'Old words \u2192 New words',
      ['change request', 'Claude Desktop'],
      /no longer there, so approving changes nothing/,
    ],
  ])("an AI app's suggestion: %s names what changes and the app", (_, payload, title, fact, tags, consequence) => {
    const card = approvalCard({ id: 'mcp:1', type: 'x', title, createdAt: 1000, payload });
    expect(card).toMatchObject({ kind: 'request', title, fact, tags, sourceApp: payload.app, sourceTitle: payload.app });
    expect(confidenceChip(card)).toBe('AI app suggestion');
    expect(card.consequence).toMatch(consequence);
    expect(metaLine(card, 1000)).toBe(`${payload.app} · just now`);
    expect(contextLines(card).includes('Why: It moved')).toBe(payload.reason !== null);
  });

  it.each([
    ['its own word for itself differs', 'claude-ai', 'Calls itself "claude-ai"'],
    ['it says the name its key gives it', 'Claude Desktop', null],
    ['it says nothing', null, null],
  ])("an AI app's suggestion where %s: the second line", (_, appSays, says) => {
    const card = approvalCard({ id: 'mcp:2', payload: { kind: 'forget_memory', memoryId: 2, oldText: 'x', app: 'Claude Desktop', appSays, gone: false } });
    expect(card.says).toBe(says);
  });

  it('anything else is a review request read from its details', () => {
    const card = approvalCard({ id: 'r', detail: '"Close the Q3 books" (from "Finance", 20% sure)', source: '/n/fin.md' });
    expect(card).toMatchObject({ kind: 'request', title: 'Review request', fact: 'Close the Q3 books', sourceTitle: 'Finance', confidence: 0.2, tags: ['review'] });
    expect(confidenceChip(card)).toBe('Needs review · 20%');
    expect(approvalCard({ id: 's', detail: 'Odd thing', source: '/n/fin.md' }).sourceTitle).toBe('fin.md');
  });
});

describe('question cards', () => {
  it.each([
    ['calendar_link', 'Which booking link should be saved for scheduling?', 'Paste the exact booking link...'],
    ['work_email', 'Which work email should be saved for client-facing replies?', 'Type the work email to save...'],
    ['timezone', 'Which time zone should be saved for scheduling?', 'Example: Asia/Karachi'],
    ['preferred_name', 'What name should other AI tools retrieve?', 'Type the exact fact to save...'],
  ])('a profile question for %s', (key, question, placeholder) => {
    const card = questionCard({ id: 'q', title: 'Item title', question: 'What name should other AI tools retrieve?', source: 'about_me', payload: { kind: 'about_me', key, label: 'Label', section: 'Identity' } });
    expect(card).toMatchObject({ kind: 'profile', title: 'Label', question, placeholder, sourceTitle: 'About Me' });
    expect(card.tags).toEqual(['profile fact', 'Identity', key, 'about_me']);
  });

  it('a profile question without a key or words asks for a reusable fact', () => {
    expect(questionCard({ id: 'q', source: 'about_me' })).toMatchObject({
      title: 'Profile fact',
      question: 'What should be saved as a reusable profile fact?',
      reason: 'This becomes a reusable profile fact for future AI recall.',
    });
  });

  it('a note question names its note', () => {
    expect(questionCard({ id: 'n', detail: 'Which Kite?', source: '/home/ana/Notes/Kite call.md' })).toMatchObject({
      kind: 'notes',
      title: 'Clarify this note',
      question: 'Which Kite?',
      sourceTitle: 'Kite call.md',
      placeholder: 'Write the answer as a clear memory...',
    });
  });
});

describe('filters, sorts and the meta line', () => {
  const card = (id: string, confidence: number | null, createdAt: number, sourceTitle = 'S'): ApprovalCard => ({
    ...approvalCard({ id, detail: 'x' }),
    confidence,
    createdAt,
    sourceTitle,
  });
  const cards = [card('none-new', null, 9), card('high', 0.9, 1, 'B'), card('low-old', 0.2, 1, 'A'), card('low-new', 0.2, 5, 'A'), card('none-old', null, 2, 'C')];
  const ids = (list: { id: string }[]) => list.map((c) => c.id);

  it.each([
    ['All', 'Review first', ['low-new', 'low-old', 'high', 'none-new', 'none-old']],
    ['All', 'Newest first', ['none-new', 'low-new', 'none-old', 'high', 'low-old']],
    ['All', 'Source', ['low-new', 'low-old', 'high', 'none-old', 'none-new']],
    ['Needs review', 'Review first', ['low-new', 'low-old']],
    ['Profile facts', 'Newest first', ['none-new', 'none-old']],
  ] as const)('candidates %s / %s', (filter, sort, want) => expect(ids(candidates(cards, filter, sort))).toEqual(want));

  it('questions sort profile first, then newest', () => {
    const q = [
      { ...questionCard({ id: 'n1', source: '/a.md' }), createdAt: 9 },
      { ...questionCard({ id: 'p1', source: 'about_me' }), createdAt: 1 },
      { ...questionCard({ id: 'p2', source: 'about_me' }), createdAt: 5 },
    ];
    expect(ids(questions(q, 'All', 'Profile first'))).toEqual(['p2', 'p1', 'n1']);
    expect(ids(questions(q, 'Notes', 'Newest first'))).toEqual(['n1']);
  });

  it.each([
    [60_000, 'just now'],
    [100_000, '1m ago'],
    [3 * 3_600_000, '3h ago'],
    [50 * 3_600_000, '2d ago'],
  ])('an item %s ms old reads "%s"', (ago, text) => expect(inboxAge(1e9 - ago, 1e9)).toBe(text));

  it('the meta line leaves out a source title equal to the app', () => {
    expect(metaLine({ sourceApp: 'Note', sourceTitle: 'Plan', createdAt: 1e9 }, 1e9)).toBe('Note · Plan · just now');
    expect(metaLine({ sourceApp: 'Norva', sourceTitle: 'Norva', createdAt: null }, 1e9)).toBe('Norva');
  });
});

describe('the inbox reply', () => {
  it('keeps items with an id and falls back to the list lengths for counts', () => {
    expect(readInbox({ approvals: [{ id: 'a' }, { title: 'no id' }], questions: [{ id: 2 }] })?.counts).toEqual({ approvals: 1, questions: 1, total: 2 });
    expect(readInbox({ approvals: [], questions: [], counts: { approvals: 0, questions: 3, total: 3 } })?.counts.total).toBe(3);
    expect(readInbox({ unavailable: true })).toBeNull();
  });
});
