// The bots home's keys, read as commands. A key event is one command or
// none; what the home itself handles (text size, Settings, search) is left to it.

export type KeyCommand =
  | { type: 'area'; by: 1 | -1 }
  | { type: 'bot'; index: number }
  | { type: 'thread'; by: 1 | -1 }
  | { type: 'newThread' }
  | { type: 'shortcuts' };

export interface KeyLike {
  key: string;
  code: string;
  metaKey: boolean;
  ctrlKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
}

const LEFT_TO_HOME = new Set(['=', '+', '-', '_', '0', ',', 'k', 'K']);

export function readKey(e: KeyLike, mac: boolean, inTextField: boolean): KeyCommand | null {
  if (e.altKey) return null;
  if (e.key === 'F6') return { type: 'area', by: e.shiftKey ? -1 : 1 };
  const mod = mac ? e.metaKey : e.ctrlKey;
  if (!mod) return e.key === '?' && !inTextField ? { type: 'shortcuts' } : null;
  if (LEFT_TO_HOME.has(e.key)) return null;
  const digit = /^Digit([1-9])$/.exec(e.code)?.[1] ?? (/^[1-9]$/.test(e.key) ? e.key : null);
  if (digit && !e.shiftKey) return { type: 'bot', index: Number(digit) - 1 };
  if (e.shiftKey && (e.key === '[' || e.key === '{' || e.code === 'BracketLeft')) return { type: 'thread', by: -1 };
  if (e.shiftKey && (e.key === ']' || e.key === '}' || e.code === 'BracketRight')) return { type: 'thread', by: 1 };
  if (e.shiftKey && (e.key === 'o' || e.key === 'O')) return { type: 'newThread' };
  if (e.key === '/' || e.code === 'Slash') return { type: 'shortcuts' };
  return null;
}

/** A text area, a select, a text-like input or an editable element. */
export function isTextField(el: EventTarget | null): boolean {
  if (!(el instanceof HTMLElement)) return false;
  if (el.isContentEditable || el instanceof HTMLTextAreaElement || el instanceof HTMLSelectElement) return true;
  return el instanceof HTMLInputElement && ['text', 'search', 'email', 'url', 'tel', 'password', 'number', ''].includes(el.type);
}

export const SHORTCUT_GROUPS: { title: string; rows: [keys: string, what: string][] }[] = [
  {
    title: 'Move around',
    rows: [
      ['Cmd+K', 'Search bots, threads and notes'],
      ['Cmd+1-9', 'Open a bot in the sidebar, top to bottom'],
      ['Cmd+Shift+[', 'Previous thread'],
      ['Cmd+Shift+]', 'Next thread'],
      ['Cmd+Shift+O', 'New thread'],
      ['F6', 'Next area: sidebar, chat, message box'],
      ['Shift+F6', 'Previous area'],
      ['↑ ↓', 'Move through the thread list'],
      ['F2', 'Rename the thread in focus'],
      ['Esc', 'Close the open panel or menu'],
    ],
  },
  {
    title: 'Write',
    rows: [
      ['Enter', 'Send'],
      ['Shift+Enter', 'New line'],
      ['Cmd+Enter', 'While it works: steer instead of queue, or the other way round'],
      ['↑', 'In an empty box: bring back what you sent before'],
      ['Cmd+S', 'Stash the draft for later'],
      ['Cmd+Shift+M', 'Pick the AI model'],
    ],
  },
  {
    title: 'App',
    rows: [
      ['Cmd+,', 'Settings'],
      ['Cmd++', 'Bigger chat text'],
      ['Cmd+-', 'Smaller chat text'],
      ['Cmd+0', 'Normal chat text'],
      ['Cmd+Z', 'Undo what the last notice offers'],
      ['Cmd+/', 'This list (or ? when not typing)'],
    ],
  },
];

/** Keys as the platform shows them: on a Mac ⌘, ⇧, ↩ and "esc"; elsewhere Cmd reads Ctrl. */
export function keyWords(keys: string, mac: boolean): string {
  if (!mac) return keys.replace(/^Cmd/, 'Ctrl');
  return keys
    .replace(/Cmd\+?/g, '⌘')
    .replace(/Shift\+?/g, '⇧')
    .replace(/^Enter$|(?<=[⌘⇧])Enter/g, '↩')
    .replace(/^Esc$/, 'esc');
}
