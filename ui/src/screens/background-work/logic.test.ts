import { describe, expect, it } from 'vitest';
import { readProgress } from '../../api/replies/building';
import { cardOf, cardReducer, cardSignature, cardWords, initialCard, shownCard, type CardModel } from './card';
import { compactCount } from '../../lib/format';
import { downloadSize, percentOf, tokens } from '../../model/counts';
import { approvalSnoozed, approvalWords, promptFor, waitingSnoozed, type Snooze, type Snoozes } from './prompts';
import { endsInitialBuild, taskRows } from './tasks';

const DAY = 24 * 60 * 60 * 1000;
const NOW = 1_700_000_000_000;

describe('counts', () => {
  it.each([
    [0, '0'],
    [950, '950'],
    [1000, '1k'],
    [1500, '1.5k'],
    [1949, '1.9k'],
    [9999, '10k'],
    [12_345, '12k'],
    [123_456, '123k'],
  ])('the chip writes %i as %s', (n, text) => expect(compactCount(n)).toBe(text));

  it.each([
    [999, '999'],
    [42_400, '42k'],
    [1_000_000, '1.0M'],
    [1_540_000, '1.5M'],
    [12_600_000, '13M'],
  ])('an estimate of %i tokens reads %s', (n, text) => expect(tokens(n, 'en-US')).toBe(text));

  it.each([
    [0, '0 MB'],
    [-5, '0 MB'],
    [5 * 1024 * 1024 + 600_000, '6 MB'],
    [1024 ** 3 - 1, '1,024 MB'],
    [1024 ** 3, '1.0 GB'],
    [4.56 * 1024 ** 3, '4.6 GB'],
  ])('a download of %i bytes reads %s', (n, text) => expect(downloadSize(n, 'en-US')).toBe(text));

  it.each([
    [0, 0, null],
    [3, 0, null],
    [1, 3, 33],
    [2, 3, 67],
    [5, 4, 100],
  ])('percent of %i / %i is %s', (done, total, p) => expect(percentOf(done, total)).toBe(p));
});

describe('task rows from progress readings', () => {
  const cases: Array<[string, unknown, string | null, Array<Partial<ReturnType<typeof taskRows>[number]>>]> = [
    ['nothing at work', { index: { phase: 'idle' }, memories: { phase: 'done', done: 4, total: 4 } }, null, []],
    ['offline progress', { dedup: null, index: null, memories: null }, null, []],
    [
      'downloading with sizes',
      { download: { state: 'downloading', percent: 41.6, completed: 2 * 1024 ** 3, total: 4.9 * 1024 ** 3, model: 'llama3' } },
      null,
      [{ key: 'download', label: 'Downloading the brain', detail: '2.0 GB of 4.9 GB', percent: 42, pausable: false }],
    ],
    [
      'downloading before sizes are known',
      { download: { state: 'checking', model: 'llama3' } },
      null,
      [{ label: 'Downloading the brain', detail: 'llama3', percent: null }],
    ],
    ['verifying', { download: { state: 'verifying', percent: 100 } }, null, [{ label: 'Verifying model', detail: 'checking the download', percent: 100 }]],
    ['no local model server', { download: { state: 'no-ollama' } }, null, []],
    [
      'indexing and deduplicating, in that order',
      { dedup: { phase: 'running', done: 0, total: 0, label: 'warming up' }, index: { phase: 'running', done: 1200, total: 4000 } },
      null,
      [
        { key: 'index', label: 'Indexing your home', detail: '1,200 / 4,000 files', percent: 30 },
        { key: 'dedup', label: 'Finding duplicates', detail: 'warming up', percent: null },
      ],
    ],
    [
      'sources',
      {
        linkedin: { phase: 'running', done: 3, total: 10 },
        website: { phase: 'running' },
        gmail: { phase: 'running', done: 1, total: 2, label: 'Reading mail from Ana' },
        gdrive: { phase: 'done', done: 5, total: 5 },
      },
      null,
      [
        { label: 'Pulling LinkedIn posts', detail: '3 / 10 posts' },
        { label: 'Scanning your website', detail: 'starting…' },
        { label: 'Reading mail from Ana', detail: '1 / 2 emails', percent: 50 },
      ],
    ],
    [
      'a build with its current file',
      { memories: { phase: 'running', done: 3, total: 12, added: 7, currentFile: '/home/a/notes/Plan.markdown' } },
      'done',
      [{ key: 'memories', label: 'Building memories', detail: '3 / 12 notes checked · 7 new memories · Plan', percent: 25, pausable: true, paused: false }],
    ],
    [
      'a paused build',
      { memories: { phase: 'paused', done: 3, total: 12, currentFile: '/x.md' } },
      null,
      [{ label: 'Memories paused', detail: '3 / 12 notes checked · paused', paused: true, pausable: true }],
    ],
    [
      'a build waiting for power',
      { memories: { phase: 'running', done: 0, total: 0, waiting: 'battery', currentFile: '/x.md' } },
      null,
      [{ label: 'Building memories', detail: 'starting… · waiting for power to save your battery' }],
    ],
    [
      'the first build',
      { memories: { phase: 'running', done: 1, total: 2, waiting: 'battery' } },
      'pending',
      [{ label: 'Building your first memories…', detail: 'Waiting for power to save your battery', percent: 50 }],
    ],
    [
      'the first build, paused',
      { memories: { phase: 'paused', done: 1, total: 2, waiting: 'battery' } },
      'pending',
      [{ label: 'Building your first memories…', detail: 'Running in the background', paused: true }],
    ],
  ];
  it.each(cases)('%s', (_name, reply, initial, rows) => {
    const got = taskRows(readProgress(reply), initial);
    expect(got).toHaveLength(rows.length);
    rows.forEach((row, i) => expect(got[i]).toMatchObject(row));
  });

  it.each([
    ['pending', { memories: { phase: 'done' } }, true],
    ['pending', { memories: { phase: 'error' } }, true],
    ['pending', { memories: { phase: 'running' } }, false],
    ['pending', { memories: { phase: 'idle' }, build: { approval: { needed: true, pending: 3 } } }, true],
    ['pending', { memories: { phase: 'idle' }, build: { approval: { needed: false } } }, false],
    [null, { memories: { phase: 'done' } }, false],
  ])('initial build %s ends on %j: %s', (stored, reply, ends) => {
    expect(endsInitialBuild(stored, readProgress(reply))).toBe(ends);
  });
});

