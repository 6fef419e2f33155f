import { describe, expect, it } from 'vitest';
import { readEntityBundle, readEntityDetail, readEntityList, readEntityRun, readMergeSuggestions, readTeams } from '../../api/replies/entities';
import type { EntityRow } from '../../api/replies/entities';
import {
  OWN_WORD,
  bulkMessage,
  buildMessage,
  chosenRelation,
  extractMessage,
  keepSelectable,
  relationPhrase,
  runEnded,
  selectAllLabel,
  shareMessage,
  sortPage,
  suggestionKey,
  tick,
  typeTabs,
} from './model';

const row = (key: string, over: Partial<EntityRow> = {}): EntityRow => ({
  id: null,
  canonicalKey: key,
  displayName: key,
  type: 'topic',
  memoryCount: 0,
  noteCount: 0,
  mentionCount: 0,
  confidence: null,
  userConfirmed: false,
  autoResolved: false,
  ...over,
});

describe('types and relations', () => {
  it('takes the reply types in its order, with built-in labels where known', () => {
    expect(typeTabs([{ type: 'company', label: 'Orgs' }, { type: 'recipe', label: 'Recipes' }, { type: 'gadget', label: null }])).toEqual([
      { type: 'company', label: 'Companies' },
      { type: 'recipe', label: 'Recipes' },
      { type: 'gadget', label: 'gadget' },
    ]);
    expect(typeTabs(null).map((t) => t.label)).toEqual([
      'People', 'Companies', 'Products', 'Features', 'Projects', 'Services', 'Places', 'Topics', 'Events', 'Tools', 'Models', 'Publications', 'Other',
    ]);
  });

  it.each([
    ['works_at', 'works at'],
    ['founder_of', 'is a founder of'],
    ['created_by', 'was created by'],
    ['mentors', 'mentors'],
  ])('%s reads "%s"', (rel, phrase) => expect(relationPhrase(rel)).toBe(phrase));

  it.each([
    ['works_on', '', 'works_on'],
    [OWN_WORD, '  mentors ', 'mentors'],
    [OWN_WORD, '   ', 'related_to'],
  ])('picker %s with own word %j sends %s', (choice, word, sent) => expect(chosenRelation(choice, word)).toBe(sent));
});

describe('the page', () => {
  it('sorts unreviewed first, then memories, confidence, mentions, then name', () => {
    const sorted = sortPage([
      row('ok-big', { userConfirmed: true, memoryCount: 9 }),
      row('b', { memoryCount: 2, confidence: 0.5 }),
      row('a', { memoryCount: 2, confidence: 0.5 }),
      row('sure', { memoryCount: 2, confidence: 0.8 }),
      row('loud', { memoryCount: 2, confidence: 0.5, mentionCount: 7 }),
      row('auto', { autoResolved: true }),
      row('most', { memoryCount: 5 }),
    ]);
    expect(sorted.map((r) => r.canonicalKey)).toEqual(['most', 'sure', 'loud', 'a', 'b', 'ok-big', 'auto']);
  });

  const page = [row('a'), row('b', { userConfirmed: true }), row('c'), row('d'), row('e', { autoResolved: true })];

  it.each([
    ['a plain tick adds one', new Set<string>(), 'c', 'a', false, false, ['c']],
    ['shift selects the unreviewed rows between', new Set(['a']), 'd', 'a', true, false, ['a', 'c', 'd']],
    ['shift upwards works the same', new Set(['d']), 'a', 'd', true, false, ['d', 'a', 'c']],
    ['with teams every row between is taken', new Set(['a']), 'e', 'a', true, true, ['a', 'b', 'c', 'd', 'e']],
    ['shift on a ticked row clears the range', new Set(['a', 'c', 'd']), 'd', 'a', true, false, []],
    ['shift without a last row is a plain tick', new Set<string>(), 'c', null, true, false, ['c']],
  ])('%s', (_, selected, key, last, shift, teams, want) => {
    expect([...tick(page, selected, key, last, shift, teams)]).toEqual(want);
  });

  it('drops selected rows that are no longer selectable', () => {
    expect([...keepSelectable(page, new Set(['a', 'b', 'gone']), false)]).toEqual(['a']);
    expect([...keepSelectable(page, new Set(['a', 'b', 'gone']), true)]).toEqual(['a', 'b']);
  });

  it.each([
    [0, 4, false, 'Select all 4 to review on this page'],
    [0, 6, true, 'Select all 6 on this page'],
    [2, 4, false, '2 selected'],
    [3, 6, true, '3 selected on this page'],
  ])('header with %s of %s selected (teams %s)', (n, all, teams, label) => expect(selectAllLabel(n, all, teams)).toBe(label));

  it.each([
    ['approve', 3, 3, 'Approved 3 entities.'],
    ['reject', 1, 1, 'Rejected 1 entity.'],
    ['approve', 2, 3, 'Approved 2 of 3. 1 could not be approved (kept selected to retry).'],
    ['reject', 0, 2, 'Rejected 0 of 2. 2 could not be rejected (kept selected to retry).'],
  ] as const)('%s %s of %s', (action, ok, all, text) => expect(bulkMessage(action, ok, all)).toBe(text));

  it('hides a kept-separate suggestion under loser:survivor', () => {
    expect(suggestionKey({ survivorKey: 'jane-doe', loserKey: 'jane-doe-2' })).toBe('jane-doe-2:jane-doe');
  });
});

