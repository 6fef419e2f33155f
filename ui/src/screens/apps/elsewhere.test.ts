import { describe, expect, it } from 'vitest';
import { readBridge } from '../../api/replies/aiSettings';
import { canSaveHook, canTestHook, grokLine, mcpAddress, notReadyHead, sheetTab, waitingAction } from './elsewhere';

const app = (name: string, status: string | null) => ({ name, status, tools: 0 });

describe('your memory in other AIs', () => {
  it('tells Grok Bot the team service MCP address', () => {
    expect(grokLine(mcpAddress('https://api.example.com/'))).toBe(
      'Add a custom MCP server called Norva at https://api.example.com/mcp and connect it, so you can read and save my Norva memories.',
    );
  });

  it('saves with either field and tests only an on link with a saved key and address', () => {
    expect([canSaveHook('', ' '), canSaveHook('https://x', ''), canSaveHook('', 'k')]).toEqual([false, true, true]);
    const saved = readBridge({ on: true, key_set: true, webhook_url: 'https://hooks.example.com/1' });
    expect(canTestHook(saved)).toBe(true);
    expect(canTestHook({ ...saved, on: false })).toBe(false);
    expect(canTestHook({ ...saved, key_set: false })).toBe(false);
    expect(canTestHook(readBridge({ on: true, key_set: true }))).toBe(false);
  });
});

describe('the Apps sheet', () => {
  it.each([
    ['a pick wins', 'bots', 'memory', 0, 'bots'],
    ['memory starters see memory', null, 'memory', 3, 'memory'],
    ['bots first', null, 'bots', 3, 'bots'],
    ['bots first until the list is known', null, 'bots', null, 'bots'],
    ['no bots: memory', null, 'bots', 0, 'memory'],
  ] as const)('first tab: %s', (_, picked, start, bots, tab) => expect(sheetTab(picked, start, bots)).toBe(tab));

  it.each([
    [[app('gmail', 'needs-auth')], '1 more app in Claude needs a sign-in'],
    [[app('gmail', 'needs-auth'), app('notion', 'needs-auth')], '2 more apps in Claude need a sign-in'],
    [[app('gmail', 'failed')], '1 more app in Claude is not ready yet'],
    [[app('gmail', 'needs-auth'), app('notion', 'failed')], '2 more apps in Claude are not ready yet'],
  ])('fold head %#', (waiting, head) => expect(notReadyHead(waiting)).toBe(head));

  it('offers Connect for a Claude web connector even while it waits for sign-in', () => {
    expect(waitingAction(app('claude.ai Gmail', 'needs-auth'))).toBe('connect');
    expect(waitingAction(app('gmail', 'needs-auth'))).toBe('signin');
    expect(waitingAction(app('gmail', 'failed'))).toBe('retry');
  });
});