describe('snoozes', () => {
  const snooze = (daysAgo: number, count: number): Snooze => ({ at: NOW - daysAgo * DAY, count });

  it.each([
    ['no snooze', null, 100, false],
    ['a day after snoozing 100, still 100', snooze(1, 100), 100, true],
    ['grown to 299', snooze(1, 100), 299, true],
    ['grown to 300', snooze(1, 100), 300, false],
    ['a week later', snooze(7, 100), 100, false],
    ['big counts need twice as many', snooze(1, 1000), 1999, true],
    ['big counts at twice', snooze(1, 1000), 2000, false],
  ])('approval: %s', (_n, s, count, hidden) => expect(approvalSnoozed(s, count, NOW)).toBe(hidden));

  it.each([
    ['within the day, whatever the count', snooze(0.5, 10), 5000, false, true],
    ['after a day, not paused', snooze(2, 10), 10, false, false],
    ['after a day, paused, below 1.5 × 100 + 200', snooze(2, 100), 349, true, true],
    ['after a day, paused, at 350', snooze(2, 100), 350, true, false],
    ['no snooze', null, 1, true, false],
  ])('waiting: %s', (_n, s, pending, paused, hidden) => expect(waitingSnoozed(s, pending, paused, NOW)).toBe(hidden));

  it('picks the folder chooser first, then the approval, then the waiting prompt', () => {
    const approval = { needed: true, pending: 40, imports: [{ count: 60, label: 'emails' }] };
    const none: Snoozes = { approval: null, waiting: null };
    const pick = (build: unknown, s = none) => promptFor(readProgress({ build }), s, NOW);
    expect(pick({ pending: 5, approval: { ...approval, scope: { needsChoice: true, folders: [] } } }).kind).toBe('folders');
    expect(pick({ pending: 5, approval })).toMatchObject({ kind: 'approval', count: 100 });
    expect(pick({ pending: 5, approval }, { approval: snooze(1, 100), waiting: null })).toMatchObject({ kind: 'waiting', pending: 5 });
    expect(pick({ pending: 5, approval }, { approval: snooze(1, 100), waiting: snooze(0, 5) })).toEqual({ kind: 'idle', pending: 5 });
    expect(pick({ pending: 0 })).toEqual({ kind: 'idle', pending: 0 });
  });

  it.each([
    ['every note waits for the model', { pending: 4, awaitingModel: 4 }, true],
    ['some wait for the user too', { pending: 6, awaitingModel: 4 }, false],
    ['paused by the user', { pending: 4, awaitingModel: 4, pausedByUser: true }, false],
    ['none wait for the model', { pending: 4 }, false],
  ])('notes waiting: %s', (_n, build, forModel) => {
    expect(promptFor(readProgress({ build }), { approval: null, waiting: null }, NOW)).toMatchObject({ kind: 'waiting', forModel });
  });
});

