import { emptyMaps } from '../../../api/replies/threadMaps';
import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Bot, BotMessage, MessageRole } from '../../../api/replies/bots';
import { shell } from '../../../test/bridge';
import { editedDrafts } from '../../../model/approvals';
import { emptyLive } from '../follow';
import { MessageList } from '../MessageList';
import { ShipPanel } from './ShipPanel';
import { useShipSlot } from './ShipSlot';
import type { ShipGroup } from './ship';
import { labelled, message, mid } from '../../../test/messages';

const flush = () => act(async () => {});
const mail = { message_id: 3, to: 'Ann <ann@x.org>, bo@x.org', cc: '', subject: 'We launch', body: 'Hello Ann', from: 'me@x.org', reply: false };
const group = (part: Partial<ShipGroup>): ShipGroup => ({ emails: [], content: [], files: [], code: [], ...part });
const sent = (tb: ReturnType<typeof shell>) => tb.callsOf('bots_call').map((c) => c.args as { route: string; args: Record<string, unknown> }).filter((c) => c.route !== 'bots_ship');

function panel(g: ShipGroup) {
  const addTo = vi.fn();
  render(<ShipPanel botId="b" botName="Pip" thread="r1" group={g} done={undefined} reload={async () => {}} addTo={addTo} />);
  return addTo;
}

afterEach(() => editedDrafts.forget(3));

describe('the ship panel and the chat card\'s edited draft', () => {
  const bot = { to: ['Ann <ann@x.org>', 'bo@x.org'], cc: [], subject: 'We launch', body: 'Hello Ann' };

  it('sends the bot\'s draft as it stands when nothing was edited', async () => {
    const tb = shell({ bots_call: { value: { ok: true, data: { run: null } } } });
    panel(group({ emails: [mail] }));
    fireEvent.click(screen.getByRole('button', { name: 'Send email' }));
    await flush();
    expect(sent(tb)).toEqual([{ route: 'bots_email', args: { message_id: 3, action: 'send', email: bot } }]);
  });

  it('follows edits made while it is shown, marks the row and sends the edited version', async () => {
    const tb = shell({ bots_call: { value: { ok: true, data: { run: null } } } });
    const post = { id: 'p1', number: 1, platforms: [], when: '', copy: ['Soon'], title: '' };
    panel(group({ emails: [mail], content: [{ set_id: 's1', set_name: 'Week', run_id: 'r1', checks: 0, posts: [post] }] }));
    expect(screen.queryByText('edited')).toBeNull();
    const mine = { ...bot, to: ['Ann <ann@x.org>'], body: 'Hi Ann, we launch today.' };
    act(() => editedDrafts.note(3, bot, mine));
    expect(screen.getByText('edited')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: /Email to Ann/ }));
    expect(screen.getByText('Hi Ann, we launch today.')).toBeTruthy();
    expect(screen.getByText('Includes your edits from the draft above.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Ship all' }));
    await flush();
    expect(sent(tb)).toEqual([
      { route: 'bots_content_decide', args: { set_id: 's1', action: 'approve' } },
      { route: 'bots_email', args: { message_id: 3, action: 'send', email: mine } },
    ]);
  });

  it('names the primary action after the edit, and back when the edit is undone', () => {
    shell({});
    panel(group({ emails: [mail] }));
    act(() => editedDrafts.note(3, bot, { ...bot, subject: 'Launch day' }));
    expect(screen.getByRole('button', { name: 'Send edited email' })).toBeTruthy();
    act(() => editedDrafts.note(3, bot, bot));
    expect(screen.getByRole('button', { name: 'Send email' })).toBeTruthy();
  });
});

describe('the ship slot in the conversation', () => {
  const msg = (id: string, role: MessageRole, run: string, data: Record<string, unknown> = {}): BotMessage =>
    message(id, role, { text: `${id} text`, run_id: run, created_at: 1_700_000_000_000, data: role === 'user' ? { run_id: run } : data });
  const pip = { id: 'b', name: 'Pip', role: '', folder: '/home/u/bots/b', active_run_id: null } as unknown as Bot;

  function Chat({ messages, live }: { messages: BotMessage[]; live: string | null }) {
    const ship = useShipSlot('b', 'Pip', messages, [{ id: 's9', name: 'Other', bot: { id: 'x', name: 'X' }, posts: [], checks: [], batches: [], waiting: 1, created_at: 0 }]);
    return (
      <MessageList
        messages={messages} live={emptyLive()} bot={pip} bots={[pip]} working={live !== null} openThread={null}
        runstate={live ? { live: { run_id: live, started_at: 1, followups: [] }, running: [], queued: [], asks: [], maps: emptyMaps() } : null}
        onRetry={vi.fn()} onSetUp={vi.fn()} onSend={vi.fn()} onFollow={vi.fn()} onReload={vi.fn()} onDraft={vi.fn()} toast={vi.fn()}
        slots={{ ship }}
      />
    );
  }

  it('draws the panel right after the finished thread\'s answer, not under a working thread', async () => {
    const state = { emails: [{ ...mail, message_id: mid('a1') }], content: [], files: [], code: [] };
    const tb = shell({ bots_call: (a) => ({ value: { ok: true, data: a.route === 'bots_ship' ? state : { files: [] } } }) });
    const messages = [msg('q1', 'user', 'r1'), msg('a1', 'bot', 'r1', { title: 'Launch' }), msg('q2', 'user', 'r2'), msg('a2', 'bot', 'r2')];
    render(<Chat messages={messages} live="r2" />);
    await flush();
    const asked = tb.callsOf('bots_call').map((c) => c.args as { route: string; args: unknown });
    expect(asked.filter((c) => c.route === 'bots_ship')).toEqual([{ route: 'bots_ship', args: { id: 'b' } }]);
    const log = screen.getByRole('log', { name: 'Messages' });
    const order = Array.from(log.querySelectorAll('[data-mid], section[aria-label="Ready to ship"]')).map((el) => { const id = el.getAttribute('data-mid'); return id === null ? 'ship' : labelled(id); });
    expect(order).toEqual(['q1', 'a1', 'ship', 'q2', 'a2']);
  });
});
