import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { installBridge } from '../../shell/bridge';
import type { Script } from '../../shell/testBridge';
import { shell } from '../../test/bridge';
import { ClassicMaintenance, REBUILD_POLL_MS } from './help';
import { classicPathExample, convertedOffer, MemoryLocations, movedLine, storeChangedLine } from './locations';

afterEach(() => installBridge(null));
const flush = () => act(async () => {});

const scope = { value: { locations: [{ label: 'Notes', kind: 'home', reachable: true, path: '/home/me/Notes' }], store: { dir: '/home/me/.norva', isDefault: true } } };
// `memory_scope` answered per op, every call recorded by the bridge.
const scoped = (answers: Record<string, unknown>): Script => (args) => {
  const op = (args as { op: string }).op;
  return op in answers ? { value: answers[op] } : scope;
};

describe('memory locations lines', () => {
  it.each([
    [{ count: 3 }, 3],
    [{ count: 0 }, 0],
    [{ count: 4, error: 'Could not look' }, 0],
    [null, 0],
  ])('a scan of %j offers %i converted notes', (reply, want) => {
    expect(convertedOffer(reply)).toBe(want);
  });

  it.each([
    [{ moved: 1, skipped: 0 }, 'settings', 'Moved 1 note into the memory folder.'],
    [{ moved: 3, skipped: 2 }, 'settings', 'Moved 3 notes into the memory folder.'],
    [{ moved: 3, skipped: 2 }, 'classic', 'Moved 3 notes into the memory folder. Left 2 alone.'],
    [{ moved: 2 }, 'classic', 'Moved 2 notes into the memory folder.'],
  ] as const)('moving %j reads, in the %s words, %s', (reply, wording, want) => {
    expect(movedLine(reply, wording)).toBe(want);
  });

  it('names the files moved with a new memory folder, and the classic example a share folder on Windows', () => {
    expect([
      storeChangedLine({ moved: 0 }),
      storeChangedLine({ moved: 1 }),
      storeChangedLine({ moved: 5 }),
      storeChangedLine({ moved: 2, left: 3 }),
      storeChangedLine({ moved: 0, left: 1 }),
      storeChangedLine({ moved: 0, skipped: 1, left: 0 }),
      storeChangedLine({ moved: 2, skipped: 3, left: 1 }),
    ]).toEqual([
      'Memory folder changed.',
      'Memory folder changed. Moved 1 file.',
      'Memory folder changed. Moved 5 files.',
      'Memory folder changed. Moved 2 files. Left 3 files of your own where they were.',
      'Memory folder changed. Left 1 file of your own where it was.',
      'Memory folder changed. Kept 1 file in the old folder: the new one already has a file of the same name.',
      'Memory folder changed. Moved 2 files. Left 1 file of your own where it was. Kept 3 files in the old folder: the new one already has files of the same name.',
    ]);
    expect([classicPathExample('windows'), classicPathExample('mac')]).toEqual(['D:\\Notes or \\\\server\\share\\notes', '/Volumes/Drive/Notes']);
  });
});

describe('converted notes beside the PDFs', () => {
  it('offers nothing when the scan finds none', async () => {
    shell({ memory_scope: scoped({ legacy_scan: { count: 0 } }) });
    render(<MemoryLocations />);
    await flush();
    screen.getByText('/home/me/Notes');
    expect(screen.queryByRole('button', { name: 'Move them' })).toBeNull();
  });

  it('moves them once asked, says so and reads the scope again', async () => {
    const tb = shell({ memory_scope: scoped({ legacy_scan: { count: 2 }, legacy_move: { moved: 1, skipped: 1 } }) });
    render(<MemoryLocations />);
    await flush();
    screen.getByText('2 converted notes next to your PDFs');
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Move them' })));
    screen.getByText('Moved 1 note into the memory folder.');
    expect(screen.queryByRole('button', { name: 'Move them' })).toBeNull();
    expect(tb.callsOf('memory_scope').map((c) => (c.args as { op: string }).op)).toEqual(['get', 'legacy_scan', 'legacy_move', 'get']);
  });

  it('"Leave them" hides the offer without moving anything', async () => {
    const tb = shell({ memory_scope: scoped({ legacy_scan: { count: 1 } }) });
    render(<MemoryLocations />);
    await flush();
    fireEvent.click(screen.getByRole('button', { name: 'Leave them' }));
    expect(screen.queryByText('1 converted note next to your PDFs')).toBeNull();
    expect(tb.callsOf('memory_scope').map((c) => (c.args as { op: string }).op)).not.toContain('legacy_move');
  });
});

describe('the classic window keeps them in its own words', () => {
  it('shows updates, support, the locations and the rebuild, and says what it left alone', async () => {
    shell({ memory_scope: scoped({ legacy_scan: { count: 3 }, legacy_move: { moved: 2, skipped: 1 } }), roots: { value: { home: '/home/me' } } });
    render(<ClassicMaintenance />);
    await flush();
    screen.getByText('Norva checks for updates automatically. You can also check now.');
    screen.getByText('Need a hand?');
    screen.getByText('The folders Norva reads to make memories. Add folders on other drives or network shares too.');
    screen.getByText('Removing a folder stops new reading there. Memories already made from it stay.');
    // "Add folder" stands alone until a path is typed; then "Add" joins it.
    screen.getByRole('button', { name: 'Add folder' });
    expect(screen.queryByRole('button', { name: 'Add' })).toBeNull();
    fireEvent.change(screen.getByLabelText(`Or paste a path, like ${classicPathExample()}`), { target: { value: '/media/me/Drive' } });
    screen.getByRole('button', { name: 'Add' });
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Move them' })));
    screen.getByText('Moved 2 notes into the memory folder. Left 1 alone.');
    fireEvent.click(screen.getByRole('button', { name: 'Rebuild' }));
    screen.getByText('Rebuild memory from your notes?');
  });
});

describe('the rebuild line', () => {
  it('says a rebuild runs while the build runs or is paused, and goes once it ends', async () => {
    vi.useFakeTimers();
    try {
      const phases = ['running', 'paused', 'running', 'done'];
      shell({
        memory_scope: scope,
        roots: { value: { home: '/home/me' } },
        build_rebuild_all: { value: { started: true, queued: 3 } },
        tovak_progress: (_args, n) => ({ value: { memories: { phase: phases[Math.min(n, phases.length - 1)], done: 0, total: 3 } } }),
      });
      render(<ClassicMaintenance />);
      await flush();
      fireEvent.click(screen.getByRole('button', { name: 'Rebuild' }));
      await act(async () => fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Rebuild' })));
      screen.getByText('Rebuilding your memory from your notes.');
      for (let i = 0; i < 3; i += 1) {
        await act(async () => vi.advanceTimersByTime(REBUILD_POLL_MS));
        screen.getByText('Rebuilding your memory from your notes.');
      }
      await act(async () => vi.advanceTimersByTime(REBUILD_POLL_MS));
      expect(screen.queryByText('Rebuilding your memory from your notes.')).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });
});
