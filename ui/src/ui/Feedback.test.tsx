import { render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { Button } from './Button';
import { EmptyState, ErrorLine, Spinner } from './Feedback';

describe('feedback pieces', () => {
  it('a spinner is a status named by its label', () => {
    render(<Spinner label="Loading notes" />);
    expect(screen.getByRole('status').textContent).toBe('Loading notes');
  });

  it.each([
    ['no text', undefined, 0],
    ['empty text', '', 0],
    ['false', false, 0],
    ['a message', 'Could not save: disk full', 1],
  ] as const)('an error line with %s', (_n, text, alerts) => {
    render(<ErrorLine>{text}</ErrorLine>);
    expect(screen.queryAllByRole('alert')).toHaveLength(alerts);
    if (alerts) expect(screen.getByRole('alert').textContent).toBe(text);
  });

  it('an empty state shows its title, words and action', () => {
    render(
      <EmptyState icon="note" title="No notes yet" action={<Button>New note</Button>}>
        Notes you write appear here.
      </EmptyState>,
    );
    expect(screen.getByText('No notes yet')).toBeTruthy();
    expect(screen.getByText('Notes you write appear here.')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'New note' })).toBeTruthy();
  });
});
