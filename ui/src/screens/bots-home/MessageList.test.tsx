import { emptyMaps } from '../../api/replies/threadMaps';
import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { Bot, BotMessage, MessageRole, RunState } from '../../api/replies/bots';
import { shell } from '../../test/bridge';
import { emptyLive } from './follow';
import { liveOnlyId, MessageList, withLive, type MessageListProps } from './MessageList';
import { threadKeys } from './threads/model';
import { labelled, message, mid, type MessageFields } from '../../test/messages';

const labelledIds = (el: HTMLElement) => Array.from(el.querySelectorAll('[data-mid]')).map((x) => labelled(x.getAttribute('data-mid')!));

const msg = (id: string, role: MessageRole, fields: MessageFields = {}): BotMessage => message(id, role, { created_at: 1_700_000_000_000, ...fields });
const bot = { id: 'b', name: 'Pip', role: 'Helps', folder: '/home/u/bots/b', active_run_id: 'r1' } as Bot;
const flush = () => act(async () => {});

function mount(over: Partial<MessageListProps>) {
  const props: MessageListProps = {
    messages: [], live: emptyLive(), runstate: null, bot, bots: [bot], working: false, openThread: null,
    onRetry: vi.fn(), onSetUp: vi.fn(), onSend: vi.fn(), onFollow: vi.fn(), onReload: vi.fn(), onDraft: vi.fn(), toast: vi.fn(), ...over,
  };
  render(<MessageList {...props} />);
  return props;
}

describe('live text over the stored messages', () => {
  it('lays a longer live text over its bot message and shows an answer named by its question as a new one, in its thread', () => {
    const messages = [msg('q', 'user', { text: 'Hi', data: { run_id: 'r1' } }), msg('a', 'bot', { run_id: 'r0', text: 'Hello' })];
    const [q, a] = [String(mid('q')), String(mid('a'))];
    const live = { ...emptyLive(), current: { r1: q }, text: { [a]: 'Hel', [q]: 'Thinking about it' } };
    const out = withLive(messages, live, 5);
    const shown = liveOnlyId(q);
    expect(shown).toBeLessThan(0);
    expect(out.list.map((m) => [m.id, m.run_id])).toEqual([[mid('q'), null], [mid('a'), 'r0'], [shown, 'r1']]);
    expect(out.liveText).toEqual({ [shown]: 'Thinking about it' });
    // The answer not stored yet stands in the thread of the question that started its run.
    expect(threadKeys(out.list).get(shown)).toBe('r1');
  });
});

