import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { shell } from '../../test/bridge';
import type { Script } from '../../shell/testBridge';
import CommandPalette from './index';

const HOME = '/home/u';
const hits = (semantic: boolean) => ({
  value: { semantic, results: [{ path: `${HOME}/Tea.md`, rel: 'Drinks/Tea.md', title: 'Tea', snippet: 'green and black', score: 0.423 }] },
});

function open(commands: Record<string, Script>) {
  const tb = shell(commands);
  const go = vi.fn();
  const openSource = vi.fn();
  const close = vi.fn();
  render(<CommandPalette home={HOME} go={go} openSource={openSource} close={close} />);
  const dialog = screen.getByRole('dialog', { name: 'Search' });
  return { tb, go, openSource, close, dialog, user: userEvent.setup(), field: within(dialog).getByRole('combobox') };
}

const optionNames = (dialog: HTMLElement) => within(dialog).queryAllByRole('option').map((o) => o.textContent);

describe('the search palette', () => {
  it('a "#" text searches the tag after it and still lists every action', async () => {
    const { tb, dialog, user, field } = open({ search_notes: hits(false) });
    await user.type(field, '#tea');
    await within(dialog).findByRole('group', { name: 'Tagged notes' });
    expect(tb.callsOf('search_notes').map((c) => c.args)).toEqual([{ root: HOME, q: 'tea', limit: 6 }]);
    expect(within(dialog).queryByRole('button', { name: /Meaning/ })).toBeNull();
    expect(within(within(dialog).getByRole('group', { name: 'Actions' })).getAllByRole('option')).toHaveLength(7);
  });

  it('searches by meaning when asked, with each note\'s match, and opens the note chosen', async () => {
    const { tb, openSource, close, dialog, user, field } = open({ search_semantic: hits(true), search_notes: hits(false) });
    await user.click(within(dialog).getByRole('button', { name: /Meaning/ }));
    await user.type(field, 'drinks');
    const note = await within(dialog).findByRole('option', { name: /Tea/ });
    expect(note.textContent).toContain('Tea.md · 42% match');
    within(dialog).getByRole('group', { name: 'Notes by meaning · on-device AI' });
    expect(tb.callsOf('search_notes')).toHaveLength(0);
    expect(tb.callsOf('search_semantic').map((c) => c.args)).toEqual([{ root: HOME, q: 'drinks', limit: 6 }]);
    await user.click(note);
    expect(openSource).toHaveBeenCalledWith(`${HOME}/Tea.md`);
    expect(close).toHaveBeenCalled();
  });

  it('a failed search shows no notes, and a chosen action goes to its view', async () => {
    const { tb, go, dialog, user, field } = open({ search_notes: { error: 'tovak_down' } });
    await user.type(field, 'qc');
    await waitFor(() => expect(tb.callsOf('search_notes')).toHaveLength(1));
    expect(optionNames(dialog)).toEqual(['Quick capture']);
    await user.keyboard('{Enter}');
    expect(go).toHaveBeenCalledWith('capture');
  });
});
