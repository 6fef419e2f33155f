import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { readMemory, type Memory } from '../../api/replies/memory';
import type { Script } from '../../shell/testBridge';
import { shell } from '../../test/bridge';
import { ChangeMemoryDialog } from './ChangeMemoryDialog';
import { DuplicateMemoriesDialog } from './DuplicateMemoriesDialog';
import { HideFromNorvaDialog } from './HideFromNorvaDialog';
import { MemoryStatusDialog } from './MemoryStatusDialog';

const flush = () => act(async () => {});
const loaded: Memory[] = [readMemory({ id: 5, text: 'We charge $30 per month for pricing.' })!];

describe('ChangeMemoryDialog', () => {
  const write = (label: string, value: string) => fireEvent.change(screen.getByLabelText(label), { target: { value } });

  it('remember: distils, lets the user uncheck, saves the rest and says how many', async () => {
    const tb = shell({ remember: { value: { saved: 1 } } });
    render(<ChangeMemoryDialog initialMode="remember" memories={loaded} onClose={() => {}} />);
    const go = screen.getByRole('button', { name: 'Distill into memories' });
    write('What should Norva remember?', 'Too short');
    expect((go as HTMLButtonElement).disabled).toBe(true);
    write('What should Norva remember?', 'I prefer tea over coffee. We will launch on Monday. Ok');
    fireEvent.click(go);
    expect(screen.getByText("Here's what it understood")).toBeTruthy();
    fireEvent.click(screen.getByRole('checkbox', { name: 'We will launch on Monday.' }));
    fireEvent.click(screen.getByRole('button', { name: 'Save 1 memory' }));
    await flush();
    expect(tb.callsOf('remember')[0]?.args).toEqual({
      items: [{ kind: 'preference', text: 'I prefer tea over coffee.', entities: [], confidence: 0.9, sourceTitle: 'You told Norva' }],
    });
    expect(screen.getByText('1 new memory is saved - searchable, recallable, forgettable.')).toBeTruthy();
  });

  it('remember: a failed save shows an error, never the saved line', async () => {
    shell({ remember: { value: { saved: 0, unavailable: true } } });
    render(<ChangeMemoryDialog initialMode="remember" memories={loaded} onClose={() => {}} />);
    write('What should Norva remember?', 'I prefer tea over coffee at work.');
    fireEvent.click(screen.getByRole('button', { name: 'Distill into memories' }));
    fireEvent.click(screen.getByRole('button', { name: 'Save 1 memory' }));
    await flush();
    const said = screen.getByRole('alert').textContent ?? '';
    expect(said).toMatch(/^Adding a memory by hand is not available/);
    expect(said).not.toMatch(/try again|turn on/i);
    expect(screen.queryByText(/saved - searchable/)).toBeNull();
    expect(screen.queryByText('Done.')).toBeNull();
    // What the user wrote is kept: the review stays, and Back shows the text as typed.
    expect(screen.getByRole('checkbox', { name: 'I prefer tea over coffee at work.' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Back' }));
    expect(screen.getByLabelText<HTMLTextAreaElement>('What should Norva remember?').value).toBe('I prefer tea over coffee at work.');
  });

  it('forget: reviews the plan, memories and notes, keeps unchecks across Back, and applies only the checked', async () => {
    const plan = {
      memories: [
        { id: 5, text: 'We charge $30 per month for pricing.' },
        { id: 6, text: 'Pricing at $30 since 2021.' },
      ],
      files: [{ path: '/h/Pricing.md', name: 'Pricing.md', matches: 2 }],
    };
    const tb = shell({ forget_plan: { value: plan }, forget_apply: { value: { filesChanged: 1 } } });
    render(<ChangeMemoryDialog initialMode="forget" memories={loaded} onClose={() => {}} />);
    write('What should be forgotten?', 'old pricing');
    fireEvent.click(screen.getByRole('button', { name: 'Preview changes' }));
    await flush();
    expect(screen.getByText('Memories · 2')).toBeTruthy();
    expect(screen.getAllByText('removed entirely - and never re-learned')).toHaveLength(2);
    fireEvent.click(screen.getByRole('checkbox', { name: /Pricing at \$30 since 2021/ }));
    fireEvent.click(screen.getByRole('button', { name: 'Back' }));
    fireEvent.click(screen.getByRole('button', { name: 'Preview changes' }));
    await flush();
    const apply = screen.getByRole('button', { name: 'Apply to 1 memory' });
    expect(apply.className).toContain('danger');
    fireEvent.click(apply);
    await flush();
    expect(tb.callsOf('forget_apply')[0]?.args).toEqual({ topic: 'old pricing', mode: 'forget', memories: [plan.memories[0]], files: plan.files });
    expect(screen.getByText("That topic is gone from your memories - and it won't be re-learned.")).toBeTruthy();
    expect(screen.getByText(/1 source note cleaned up too\. A backup of each was saved to/)).toBeTruthy();
  });

  it('update: the notes the brain left are listed with why, and no note is said to be rewritten', async () => {
    const plan = { memories: [{ id: 5, text: 'The office is in Lisbon.', newText: 'The office is in Madrid.' }], files: [{ path: '/h/Office.md', name: 'Office.md', matches: 1 }] };
    const reason = 'It changed since the plan was made, so it was left as it is.';
    shell({ forget_plan: { value: plan }, forget_apply: { value: { applied: true, updated: 1, filesChanged: 0, filesLeft: [{ path: '/h/Office.md', reason }] } } });
    render(<ChangeMemoryDialog memories={loaded} onClose={() => {}} />);
    write("What's out of date?", 'Lisbon');
    write("What's true now?", 'Madrid');
    fireEvent.click(screen.getByRole('button', { name: 'Preview changes' }));
    await flush();
    fireEvent.click(screen.getByRole('button', { name: 'Apply to 1 memory' }));
    await flush();
    expect(screen.getByText('This note was left as it was:')).toBeTruthy();
    expect(screen.getByText('/h/Office.md')).toBeTruthy();
    expect(screen.getByText(`- ${reason}`)).toBeTruthy();
    expect(screen.queryByText(/rewritten too/)).toBeNull();
  });

  it('update offline: previews the loaded list, forgets by id, saves the new wording, and says the notes were skipped', async () => {
    const tb = shell({ forget_plan: { value: { unavailable: true } }, forget: { value: { forgotten: 1 } }, remember: { value: { saved: 1 } } });
    render(<ChangeMemoryDialog memories={loaded} onClose={() => {}} />);
    write("What's out of date?", 'pricing');
    write("What's true now?", 'We charge $50');
    fireEvent.click(screen.getByRole('button', { name: 'Preview changes' }));
    await flush();
    expect(screen.getByText('We charge $50')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Apply to 1 memory' }));
    await flush();
    expect(tb.callsOf('forget')[0]?.args).toEqual({ ids: [5] });
    expect(tb.callsOf('remember')[0]?.args).toMatchObject({ items: [{ text: 'We charge $50', confidence: 0.95, sourceTitle: 'You updated this' }] });
    expect(screen.getByText('The old facts now read the way you wrote them.')).toBeTruthy();
    expect(screen.getByText(/rewritten because the local AI brain is offline/)).toBeTruthy();
  });

  it('no match: nothing to apply', async () => {
    shell({ forget_plan: { value: { memories: [], files: [] } } });
    render(<ChangeMemoryDialog initialMode="forget" memories={loaded} onClose={() => {}} />);
    write('What should be forgotten?', 'the zoo');
    fireEvent.click(screen.getByRole('button', { name: 'Preview changes' }));
    await flush();
    expect(screen.getByText('No matching memories found for that topic.')).toBeTruthy();
    expect(screen.getByRole<HTMLButtonElement>('button', { name: 'Apply to 0 memories' }).disabled).toBe(true);
  });
});

describe('DuplicateMemoriesDialog', () => {
  const clusters = [
    [
      { id: 1, fact: 'A', sourceTitle: 'N1', noteDate: '2025-02-03', confidence: 0.876 },
      { id: 2, fact: 'A again', sourceTitle: 'N2', noteDate: 'soon', confidence: null },
      { id: 3, fact: 'A once more' },
    ],
  ];

  it('merges into the chosen one and reports the clean library', async () => {
    const tb = shell({ memories_find_duplicates: { value: { clusters, scanned: 40, withoutEmbeddings: 0 } }, memories_merge: { value: { ok: true } } });
    render(<DuplicateMemoriesDialog onClose={() => {}} />);
    expect(screen.getByText('Comparing memories...')).toBeTruthy();
    await flush();
    expect(screen.getByText(/Scanned 40 embedded memories\./)).toBeTruthy();
    expect(screen.getByText('3 similar memories')).toBeTruthy();
    expect(screen.getByText('N1 · Feb 3, 2025 · 88%')).toBeTruthy();
    fireEvent.click(screen.getByRole('radio', { name: /A again/ }));
    fireEvent.click(screen.getByRole('button', { name: 'Keep selected, discard 2 others' }));
    await flush();
    expect(tb.callsOf('memories_merge')[0]?.args).toEqual({ keepId: 2, discardIds: [1, 3] });
    expect(screen.getByText('All duplicates merged. Clean library.')).toBeTruthy();
  });

  it.each<[string, Script, string]>([
    ['a failed scan', { error: 'Scan timed out.' }, 'Scan timed out.'],
    ['no embeddings at all', { value: { clusters: [], scanned: 0, withoutEmbeddings: 3 } }, 'No embedded memories found. Run a memory build first so embeddings are generated.'],
    ['some without embeddings', { value: { clusters: [], scanned: 5, withoutEmbeddings: 3 } }, 'No duplicates found. (3 memories have no embeddings yet.)'],
    ['a clean library', { value: { clusters: [], scanned: 5, withoutEmbeddings: 0 } }, 'No duplicates found. Clean library.'],
  ])('%s', async (_n, reply, text) => {
    shell({ memories_find_duplicates: reply });
    render(<DuplicateMemoriesDialog onClose={() => {}} />);
    await flush();
    expect(screen.getByText(text)).toBeTruthy();
  });

  it('a failed merge shows its message and keeps the cluster', async () => {
    shell({ memories_find_duplicates: { value: { clusters, scanned: 3 } }, memories_merge: { error: 'The brain is busy.' } });
    render(<DuplicateMemoriesDialog onClose={() => {}} />);
    await flush();
    fireEvent.click(screen.getByRole('button', { name: 'Keep selected, discard 2 others' }));
    await flush();
    expect(screen.getByRole('alert').textContent).toBe('The brain is busy.');
    expect(screen.getByText('3 similar memories')).toBeTruthy();
  });
});

describe('HideFromNorvaDialog', () => {
  it.each([
    [{ kind: 'folder', memories: 1, files: 1 }, 'Hide this folder from Norva?', 'This folder generated 1 memory across 1 file. Remove them too?', ['Keep them', 'Remove 1 memory']],
    [{ kind: 'folder', memories: 2500, files: 12 }, 'Hide this folder from Norva?', 'This folder generated 2,500 memories across 12 files. Remove them too?', ['Keep them', 'Remove 2,500 memories']],
    [{ kind: 'file', memories: 0, files: 1 }, 'Hide this file from Norva?', 'Norva will stop using this file and remove it from search.', ['Hide it']],
  ] as const)('%j', (p, title, question, buttons) => {
    shell({});
    render(<HideFromNorvaDialog target={{ path: '/h/x', kind: p.kind, name: 'x' }} memories={p.memories} files={p.files} onClose={() => {}} onDone={() => {}} />);
    const dialog = screen.getByRole('dialog', { name: title });
    expect(within(dialog).getByText(question)).toBeTruthy();
    for (const b of buttons) expect(within(dialog).getByRole('button', { name: b })).toBeTruthy();
  });

  it('"Keep them" hides without the memories, then closes and hands back the reply', async () => {
    const tb = shell({ ignore_cascade: { value: { ok: false, memError: 'store busy' } } });
    const onClose = vi.fn();
    const onDone = vi.fn();
    render(<HideFromNorvaDialog target={{ path: '/h/Notes', kind: 'folder', name: 'Notes' }} memories={3} files={2} onClose={onClose} onDone={onDone} />);
    fireEvent.click(screen.getByRole('button', { name: 'Keep them' }));
    expect(screen.getByRole('button', { name: 'Hiding…' })).toBeTruthy();
    await flush();
    expect(tb.callsOf('ignore_cascade')[0]?.args).toEqual({ path: '/h/Notes', kind: 'folder', removeMemories: false });
    expect(onClose).toHaveBeenCalled();
    expect(onDone).toHaveBeenCalledWith({ reply: { ok: false, memError: 'store busy' } });
  });
});

describe('MemoryStatusDialog', () => {
  const coverage = (worker: string, pending: number) => ({ value: { coverage: { pending, done: 40, memoriesActive: 1200 }, worker: { phase: worker } } });
  const roots = { value: { roots: [{ path: '/h', kind: 'home' }] } };

  it.each([
    ['running', 0, 'Reading your new notes', true],
    ['paused', 3, 'Memory build is off', false],
    ['idle', 3, 'Catching up on your notes', true],
    ['idle', 0, 'Up to date', false],
  ])('worker %s with %i pending reads "%s"', async (worker, pending, head, stillReading) => {
    shell({ build_coverage: coverage(worker, pending), roots });
    render(<MemoryStatusDialog onClose={() => {}} />);
    expect(screen.getByText('Checking your memory.')).toBeTruthy();
    await flush();
    expect(screen.getByText(head)).toBeTruthy();
    expect(screen.getByText('1,200').parentElement?.textContent).toBe('1,200 memories');
    expect(screen.queryByText(/A few notes are still being read\./) !== null).toBe(stillReading);
    expect(screen.queryByRole('button', { name: 'Turn back on' }) !== null).toBe(worker === 'paused');
  });

  it('turns the build back on, and says so only when it worked', async () => {
    const tb = shell({ build_coverage: coverage('paused', 0), roots, memories_build_control: { seq: [{ value: { ok: false, error: 'The brain is busy.' } }, { value: { status: { phase: 'running' } } }] } });
    render(<MemoryStatusDialog onClose={() => {}} />);
    await flush();
    fireEvent.click(screen.getByRole('button', { name: 'Turn back on' }));
    await flush();
    expect(screen.getByText('The brain is busy.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Turn back on' }));
    await flush();
    expect(screen.getByText('Turned back on.')).toBeTruthy();
    expect(tb.callsOf('memories_build_control').map((c) => c.args)).toEqual([{ op: 'resume' }, { op: 'resume' }]);
  });

  it.each<[Script, string]>([
    [{ value: { found: 2 } }, 'Checked your folders for new notes.'],
    [{ value: { unavailable: true } }, 'Your memory is offline right now.'],
    [{ value: { unavailable: true, error: 'Starting up.' } }, 'Starting up.'],
  ])('"Check for new notes" answered %j says "%s"', async (reply, line) => {
    const tb = shell({ build_coverage: coverage('idle', 0), roots, build_scan_new: reply });
    render(<MemoryStatusDialog onClose={() => {}} />);
    await flush();
    fireEvent.click(screen.getByRole('button', { name: 'Check for new notes' }));
    await flush();
    expect(tb.callsOf('build_scan_new')[0]?.args).toEqual({ root: '/h' });
    expect(screen.getByText(line)).toBeTruthy();
  });

  it('a brain that goes down shows the checking line again', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    try {
      shell({ build_coverage: { seq: [coverage('idle', 0), { value: { unavailable: true } }] }, roots });
      render(<MemoryStatusDialog onClose={() => {}} />);
      await flush();
      expect(screen.getByText('Up to date')).toBeTruthy();
      await act(() => vi.advanceTimersByTimeAsync(1500));
      expect(screen.getByText('Checking your memory.')).toBeTruthy();
    } finally {
      vi.useRealTimers();
    }
  });
});
