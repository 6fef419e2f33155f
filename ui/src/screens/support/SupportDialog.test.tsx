import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { shell } from '../../test/bridge';
import SupportDialog from '.';

describe('support dialog', () => {
  it('opens on the form without tabs when the chat is off, headed for a bug report', async () => {
    shell({ support_chat_status: { value: { ok: true, enabled: false } } });
    render(<SupportDialog version="1.2.3" kind="bug" onClose={() => {}} />);
    await act(async () => {});
    screen.getByRole('dialog', { name: 'Report a bug' });
    expect(screen.queryByRole('tab')).toBeNull();
    expect(screen.getByLabelText<HTMLSelectElement>("What's this about?").value).toBe('bug');
    screen.getByText('Norva 1.2.3');
  });

  it('starts on the chat, and a failed answer offers the form filled with the question', async () => {
    const tb = shell({ support_chat_status: { value: { ok: true, enabled: true } }, support_chat: { value: { ok: false, code: 'unreachable' } } });
    render(<SupportDialog version="1.2.3" onClose={() => {}} />);
    await act(async () => {});
    screen.getByRole('dialog', { name: 'Ask Kivo' });
    screen.getByText('Kivo sees your plan and usage, never your memories.');
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Is there a newer version?' })));
    const body = (tb.callsOf('support_chat')[0]!.args as { body: Record<string, unknown> }).body;
    expect(body).toMatchObject({ message: 'Is there a newer version?', appVersion: '1.2.3' });
    expect(body).not.toHaveProperty('chatId');
    screen.getByText("I couldn't reach the help desk just now. You can write to the team instead and a person will reply by email.");
    fireEvent.click(screen.getByRole('button', { name: 'Write to the team' }));
    expect(screen.getByLabelText<HTMLTextAreaElement>('Message').value).toBe('Is there a newer version?');
  });

  it('grows the chat box with its text up to 118 px, without CSS field sizing', async () => {
    shell({ support_chat_status: { value: { ok: true, enabled: true } } });
    render(<SupportDialog version="1.2.3" onClose={() => {}} />);
    await act(async () => {});
    const box = screen.getByLabelText<HTMLTextAreaElement>('Message to Kivo');
    // The content height the engine would measure, by the number of lines.
    Object.defineProperty(box, 'scrollHeight', { configurable: true, get: () => 20 * box.value.split('\n').length });
    fireEvent.change(box, { target: { value: 'one\ntwo\nthree' } });
    expect(box.style.height).toBe('60px');
    fireEvent.change(box, { target: { value: Array.from({ length: 9 }, (_, i) => `line ${i}`).join('\n') } });
    expect(box.style.height).toBe('118px');
    fireEvent.change(box, { target: { value: 'short' } });
    expect(box.style.height).toBe('20px');
  });

  it('takes over the chat id and hands the chat to a person', async () => {
    const tb = shell({
      support_chat_status: { value: { ok: true, enabled: true } },
      support_chat: { value: { ok: true, reply: 'Version 1.3 is out.', chatId: 'c9', status: 'open', sources: [{ doc: 'd1', title: 'Updates' }] } },
      support_chat_escalate: { value: { ok: true } },
    });
    render(<SupportDialog version="1.2.3" onClose={() => {}} />);
    await act(async () => {});
    fireEvent.change(screen.getByLabelText('Message to Kivo'), { target: { value: 'Update?' } });
    await act(async () => fireEvent.keyDown(screen.getByLabelText('Message to Kivo'), { key: 'Enter' }));
    screen.getByText('Version 1.3 is out.');
    screen.getByText('Updates');
    fireEvent.click(screen.getByRole('button', { name: 'Talk to a person' }));
    fireEvent.change(screen.getByLabelText('Your email'), { target: { value: 'a@b.co' } });
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Send to the team' })));
    const handed = (tb.callsOf('support_chat_escalate')[0]!.args as { body: Record<string, unknown> }).body;
    expect(handed).toMatchObject({ chatId: 'c9', note: '', appVersion: '1.2.3', email: 'a@b.co' });
    expect(Object.keys(handed).sort()).toEqual(['appVersion', 'chatId', 'email', 'note', 'platform']);
    screen.getByText("Done. I've passed this to the team with our chat, and a person will reply by email.");
    screen.getByText('With the team. A person will reply by email. Anything you add here goes to them too.');
    expect(screen.queryByRole('button', { name: 'Talk to a person' })).toBeNull();
  });
});
