// @vitest-environment node
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { generate, parseType, writeGenerated } from './gen-commands.mjs';

const row = (name, params = []) => ({ name, way: 'task', runner: 'off_thread', params });
const areas = (lists) => Object.fromEntries(Object.entries(lists).map(([a, commands]) => [a, { about: `${a} commands.`, commands }]));

describe('parameter types', () => {
  it.each([
    ['text', 'string', false],
    ['text?', 'string', true],
    ['bool?', 'boolean', true],
    ['u32?', 'number', true],
    ['float', 'number', false],
    ['json', 'unknown', false],
    ['text list?', 'readonly string[]', true],
    ['json list', 'readonly unknown[]', false],
    ['record fsx::CreateArgs', 'Readonly<Record<string, unknown>> /* fsx::CreateArgs */', false],
  ])('%s', (type, ts, optional) => {
    expect(parseType(type)).toEqual({ ts, optional });
  });

  it.each(['text??', 'string', 'list text', 'record', ''])('refuses %j', (type) => {
    expect(() => parseType(type)).toThrow(`unknown parameter type "${type}"`);
  });
});

describe('generated files', () => {
  const table = [
    row('team_login', [['baseUrl', 'text?'], ['email', 'text'], ['password', 'text']]),
    row('team_logout'),
    row('search_notes', [['root', 'text'], ['q', 'text'], ['limit', 'int?']]),
    row('spine_set', [['on', 'bool']]),
  ];

  it('one file an area, with argument objects, positional arguments and keys in the table order', () => {
    const files = generate(table, areas({ team: ['team_logout', 'team_login'], notes: ['search_notes', 'spine_set'] }));
    expect([...files.keys()]).toEqual(['team.ts', 'notes.ts', 'index.ts']);
    const team = files.get('team.ts');
    expect(team).toContain('  team_login: { baseUrl?: string | null; email: string; password: string };');
    expect(team).toContain('  team_logout: Record<string, never>;');
    // An optional key before a required one is still a place to fill.
    expect(team).toContain('  team_login: [baseUrl: string | null | undefined, email: string, password: string];');
    expect(team).toContain("  team_login: ['baseUrl', 'email', 'password'],");
    expect(files.get('notes.ts')).toContain('  search_notes: [root: string, q: string, limit?: number | null];');
    const index = files.get('index.ts');
    expect(index).toContain('export type CommandArgs = TeamArgs & NotesArgs;');
    expect(index).toMatch(/WITHOUT_METHOD = \[\n {2}'spine_set',\n\]/);
  });

  it.each([
    ['a command in no area', { team: ['team_login', 'team_logout'], notes: ['search_notes'] }, '"spine_set" is in no area'],
    ['a command in two areas', { team: ['team_login', 'team_logout', 'spine_set'], notes: ['search_notes', 'spine_set'] }, '"spine_set" is in both "team" and "notes"'],
    ['an area naming a command the table lacks', { team: ['team_login', 'team_logout', 'team_nope'], notes: ['search_notes', 'spine_set'] }, 'area "team" names "team_nope"'],
  ])('fails on %s', (_name, lists, text) => {
    expect(() => generate(table, areas(lists))).toThrow(text);
  });
});

describe('writing', () => {
  let dir;
  afterEach(() => dir && rmSync(dir, { recursive: true, force: true }));

  it('rewrites only what changed and drops the files of areas that are gone', () => {
    dir = mkdtempSync(join(tmpdir(), 'gen-commands-'));
    writeFileSync(join(dir, 'gone.ts'), 'old area');
    const files = new Map([['a.ts', 'A'], ['index.ts', 'I']]);
    expect(writeGenerated(files, dir).sort()).toEqual(['a.ts', 'index.ts']);
    expect(writeGenerated(files, dir)).toEqual([]);
    expect(writeGenerated(new Map([['a.ts', 'A2'], ['index.ts', 'I']]), dir)).toEqual(['a.ts']);
    expect(readdirSync(dir).sort()).toEqual(['a.ts', 'index.ts']);
    expect(readFileSync(join(dir, 'a.ts'), 'utf8')).toBe('A2');
  });
});
