import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Script } from '../../shell/testBridge';
import { shell } from '../../test/bridge';
import Memories from '.';
import { emptyText } from './list';

// The memories screen through the test bridge: loading, the 1.5 s loop,
// rows, forgetting and building, in both faces.

const flush = () => act(async () => {});
const tick = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

const NOW = Date.UTC(2025, 5, 15, 12);
const MEMORIES = [
  { id: 1, text: 'Ana prefers morning meetings.', kind: 'preference', confidence: 0.9, updatedAt: NOW - 3600_000, sourcePath: '/h/Team.md', sourceTitle: 'Team' },
  { id: 2, text: 'The company works remote first.', kind: 'fact', updatedAt: NOW - 7200_000, sourcePath: 'company-brain:handbook', sourceTitle: 'Handbook' },
];
const idle = { index: { phase: 'idle' }, memories: { phase: 'done', done: 2, total: 2 } };
const running = (done: number) => ({ index: { phase: 'idle' }, memories: { phase: 'running', done, total: 9, added: done } });

function mount(commands: Record<string, Script> = {}, props: Parameters<typeof Memories>[0] = {}) {
  const tb = shell({
    list_memories: { value: { memories: MEMORIES } },
    memory_stats: { value: { active: 2, byKind: { fact: 1, preference: 1 } } },
    tovak_up: { value: { up: true } },
    tovak_progress: { value: idle },
    discover_state: { value: { niches: [], suggestions: [] } },
    roots: { value: { roots: [{ path: '/h', kind: 'home' }] } },
    forget_apply: { value: { applied: true, deleted: 1 } },
    ...commands,
  });
  render(<Memories {...props} />);
  return tb;
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] });
  vi.setSystemTime(NOW);
});
afterEach(() => vi.useRealTimers());

describe('loading', () => {
  it('loads 80 ms after opening and after typing, then lists the rows', async () => {
    // A brain that answers down: the first load is the one 80 ms after opening.
    const tb = mount({ tovak_up: { value: { up: false } } });
    await flush();
    expect(screen.getByText('Loading your memories...')).toBeTruthy();
    expect(tb.callsOf('list_memories')).toHaveLength(0);
    await tick(80);
    expect(screen.getByText('Ana prefers morning meetings.')).toBeTruthy();
    const before = tb.callsOf('list_memories').length;
    fireEvent.change(screen.getByRole('searchbox', { name: 'Search your memories…' }), { target: { value: 'ana' } });
    await tick(79);
    expect(tb.callsOf('list_memories')).toHaveLength(before);
    await tick(1);
    expect(tb.callsOf('list_memories').at(-1)?.args).toEqual({ q: 'ana', status: 'active', limit: 1000 });
    fireEvent.click(screen.getByRole('switch', { name: 'Show replaced' }));
    await tick(80);
    expect(tb.callsOf('list_memories').at(-1)?.args).toMatchObject({ q: 'ana', status: 'all' });
  });

  it('while a build runs and the search is empty, each new count reloads the list; with a search it does not', async () => {
    const tb = mount({ tovak_progress: { seq: [{ value: running(1) }, { value: running(1) }, { value: running(2) }, { value: running(3) }, { value: running(4) }] } });
    await tick(80);
    const count = () => tb.callsOf('list_memories').length;
    const a = count();
    await tick(1500);
    expect(count()).toBe(a);
    await tick(1500);
    expect(count()).toBe(a + 1);
    expect(screen.getByText('Reading your notes. 2 of 9, 2 new memories')).toBeTruthy();
    fireEvent.change(screen.getByRole('searchbox', { name: 'Search your memories…' }), { target: { value: 'ana' } });
    await tick(80);
    const b = count();
    await tick(1500);
    await tick(1500);
    expect(count()).toBe(b);
  });

  it('a build that ends reloads the list once and clears its strip', async () => {
    const tb = mount({ tovak_progress: { seq: [{ value: running(8) }, { value: idle }] } });
    await tick(80);
    expect(screen.getByRole('status').textContent).toContain('8 of 9');
    const a = tb.callsOf('list_memories').length;
    await tick(1500);
    expect(tb.callsOf('list_memories')).toHaveLength(a + 1);
    expect(screen.queryByText(/Reading your notes\./)).toBeNull();
  });

  it('a failed list keeps the rows shown', async () => {
    mount({ list_memories: { seq: [{ value: { memories: MEMORIES } }, { value: { memories: [], unavailable: true } }, { error: 'boom' }] } });
    await tick(80);
    await tick(1500);
    await tick(80);
    expect(screen.getByText('Ana prefers morning meetings.')).toBeTruthy();
  });
});

