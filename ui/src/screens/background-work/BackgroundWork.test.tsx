import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { STORAGE_KEYS } from '../../lib/storage';
import type { Script } from '../../shell/testBridge';
import { shell } from '../../test/bridge';
import BackgroundWork from '.';
import { withAppState } from '../../test/appState';

// The background work as the frame draws it: polls through the test bridge,
// storage through the real registry.

const DAY = 24 * 3600_000;
const flush = () => act(async () => {});
const tick = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

const idle = { index: { phase: 'idle' }, memories: { phase: 'done', done: 3, total: 3 }, build: { pending: 0, pausedByUser: false, approval: { needed: false } } };
const running = (done: number, phase = 'running') => ({ ...idle, memories: { phase, done, total: 10, added: 2, currentFile: '/h/Notes/Plan.md' } });
const approval = (pending: number) => ({
  ...idle,
  memories: { phase: 'idle' },
  build: { pending, pausedByUser: false, approval: { needed: true, pending, imports: [], mode: 'ask', scope: { needsChoice: false, folders: [] } } },
});
const healthy = { coverage: { total: 4, pending: 0, failures: { failed: 0, transientFailed: 0 } }, worker: { phase: 'idle' }, engine: { usable: true } };

// The bars under the title bar read progress too; the pill's tests leave them
// out (no slot) so that a scripted sequence of readings is the pill's alone.
function mount(
  commands: Record<string, Script>,
  props: { onboardedThisLoad?: boolean; aiMode?: 'local' | 'cloud'; bars?: boolean; setUpAi?: () => void } = {},
) {
  const tb = shell({
    tovak_progress: { value: idle },
    build_coverage: { value: healthy },
    cloud_status: { value: { aiMode: 'local' } },
    reextract_status: { value: { localCount: 0 } },
    roots: { value: { roots: [{ path: '/home/ana', kind: 'home', name: 'Home' }] } },
    memories_build_control: { value: { status: { phase: 'idle' } } },
    ...commands,
  });
  const top = props.bars ? document.body.appendChild(document.createElement('div')) : null;
  render(withAppState(<BackgroundWork onboardedThisLoad={props.onboardedThisLoad ?? true} topSlot={top} setUpAi={props.setUpAi} />, { aiMode: props.aiMode ?? 'local' }));
  return tb;
}

beforeEach(() => vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] }));
afterEach(() => {
  vi.useRealTimers();
  // Unmount first: dialogs are drawn into the body too.
  cleanup();
  document.body.innerHTML = '';
});

describe('the pill', () => {
  it('polls every second and shows the build, with the others counted', async () => {
    const tb = mount({
      tovak_progress: { value: { ...running(4), index: { phase: 'running', done: 10, total: 40 } } },
    });
    await flush();
    const pill = document.querySelector('[data-pill]') as HTMLElement;
    expect(pill.textContent).toContain('Indexing your home · 25%');
    expect(pill.textContent).toContain('10 / 40 files');
    expect(pill.textContent).toContain('+1');
    await tick(3000);
    expect(tb.callsOf('tovak_progress')).toHaveLength(4);
    fireEvent.click(pill);
    const panel = screen.getByRole('region', { name: 'Working in the background' });
    expect(within(panel).getByText('Building memories')).toBeTruthy();
    expect(within(panel).getByText('4 / 10 notes checked · 2 new memories · Plan')).toBeTruthy();
    expect(within(panel).getByText('Everything stays on this machine. You can keep working.')).toBeTruthy();
  });

  it('keeps "Pausing…" until a reading shows the build paused', async () => {
    const tb = mount({ tovak_progress: { seq: [{ value: running(4) }, { value: running(5) }, { value: running(5, 'paused') }] } });
    await flush();
    fireEvent.click(document.querySelector('[data-pill]')!);
    fireEvent.click(screen.getByRole('button', { name: 'Pause' }));
    await flush();
    expect(tb.callsOf('memories_build_control').map((c) => c.args)).toEqual([{ op: 'pause' }]);
    expect(screen.getByRole('button', { name: 'Pausing…' })).toBeTruthy();
    await tick(1000);
    expect(screen.getByRole('button', { name: 'Pausing…' })).toBeTruthy();
    await tick(1000);
    expect(screen.getByRole('button', { name: 'Resume' })).toBeTruthy();
  });

  it.each<[string, Script]>([
    ['rejected', { error: 'tovak_down' }],
    ['refused', { value: { ok: false, error: "Norva's engine is still starting. Try again in a moment." } }],
  ])('a %s pause clears the waiting label', async (_n, reply) => {
    mount({ tovak_progress: { value: running(4) }, memories_build_control: reply });
    await flush();
    fireEvent.click(document.querySelector('[data-pill]')!);
    fireEvent.click(screen.getByRole('button', { name: 'Pause' }));
    await flush();
    expect(screen.getByRole('button', { name: 'Pause' })).toBeTruthy();
  });

  it('ends the first build and says "All set" for four seconds', async () => {
    localStorage.setItem(STORAGE_KEYS.initialBuild, 'pending');
    mount({ tovak_progress: { seq: [{ value: running(1) }, { value: idle }] } });
    await flush();
    expect(document.querySelector('[data-pill]')!.textContent).toContain('Building your first memories…');
    expect(localStorage.getItem(STORAGE_KEYS.initialBuild)).toBe('pending');
    await tick(1000);
    expect(localStorage.getItem(STORAGE_KEYS.initialBuild)).toBe('done');
    expect(screen.getByText('All set')).toBeTruthy();
    await tick(4000);
    expect(screen.queryByText('All set')).toBeNull();
    expect(screen.getByRole('img', { name: 'All caught up' })).toBeTruthy();
  });
});

