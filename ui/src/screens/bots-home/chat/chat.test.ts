import { emptyMaps } from '../../../api/replies/threadMaps';
import { describe, expect, it } from 'vitest';
import type { BotMessage, MessageRole, RunState } from '../../../api/replies/bots';
import { introLine, jobWords, scheduleWords, type Job } from './intro';
import { dayLine, durationWords, foldPoint, restMinutes, splitAside, splitBody } from './text';
import { keyWords, readKey, type KeyCommand, type KeyLike } from './keys';
import { outputRun } from './outputs';
import { approvalsLine, copyLine, decisionWords, layout, limitCard, rewindError, waitingOf } from './timeline';
import { labelled, message, mid, type MessageFields } from '../../../test/messages';

const m = (id: string, role: MessageRole, fields: MessageFields = {}): BotMessage => message(id, role, fields);
const rs = (over: Partial<RunState> = {}): RunState => ({ live: null, running: [], queued: [], asks: [], maps: emptyMaps(), ...over });

describe('brief and details', () => {
  it('splits a streaming text at its last details marker and hides unfinished markers', () => {
    expect(splitBody('Short answer.\n[[details]]\nMore here', null, true)).toEqual({ brief: 'Short answer.', details: 'More here' });
    expect(splitBody('A [[details]] B [[ Details ]] C', null, true)).toEqual({ brief: 'A  B', details: 'C' });
    expect(splitBody('Done [[title: Weekly]] now [[tit', null, true)).toEqual({ brief: null, details: 'Done  now ' });
    expect(splitBody('[[details]] only details', null, true)).toEqual({ brief: null, details: 'only details' });
  });

  it('lets the stored brief win once ended, and cuts at the email marker', () => {
    expect(splitBody('All the details[[email]]To: x', 'The brief', false)).toEqual({ brief: 'The brief', details: 'All the details' });
    expect(splitBody('[[email]]Subject: hi', null, false)).toEqual({ brief: null, details: '' });
  });

  it('names pictures by file name in bold once ended', () => {
    expect(splitBody('Made ~/out/chart.png and /tmp/clip.mp4.', null, false).details).toBe('Made **chart.png** and **clip.mp4**.');
  });

  it('puts heads-up lines aside and keeps list items together', () => {
    expect(splitAside('- one\n- two\n**Heads up: slow\nEnd')).toEqual({ main: '- one\n- two\n\nEnd', aside: '**Heads up: slow' });
  });
});

describe('long text folding', () => {
  const para = (n: number) => `${'word '.repeat(n).trim()}`;
  it('folds at the first blank line after 2,200 characters, outside code fences', () => {
    const head = para(460);
    const fence = '```\ncode\n\nstill code\n```';
    const text = `${head}\n${fence}\nafter\n\n${para(600)}`;
    const at = foldPoint(text)!;
    expect(text.slice(0, at).trimEnd().endsWith('after')).toBe(true);
    expect(restMinutes(text.slice(at))).toBe(3);
  });
  it('leaves shorter texts whole', () => {
    expect(foldPoint(`${para(100)}\n\n${para(100)}`)).toBeNull();
  });
});

describe('times', () => {
  it.each([
    [4_000, '4s'], [65_000, '1m 5s'], [3_660_000, '1h 1m'], [7_200_000, '2h'],
  ])('%d ms reads %s', (ms, text) => expect(durationWords(ms)).toBe(text));

  it('reads day lines relative to now', () => {
    const now = new Date(2026, 5, 10, 15, 0).getTime();
    expect(dayLine(new Date(2026, 5, 10, 9, 5).getTime(), now, 'en-US')).toBe('Today, 9:05 AM');
    expect(dayLine(new Date(2026, 5, 9, 9, 5).getTime(), now, 'en-US')).toBe('Yesterday, 9:05 AM');
    expect(dayLine(new Date(2026, 2, 3, 9, 5).getTime(), now, 'en-US')).toBe('Tue, Mar 3, 9:05 AM');
    expect(dayLine(new Date(2025, 2, 3, 9, 5).getTime(), now, 'en-US')).toBe('Mar 3, 2025, 9:05 AM');
  });
});

