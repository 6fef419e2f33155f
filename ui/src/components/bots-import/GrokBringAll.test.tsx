import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { config } from '../../config';
import { STORAGE_KEYS } from '../../lib/storage';
import { shell } from '../../test/bridge';
import type { Step } from '../../shell/testBridge';
import { GrokBringAll, type GrokPaste } from './GrokBringAll';

// Bringing every Grok Bot agent over with one pasted reply.

const REPLY = '```json {"norva_import": 2, "agents": [...]} ```';
const agents = (names: string[], exists: string[] = []) => names.map((name) => ({ id: name.toLowerCase(), name, role: '', exists: exists.includes(name) }));

const wait = (ms: number) => act(async () => vi.advanceTimersByTime(ms));

function world(preview: (text: string) => Step) {
  const tb = shell({
    bots_call: (a) => {
      const args = (a.args ?? {}) as { text?: string };
      if (a.route === 'bots_importfrom_agents_request') return { value: { ok: true, data: { text: 'Please list every agent.' } } };
      if (a.route === 'bots_importfrom_agents_preview') return preview(String(args.text));
      return { value: { ok: false, error: 'not here' } };
    },
  });
  const previews = () => tb.callsOf('bots_call').filter((c) => (c.args as { route: string }).route === 'bots_importfrom_agents_preview').map((c) => (c.args as { args: { text: string } }).args.text);
  return { tb, previews };
}

describe('bringing all Grok Bot agents at once', () => {
  beforeEach(() => vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] }));
  afterEach(() => vi.useRealTimers());

  it('reads a reply 350 ms after the last change, never a short one, and shows only the answer for the text now in the box', async () => {
    const { previews } = world((text) => ({
      value: { ok: true, data: { ok: true, agents: agents(text.includes('two') ? ['Scout', 'Writer'] : ['Old']) } },
      // The first reply is slow to read, so its answer comes after the newer one.
      delayMs: text.includes('two') ? 10 : 800,
    }));
    const reports: GrokPaste[] = [];
    render(<GrokBringAll onReport={(p) => reports.push(p)} />);
    await wait(0);
    const box = screen.getByLabelText("Paste Grok Bot's reply");

    fireEvent.change(box, { target: { value: '  short   text ' } });
    await wait(1000);
    expect(previews()).toEqual([]);

    fireEvent.change(box, { target: { value: `${REPLY} one` } });
    await wait(350);
    expect(previews()).toEqual([`${REPLY} one`]);
    fireEvent.change(box, { target: { value: `${REPLY} tw` } });
    await wait(200);
    fireEvent.change(box, { target: { value: `${REPLY} two` } });
    expect(reports.at(-1)).toMatchObject({ reading: true, count: 0 });
    await wait(349);
    expect(previews()).toHaveLength(1);
    await wait(11);
    expect(previews()).toEqual([`${REPLY} one`, `${REPLY} two`]);
    screen.getByText('2 bots');
    await wait(800);
    expect(screen.queryByText('Old')).toBeNull();
    expect(reports.at(-1)).toEqual({ text: `${REPLY} two`, ids: ['scout', 'writer'], reading: false, count: 2 });
  });

  it.each([
    ['a reply it could not read', { value: { ok: true, data: { ok: false, error: 'No agents in that reply.' } } }, 'No agents in that reply.'],
    ['a refusal without words', { value: { ok: false } }, 'Could not read that.'],
    ['a failed call', { error: 'bots_call failed: brain server down' }, 'bots_call failed: brain server down'],
  ] as const)('%s shows why, and nothing is offered', async (_, step, text) => {
    world(() => step);
    const reports: GrokPaste[] = [];
    render(<GrokBringAll onReport={(p) => reports.push(p)} />);
    await wait(0);
    fireEvent.change(screen.getByLabelText("Paste Grok Bot's reply"), { target: { value: REPLY } });
    await wait(350);
    screen.getByText(text);
    expect(reports.at(-1)).toMatchObject({ reading: false, count: 0 });
  });

  it('when copying is refused the message is selected and the note names the keys', async () => {
    world(() => ({ value: { ok: true, data: { ok: true, agents: [] } } }));
    Object.defineProperty(navigator, 'clipboard', { value: { writeText: () => Promise.reject(new Error('denied')) }, configurable: true });
    render(<GrokBringAll />);
    await wait(0);
    fireEvent.click(screen.getByRole('button', { name: 'Copy' }));
    await wait(0);
    screen.getByText('Your browser blocked copying. The message is selected, so press Ctrl+C.');
    expect(window.getSelection()?.toString()).toBe('Please list every agent.');
    expect(screen.queryByRole('button', { name: 'Copied' })).toBeNull();
  });
});

describe('the demo sample reply', () => {
  afterEach(() => localStorage.clear());
  const as = (email: string | null, mode: string | null) => {
    if (email) localStorage.setItem(STORAGE_KEYS.account, JSON.stringify({ email, uid: 'u' }));
    if (mode) localStorage.setItem(STORAGE_KEYS.previewMode, mode);
  };
  const SAMPLE = 'Demo: use a sample reply with 12 agents';

  it('in the demo, fills the empty box with twelve agents in the bring-all format, which is then read', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    as(config.staffEmails[0]!, 'demo');
    const { previews } = world(() => ({ value: { ok: true, data: { ok: true, agents: agents(['Sales Scout']) } } }));
    render(<GrokBringAll />);
    await wait(0);
    fireEvent.click(screen.getByRole('button', { name: SAMPLE }));
    const box = screen.getByLabelText<HTMLTextAreaElement>("Paste Grok Bot's reply");
    const block = /```json\n([\s\S]*)\n```/.exec(box.value);
    const parsed = JSON.parse(block![1]!) as { norva_import: number; agents: { name: string; role: string }[] };
    expect(parsed.norva_import).toBe(2);
    expect(parsed.agents).toHaveLength(12);
    expect(new Set(parsed.agents.map((a) => a.name)).size).toBe(12);
    expect(parsed.agents.every((a) => a.role.length > 0)).toBe(true);
    // Only while the box is empty.
    expect(screen.queryByRole('button', { name: SAMPLE })).toBeNull();
    await wait(350);
    // The demo reads the paste itself: the shell is never asked.
    expect(previews()).toEqual([]);
    await wait(0);
    screen.getByText(parsed.agents[0]!.name);
    fireEvent.change(box, { target: { value: '' } });
    screen.getByRole('button', { name: SAMPLE });
    vi.useRealTimers();
  });

  it.each([
    ['staff looking at the app as it is', config.staffEmails[0]!, null],
    ['staff viewing as a user', config.staffEmails[0]!, 'user'],
    ['a user with a stored demo mode', 'someone@x.io', 'demo'],
  ])('is never offered to %s', async (_n, email, mode) => {
    as(email, mode);
    world(() => ({ value: { ok: true, data: { ok: true, agents: [] } } }));
    render(<GrokBringAll />);
    await screen.findByText('Please list every agent.');
    expect(screen.queryByRole('button', { name: SAMPLE })).toBeNull();
  });
});
