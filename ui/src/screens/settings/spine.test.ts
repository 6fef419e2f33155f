import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installBridge } from '../../shell/bridge';
import { shell } from '../../test/bridge';
import { applySpine, readSpine } from './spine';

describe('the stored Spine value', () => {
  it.each([
    [null, { on: false, edge: 'left', room: true }],
    [{ on: 'yes', edge: 'top', room: 0 }, { on: false, edge: 'left', room: true }],
    [{ on: true, edge: 'right', room: false }, { on: true, edge: 'right', room: false }],
  ])('%j reads as %j', (raw, want) => {
    expect(readSpine(raw)).toEqual(want);
  });
});

describe('applying the Spine', () => {
  let tb: ReturnType<typeof shell>;
  beforeEach(() => {
    localStorage.clear();
    tb = shell({ spine_set: { value: null }, spine_room: { value: { supported: true, trusted: false } } });
  });
  afterEach(() => installBridge(null));

  const sent = () => tb.calls.filter((c) => c.name.startsWith('spine_')).map((c) => [c.name, c.args]);

  it('merges each change into what is stored and asks for the permission prompt only the first time', async () => {
    localStorage.setItem('norva-spine', JSON.stringify({ edge: 'right', room: true, extra: 1 }));
    const first = await applySpine({ on: true });
    expect(first.room).toEqual({ supported: true, trusted: false });
    await applySpine({ edge: 'left' });
    await applySpine({ on: false });
    await applySpine({ on: true });
    expect(sent()).toEqual([
      ['spine_set', { on: true, edge: 'right' }],
      ['spine_room', { on: true, prompt: true }],
      ['spine_set', { on: true, edge: 'left' }],
      ['spine_room', { on: true, prompt: false }],
      ['spine_set', { on: false, edge: 'left' }],
      ['spine_room', { on: false, prompt: false }],
      ['spine_set', { on: true, edge: 'left' }],
      ['spine_room', { on: true, prompt: false }],
    ]);
    expect(JSON.parse(localStorage.getItem('norva-spine')!)).toEqual({ on: true, edge: 'left', room: true });
  });

  it('does not prompt while making room is off', async () => {
    localStorage.setItem('norva-spine', JSON.stringify({ room: false }));
    await applySpine({ on: true });
    await applySpine({ room: true });
    expect(sent().filter(([n]) => n === 'spine_room')).toEqual([
      ['spine_room', { on: false, prompt: false }],
      ['spine_room', { on: true, prompt: true }],
    ]);
  });
});