describe('the approval dialog words', () => {
  const base = { pending: 1, imports: [], resumable: false, mode: 'ask' as const, estimate: null, scope: { needsChoice: false, folders: [] } };
  it.each([
    [
      'one file',
      base,
      '1 file waiting',
      '1 file were added or changed in folders Norva watches. Want me to go through them for anything worth remembering?',
      'Go through them',
    ],
    [
      'resumable',
      { ...base, pending: 2400, resumable: true },
      'Pick up where I left off?',
      'I stopped part way through reading your files. 2,400 files are still left. Want me to finish?',
      'Resume',
    ],
    [
      'imports with files',
      { ...base, pending: 3, resumable: true, imports: [{ count: 12, label: 'emails' }, { count: 1, label: 'LinkedIn post' }] },
      '16 new items to read',
      '3 files from folders Norva watches, 12 emails and 1 LinkedIn post are ready to read. Want me to go through them for anything worth remembering?',
      'Go through them',
    ],
    [
      'a single import',
      { ...base, pending: 0, imports: [{ count: 1, label: 'web page' }] },
      '1 new item to read',
      '1 web page is ready to read. Want me to go through them for anything worth remembering?',
      'Go through them',
    ],
  ])('%s', (_n, a, title, body, go) => {
    expect(approvalWords(a, 'computer')).toMatchObject({ title, body, go, estimate: null });
  });

  it.each([
    [{ tokens: 1_200_000, model: 'gpt-5', billing: 'plan', provider: null }, 'About 1.2M tokens with gpt-5. Uses your Norva AI plan.'],
    [{ tokens: 42_000, model: 'claude', billing: 'provider', provider: 'anthropic' }, 'About 42k tokens with claude. Billed to your Anthropic account.'],
    [{ tokens: 900, model: 'llama3', billing: 'local', provider: null }, "About 900 tokens with llama3. Runs on this computer, so it's free."],
  ])('estimate %j', (estimate, line) => {
    expect(approvalWords({ ...base, estimate }, 'computer').estimate).toBe(line);
  });
});