describe('messages of runs and actions', () => {
  it.each([
    [{ ok: true, promoted: 4, brainPages: 3 }, 'Found 4 things in your notes. Wrote 3 brain pages.'],
    [{ ok: true, summary: { promoted: 1 }, brainPages: 1 }, 'Found 1 thing in your notes. Wrote 1 brain page.'],
    [{ ok: true, total: 7 }, 'Found 7 things in your notes.'],
    [{ ok: true, promoted: 0, brainPages: 2 }, 'No repeated names found yet. Add more notes, then rebuild. Wrote 2 brain pages.'],
  ])('build %j', (reply, info) => expect(buildMessage(reply)).toEqual({ info }));

  it('a failed build and extract say so', () => {
    expect(buildMessage({ ok: false })).toEqual({ error: 'Could not build entities. Is the brain running?' });
    expect(extractMessage({ ok: false, summary: null })).toEqual({ error: 'Could not read your notes for types. Is the brain (and Ollama) running?' });
  });

  it.each([
    [{ ok: true, summary: { entitiesTyped: 5, relationships: 2, mergeSuggestions: 0 } }, 'Typed 5 things, found 2 connections.'],
    [{ ok: true, summary: { entitiesTyped: 5, relationships: 2, mergeSuggestions: 3 }, brainPages: 4 }, 'Typed 5 things, found 2 connections, 3 possible duplicates to review. Refreshed 4 brain pages.'],
  ])('extract %j', (reply, info) => expect(extractMessage(reply)).toEqual({ info }));

  it.each([
    [{ phase: 'done', op: 'extract' }, { info: 'Updated types and connections from your notes.' }],
    [{ phase: 'done', op: 'build' }, { info: 'Refreshed the things in your notes.' }],
    [{ phase: 'error', op: 'build', error: 'disk full' }, { error: "That run didn't finish: disk full." }],
    [{ phase: 'error', op: 'build', error: null }, { error: "That run didn't finish: unknown error." }],
  ])('a run ending %j', (r, said) => expect(runEnded({ label: null, done: 0, total: 0, paid: false, error: null, ...r })).toEqual(said));

  it.each([
    [{ ok: true, pending: true, queued: false, error: null }, true, '2 entities', true, 'Design', { info: '2 entities will be shared with Design as soon as Norva links memories to them.' }],
    [{ ok: true, pending: false, queued: false, error: null }, true, 'Acme', false, null, { info: 'Shared Acme with your team. New memories about it are shared automatically.' }],
    [{ ok: true, pending: false, queued: false, error: null }, false, '1 entity', false, 'Design', { info: 'Stopped sharing 1 entity with Design.' }],
    [{ ok: false, pending: false, queued: true, error: 'Sends when online.' }, true, 'Acme', false, 'Design', { info: 'Saved. Sends when online.' }],
    [{ ok: false, pending: false, queued: false, error: null }, true, 'Acme', false, 'Design', { error: 'Could not update sharing.' }],
  ])('sharing reply %j', (reply, shared, what, many, team, said) => expect(shareMessage(reply, shared, what, many, team)).toEqual(said));
});

describe('entity replies', () => {
  it('reads a list, keeping the reply types and leaving out rows without a key', () => {
    const list = readEntityList({ entities: [{ canonicalKey: 'a', id: 1, memoryCount: 2 }, { displayName: 'x' }], total: 9, ready: true, types: [{ type: 'person', label: 'People' }] });
    expect(list.entities.map((e) => [e.canonicalKey, e.displayName, e.memoryCount])).toEqual([['a', 'a', 2]]);
    expect(list.total).toBe(9);
    expect(list.types).toEqual([{ type: 'person', label: 'People' }]);
    expect(readEntityList({ entities: [], ready: false }).ready).toBe(false);
  });

  it('reads a detail with aliases as texts and memoryTotal falling back to memoryCount', () => {
    const d = readEntityDetail({ entity: { canonicalKey: 'a', memoryCount: 3, aliases: [{ alias: 'A.', normAlias: 'a' }, {}], memories: [{ id: 1, fact: 'x' }] } });
    expect(d?.aliases).toEqual(['A.']);
    expect(d?.memoryTotal).toBe(3);
    expect(d?.memories[0]?.text).toBe('x');
    expect(readEntityDetail({ entity: null, ready: false })).toBeNull();
  });

  it('reads a bundle wrapped or bare, and no bundle as null', () => {
    const rel = { id: 4, from: { displayName: 'Jane' }, to: { displayName: 'Acme' }, relation: 'works_at', userState: 'maybe', origin: 'extract' };
    expect(readEntityBundle({ bundle: { relationships: [rel], scope: [{ displayName: 'Org', direction: 'up' }] } })?.relationships).toEqual([
      { id: 4, from: 'Jane', to: 'Acme', relation: 'works_at', userState: null, origin: 'extract' },
    ]);
    expect(readEntityBundle({ relationships: [rel] })?.relationships).toHaveLength(1);
    expect(readEntityBundle({ bundle: null, ready: false })).toBeNull();
  });

  it('reads suggestions, the entity run and teams', () => {
    expect(readMergeSuggestions({ suggestions: [{ a: 'Jane', b: 'jane', survivorKey: 'jane', loserKey: 'jane-2' }, { a: 'x' }] })).toHaveLength(1);
    expect(readEntityRun({ entities: { phase: 'running', op: 'extract', done: 3, total: 10, paid: true } })).toMatchObject({ phase: 'running', paid: true, done: 3 });
    expect(readEntityRun({})).toBeNull();
    expect(readTeams({ ok: false, teams: [{ id: 't' }] })).toEqual([]);
    expect(readTeams({ ok: true, teams: [{ id: 7, name: 'Design' }] })).toEqual([{ id: '7', name: 'Design' }]);
  });
});
