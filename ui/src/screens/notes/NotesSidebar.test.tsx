import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { shell } from '../../test/bridge';
import type { Script } from '../../shell/testBridge';
import { useAsk } from './Ask';
import { NotesSidebar } from './NotesSidebar';
import { usePdfConversions } from './PdfJob';

const HOME = '/home/u';

function Harness() {
  const ask = useAsk();
  const pdfs = usePdfConversions(() => {});
  return (
    <>
      <NotesSidebar
        width={232}
        root={HOME}
        folder={HOME}
        setFolder={() => {}}
        openPath={null}
        onOpen={() => {}}
        tagFilter={null}
        setTagFilter={() => {}}
        notes={[]}
        collapse={() => {}}
        refresh={0}
        pdfs={pdfs}
        ask={ask}
        beforeFileChange={async () => true}
        onMoved={() => {}}
      />
      {ask.element}
    </>
  );
}

function open(commands: Record<string, Script> = {}) {
  const tb = shell({
    roots: { value: { roots: [{ path: HOME, name: 'Home', kind: 'home' }] } },
    count_markdown: { value: { count: 12 } },
    get_bookmarks: { value: { bookmarks: [] } },
    notes_scan_folders: { value: { found: [{ path: `${HOME}/Code/Projects`, name: 'Projects', mdCount: 3 }, { path: `${HOME}/Old`, name: 'Old', mdCount: 0 }] } },
    list_dir: { value: { folders: [], files: [], pdfs: [] } },
    source_states: { value: { states: {} } },
    ...commands,
  });
  render(<Harness />);
  return { tb, user: userEvent.setup() };
}

const names = (tb: ReturnType<typeof shell>) => tb.calls.filter((c) => c.kind === 'invoke').map((c) => c.name);

describe('the notes sidebar', () => {
  it('a discovered folder leaves the list when it is added, even when bookmarking fails', async () => {
    const { tb, user } = open({ add_bookmark: { error: 'Permission denied' }, notes_scan_dismiss: { value: { ok: true } } });
    const row = (await screen.findByText('Projects')).closest('li')!;
    expect(row.textContent).toContain('~/Code · 3 notes');
    expect(screen.getByText('Old').closest('li')!.textContent).toContain('~');
    await user.click(within(row).getByRole('button', { name: 'Add' }));
    expect(screen.queryByText('Projects')).toBeNull();
    await waitFor(() => expect(tb.callsOf('get_bookmarks')).toHaveLength(2));
    expect(names(tb).filter((n) => ['add_bookmark', 'notes_scan_dismiss', 'get_bookmarks'].includes(n)).slice(1)).toEqual(['add_bookmark', 'notes_scan_dismiss', 'get_bookmarks']);
    expect(tb.callsOf('notes_scan_dismiss')[0]!.args).toEqual({ path: `${HOME}/Code/Projects` });
  });

  it('refuses a new name that would leave the folder, and creates a plain one', async () => {
    const { tb, user } = open({ create_entry: { value: { ok: true } } });
    await user.click(await screen.findByRole('button', { name: 'File' }));
    await user.type(screen.getByRole('textbox', { name: 'New note name' }), '../escape{Enter}');
    await screen.findByText('Names cannot contain "/", "\\" or "..".');
    expect(tb.callsOf('create_entry')).toHaveLength(0);
    await user.click(screen.getByRole('button', { name: 'OK' }));
    await user.click(screen.getByRole('button', { name: 'File' }));
    await user.type(screen.getByRole('textbox', { name: 'New note name' }), ' Ideas {Enter}');
    await waitFor(() => expect(tb.callsOf('create_entry')).toHaveLength(1));
    expect(tb.callsOf('create_entry')[0]!.args).toEqual({ args: { dir: HOME, type: 'file', name: 'Ideas' } });
  });
});
