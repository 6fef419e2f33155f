import { fireEvent, render } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { BotsList } from '../../api/replies/bots';
import { bot } from '../../model/testBots';
import { Rail, type RailActions } from './Rail';

// The compact rail's pinned bots are dragged into a new order, saved once the drag ends.

const list: BotsList = {
  bots: ['a', 'b', 'c', 'd', 'e', 'f', 'g'].map((id) => bot(id, { name: id.toUpperCase() })),
  teams: [], rail_pins: ['a', 'b', 'c'], icon_pack: 'default', device: null, name_prompt_done: true, folder: null,
};

describe('pinned bots', () => {
  it('follow the drag and save their order when it ends; a drag that changes nothing saves nothing', () => {
    const actions: RailActions = { select: vi.fn(), pin: vi.fn(), reorderPins: vi.fn(), rename: vi.fn(), remove: vi.fn(), icon: vi.fn() };
    render(<Rail list={list} activeId={null} actions={actions} onOrder={() => {}} />);
    const row = (name: string) => [...document.querySelectorAll('.rail-bot')].find((r) => r.querySelector('.rail-name')?.textContent === name)!;
    const pinnedNames = () => [...document.querySelectorAll('.rail-bot[draggable="true"] .rail-name')].map((n) => n.textContent);
    expect(pinnedNames()).toEqual(['A', 'B', 'C']);

    fireEvent.dragStart(row('A'), { dataTransfer: { effectAllowed: '' } });
    fireEvent.dragOver(row('C'));
    expect(pinnedNames()).toEqual(['B', 'C', 'A']);
    expect(actions.reorderPins).not.toHaveBeenCalled();
    fireEvent.dragEnd(row('A'));
    expect(actions.reorderPins).toHaveBeenCalledWith(['b', 'c', 'a']);

    fireEvent.dragStart(row('B'), { dataTransfer: { effectAllowed: '' } });
    fireEvent.dragOver(row('B'));
    fireEvent.dragEnd(row('B'));
    expect(actions.reorderPins).toHaveBeenCalledTimes(1);
  });
});
