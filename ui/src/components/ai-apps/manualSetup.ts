// The set-up texts for apps connected by hand: a command line to paste into a
// terminal, or the JSON to put in the app's file. Every value that comes from
// the entry is quoted, so a path with a blank or a quote pastes as one word.

import type { McpEntry } from '../../api/replies/aiApps';

/** Windows: the platform string names it. */
export const isWindowsPlatform = (platform: string): boolean => platform.toLowerCase().includes('win');

const WINDOWS_SPECIAL = /[\s"&|<>^()!%]/;

export function shellQuote(value: string, windows: boolean): string {
  if (windows) {
    if (value === '') return '""';
    return WINDOWS_SPECIAL.test(value) ? `"${value.replaceAll('"', '""')}"` : value;
  }
  return `'${value.replaceAll("'", "'\\''")}'`;
}

function entryWords(entry: McpEntry, envFlag: string, q: (v: string) => string): string[] {
  return entry.env.flatMap(([k, v]) => [q(envFlag), q(`${k}=${v}`)]);
}

export function claudeCodeCommand(entry: McpEntry, windows: boolean): string {
  const q = (v: string) => shellQuote(v, windows);
  return ['claude', 'mcp', 'add', 'norva', '--scope', 'user', ...entryWords(entry, '-e', q), '--', q(entry.command), ...entry.args.map(q)].join(' ');
}

export function codexCommand(entry: McpEntry, windows: boolean): string {
  const q = (v: string) => shellQuote(v, windows);
  return ['codex', 'mcp', 'add', ...entryWords(entry, '--env', q), 'norva', '--', q(entry.command), ...entry.args.map(q)].join(' ');
}

export function openclawCommands(cloudMcpUrl: string): string {
  return [
    '# 1. Register Norva\'s cloud memory under the name "norva"',
    `wsl -d OpenClawGateway -- openclaw mcp add norva --transport streamable-http --url ${shellQuote(cloudMcpUrl, false)} --auth oauth --scope mcp`,
    '# 2. Start the sign-in: it prints an approval link',
    'wsl -d OpenClawGateway -- openclaw mcp login norva',
    '# 3. Finish with the code shown on the approval page',
    'wsl -d OpenClawGateway -- openclaw mcp login norva --code PASTE_CODE_HERE',
  ].join('\n');
}

export interface ManualTab {
  id: string;
  label: string;
  kind: string;
  text: string | null;
  hint: string;
}

export interface ManualInputs {
  entry: McpEntry | null;
  configText: string | null;
  instructions: string | null;
  platform: string;
  cloudMcpUrl: string;
}

export function manualTabs({ entry, configText, instructions, platform, cloudMcpUrl }: ManualInputs): ManualTab[] {
  const windows = isWindowsPlatform(platform);
  const cursorFile = windows ? '%USERPROFILE%\\.cursor\\mcp.json' : '~/.cursor/mcp.json';
  const cli = (command: (e: McpEntry, w: boolean) => string) =>
    entry ? { kind: 'CLI command', text: command(entry, windows) } : { kind: 'MCP JSON', text: configText };
  return [
    { id: 'claude-desktop', label: 'Claude Desktop', kind: 'MCP JSON', text: configText, hint: instructions ?? '' },
    {
      id: 'claude-code',
      label: 'Claude Code',
      ...cli(claudeCodeCommand),
      hint: 'Paste into a terminal and press enter, then restart Claude Code.',
    },
    {
      id: 'codex',
      label: 'ChatGPT / Codex',
      ...cli(codexCommand),
      hint: 'Paste into a terminal and press enter. Codex picks it up on its next run, including inside the ChatGPT desktop app.',
    },
    {
      id: 'cursor',
      label: 'Cursor',
      kind: 'MCP JSON',
      text: configText,
      hint: `Put this in your user-level Cursor file ${cursorFile} so it works in every project. If the file already lists other servers, add "norva" next to them inside "mcpServers". Restart Cursor, then press Recheck. Do not put a web address in as the server's address.`,
    },
    {
      id: 'openclaw',
      label: 'OpenClaw (Windows)',
      kind: 'CLI commands, run one at a time',
      text: openclawCommands(cloudMcpUrl),
      hint: 'These run inside the WSL distribution "OpenClawGateway" and reach your cloud-synced memories, so Cloud sync must be on. If OpenClaw lives in another distribution, list them with "wsl -l -v" and put its name after -d.',
    },
  ];
}
