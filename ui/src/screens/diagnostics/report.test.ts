import { describe, expect, it } from 'vitest';
import { buildReport, cloudWords, pathLine, pathSource, problemWords, redact, reportSize, reportTime, systemWords, type ReportInput } from './report';
import { readAgentsStatus, readLocalDiagnostics } from '../../api/replies/diagnostics';

describe('redact', () => {
  const run45 = 'a1b2c3d4e5f6a7b8c9d0a1b2c3d4e5f6a7b8c9d0a1b2c';
  it.each([
    ['mail alice@example.com now', 'mail [email] now'],
    ['Authorization: Bearer abcdefgh12345678xyz', 'Authorization: Bearer [redacted]'],
    ['basic   Zm9vOmJhcg==', 'basic   [redacted]'],
    ['Bearer short', 'Bearer short'],
    ['t=eyJhbGciOi.eyJzdWIiOiIx.c2lnbmF0dXJl end', 't=[redacted] end'],
    ['key sk-ant-abcdef123456789 used', 'key [redacted] used'],
    ['sk-abc is too short', 'sk-abc is too short'],
    ['push with ghp_abcdefghijklmnop1234', 'push with [redacted]'],
    ['AKIAABCDEFGHIJKLMNOP', '[redacted]'],
    ['password=hunter22&x=1', 'password=[redacted]&x=1'],
    ['api_key : "abcd1234"', 'api_key : "[redacted]"'],
    ['session=abc', 'session=abc'],
    ['/home/alice/.local/bin/claude', '~/.local/bin/claude'],
    ['/home/bob/notes and /Users/Shared/x', '~/notes and /Users/Shared/x'],
    ['C:\\Users\\Carol\\AppData and C:\\Users\\Public\\x', '~\\AppData and C:\\Users\\Public\\x'],
    [`id ${run45} end`, 'id [redacted] end'],
    [`word ${'abcdefghij'.repeat(5)} end`, `word ${'abcdefghij'.repeat(5)} end`],
  ])('%s', (input, out) => {
    expect(redact(input)).toBe(out);
  });

  it('takes out the home folder in both spellings, any case, only at a path end', () => {
    expect(redact('/srv/data (/SRV/DATA/x) \\srv\\data: /srv/database', '/srv/data/')).toBe('~ (~/x) ~: /srv/database');
  });

  it('runs the rules in order: an address goes before the user folder rule', () => {
    expect(redact('mail of /home/alice: alice@example.com', '/home/alice')).toBe('mail of ~: [email]');
    expect(redact('/home/alice@example.com/x')).toBe('~/x');
  });
});

describe('words', () => {
  it('system, search path and cloud', () => {
    expect(systemWords('darwin', '24.1.0')).toBe('macOS (Darwin 24.1.0)');
    expect(systemWords('linux', '6.1.0')).toBe('Linux 6.1.0');
    expect(systemWords('freebsd', '14')).toBe('freebsd');
    expect(pathSource(null)).toEqual({ words: 'Unknown', fallback: true });
    expect(pathSource({ state: 'done', shell: '/bin/zsh', source: 'login_shell', ms: 30, added: 2 })).toEqual({ words: 'Your login shell (zsh)', fallback: false });
    expect(pathSource({ state: 'running', shell: null, source: 'login_shell', ms: null, added: 0 }).fallback).toBe(true);
    // What the brain server itself looks in is known: no sentence about the terminal's folders.
    const own = { state: 'done', shell: null, source: 'environment', ms: 0, added: 2, folders: 7 };
    expect(pathSource(own)).toEqual({ words: 'The folders Norva was started with (7 folders)', fallback: false });
    expect(pathLine(own)).toBe('Norva looks for AI apps in these folders, plus 2 folders where Claude Code installs itself. An app your terminal finds elsewhere may look missing.');
    expect(pathLine(own)).not.toMatch(/could not read the folders your terminal uses/);
    expect(cloudWords({ state: 'ok', ms: 84, status: null })).toBe('Connected (84 ms)');
    expect(cloudWords({ state: 'ok', ms: null, status: null })).toBe('Connected');
    expect(cloudWords({ state: 'weird', ms: null, status: 503 })).toBe('Norva cloud answered with an error (503). Try again in a few minutes.');
    expect(cloudWords(null)).toBe('Not checked yet');
  });

  it('a run problem shows in words, never as its code', () => {
    expect([problemWords('engine_failed'), problemWords('usage_limit'), problemWords('made_up'), problemWords(null)]).toEqual(['Claude Code failed', 'Plan limit reached', null, null]);
  });

  it('times and sizes for the report', () => {
    expect(reportTime(Date.UTC(2026, 2, 5, 14, 7, 59))).toBe('2026-03-05 14:07 UTC');
    expect(reportTime(null)).toBe('unknown time');
    expect([reportSize(900), reportSize(2560), reportSize(5 * 1024 ** 2 + 1), reportSize(3.5 * 1024 ** 3)]).toEqual(['900 B', '3 KB', '5.0 MB', '3.50 GB']);
  });
});

