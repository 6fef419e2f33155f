import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { Script } from '../../shell/testBridge';
import { shell } from '../../test/bridge';
import { AddMemory } from './MemoryPage';

const flush = () => act(async () => {});
const TEXT = '  I price annual plans at two months free. ';

describe('"Add memory"', () => {
  it.each<[string, Script]>([
    ['keeps nothing', { value: { saved: 0, unavailable: true } }],
    ['is refused', { error: 'Command remember not found' }],
  ])('says plainly that adding by hand is not available when remember %s, and keeps the text', async (_n, remember) => {
    const tb = shell({ remember });
    const onDone = vi.fn();
    render(<AddMemory onDone={onDone} />);
    fireEvent.change(screen.getByLabelText('New memory'), { target: { value: TEXT } });
    fireEvent.click(screen.getByRole('button', { name: 'Remember' }));
    await flush();
    expect(tb.callsOf('remember')[0]?.args).toEqual({
      items: [{ kind: 'fact', text: TEXT.trim(), entities: [], confidence: 0.95, sourceTitle: 'You told Norva' }],
    });
    const said = screen.getByRole('alert').textContent ?? '';
    expect(said).toMatch(/^Adding a memory by hand is not available/);
    expect(said).not.toMatch(/try again|turn on/i);
    expect(onDone).not.toHaveBeenCalled();
    expect(screen.getByLabelText<HTMLTextAreaElement>('New memory').value).toBe(TEXT);
  });

  it('closes and reloads when a memory was kept', async () => {
    shell({ remember: { value: { saved: 1 } } });
    const onDone = vi.fn();
    render(<AddMemory onDone={onDone} />);
    fireEvent.change(screen.getByLabelText('New memory'), { target: { value: TEXT } });
    fireEvent.click(screen.getByRole('button', { name: 'Remember' }));
    await flush();
    expect(onDone).toHaveBeenCalledWith(true);
  });
});