describe('layout', () => {
  const t0 = new Date(2026, 5, 10, 9, 0).getTime();
  it('puts day lines after 45 minutes and gathers decided approvals, broken by a day line', () => {
    const ms = [
      m('q', 'user', { created_at: t0 }),
      m('p1', 'bot', { kind: 'approval', created_at: t0 + 1000, data: { status: 'approved', decision: 'once' } }),
      m('p2', 'bot', { kind: 'approval', created_at: t0 + 2000, data: { status: 'denied' } }),
      m('p3', 'bot', { kind: 'approval', created_at: t0 + 3_000_000, data: { status: 'denied' } }),
    ];
    const items = layout(ms, new Map(), t0, 'en-US');
    expect(items.map((i) => (i.type === 'approvals' ? i.text : i.type))).toEqual(['message', '1 allowed, 1 denied', 'day', '1 request closed']);
  });

  it('words each decided request as the user decided it, never as a raw code', () => {
    const ap = (data: Record<string, unknown>) => m('ap', 'bot', { kind: 'approval', data });
    const cases: [Record<string, unknown>, string][] = [
      [{ status: 'superseded' }, 'Replaced by a newer request'],
      [{ status: 'edit_requested', edit_note: 'shorter' }, 'You asked for changes'],
      [{ status: 'denied' }, 'Denied'],
      [{ status: 'approved', decision: 'once', job_id: 'j1' }, 'Allowed for this task'],
      [{ status: 'approved', decision: 'app' }, 'All actions in this app allowed'],
      [{ status: 'approved', decision: 'always' }, 'Allowed from now on'],
      [{ status: 'approved', decision: 'once' }, 'Allowed once'],
    ];
    for (const [data, words] of cases) expect(decisionWords(ap(data))).toBe(words);
    const line = (...statuses: string[]) => approvalsLine(statuses.map((status) => ap({ status })));
    expect([line('approved', 'approved'), line('approved', 'superseded'), line('denied'), line('edit_requested', 'superseded')]).toEqual([
      '2 permissions granted', '1 allowed, 1 denied', '1 request closed', '2 requests closed',
    ]);
  });

  it('takes waiting messages out and moves a session note before the message it names', () => {
    const ms = [m('a', 'bot'), m('s', 'system', { data: { marker: 'session', before: mid('a') } }), m('w', 'user')];
    const waiting = waitingOf(ms, rs({ queued: [{ run_id: 'r', position: 1, message_id: mid('w') }] }));
    expect(layout(ms, waiting, 0).map((i) => labelled(i.key))).toEqual(['s', 'a']);
    expect(waiting.get(mid('w'))).toMatchObject({ folded: false, position: 1 });
  });
});

describe('the line of the thread\'s own copy', () => {
  const copy = { project: 'site', branch: 'norva/pip-main', base: 'main' };
  it.each<[string, BotMessage[], string | null, string | null]>([
    ['names the project, branch and base of the newest answer', [m('a1', 'bot', { data: { copy } }), m('q2', 'user')], null, 'site · norva/pip-main from main'],
    ['takes the project from the bot\'s folder when the answer does not name it', [m('a1', 'bot', { data: { copy: { branch: 'b1', base: 'dev' } } })], '/home/u/code/shop', 'shop · b1 from dev'],
    ['is gone once the newest answer worked elsewhere', [m('a1', 'bot', { data: { copy } }), m('a2', 'bot')], null, null],
    ['needs a branch', [m('a1', 'bot', { data: { copy: { project: 'site', base: 'main' } } })], null, null],
  ])('%s', (_, ms, home, want) => {
    expect(copyLine(ms, home)?.text ?? null).toBe(want);
  });

  it('says in its title that the user\'s folder is not touched', () => {
    expect(copyLine([m('a1', 'bot', { data: { copy } })], null)?.title).toBe(
      'This thread works on its own copy of site, on the branch norva/pip-main, made from main. Your own folder is not touched until you ship.',
    );
  });
});

describe('usage-limit card', () => {
  const now = new Date(2026, 5, 10, 9, 0).getTime();
  const at = new Date(2026, 5, 10, 14, 30).getTime();
  const limit = (data: Record<string, unknown>) => m('e', 'bot', { kind: 'error', data: { error: { code: 'usage_limit', message: 'Plan limit reached.', offer: { ai: 'codex', name: 'ChatGPT' } }, ...data } });
  it('says when it tries again, knowing the reset time or not', () => {
    expect(limitCard(limit({ retry_at: at, retry_known: false }), now, 'en-US').note).toBe("Reset time unknown. I'll try again at 2:30 PM, and keep trying.");
    expect(limitCard(limit({ retry_at: at, retry_known: true }), now, 'en-US').note).toBe("Paused until 2:30 PM, I'll pick it up then.");
    expect(limitCard(limit({ retry_at: at, retry_cancelled: true }), now, 'en-US')).toMatchObject({ pending: false, note: "Won't resume by itself. Try again when you're ready." });
  });
  it('shrinks to one line once continued, and offers no other AI after a retry', () => {
    const failed = limit({ retry_at: at, error: { code: 'usage_limit', failover: { from: 'Claude', to: 'ChatGPT' } } });
    expect(limitCard(failed, now).line).toBe('Claude hit its plan limit. Continued on ChatGPT.');
    expect(limitCard(limit({ retried: true }), now)).toMatchObject({ line: 'Hit the plan limit, picked it up again.', offer: null });
  });
  it('reads rewind refusals', () => {
    expect(rewindError('rewind_target_not_found')).toBe("That message is gone, so it can't be edited.");
    expect(rewindError('')).toBe("That didn't send. Try again.");
  });
});