describe('buildReport', () => {
  const local = readLocalDiagnostics({
    home: '/home/alice',
    tovak: { ok: true, node: 'v22.1.0', uptime_s: 610, memory_mb: 71, platform: 'linux', os_release: '6.1.0', arch: 'x64' },
    path: { state: 'done', source: 'login_shell', shell: '/bin/bash', ms: 41, added: ['/home/alice/.npm/bin'] },
    failures: [{ at: Date.UTC(2026, 0, 2, 8, 30), bot: 'Scout', ai: 'claude_code', words: 'Authorization: Bearer abcdefgh12345678xyz', code: 'auth' }],
    data: { data_folder: '/home/alice/.norva', bots_folder: '/home/alice/.norva/bots', db_file: '/home/alice/.norva/brain.db', db_found: false },
  });
  const tools = readAgentsStatus({
    agents: [
      { name: 'Claude Code', state: 'ready', version: '2.1', found: true, path: '/home/alice/.local/bin/claude', source: 'PATH', account: { method: 'Subscription', plan: 'Max', email: 'alice@example.com' } },
      { name: 'Codex', state: 'failing', found: true, path: '/usr/bin/codex', reason: 'It stopped: exit 1', detail: 'exit 1', fix: { label: 'Reinstall', command: 'npm i -g codex' } },
    ],
  });
  const input: ReportInput = {
    now: Date.UTC(2026, 0, 2, 9, 0),
    version: '1.0.98',
    local: { value: local, error: null },
    tools: { value: tools, error: null },
    cloud: { value: { state: 'signed_out', ms: null, status: null }, error: null },
  };

  it('lays the sections out with their indents and redacts the whole', () => {
    expect(buildReport(input)).toBe(
      [
        'Norva diagnostics',
        'Made: 2026-01-02 09:00 UTC',
        '',
        'App',
        '  Norva: 1.0.98',
        '  OS: Linux 6.1.0, x64',
        '  Local engine: running, Node v22.1.0, up 10 min, 71 MB',
        '',
        'AI apps',
        '  Claude Code: Ready, version 2.1, Subscription, Max plan',
        '    Path: ~/.local/bin/claude (found via PATH)',
        '  Codex: Installed, will not start',
        '    Path: /usr/bin/codex',
        '    Problem: It stopped: exit 1',
        '    Fix: Reinstall (npm i -g codex)',
        '',
        'Search path',
        '  Source: Your login shell (bash), read in 41 ms',
        '  Extra folders from the shell: 1',
        '',
        'Recent run problems (newest first)',
        '  2026-01-02 08:30 UTC  Scout (claude_code): Authorization: Bearer [redacted] [auth]',
        '',
        'Data',
        '  Data folder: ~/.norva',
        '  Bots folder: ~/.norva/bots',
        '  Database: ~/.norva/brain.db, not created yet',
        '',
        'Norva cloud',
        '  Not signed in. Norva works fully on this computer.',
      ].join('\n'),
    );
  });

  it('says what failed when a check did not answer', () => {
    const text = buildReport({ ...input, local: { value: null, error: 'No answer in time' }, tools: { value: null, error: 'boom' }, cloud: { value: null, error: 'offline' } });
    expect(text).toContain('  Local engine: not answering (No answer in time)');
    expect(text).toContain('AI apps\n  Could not check: boom\n');
    expect(text).toContain('  Data folder: unknown');
    expect(text).toContain('  Could not check: offline');
    expect(buildReport({ ...input, tools: { value: null, error: null } })).toContain('AI apps\n  Not checked\n');
  });
});
