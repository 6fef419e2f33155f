import { describe, expect, it } from 'vitest';
import {
  addFiles, addQuote, addThreadRef, botSuggestions, historyOf, mentionQuery, messageText, overList, pastedPaths, pushStash, sendMode,
  sendTarget, stashEntry, stashLabel, takeMention, threadSkip, walkHistory, withDraft, MAX_DRAFT,
  attachmentNote,
  pdfPages,
} from './compose';
import { bot } from '../../model/testBots';
import type { BotMessage, MessageRole } from '../../api/replies/bots';

describe('building the message', () => {
  it('writes quotes as quote lines before the typed text and leaves empty quotes out', () => {
    const quotes = [
      { id: '1', text: '\n  \nfirst  \n\nsecond\n\n', mid: null },
      { id: '2', text: ' > \n', mid: null },
    ];
    expect(messageText(quotes, '  my answer ')).toBe('> first\n>\n> second\n\nmy answer');
    expect(messageText([], '   ')).toBe('');
  });

  it('keeps the newest 8 quotes, 3 thread references and 10 files, without repeats', () => {
    let q: ReturnType<typeof addQuote> = [];
    for (let i = 0; i < 10; i++) q = addQuote(q, `q${i}`, null, 1000);
    expect(q.map((x) => x.text)).toEqual(['q2', 'q3', 'q4', 'q5', 'q6', 'q7', 'q8', 'q9']);
    expect(addQuote(q, 'q5', 'm')).toBe(q);
    let t: ReturnType<typeof addThreadRef> = [];
    for (const run of ['a', 'b', 'a', 'c', 'd']) t = addThreadRef(t, { bot_id: 'x', run, title: run, bot_name: 'X', own: true });
    expect(t.map((x) => x.run)).toEqual(['b', 'c', 'd']);
    const files = Array.from({ length: 11 }, (_, i) => ({ path: `/f${i % 10 === 0 && i ? 0 : i}`, name: '', kind: 'other' }));
    expect(addFiles([], files).length).toBe(10);
    const ten = Array.from({ length: 10 }, (_, i) => ({ path: `/f${i}`, name: '', kind: 'other' }));
    expect(addFiles(ten, [{ path: '/eleven', name: '', kind: 'other' }])).toEqual(ten);
  });
});

describe('where a message goes', () => {
  const thread = { run: 'r1', runs: ['r1', 'r0'] };
  it.each([
    ['the main chat', { thread: null, liveRun: 'r9', botActive: true, ownSkip: true }, {}],
    ['a new thread', { thread: 'new', liveRun: null, botActive: false, ownSkip: null }, { separate: true }],
    ['a new thread with its own Auto', { thread: 'new', liveRun: null, botActive: false, ownSkip: false }, { separate: true, skip_approvals: false }],
    ['the live thread', { thread, liveRun: 'r0', botActive: true, ownSkip: null }, {}],
    ['a resting thread', { thread, liveRun: null, botActive: false, ownSkip: null }, { for_run: 'r1' }],
    ['a resting thread while another works', { thread, liveRun: 'r9', botActive: true, ownSkip: true }, { for_run: 'r1', separate: true, skip_approvals: true }],
  ] as const)('%s', (_name, target, args) => expect(sendTarget(target as never)).toEqual(args));

  it('reads a thread’s own Auto from the newest entry of its runs', () => {
    expect(threadSkip({ r0: [true, 5], r1: [false, 9], r2: [true, 99] }, ['r0', 'r1'])).toBe(false);
    expect(threadSkip({ r2: [true, 99] }, ['r0'])).toBeNull();
  });

  it('sends with the busy mode, and with the other one under the modifier', () => {
    expect([sendMode('queue', false), sendMode('queue', true), sendMode('steer', true)]).toEqual(['queue', 'steer', 'queue']);
  });
});

