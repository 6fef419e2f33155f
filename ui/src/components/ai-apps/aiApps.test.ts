import { describe, expect, it } from 'vitest';
import { readAiAppsState, readMcpConfig, readPolicyView, readSigninStart } from '../../api/replies/aiApps';
import { addHintBlock, HINT_BEGIN, HINT_BLOCK, HINT_END, isMissingFile, removeHintBlock } from './hintBlock';
import { actionOf, appScopeWords, compactOrder, judgeCallback, policySummary, sheetTitle, type PendingSignin } from './logic';
import { claudeCodeCommand, codexCommand, shellQuote } from './manualSetup';

describe('hint block', () => {
  const block = `${HINT_BEGIN}\nold words\n${HINT_END}`;
  it.each([
    ['an empty file', '', `${HINT_BLOCK}\n`],
    ['white space only', '  \n\n', `${HINT_BLOCK}\n`],
    ['text without markers', '# Mine\nkeep me\n\n\n', `# Mine\nkeep me\n\n${HINT_BLOCK}\n`],
    ['a block in the middle', `# Mine\n\n${block}\n\n\ntail\n`, `# Mine\n\n${HINT_BLOCK}\n\ntail\n`],
    ['a file holding only a block', block, `${HINT_BLOCK}\n`],
    // An end marker before the begin marker is not a block: the new one is appended.
    ['markers out of order', `${HINT_END}\nmid\n${HINT_BEGIN}`, `${HINT_END}\nmid\n${HINT_BEGIN}\n\n${HINT_BLOCK}\n`],
    ['only a begin marker', `a\n${HINT_BEGIN}\n`, `a\n${HINT_BEGIN}\n\n${HINT_BLOCK}\n`],
  ])('adds to %s', (_, text, want) => {
    expect(addHintBlock(text)).toBe(want);
  });

  it('adding twice leaves one block', () => {
    const once = addHintBlock('notes\n');
    expect(addHintBlock(once)).toBe(once);
    expect(once.split(HINT_BEGIN)).toHaveLength(2);
  });

  it.each([
    ['a file that only held the block', `${HINT_BLOCK}\n`, ''],
    ['a block between texts', `top\n\n${HINT_BLOCK}\n\nbottom\n`, 'top\n\nbottom\n'],
    ['a block at the end', `top   \n\n${block}`, 'top\n'],
    // The first block lost its end marker: the user's lines after it stay, only the whole block goes.
    [
      'a block whose end marker is gone, then a whole one',
      `${HINT_BEGIN}\nold words\nmine 1\nmine 2\n\n${HINT_BLOCK}\n`,
      `${HINT_BEGIN}\nold words\nmine 1\nmine 2\n`,
    ],
  ])('removes from %s', (_, text, want) => {
    expect(removeHintBlock(text)).toBe(want);
  });

  it.each([
    ['no markers', 'plain'],
    ['markers out of order', `${HINT_END} x ${HINT_BEGIN}`],
    ['an empty file', ''],
    ['a begin marker whose end is gone', `${HINT_BEGIN}\nours\nmine\n`],
  ])(
    'writes nothing to remove from %s',
    (_, text) => {
      expect(removeHintBlock(text)).toBeNull();
    },
  );

  it('tells a missing file from a read that failed', () => {
    for (const e of ['No such file or directory (os error 2)', 'File not found']) expect(isMissingFile(e)).toBe(true);
    // A FIFO or a folder in the file's place reads "Not a file.": it must not be replaced by a new file.
    for (const e of ['Permission denied (os error 13)', 'Path is outside your home folder', 'Not a file.']) expect(isMissingFile(e)).toBe(false);
  });
});

describe('manual set-up quoting', () => {
  it.each([
    ['plain', 'node', false, "'node'"],
    ['a blank', '/opt/my app/node', false, "'/opt/my app/node'"],
    ['a single quote', "it's", false, "'it'\\''s'"],
    ['empty', '', false, "''"],
    ['windows plain', 'C:\\node.exe', true, 'C:\\node.exe'],
    ['windows blank', 'C:\\Program Files\\node.exe', true, '"C:\\Program Files\\node.exe"'],
    ['windows double quote', 'say "hi"', true, '"say ""hi"""'],
    ['windows percent', '%HOME%', true, '"%HOME%"'],
    ['windows empty', '', true, '""'],
  ])('%s', (_, value, windows, want) => {
    expect(shellQuote(value, windows)).toBe(want);
  });

  const entry = { command: "/home/o'neil/my node", args: ['/x/norva-mcp.js'], env: [['NORVA_HOME', '/home/a b'] as [string, string]] };

  it('builds commands whose every value is one shell word', () => {
    expect(claudeCodeCommand(entry, false)).toBe(
      "claude mcp add norva --scope user '-e' 'NORVA_HOME=/home/a b' -- '/home/o'\\''neil/my node' '/x/norva-mcp.js'",
    );
    expect(codexCommand(entry, true)).toBe('codex mcp add --env "NORVA_HOME=/home/a b" norva -- "/home/o\'neil/my node" /x/norva-mcp.js');
  });
});

