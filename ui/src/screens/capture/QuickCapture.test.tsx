import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { shell } from '../../test/bridge';
import QuickCapture from '.';

const flush = () => act(async () => {});
const ROOTS = { value: { roots: [{ name: 'Home', path: '/home/ana', kind: 'home' }] } };

describe('quick capture', () => {
  it.each([
    ['a known home', '/home/ana', 0],
    ['a home not known yet, asked for at the save', null, 1],
  ])('with %s saves to Captures.md in the home folder', async (_n, home, rootsCalls) => {
    const tb = shell({ roots: ROOTS, read_file: { error: 'No such file or directory' }, write_file: { value: { ok: true } } });
    render(<QuickCapture home={home} close={() => {}} />);
    fireEvent.change(screen.getByRole('textbox'), { target: { value: 'Call the printer' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save note' }));
    await flush();
    expect(tb.callsOf('roots')).toHaveLength(rootsCalls);
    expect((tb.callsOf('write_file')[0]?.args as { path: string }).path).toBe('/home/ana/Captures.md');
    expect(screen.getByText('Captured to Captures.md.')).toBeTruthy();
  });
});