describe('drafts, stash and history', () => {
  it('stores drafts cut to 20,000 characters and drops empty ones', () => {
    const d = withDraft({ 'b:main': 'x' }, 'b:r1', 'y'.repeat(MAX_DRAFT + 5));
    expect(d['b:r1']!.length).toBe(MAX_DRAFT);
    expect(withDraft({ ...d, 'b:main': 'x' }, 'b:main', '  \n')).toEqual({ 'b:r1': d['b:r1'] });
    expect(withDraft({}, 'b:main', 'z'.repeat(MAX_DRAFT))['b:main']!.length).toBe(MAX_DRAFT);
  });

  it('stashes within its limits, newest first, at most 50, and labels entries', () => {
    const box = {
      text: 'a'.repeat(25_000),
      files: [],
      quotes: Array.from({ length: 9 }, (_, i) => ({ id: `${i}`, text: 'q'.repeat(5000), mid: null })),
      threads: [],
    };
    const e = stashEntry(box, 'b', 36 ** 2, () => 0.5);
    expect(e.id).toBe('s100iiii');
    expect([e.text.length, e.cites.length, e.cites[0]!.text.length]).toEqual([20_000, 8, 4000]);
    let stash = [e];
    for (let i = 0; i < 55; i++) stash = pushStash(stash, { ...e, id: `n${i}` });
    expect(stash.length).toBe(50);
    expect(stash[0]!.id).toBe('n54');
    const empty = { ...e, text: ' \n', cites: [], threads: [], files: [] };
    expect([stashLabel({ ...e, text: '\n first line \nx' }), stashLabel({ ...empty, cites: [{ id: 'c', text: 'quoted', mid: null }] })]).toEqual([
      'first line', 'Quote: quoted',
    ]);
    expect([stashLabel({ ...empty, threads: [{ bot_id: 'b', run: 'r', title: 'T', bot_name: 'B', own: true }] }), stashLabel(empty)]).toEqual(['Thread: T', 'Empty']);
  });

  it('walks the user’s own history, oldest first, without repeats in a row', () => {
    const m = (role: MessageRole, text: string, data = {}): BotMessage => ({ id: text.length, role, kind: null, text, bot_id: null, run_id: null, created_at: 0, data });
    const h = historyOf([m('user', 'one'), m('bot', 'reply'), m('user', 'one'), m('user', 'two'), m('user', 'from bot', { from_bot: { id: 'x' } }), m('user', ' ')]);
    expect(h).toEqual(['one', 'two']);
    let at = h.length;
    const seen: string[] = [];
    for (const dir of ['up', 'up', 'up', 'down', 'down'] as const) {
      const s = walkHistory(h, at, dir);
      at = s.at;
      seen.push(s.text);
    }
    expect(seen).toEqual(['two', 'one', 'one', 'two', '']);
  });
});

describe('mentions and pasted paths', () => {
  it('finds the query before the caret and suggests other bots by their blank-free name', () => {
    expect([mentionQuery('hi @an'), mentionQuery('@'), mentionQuery('mail@an'), mentionQuery('hi @an ')]).toEqual(['an', '', null, null]);
    const bots = [bot('1', { name: 'Anna' }), bot('2', { name: 'Dan Smith' }), bot('3', { name: 'Me an' }), bot('4', { name: 'Zed' })];
    expect(botSuggestions(bots, 'an', '3').map((b) => b.name)).toEqual(['Anna', 'Dan Smith']);
    expect(takeMention('ask @da', 'Dan Smith')).toBe('ask @DanSmith ');
  });

  it.each([
    ['/a/one.png\n/b/two.PNG\n"/c/three.png"', ['/a/one.png', '/b/two.PNG', '/c/three.png']],
    ['# comment\nfile:///tmp/My%20Shot.pdf', ['/tmp/My Shot.pdf']],
    ['C:\\Users\\me\\pic.jpg', ['C:\\Users\\me\\pic.jpg']],
    ['/a/notes.txt', null],
    ['relative/pic.png', null],
    [Array.from({ length: 11 }, (_, i) => `/p${i}.png`).join('\n'), null],
  ])('the paste %j stands for %j', (text, paths) => expect(pastedPaths(text)).toEqual(paths));
});

describe('drops over the bot list', () => {
  const list = { left: 0, top: 0, right: 300, bottom: 700 };
  it.each([
    [{ x: 200, y: 200 }, 2, true],
    [{ x: 400, y: 200 }, 2, false],
    [{ x: 200, y: 200 }, 1, true],
    [{ x: 310, y: 10 }, 1, false],
  ])('%o at ratio %d is over the list: %s', (at, ratio, want) => expect(overList(at, list, ratio)).toBe(want));
  it('is never over a list that is not there', () => expect(overList({ x: 1, y: 1 }, null, 1)).toBe(false));
});

describe('attachment chips', () => {
  it.each([
    ['a page tree with its count', '%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n2 0 obj << /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >> endobj', 2],
    ['the count before the type, and a nested tree', '<< /Count 1 /Kids [5 0 R] /Type /Pages /Parent 2 0 R >> << /Kids [6 0 R] /Count 12 /Type/Pages >>', 12],
    ['a page is not a page tree', '<< /Type /Page /Count 7 /Parent 2 0 R >>', null],
    ['no page tree in the bytes read', '%PDF-1.7\n%stream of compressed objects', null],
  ])('counts the pages of a PDF: %s', (_what, head, pages) => expect(pdfPages(head)).toBe(pages));

  it.each([
    [{ size: '120 KB', pages: 1, pdf: true }, '1 page'],
    [{ size: '2.5 MB', pages: 14, pdf: true }, '14 pages'],
    [{ size: '2.5 MB', pages: null, pdf: true }, 'PDF · 2.5 MB'],
    [{ size: '3 KB', pages: null, pdf: false }, 'PDF · 3 KB'],
    [{ size: '', pages: null, pdf: false }, 'PDF'],
  ])('says %j as %s', (facts, text) => expect(attachmentNote('PDF', facts)).toBe(text));
});
