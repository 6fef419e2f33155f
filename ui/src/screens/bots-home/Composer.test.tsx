import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Bot } from '../../api/replies/bots';
import { shell } from '../../test/bridge';
import { Composer, type ComposerProps } from './Composer';

const bot = { id: 'b1', name: 'Ada' } as Bot;

function mount(over: Partial<ComposerProps>, routes: Record<string, unknown> = {}) {
  shell({
    bots_call: (call) => {
      const { route } = call as { route: string };
      return { value: { ok: true, data: routes[route] ?? {} } };
    },
  });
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

const MIN = 60_000;
const stashKey = () => fireEvent.keyDown(window, { key: 's', ctrlKey: true, metaKey: true });

describe('the message box', () => {
  afterEach(() => {
    localStorage.clear();
    vi.unstubAllGlobals();
  });

  it('lists stashed messages with their age, and a click outside closes the list', () => {
    const now = Date.now();
    localStorage.setItem('norva.stash', JSON.stringify([
      { id: 's1', at: now - 5 * MIN, text: 'Draft the launch note', files: [], cites: [], threads: [], bot_id: 'b1' },
      { id: 's2', at: now - 3 * 60 * MIN, text: '', files: [{ path: '/h/a.pdf', name: 'a.pdf', kind: 'pdf' }], cites: [], threads: [], bot_id: 'b1' },
    ]));
    mount({ working: false });
    stashKey();
    const rows = screen.getAllByRole('option');
    expect(rows.map((r) => r.textContent)).toEqual(['Draft the launch note5m', 'a.pdf1 file · 3h']);
    fireEvent.mouseDown(document.body);
    expect(screen.queryByRole('listbox', { name: 'Stashed' })).toBeNull();
  });

  it('suggests threads as "<bot name> · <age>", the bot\'s own by their age alone', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const at = Date.now() - 2 * 60 * MIN;
    mount({ working: false }, {
      bots_threads_pick: { threads: [
        { bot_id: 'b2', run: 'r1', title: 'Plan the trip', bot_name: 'Scout', own: false, at },
        { bot_id: 'b1', run: 'r2', title: 'Plan the talk', bot_name: 'Ada', own: true, at },
      ] },
    });
    const box = screen.getByRole('textbox', { name: 'Message' });
    fireEvent.change(box, { target: { value: '@plan', selectionStart: 5 } });
    await act(async () => {
      await vi.advanceTimersByTimeAsync(200);
    });
    vi.useRealTimers();
    const rows = screen.getAllByRole('option').map((r) => r.textContent);
    expect(rows).toEqual(['ThreadsPlan the trip Scout · 2h', 'Plan the talk 2h']);
  });

  it('shows an image attachment as a small picture and a PDF with its pages, else its kind and size', async () => {
    const pdf = '%PDF-1.4\n2 0 obj << /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >> endobj';
    const sizes: Record<string, [string, number]> = { 'a.pdf': [pdf, 52_000], 'b.pdf': ['%PDF-1.7 packed', 2_400_000], 'notes.txt': ['x', 3_100] };
    vi.stubGlobal('fetch', vi.fn(async (url: string) => {
      const [body, total] = sizes[decodeURIComponent(url).split('/').pop()!]!;
      return new Response(body, { status: 206, headers: { 'content-range': `bytes 0-${body.length - 1}/${total}` } });
    }));
    const files = [
      { path: '/h/shot.png', name: 'shot.png', kind: 'image' },
      { path: '/h/a.pdf', name: 'a.pdf', kind: 'pdf' },
      { path: '/h/b.pdf', name: 'b.pdf', kind: 'pdf' },
      { path: '/h/notes.txt', name: 'notes.txt', kind: 'text' },
    ];
    localStorage.setItem('norva.stash', JSON.stringify([{ id: 's1', at: Date.now(), text: '', files, cites: [], threads: [], bot_id: 'b1' }]));
    mount({ working: false });
    stashKey();
    await act(async () => {});
    const chip = (name: string) => screen.getByRole('button', { name: new RegExp(`^${name.replace('.', '\\.')}`) });
    expect(chip('shot.png').querySelector('img')?.getAttribute('src')).toMatch(/shot\.png$/);
    expect([chip('a.pdf').textContent, chip('b.pdf').textContent, chip('notes.txt').textContent]).toEqual(['a.pdf3 pages', 'b.pdfPDF · 2.3 MB', 'notes.txtText · 3 KB']);
  });
});