describe('the prompts', () => {
  it('the chip opens the approval dialog; "Go through them" approves and closes', async () => {
    const tb = mount({ tovak_progress: { value: approval(1500) } });
    await flush();
    const chip = screen.getByRole('button', { name: '1.5k to read' });
    expect(chip.getAttribute('title')).toBe('New files and notes Norva could read for memories');
    fireEvent.click(chip);
    const dialog = screen.getByRole('dialog');
    expect(within(dialog).getByText('1,500 files waiting')).toBeTruthy();
    expect(within(dialog).getByText('Read new files for memories?')).toBeTruthy();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Go through them' }));
    await flush();
    expect(tb.callsOf('memories_build_control').map((c) => c.args)).toEqual([{ op: 'approve' }]);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it.each<[string, Script, string]>([
    ['a refusal', { value: { ok: false, error: 'The brain is busy.' } }, 'The brain is busy.'],
    ['a brain that is down', { value: { unavailable: true } }, 'Could not start reading. Try again.'],
    ['a rejected call', { error: 'tovak_down' }, 'tovak_down'],
  ])('a failed approval (%s) keeps the dialog open with the reason', async (_n, reply, text) => {
    mount({ tovak_progress: { value: approval(40) }, memories_build_control: reply });
    await flush();
    fireEvent.click(screen.getByRole('button', { name: '40 to read' }));
    fireEvent.click(screen.getByRole('button', { name: 'Go through them' }));
    await flush();
    expect(within(screen.getByRole('dialog')).getByText(text)).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Go through them' })).toBeTruthy();
  });

  it('"×" hides the chip for a week, until the count reaches 300', async () => {
    const counts = [100, 100, 299, 300];
    let n = 0;
    mount({ tovak_progress: () => ({ value: approval(counts[Math.min(n++, counts.length - 1)]!) }) });
    await flush();
    fireEvent.click(screen.getByRole('button', { name: 'Hide for a week' }));
    expect(JSON.parse(localStorage.getItem(STORAGE_KEYS.approvalSnooze)!)).toEqual({ at: Date.now(), count: 100 });
    expect(JSON.parse(localStorage.getItem(STORAGE_KEYS.waitingSnooze)!)).toEqual({ at: Date.now(), count: 100 });
    await tick(1000);
    expect(screen.queryByRole('button', { name: /to read/ })).toBeNull();
    await tick(1000);
    expect(screen.queryByRole('button', { name: /to read/ })).toBeNull();
    await tick(1000);
    expect(screen.getByRole('button', { name: '300 to read' })).toBeTruthy();
  });

  it('"Not this week" snoozes here and on the brain', async () => {
    const tb = mount({ tovak_progress: { value: approval(40) } });
    await flush();
    fireEvent.click(screen.getByRole('button', { name: '40 to read' }));
    fireEvent.click(screen.getByRole('button', { name: 'Not this week' }));
    await flush();
    expect(tb.callsOf('memories_build_control').map((c) => c.args)).toEqual([{ op: 'snooze' }]);
    expect(localStorage.getItem(STORAGE_KEYS.approvalSnooze)).not.toBeNull();
    expect(screen.queryByRole('button', { name: '40 to read' })).toBeNull();
  });

  it('a pause made by the user stores a day of quiet at once; a day later the prompt stays quiet below 1.5 × + 200', async () => {
    const paused = (pending: number) => ({ ...idle, memories: { phase: 'idle' }, build: { pending, pausedByUser: true, approval: { needed: false } } });
    const seq = [paused(100), paused(100), paused(349), paused(350)];
    let n = 0;
    mount({ tovak_progress: () => ({ value: seq[Math.min(n++, seq.length - 1)]! }) });
    await flush();
    expect(JSON.parse(localStorage.getItem(STORAGE_KEYS.waitingSnooze)!)).toMatchObject({ count: 100 });
    expect(screen.queryByText('100 notes waiting')).toBeNull();
    // A day later (the clock moves; the polls need not run all day): hold at 349, then move to 350.
    vi.setSystemTime(Date.now() + DAY);
    n = 2;
    await tick(1000);
    expect(screen.queryByText('349 notes waiting')).toBeNull();
    await tick(1000);
    expect(screen.getByText('350 notes waiting')).toBeTruthy();
    expect(screen.getByText('paused by you')).toBeTruthy();
  });

  it('"Read them" removes the waiting snooze and resumes', async () => {
    localStorage.setItem(STORAGE_KEYS.waitingSnooze, JSON.stringify({ at: Date.now() - 2 * DAY, count: 3 }));
    const tb = mount({ tovak_progress: { value: { ...idle, build: { pending: 7, pausedByUser: false, approval: { needed: false } } } } });
    await flush();
    expect(screen.getByText('waiting for your OK')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Read them' }));
    await flush();
    expect(localStorage.getItem(STORAGE_KEYS.waitingSnooze)).toBeNull();
    expect(tb.callsOf('memories_build_control').map((c) => c.args)).toEqual([{ op: 'resume' }]);
  });

  it('never "All caught up" while notes wait: for the local AI to answer, or with their prompt hidden', async () => {
    const forModel = { ...idle, build: { pending: 4, awaitingModel: 4, pausedByUser: false, approval: { needed: false } } };
    mount({ tovak_progress: { value: forModel } });
    await flush();
    expect(screen.getByText('4 notes waiting')).toBeTruthy();
    expect(screen.getByText('waiting for your local AI to answer')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Read them' })).toBeNull();
    expect(screen.queryByRole('img', { name: 'All caught up' })).toBeNull();
    cleanup();
    localStorage.setItem(STORAGE_KEYS.waitingSnooze, JSON.stringify({ at: Date.now(), count: 4 }));
    mount({ tovak_progress: { value: forModel } });
    await flush();
    expect(screen.getByRole('img', { name: '4 notes waiting' })).toBeTruthy();
    expect(screen.queryByRole('img', { name: 'All caught up' })).toBeNull();
  });

  it('a storage value that is not a snooze reads as none', async () => {
    localStorage.setItem(STORAGE_KEYS.approvalSnooze, '{"at":"yesterday"}');
    mount({ tovak_progress: { value: approval(12_345) } });
    await flush();
    expect(screen.getByRole('button', { name: '12k to read' })).toBeTruthy();
  });

  it('the folder chooser sets the ticked folders, with one added from the picker', async () => {
    const tb = mount({
      tovak_progress: {
        value: {
          ...approval(3),
          build: {
            pending: 3,
            approval: { needed: true, pending: 3, scope: { needsChoice: true, folders: [{ path: '/h/Notes', label: 'Notes' }, { path: '/h/Old', label: 'Old', checked: false }] } },
          },
        },
      },
      'plugin:dialog|open': { value: '/mnt/share/Work' },
      memory_scope: { seq: [{ value: { ok: false, error: 'Folder not found.' } }, { value: { confirmed: true, folders: ['/h/Old', '/mnt/share/Work'] } }] },
    });
    await flush();
    expect(screen.getByRole('button', { name: 'Start with 1 folder' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Add a folder…' }));
    await flush();
    expect(tb.callsOf('plugin:dialog|open')[0]?.args).toEqual({ options: { directory: true, title: 'Choose a folder for Norva to read' } });
    fireEvent.click(screen.getByRole('checkbox', { name: /Notes/ }));
    fireEvent.click(screen.getByRole('checkbox', { name: /Old/ }));
    fireEvent.click(screen.getByRole('button', { name: 'Start with 2 folders' }));
    await flush();
    expect(screen.getByText('Folder not found.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Start with 2 folders' }));
    await flush();
    expect(tb.callsOf('memory_scope').map((c) => c.args)).toEqual([
      { op: 'set', folders: ['/h/Old', '/mnt/share/Work'] },
      { op: 'set', folders: ['/h/Old', '/mnt/share/Work'] },
    ]);
    expect(screen.queryByText('Which folders should Norva read?')).toBeNull();
  });

  it('no prompt while a task runs', async () => {
    mount({ tovak_progress: { value: { ...approval(40), memories: { phase: 'running', done: 1, total: 2 } } } });
    await flush();
    expect(screen.queryByRole('button', { name: '40 to read' })).toBeNull();
    expect(document.querySelector('[data-pill]')).not.toBeNull();
  });
});

describe('the build-problem card', () => {
  it('"Set up your AI" opens where the AI that builds memories is chosen; "×" hides it', async () => {
    let setUp = 0;
    mount(
      { build_coverage: { value: { coverage: { pending: 3 }, worker: { phase: 'idle' }, engine: { usable: false, reason: 'no_engine_linked' } } } },
      { bars: true, setUpAi: () => (setUp += 1) },
    );
    await flush();
    expect(screen.getByText("Norva hasn't built your file memories yet.")).toBeTruthy();
    expect(screen.getByText('3 notes are waiting.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Set up your AI' }));
    expect(setUp).toBe(1);
    fireEvent.click(screen.getByRole('button', { name: 'Hide' }));
    expect(screen.queryByText("Norva hasn't built your file memories yet.")).toBeNull();
    await tick(4500);
    expect(screen.queryByText("Norva hasn't built your file memories yet.")).toBeNull();
  });

  it('"Retry" calls the retry without arguments and hides the card while the worker runs', async () => {
    const tb = mount({
      build_coverage: { value: { coverage: { pending: 1 }, worker: { phase: 'error', error: 'disk full' }, engine: { usable: true } } },
      build_retry_failed: { value: { started: true } },
    }, { bars: true });
    await flush();
    expect(screen.getByText('disk full Nothing was lost.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Retry' }));
    await flush();
    expect(tb.callsOf('build_retry_failed').map((c) => c.args)).toEqual([{}]);
    expect(screen.queryByText('Building your memories ran into a problem.')).toBeNull();
    await tick(4500);
    expect(screen.getByText('Building your memories ran into a problem.')).toBeTruthy();
  });

  it('stays hidden while the brain is down', async () => {
    mount({ build_coverage: { value: { unavailable: true } } }, { bars: true });
    await tick(9000);
    expect(document.querySelector('[data-card]')).toBeNull();
  });
});

describe('the device set-up', () => {
  const fresh = {
    build_coverage: { value: { coverage: { total: 0 }, worker: { phase: 'idle' }, engine: { usable: true } } },
    fda_status: { value: { fullDiskAccess: true, platform: 'linux' } },
    count_markdown: { value: { count: 1234 } },
    local_models_set: { value: { ok: true } },
    start_home_index: { value: { started: true } },
    cloud_status: { value: { aiMode: 'cloud' } },
  };

  it('is offered when nothing was scanned, and "Scan & build memories" sets the mode and starts the index', async () => {
    const tb = mount(fresh, { onboardedThisLoad: false });
    await flush();
    const dialog = screen.getByRole('dialog', { name: 'Finish setting up this device' });
    expect(within(dialog).getByText('Not required')).toBeTruthy();
    expect(within(dialog).getByText('~')).toBeTruthy();
    expect(within(dialog).getByText('1,234 notes & PDFs')).toBeTruthy();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Scan & build memories' }));
    await flush();
    expect(tb.callsOf('local_models_set').map((c) => c.args)).toEqual([{ settings: { aiMode: 'cloud', engineChosen: true } }]);
    expect(tb.callsOf('start_home_index')).toHaveLength(1);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(sessionStorage.getItem(STORAGE_KEYS.deviceSetupSkip)).toBeNull();
  });

  it('keeps the frame\'s mode when the cloud status is only the offline reply', async () => {
    const offline = { ...fresh, cloud_status: { value: { aiMode: 'local', hasKey: false, unavailable: true } } };
    const tb = mount(offline, { onboardedThisLoad: false, aiMode: 'cloud' });
    await flush();
    fireEvent.click(screen.getByRole('button', { name: 'Scan & build memories' }));
    await flush();
    expect(tb.callsOf('local_models_set').map((c) => c.args)).toEqual([{ settings: { aiMode: 'cloud', engineChosen: true } }]);
  });

  it('"Later" keeps it away for the session', async () => {
    mount(fresh, { onboardedThisLoad: false });
    await flush();
    fireEvent.click(screen.getByRole('button', { name: 'Later' }));
    expect(sessionStorage.getItem(STORAGE_KEYS.deviceSetupSkip)).toBe('1');
  });

  it.each([
    ['right after onboarding', fresh, true, null],
    ['when skipped this session', fresh, false, '1'],
    ['when files were scanned', { ...fresh, build_coverage: { value: healthy } }, false, null],
    ['while the index runs', { ...fresh, tovak_progress: { value: { ...idle, index: { phase: 'running' } } } }, false, null],
  ])('is not offered %s', async (_n, commands, onboarded, skip) => {
    if (skip) sessionStorage.setItem(STORAGE_KEYS.deviceSetupSkip, skip);
    mount(commands, { onboardedThisLoad: onboarded });
    await flush();
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});

describe('the rebuild banner', () => {
  const better = { cloud_status: { value: { aiMode: 'managed' } }, reextract_status: { value: { localCount: 1 } } };

  it('offers, explains, starts the rebuild and follows it to the end', async () => {
    // Every reader of progress hears the same brain: what it says is set as the test goes.
    let now: object = idle;
    const tb = mount(
      { ...better, tovak_progress: () => ({ value: now }), build_rebuild_all: { value: { started: false } } },
      { bars: true },
    );
    await flush();
    expect(screen.getByText(/^1 of your memory was built on the basic on-device model\./)).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Rebuild memories' }));
    expect(screen.getByText(/remakes 1 memory with your plan's better model/)).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Rebuild now' }));
    await flush();
    expect(tb.callsOf('build_rebuild_all').map((c) => c.args)).toEqual([{ root: '/home/ana' }]);
    // Not begun yet: an idle reading does not end a build that never ran.
    await tick(1200);
    expect(screen.getByText(/Rebuilding your memories with your plan's better model… starting…/)).toBeTruthy();
    now = running(6);
    await tick(1200);
    expect(screen.getByText(/… 6 \/ 10 notes \(60%\) You can keep working/)).toBeTruthy();
    now = idle;
    await tick(1200);
    expect(screen.getByText("Done. Your memories were rebuilt with your plan's better model.")).toBeTruthy();
  });

  it.each([
    [{ value: { unavailable: true } }, 'The brain is offline. Turn it on, then try again.', 'Rebuild now'],
    [{ value: { ok: false, error: 'Folder not found.' } }, 'Folder not found.', 'Try again'],
    [{ error: 'Command build_rebuild_all not found' }, 'Command build_rebuild_all not found', 'Try again'],
  ])('a failed start %j says so', async (reply, text, button) => {
    mount({ ...better, build_rebuild_all: reply }, { bars: true });
    await flush();
    fireEvent.click(screen.getByRole('button', { name: 'Rebuild memories' }));
    fireEvent.click(screen.getByRole('button', { name: 'Rebuild now' }));
    await flush();
    expect(screen.getByText(text)).toBeTruthy();
    expect(screen.getByRole('button', { name: button })).toBeTruthy();
  });

  it.each([
    ['the local mode', { cloud_status: { value: { aiMode: 'local' } }, reextract_status: { value: { localCount: 9 } } }, null],
    ['a count already dismissed', better, '1'],
    ['a build at work', { ...better, tovak_progress: { value: running(1) } }, null],
  ])('is not shown for %s', async (_n, commands, dismissed) => {
    if (dismissed) localStorage.setItem(STORAGE_KEYS.reextractDismissedAtCount, dismissed);
    mount(commands, { bars: true });
    await flush();
    expect(screen.queryByRole('region', { name: 'Rebuild memories' })).toBeNull();
  });

  it('"Not now" stores the count it was dismissed at', async () => {
    mount({ ...better, reextract_status: { value: { localCount: 7 } } }, { bars: true });
    await flush();
    fireEvent.click(screen.getByRole('button', { name: 'Not now' }));
    expect(localStorage.getItem(STORAGE_KEYS.reextractDismissedAtCount)).toBe('7');
    expect(screen.queryByRole('region', { name: 'Rebuild memories' })).toBeNull();
  });
});
