import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it } from 'vitest';
import { shell } from '../../test/bridge';
import NotesBrowser from './browser';

// The notes browser outside the classic view (Settings' "Notes and files", a bot's files): its
// "Search your notes…" and Cmd/Ctrl+K open the notes search there too, ahead of the bots home's
// own Cmd/Ctrl+K, and a note found opens in the browser.

const HOME = '/home/u';
const TEA = { path: `${HOME}/Tea.md`, base: 'Tea', name: 'Tea.md', title: 'Tea', dir: HOME, rel: 'Tea.md', tags: [], size: 10, mtime: 1 };

function open() {
  const tb = shell({
    roots: { value: { home: HOME, roots: [{ path: HOME, name: 'Home', kind: 'home' }] } },
    build_index: { value: { files: [TEA] } },
    list_dir: { value: { folders: [], files: [], pdfs: [] } },
    source_states: { value: { states: {} } },
    count_markdown: { value: { count: 1 } },
    get_bookmarks: { value: { bookmarks: [] } },
    notes_scan_folders: { value: { found: [] } },
    search_notes: { value: { semantic: false, results: [{ path: TEA.path, rel: 'Tea.md', title: 'Tea', snippet: 'green', score: 1 }] } },
    read_file: { value: { path: TEA.path, name: 'Tea.md', content: '# Tea\n' } },
  });
  // Stands for the bots home, which takes Cmd/Ctrl+K for its search of bots and chats.
  const homeKeys: string[] = [];
  const onHomeKey = (e: KeyboardEvent) => {
    if (e.ctrlKey && e.key === 'k') homeKeys.push(e.key);
  };
  window.addEventListener('keydown', onHomeKey);
  afterEach(() => window.removeEventListener('keydown', onHomeKey));
  render(<NotesBrowser target={null} />);
  return { tb, homeKeys, user: userEvent.setup() };
}

describe('the notes search outside the classic view', () => {
  it('Ctrl+K opens it and closes it, and the bots home never sees the key', async () => {
    const { homeKeys, user } = open();
    await screen.findByRole('button', { name: /Search your notes/ });
    await user.keyboard('{Control>}k{/Control}');
    const dialog = await screen.findByRole('dialog', { name: 'Search' });
    within(dialog).getByRole('combobox', { name: 'Search your notes' });
    expect(within(dialog).queryByRole('group', { name: 'Actions' })).toBeNull();
    await user.keyboard('{Control>}k{/Control}');
    await waitFor(() => expect(screen.queryByRole('dialog', { name: 'Search' })).toBeNull());
    expect(homeKeys).toEqual([]);
  });

  it('its button opens it, and a note found opens in the browser', async () => {
    const { tb, user } = open();
    await user.click(await screen.findByRole('button', { name: /Search your notes/ }));
    const dialog = await screen.findByRole('dialog', { name: 'Search' });
    await user.type(within(dialog).getByRole('combobox'), 'tea');
    await user.click(await within(dialog).findByRole('option', { name: /Tea/ }));
    await waitFor(() => expect(tb.callsOf('read_file').map((c) => c.args)).toEqual([{ path: TEA.path }]));
    expect(tb.callsOf('search_notes')[0]!.args).toEqual({ root: HOME, q: 'tea', limit: 6 });
    expect(screen.queryByRole('dialog', { name: 'Search' })).toBeNull();
  });
});