describe('the build-problem card', () => {
  const coverage = (over: Record<string, unknown> = {}) => ({
    coverage: { total: 10, pending: 3, done: 7, failures: { failed: 0, transientFailed: 0 }, ...(over.coverage as object) },
    worker: { phase: 'idle', error: null, ...(over.worker as object) },
    engine: { usable: true, reason: null, ...(over.engine as object) },
  });
  const model = (reply: unknown): CardModel => cardReducer(initialCard, { type: 'reply', reply });

  it.each([
    ['an error stops everything', { worker: { phase: 'error', error: 'disk full' } }, 'error'],
    ['no engine with files waiting', { engine: { usable: false, reason: 'no_engine_linked' } }, 'no_engine'],
    ['no engine, nothing waiting', { coverage: { pending: 0 }, engine: { usable: false } }, null],
    ['no engine, but the worker runs', { worker: { phase: 'running' }, engine: { usable: false } }, null],
    ['passing failures', { coverage: { failures: { failed: 3, transientFailed: 3 } } }, 'resume'],
    ['passing failures while running', { worker: { phase: 'running' }, coverage: { failures: { failed: 3, transientFailed: 3 } } }, null],
    ['all well', {}, null],
  ])('%s → %s', (_n, over, state) => {
    expect(cardOf(model(coverage(over)).coverage)?.state ?? null).toBe(state);
  });

  it('ignores replies while the brain is down and keeps the last reading', () => {
    const m = model(coverage({ worker: { phase: 'error' } }));
    expect(cardReducer(m, { type: 'reply', reply: { unavailable: true } })).toBe(m);
    expect(shownCard(cardReducer(initialCard, { type: 'reply', reply: { unavailable: true } }))).toBeNull();
  });

  it('a dismissed card comes back when its passing failures change, not before', () => {
    const three = coverage({ coverage: { failures: { failed: 3, transientFailed: 3 } } });
    let m = cardReducer(model(three), { type: 'dismiss' });
    expect(shownCard(m)).toBeNull();
    m = cardReducer(m, { type: 'reply', reply: three });
    expect(shownCard(m)).toBeNull();
    m = cardReducer(m, { type: 'reply', reply: coverage({ coverage: { failures: { failed: 3, transientFailed: 2 } } }) });
    expect(shownCard(m)?.state).toBe('resume');
  });

  it('a signature covers state, reason, counts and the worker phase', () => {
    const sig = (over: Record<string, unknown>) => cardSignature(cardOf(model(coverage(over)).coverage)!);
    const a = sig({ engine: { usable: false, reason: 'no_cloud_key' } });
    expect(sig({ engine: { usable: false, reason: 'no_cloud_key' } })).toBe(a);
    expect(sig({ engine: { usable: false, reason: 'no_local_model' } })).not.toBe(a);
    expect(sig({ engine: { usable: false, reason: 'no_cloud_key' }, coverage: { pending: 4 } })).not.toBe(a);
    expect(sig({ engine: { usable: false, reason: 'no_cloud_key' }, worker: { phase: 'paused' } })).not.toBe(a);
  });

  it('a retry shows the worker as running until the next reading', () => {
    const failed = coverage({ worker: { phase: 'error' } });
    const m = cardReducer(model(failed), { type: 'restarted' });
    expect(shownCard(m)).toBeNull();
    expect(shownCard(cardReducer(m, { type: 'reply', reply: failed }))?.state).toBe('error');
  });

  it.each([
    [
      { worker: { phase: 'error', error: 'x'.repeat(130) } },
      'Building your memories ran into a problem.',
      [`${'x'.repeat(120)} Nothing was lost.`],
      'Retry',
    ],
    [{ worker: { phase: 'error' } }, 'Building your memories ran into a problem.', ['The build stopped before finishing. Nothing was lost.'], 'Retry'],
    [
      { engine: { usable: false, reason: 'no_engine_linked' } },
      "Norva hasn't built your file memories yet.",
      ['Link Claude Code, ChatGPT (Codex), Grok, an API key or a local model to build them.', '3 notes are waiting.'],
      'Set up your AI',
    ],
    [
      { engine: { usable: false, reason: 'mystery' }, coverage: { pending: 9, failures: { failed: 1 } } },
      "Norva hasn't built your file memories yet.",
      ['No AI engine is ready.', '1 note is waiting.'],
      'Set up your AI',
    ],
    [
      { engine: { usable: false, reason: 'ollama_not_running' }, coverage: { memoriesActive: 78 } },
      "Norva can't add to your memories right now.",
      ['Your local AI (Ollama) is not running.', '3 notes are waiting. They are read once it runs again.'],
      null,
    ],
    [
      { engine: { usable: false, reason: 'engine_resting' } },
      'Your AI has reached its plan limit.',
      ['3 notes are waiting. Memories resume on their own when it resets.'],
      null,
    ],
    [
      { engine: { usable: false, reason: 'engine_resting' }, worker: { engineWait: { until: 5 } } },
      'Your AI has reached its plan limit.',
      ['3 notes are waiting. Memories resume on their own around 9:30.'],
      null,
    ],
    [
      { coverage: { failures: { failed: 1, transientFailed: 1 } } },
      "1 note couldn't be added last time.",
      ['Your AI is ready now. Resume to finish building your memories. Nothing was lost.'],
      'Resume',
    ],
  ])('words for %j', (over, title, lines, action) => {
    const card = cardOf(model(coverage(over)).coverage)!;
    const words = cardWords(card, () => '9:30');
    expect(words.title).toBe(title);
    expect(words.lines).toEqual(lines);
    expect(words.action?.label ?? null).toBe(action);
  });
});