const app = (over: Record<string, unknown>) => readAiAppsState({ apps: [{ id: 'x', name: 'X', ...over }] })!.apps[0]!;

describe('AI apps panel rules', () => {
  it('says where an app is set up in words, never the server\'s codes', () => {
    expect(appScopeWords('user', 'desktop')).toBe('Desktop app, set up for your account on this computer');
    expect(appScopeWords('user', null)).toBe('Set up for your account on this computer');
    expect(appScopeWords(null, 'cli')).toBe('Command-line tool');
    expect(appScopeWords('galaxy', 'toaster')).toBeNull();
  });

  it.each([
    ['connected', { connected: true, canConnect: true, status: 'manual' }, 'disconnect'],
    ['manual status', { status: 'manual', canConnect: true }, 'manual'],
    ['can connect', { canConnect: true, configParseError: 'bad' }, 'connect'],
    ['unreadable configuration', { configParseError: 'bad', installUrl: 'https://x' }, 'manual'],
    ['install address', { installUrl: 'https://x' }, 'get'],
    ['nothing known', {}, 'manual'],
    ['OpenClaw remote sign-in', { id: 'openclaw', canConnect: true, connectMode: 'remote-oauth' }, 'signin'],
  ])('%s', (_, over, want) => {
    expect(actionOf(app(over))).toBe(want);
  });

  it('orders connected, then connectable, then the rest, keeping order within each', () => {
    const state = readAiAppsState({
      apps: [
        { id: 'a' },
        { id: 'b', installed: true },
        { id: 'c', connected: true },
        { id: 'd', canConnect: true },
        { id: 'e', connected: true },
      ],
    })!;
    expect(compactOrder(state.apps).map((a) => a.id)).toEqual(['c', 'e', 'b', 'd', 'a']);
  });

  it.each([
    [[], 'Use your memory in Claude, ChatGPT and more'],
    [['Claude Desktop', 'Claude Code'], 'Claude uses your memory'],
    [['Claude Code', 'ChatGPT / Codex', 'Cursor'], 'Claude, ChatGPT and Cursor use your memory'],
  ])('sheet title for %j', (names, want) => {
    const state = readAiAppsState({ apps: [...names.map((name, i) => ({ id: `a${i}`, name, connected: true })), { id: 'z', name: 'Zed' }] })!;
    expect(sheetTitle(state.apps)).toBe(want);
  });
});

describe('OpenClaw callback', () => {
  const pending: PendingSignin = { appId: 'openclaw', authUrl: 'https://x/?state=s1', state: 's1', busy: false, error: null };
  it.each([
    ['no sign-in pending', null, { code: 'c', state: 's1' }, 'ignore'],
    ['no code', pending, { code: ' ', state: 's1' }, 'ignore'],
    ['a matching state', pending, { code: 'c', state: ' s1 ' }, 'finish'],
    ['a different state', pending, { code: 'c', state: 's2' }, 'mismatch'],
    ['no state while one is pending', pending, { code: 'c', state: null }, 'mismatch'],
    ['a sign-in started without a state', { ...pending, state: null }, { code: 'c', state: 'any' }, 'mismatch'],
  ] as const)('%s', (_, p, cb, want) => {
    expect(judgeCallback(p, cb)).toBe(want);
  });

  it('remembers the state of the sign-in address and fails a reply without one', () => {
    expect(readSigninStart({ ok: true, authUrl: 'https://auth.example/a?client=1&state=abc' })).toEqual({
      ok: true,
      authUrl: 'https://auth.example/a?client=1&state=abc',
      state: 'abc',
    });
    expect(readSigninStart({ ok: false })).toEqual({ ok: false, error: 'Could not start sign-in.' });
    expect(readSigninStart({ ok: true })).toEqual({ ok: false, error: 'Could not start sign-in.' });
  });
});

describe('AI access', () => {
  const reply = (policy: unknown) => ({
    policy,
    tools: [
      { id: 'recall', label: 'Recall', group: 'Read' },
      { id: 'create', label: 'Create', group: 'Write' },
    ],
    kinds: ['fact', 'opinion', 'plan'],
  });
  it.each([
    [{}, 'Full notes and memories access'],
    [{ tools: { create: false }, kinds: { plan: false } }, '1 of 2 permissions on · 2 of 3 memory kinds visible'],
    [{ blockedWords: ['acme'], privateFolders: [] }, 'All 2 permissions on · all memory kinds visible · 1 private rule'],
    [{ tools: 'junk', blockedWords: ['a'], privateFolders: ['/p'] }, 'All 2 permissions on · all memory kinds visible · 2 private rules'],
  ])('summary of %j', (policy, want) => {
    expect(policySummary(readPolicyView(reply(policy))!)).toBe(want);
  });

  it('reads the MCP entry under the server name', () => {
    const cfg = readMcpConfig({
      config: { mcpServers: { norva: { command: '/n', args: ['a', 3], env: { NORVA_HOME: '/h', BAD: 1 } } } },
      configText: '{}',
    });
    expect(cfg.entry).toEqual({ command: '/n', args: ['a'], env: [['NORVA_HOME', '/h']] });
    expect(readMcpConfig({ config: { mcpServers: {} } }).entry).toBeNull();
  });
});
