import { expect, it } from 'vitest';
import { serverLabel } from './appNames';

it.each([
  ['gmail', 'Gmail'],
  ['chatgpt', 'ChatGPT'],
  ['CHATGPT', 'ChatGPT'],
  ['gdrive', 'Google Drive'],
  ['my-crm.api', 'My CRM API'],
  ['my-crm.tool', 'My CRM Tool'],
  ['mcp__github__create_issue', 'GitHub'],
  ['plugin:tools:gdrive', 'Google Drive'],
  ['plugin:acme:google-drive', 'Google Drive'],
  ['claude_ai_Linear', 'Linear'],
  ['claudeai gmail', 'Gmail'],
  ['plugin_slack-api', 'Slack API'],
  ['sqlite', 'SQLite'],
  ['fs', 'Files'],
  ['monday', 'monday.com'],
  ['a__b', 'A B'],
  ['__', '__'],
])('app %s reads %s', (name, label) => expect(serverLabel(name)).toBe(label));