describe('empty chat introduction', () => {
  const now = new Date(2026, 5, 10, 9, 0).getTime();
  const job = (name: string, fields: Partial<Job> = {}): Job => ({ name, enabled: false, rrule: null, when: null, next_run_at: null, ...fields });
  it.each<[string, Job[], string]>([
    ['no jobs', [], 'What should I take care of?'],
    ['two paused', [job('Inbox sweep: daily'), job('Weekly report (Fri)')], 'I look after your inbox sweep and weekly report. Both are paused for now.'],
    ['four paused', [job('A1'), job('Bills'), job('C'), job('D')], 'I look after 4 scheduled tasks, like your A1 and bills. All are paused for now.'],
    ['one on', [job('Inbox sweep', { enabled: true, rrule: 'FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR;BYHOUR=9;BYMINUTE=0', next_run_at: now + 30 * 60_000 }), job('x')],
      'I run your inbox sweep, weekdays at 09:00. Next run in 30 min. The other one is paused.'],
    ['several on', [job('News', { enabled: true, next_run_at: now + 5 * 3_600_000 }), job('Bills', { enabled: true, next_run_at: now + 3_600_000 })],
      'I look after 2 scheduled tasks for you. Next up: bills, in 1 hour.'],
  ])('%s', (_n, jobs, line) => expect(introLine(jobs, now, 'en-US')).toBe(line));

  it.each([
    [{ rrule: null, when: 'mondays' }, 'Mondays'],
    [{ rrule: null, when: null }, 'On a schedule'],
    [{ rrule: 'FREQ=HOURLY;INTERVAL=2', when: null }, 'Every 2 hours'],
    [{ rrule: 'FREQ=WEEKLY;BYDAY=MO', when: null }, 'Every Monday'],
    [{ rrule: 'FREQ=WEEKLY;BYDAY=MO,WE;BYHOUR=8', when: null }, 'Mon, Wed at 08:00'],
    [{ rrule: 'FREQ=MONTHLY;BYMONTHDAY=1,12,23', when: null }, 'Monthly on the 1st, 12th and 23rd'],
    [{ rrule: 'FREQ=DAILY;BYHOUR=9|FREQ=DAILY;BYHOUR=17;BYMINUTE=30', when: null }, 'Daily at 09:00 and 17:30'],
    [{ rrule: 'FREQ=YEARLY', when: 'each spring' }, 'Each spring'],
  ])('schedule %j reads %s', (job, words) => expect(scheduleWords(job)).toBe(words));

  it('makes job words', () => {
    expect([jobWords('Daily digest: news'), jobWords('SEO audit'), jobWords(' (x)')]).toEqual(['daily digest', 'SEO audit', 'a scheduled task']);
  });
});

describe('files written while answering', () => {
  it.each([
    ['a settled answer whose run changed files', 'bot', { run_id: 'r1', data: { changes: { files: 2, added: 3, removed: 0 } } }, 'r1'],
    ['an answer whose run changed nothing', 'bot', { run_id: 'r1', data: {} }, null],
    ['an answer still being written', 'bot', { run_id: 'r1', data: { streaming: true, changes: { files: 1, added: 1, removed: 0 } } }, null],
    ['the user\'s own message', 'user', { run_id: 'r1', data: { run_id: 'r1' } }, null],
  ] as const)('%s', (_n, role, fields, want) => {
    expect(outputRun(message('o', role, fields))).toBe(want);
  });
});

describe('keys', () => {
  const key = (k: string, over: Partial<KeyLike> = {}): KeyLike => ({ key: k, code: '', metaKey: false, ctrlKey: false, shiftKey: false, altKey: false, ...over });
  it.each<[string, KeyLike, boolean, boolean, KeyCommand | null]>([
    ['F6', key('F6'), true, false, { type: 'area', by: 1 }],
    ['Shift+F6', key('F6', { shiftKey: true }), true, false, { type: 'area', by: -1 }],
    ['Cmd+3 by its code on a Mac', key('#', { code: 'Digit3', metaKey: true }), true, false, { type: 'bot', index: 2 }],
    ['Ctrl+3 on a Mac is nothing', key('3', { ctrlKey: true }), true, false, null],
    ['Ctrl+Shift+] elsewhere', key('}', { code: 'BracketRight', ctrlKey: true, shiftKey: true }), false, false, { type: 'thread', by: 1 }],
    ['Cmd+Shift+O', key('O', { metaKey: true, shiftKey: true }), true, false, { type: 'newThread' }],
    ['Cmd+/', key('/', { metaKey: true }), true, true, { type: 'shortcuts' }],
    ['? outside a text field', key('?'), true, false, { type: 'shortcuts' }],
    ['? while typing', key('?'), true, true, null],
    ['Cmd+K is the home’s', key('k', { metaKey: true }), true, false, null],
    ['Alt combinations are not commands', key('F6', { altKey: true }), true, false, null],
  ])('%s', (_n, e, mac, typing, want) => expect(readKey(e, mac, typing)).toEqual(want));

  it('shows keys the platform way', () => {
    expect([keyWords('Cmd+Shift+O', true), keyWords('Esc', true), keyWords('Enter', true), keyWords('Cmd+/', false)]).toEqual(['⌘⇧O', 'esc', '↩', 'Ctrl+/']);
  });
});
