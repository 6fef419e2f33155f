import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { installBridge } from '../../shell/bridge';
import { shell } from '../../test/bridge';
import Inbox from './index';

afterEach(() => installBridge(null));

const inbox = {
  approvals: [
    {
      id: 'm1',
      detail: '"The ferry leaves at nine." (from "Harbour", 60% sure)',
      createdAt: 1000,
      payload: { kind: 'add_memory', memory: { kind: 'fact', entities: [], confidence: 60 } },
    },
  ],
  questions: [],
  counts: { approvals: 1, questions: 0, total: 1 },
};

describe('settling an inbox item', () => {
  it('says the brain refusal in its words, keeps the item, and clears the words at the next answer', async () => {
    const tb = shell({
      inbox_list: { value: inbox },
      inbox_resolve: { seq: [{ error: 'This suggestion was already settled.' }, { value: inbox }] },
    });
    render(<Inbox />);
    await act(async () => {});
    fireEvent.click(screen.getByRole('button', { name: 'Save memory' }));
    await act(async () => {});
    expect(screen.getByRole('alert').textContent).toBe('This suggestion was already settled.');
    expect(screen.getByRole('listitem', { name: 'Memory candidate' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Save memory' }));
    await act(async () => {});
    expect(screen.queryByRole('alert')).toBeNull();
    expect(tb.callsOf('inbox_resolve').map((c) => c.args)).toEqual([
      { id: 'm1', action: 'approve', answer: 'The ferry leaves at nine.' },
      { id: 'm1', action: 'approve', answer: 'The ferry leaves at nine.' },
    ]);
  });
});