describe('the conversation', () => {
  const rs = (over: Partial<RunState>): RunState => ({ live: { run_id: 'r1', started_at: 1, followups: [] }, running: [], queued: [], asks: [], maps: emptyMaps(), ...over });

  it('draws a queued message as a waiting row whose "Send now" steers it', async () => {
    const tb = shell({ bots_call: { value: { ok: true, data: { run: { id: 'r2' } } } } });
    const props = mount({
      messages: [msg('q1', 'user', { text: 'First', data: { run_id: 'r1' } }), msg('q2', 'user', { text: 'Then this', data: { run_id: 'r2' } })],
      runstate: rs({ queued: [{ run_id: 'r2', position: 1, message_id: mid('q2') }] }),
      working: true,
    });
    expect(screen.getByText('Waiting. Runs after the current task.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Send now' }));
    await flush();
    expect(tb.callsOf('bots_call').map((c) => c.args)).toContainEqual({ route: 'bots_queue_action', args: { id: 'b', message_id: mid('q2'), action: 'steer' } });
    expect(props.onFollow).toHaveBeenCalledWith('b', 'r2');
  });

  it('gives the queued style to a question whose run waits in line, from the run state alone', () => {
    shell({});
    mount({
      messages: [msg('q1', 'user', { text: 'First', data: { run_id: 'r1' } }), msg('q2', 'user', { text: 'Then this', data: { run_id: 'r2' } })],
      runstate: rs({ queued: [{ run_id: 'r2', position: 1, message_id: null }] }),
      working: true,
    });
    const queued = Array.from(document.querySelectorAll('.msg-user[data-queued]')).map((x) => labelled(x.getAttribute('data-mid')!));
    expect(queued).toEqual(['q2']);
  });

  it('shows an open thread with the user\'s own questions, each with Edit, and says when it waits on an answer', () => {
    shell({});
    const thread = { run: 'r1', runs: ['r1', 'r2', 'r3'] };
    mount({
      messages: [
        // q3 joins r1 for its title alike, so it offers no Edit.
        msg('q1', 'user', { text: 'Draft the memo', data: { run_id: 'r1' } }),
        msg('a1', 'bot', { run_id: 'r1', text: 'Here it is.' }),
        msg('o1', 'user', { text: 'Something else', data: { run_id: 'r9' } }),
        msg('q2', 'user', { text: 'Send it to Ann?', data: { for_run: 'r1', run_id: 'r2' } }),
        msg('q3', 'user', { text: 'Draft the memo.', data: { run_id: 'r3' } }),
        msg('a2', 'bot', { run_id: 'r2', kind: 'approval', data: { title: 'Send the memo', status: 'pending' } }),
      ],
      runstate: rs({ live: null }),
      working: false,
      openThread: thread,
    });
    const log = screen.getByRole('log', { name: 'Messages' });
    // The approval card itself is the chat screen's slot, not drawn here.
    expect(labelledIds(log)).toEqual(['q1', 'a1', 'q2', 'q3']);
    const edits = screen.getAllByRole('button', { name: 'Edit' }).map((b) => labelled(b.closest('[data-mid]')!.getAttribute('data-mid')!));
    expect(edits).toEqual(['q1', 'q2']);
    expect(screen.getByRole('status').textContent).toBe('Needs you · Waiting for your answer above');
  });

  it('refuses to rewind a message of a working thread before any call', () => {
    const tb = shell({});
    mount({ messages: [msg('q1', 'user', { text: 'Go', data: { run_id: 'r1' } })], runstate: rs({}), working: true });
    const edit = screen.getByRole('button', { name: 'Edit' });
    expect(edit.getAttribute('title')).toBe('Wait for the bot to finish, or stop it first.');
    fireEvent.click(edit);
    expect(screen.queryByText('This replaces what came after it in this task.')).toBeNull();
    expect(tb.calls).toEqual([]);
  });

  it('shows the usage-limit card and sends "Try now" for the paused message', async () => {
    const tb = shell({ bots_call: { value: { ok: true, data: { ok: false } } } });
    mount({
      messages: [
        msg('q', 'user', { text: 'Go', data: { run_id: 'r9' } }),
        msg('e', 'bot', { run_id: 'r9', kind: 'error', data: { error: { code: 'usage_limit', message: 'You hit your plan limit.' }, retry_at: Date.now() + 3_600_000, retry_known: false } }),
      ],
    });
    expect(screen.getByText(/^Reset time unknown\. I'll try again at .+, and keep trying\.$/)).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Try now' }));
    await flush();
    expect(tb.callsOf('bots_call').map((c) => c.args)).toEqual([{ route: 'bots_retry_now', args: { message_id: mid('e') } }]);
    expect(screen.getByRole<HTMLButtonElement>('button', { name: 'Try now' }).disabled).toBe(false);
  });

  it('after "Try again" the question shows once and the failed card no longer offers it', () => {
    shell({});
    const props = mount({
      messages: [
        msg('q', 'user', { text: 'Sum up my week', data: { run_id: 'r1' } }),
        msg('e', 'bot', { run_id: 'r1', kind: 'error', data: { error: { code: 'engine_failed', message: "Claude's service had a problem (500).", action: 'retry' }, retried: true } }),
        msg('q2', 'user', { text: 'Sum up my week', data: { run_id: 'r2', retry_of: String(mid('q')) } }),
        msg('a', 'bot', { run_id: 'r2', text: 'Your week was busy.' }),
      ],
    });
    expect(screen.getAllByText('Sum up my week')).toHaveLength(1);
    expect(screen.queryByRole('button', { name: 'Try again' })).toBeNull();
    expect(screen.getByText('Tried again below.')).toBeTruthy();
    expect(props.onRetry).not.toHaveBeenCalled();
  });

  it('a run held on an approval says it needs the user, not that it works and counts', () => {
    shell({});
    mount({
      messages: [
        msg('q', 'user', { text: 'Send the memo', data: { run_id: 'r1' } }),
        msg('a', 'bot', { run_id: 'r1', text: '', data: { streaming: true } }),
        msg('p', 'bot', { run_id: 'r1', kind: 'approval', data: { title: 'Send the memo', status: 'pending' } }),
      ],
      runstate: rs({ live: { run_id: 'r1', started_at: 1_700_000_000_000, followups: [] } }),
      working: true,
    });
    expect(screen.getByRole('status').textContent).toBe('Needs you · Waiting for your answer above');
  });

  it('streams a brief at once with its details still being written', () => {
    shell({});
    mount({
      messages: [msg('q', 'user', { text: 'Go', data: { run_id: 'r1' } }), msg('a', 'bot', { run_id: 'r1', text: 'The short of it.\n[[details]]\nLong rea', data: { streaming: true } })],
      runstate: rs({}),
      working: true,
    });
    expect(screen.getByText('The short of it.')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Details, writing' })).toBeTruthy();
    expect(screen.getByRole('status').textContent).toMatch(/^Working \d+h( \d+m)? · Writing$|^Working .* · Writing$/);
  });

  it('lists under an answer only the files its own run changed, never one the user saved between two answers', async () => {
    // Between the two answers the user saved the bot's instructions.md from the Edit dialog: a
    // window of time would take it for the second answer's work. Only r1's change record counts.
    const tb = shell({
      bots_call: (a) => {
        const call = a as { route: string; args: Record<string, unknown> };
        if (call.route === 'bots_changes' && call.args.run_id === 'r1') {
          return { value: { ok: true, data: { shared: false, files: [
            { path: '/home/u/bots/b/report.md', op: 'created', added: 3, removed: 0, state: 'ok', undone: false, hunks: [] },
            { path: '/home/u/bots/b/old.md', op: 'deleted', added: 0, removed: 4, state: 'ok', undone: false, hunks: [] },
          ], other: [] } } };
        }
        if (call.route === 'bots_outputs') {
          return { value: { ok: true, data: { files: [{ path: '/home/u/bots/b/instructions.md', name: 'instructions.md', kind: 'markdown', size: 10, modified: 1_700_000_000_500 }], counts: {}, total: 1 } } };
        }
        return { error: 'nothing here' };
      },
    });
    mount({
      messages: [
        msg('q1', 'user', { text: 'Write the report', data: { run_id: 'r1' } }),
        msg('a1', 'bot', { run_id: 'r1', text: 'Done.', data: { status: 'done', changes: { files: 2, added: 3, removed: 4 } } }),
        msg('q2', 'user', { text: 'Thanks, and the summary?', data: { run_id: 'r2' } }),
        msg('a2', 'bot', { run_id: 'r2', text: 'Here it is.', data: { status: 'done' } }),
      ],
      runstate: null,
      working: false,
    });
    await screen.findByText('Saved report.md');
    await flush();
    expect(screen.queryByText(/instructions\.md/)).toBeNull();
    expect(screen.queryByText(/old\.md/)).toBeNull();
    const routes = tb.callsOf('bots_call').map((c) => (c.args as { route: string; args: Record<string, unknown> }));
    expect(routes.filter((c) => c.route === 'bots_changes').map((c) => c.args)).toEqual([{ run_id: 'r1' }]);
    expect(routes.some((c) => c.route === 'bots_outputs')).toBe(false);
  });
});
