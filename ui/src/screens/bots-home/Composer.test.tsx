import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { Bot } from '../../api/replies/bots';
import { shell } from '../../test/bridge';
import { Composer, type ComposerProps } from './Composer';

const bot = { id: 'b1', name: 'Ada' } as Bot;

function mount(over: Partial<ComposerProps>) {
  shell({ bots_call: { value: {} } });
  const props: ComposerProps = {
    bot, bots: [bot], working: true, liveStatus: null, threadKey: 'main', history: [],
    auto: { on: false, title: '', flip: () => {} }, modelChooser: null, railBox: () => null, dialogOpen: () => false,
    onSend: vi.fn(async () => true), onStop: vi.fn(), onTryLater: vi.fn(), localOffer: null, ...over,
  };
  render(<Composer {...props} />);
  return props;
}

describe('the working line while the service fails', () => {
  it('offers Stop and Try later while the engine tries again', () => {
    const props = mount({ liveStatus: "Claude's service had a problem (500). Trying again, attempt 2 of 10." });
    expect(screen.getByText('Claude is not answering right now.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Try later' }));
    expect(props.onTryLater).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getAllByRole('button', { name: 'Stop' })[0]!);
    expect(props.onStop).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['a plain working line', 'Reading your notes'],
    ['a busy server, which has its own line', 'Claude is busy: too many requests right now (429). Trying again, attempt 1 of 10.'],
  ])('shows no Try later for %s', (_, liveStatus) => {
    mount({ liveStatus });
    expect(screen.queryByRole('button', { name: 'Try later' })).toBeNull();
  });
});