describe('rows', () => {
  it('a company memory has no Forget and no source link, and reads company', async () => {
    mount({}, { onOpenSrc: () => {} });
    await tick(80);
    const company = document.querySelector('[data-memory="2"]') as HTMLElement;
    expect(within(company).getByText('company')).toBeTruthy();
    expect(within(company).queryByRole('button', { name: /Forget/ })).toBeNull();
    expect(within(company).queryByRole('button', { name: 'Handbook' })).toBeNull();
    const own = document.querySelector('[data-memory="1"]') as HTMLElement;
    expect(within(own).getByRole('button', { name: 'Team' })).toBeTruthy();
    expect(within(own).getByRole('button', { name: 'Forget' })).toBeTruthy();
    fireEvent.click(company);
    expect(within(company).getByText('Read-only. Shared by your team.')).toBeTruthy();
  });

  it('forgets one memory by id and reloads; a failure says so', async () => {
    const tb = mount({ forget_apply: { seq: [{ value: { applied: false, unavailable: true } }, { value: { applied: true, deleted: 1 } }] } });
    await tick(80);
    const own = document.querySelector('[data-memory="1"]') as HTMLElement;
    fireEvent.click(within(own).getByRole('button', { name: 'Forget' }));
    fireEvent.click(within(own).getByRole('button', { name: 'Forget it' }));
    await flush();
    expect(tb.callsOf('forget_apply')[0]?.args).toEqual({
      topic: 'Ana prefers morning meetings.',
      mode: 'forget',
      memories: [{ id: 1, action: 'delete' }],
      files: [],
    });
    expect(within(own).getByText('Could not forget this memory. Try again.')).toBeTruthy();
    fireEvent.click(within(own).getByRole('button', { name: 'Forget' }));
    fireEvent.click(within(own).getByRole('button', { name: 'Forget it' }));
    await flush();
    expect(within(own).queryByText('Could not forget this memory. Try again.')).toBeNull();
  });

  it('"Hide the source note" counts the memories and removes them with the note', async () => {
    const tb = mount({
      ignore_memory_count: { value: { memories: 1200, files: 1 } },
      ignore_cascade: { value: { ok: true } },
    });
    await tick(80);
    const own = document.querySelector('[data-memory="1"]') as HTMLElement;
    fireEvent.click(own);
    fireEvent.click(within(own).getByRole('button', { name: 'Hide the source note' }));
    await flush();
    const dialog = screen.getByRole('dialog', { name: 'Hide this file from Norva?' });
    expect(within(dialog).getByText('Team')).toBeTruthy();
    expect(within(dialog).getByText('This file generated 1,200 memories. Remove them too?')).toBeTruthy();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Remove 1,200 memories' }));
    await flush();
    expect(tb.callsOf('ignore_cascade')[0]?.args).toEqual({ path: '/h/Team.md', kind: 'file', removeMemories: true });
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});

describe('building', () => {
  it.each([
    [{ value: { unavailable: true, error: 'The local AI brain is offline.' } }, 'The local AI brain is offline.'],
    [
      { value: { unavailable: true } },
      'Turn on your brain to build memories. It runs on a small local engine and takes about 2 minutes. Your notes and search work without it.',
    ],
    [{ error: 'Folder not found.' }, 'Folder not found.'],
  ])('"Build memories" from the home root; a failed start %j says why', async (reply, text) => {
    const tb = mount({ build_memories: reply }, { embedded: true });
    await tick(80);
    fireEvent.click(screen.getByRole('button', { name: 'Build memories' }));
    await flush();
    expect(tb.callsOf('build_memories')[0]?.args).toEqual({ root: '/h' });
    expect(screen.getByRole('alert').textContent).toBe(text);
  });

  it('the classic face builds from its menu, hidden while a build runs', async () => {
    mount({ tovak_progress: { seq: [{ value: idle }, { value: running(1) }] }, build_memories: { value: { started: true } } });
    await tick(80);
    fireEvent.click(screen.getByRole('button', { name: 'More memory actions' }));
    expect(screen.getByRole('menuitem', { name: 'Build memories' })).toBeTruthy();
    fireEvent.click(screen.getByRole('menuitem', { name: 'Build status' }));
    expect(screen.getByRole('dialog', { name: 'Memory' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    await tick(1500);
    fireEvent.click(screen.getByRole('button', { name: 'More memory actions' }));
    expect(screen.queryByRole('menuitem', { name: 'Build memories' })).toBeNull();
  });
});

describe('headers and empty states', () => {
  it('the compact face counts memories, or waits for the brain', async () => {
    mount({ tovak_up: { value: { up: false } }, memory_stats: { value: { unavailable: true } }, list_memories: { value: { memories: [] } } }, { embedded: true });
    await tick(80);
    // The header and the empty list both say it.
    expect(screen.getAllByText('Connecting to your memory...')).toHaveLength(2);
  });

  it('the classic face reads "{n} memories · all on this device"', async () => {
    mount();
    await tick(80);
    expect(screen.getByText('2 memories · all on this device')).toBeTruthy();
  });

  it.each([
    [{ loading: true, loaded: true, searching: true, reading: true, serverUp: false }, 'Loading your memories...'],
    [{ loading: false, loaded: true, searching: true, reading: true, serverUp: false }, 'No memories match these filters.'],
    [{ loading: false, loaded: false, searching: true, reading: true, serverUp: false }, 'Nothing remembered about that yet.'],
    [{ loading: false, loaded: false, searching: false, reading: true, serverUp: false }, 'Reading your notes. New memories appear here as they land.'],
    [{ loading: false, loaded: false, searching: false, reading: false, serverUp: false }, 'Connecting to your memory...'],
    [
      { loading: false, loaded: false, searching: false, reading: false, serverUp: true },
      'No memories yet. Press Remember or edit to add one, or Build memories to read your notes.',
    ],
  ])('empty list %j', (inputs, text) => {
    expect(emptyText('compact', inputs)).toBe(text);
  });

  it.each([
    [{ loading: false, loaded: false, searching: false, reading: true, serverUp: true }, 'Reading your notes and building memories. New ones appear here as they land.'],
    [{ loading: false, loaded: false, searching: false, reading: false, serverUp: false }, 'Connecting to your brain…'],
    [
      { loading: false, loaded: false, searching: false, reading: false, serverUp: true },
      'No memories yet. Add one with Remember, or open the ... menu and choose Build memories to read your notes.',
    ],
  ])('the classic face words %j its own way', (inputs, text) => {
    expect(emptyText('classic', inputs)).toBe(text);
  });

  it('filters that hide every row say so, and "Clear" brings them back', async () => {
    mount();
    await tick(80);
    fireEvent.click(screen.getByRole('button', { name: 'Confidence: Any confidence' }));
    fireEvent.click(screen.getByRole('menuitemradio', { name: 'Needs review' }));
    expect(screen.getByText('No memories match these filters.')).toBeTruthy();
    expect(screen.getByText('Best first · 0 of 2')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Clear' }));
    expect(screen.getByText('Ana prefers morning meetings.')).toBeTruthy();
  });
});

describe('For you', () => {
  it('an agreement is saved, shown in quotation marks, and leaves after 2.6 s; a failed one leaves at once', async () => {
    const tb = mount({
      discover_state: {
        value: {
          niches: ['tea'],
          suggestions: [
            { id: 's1', statement: 'Green tea beats coffee.', topic: 'tea', memAgree: 'Prefers green tea.' },
            { id: 's2', statement: 'Decaf is fine.', topic: 'tea' },
          ],
        },
      },
      discover_react: (args) => (args.id === 's1' ? { value: { fact: null } } : { error: 'tovak_down' }),
    });
    await tick(80);
    expect(screen.getByText('You seem into: tea')).toBeTruthy();
    const [first, second] = screen.getAllByRole('button', { name: 'Agree' });
    fireEvent.click(first!);
    fireEvent.click(second!);
    await flush();
    expect(tb.callsOf('discover_react')[0]?.args).toEqual({ id: 's1', stance: 'agree', elaboration: null });
    expect(screen.getByText('Saved: \u201cPrefers green tea.\u201d')).toBeTruthy();
    expect(screen.queryByText('Decaf is fine.')).toBeNull();
    await tick(2600);
    expect(screen.queryByText('Green tea beats coffee.')).toBeNull();
  });
});
