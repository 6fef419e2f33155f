import { describe, expect, it } from 'vitest';
import table from '../../../src/ipc/command_table.json';
import { shell } from '../test/bridge';
import { api } from './call';
import { WITHOUT_METHOD } from './commands';
import { COMMANDS } from './table';

// The interface against the native command table as it stands in the source
// tree (not the generated files, which could lag): every method sends only
// keys that its command declares, and every key that the command requires.

const rows = new Map(table.map((row) => [row.name, row.params as [string, string][]]));

async function sentBy(method: string): Promise<{ cmd: string; args: Record<string, unknown> }> {
  const tb = shell({});
  const call = (api as unknown as Record<string, (...a: unknown[]) => Promise<unknown>>)[method];
  await call?.().catch(() => {});
  const [sent] = tb.calls.filter((c) => c.kind === 'invoke');
  if (!sent) throw new Error(`${method} sent nothing`);
  return { cmd: sent.name, args: (sent.args ?? {}) as Record<string, unknown> };
}

describe('api methods against the command table', () => {
  const methods = Object.keys(api).filter((m) => m !== 'openExternal');

  it('every method sends only the keys its command declares, and all it requires', async () => {
    const wrong: string[] = [];
    for (const method of methods) {
      const { cmd, args } = await sentBy(method);
      const params = rows.get(cmd);
      if (!params) {
        wrong.push(`${method}: ${cmd} is not in the command table`);
        continue;
      }
      const declared = params.map(([key]) => key);
      for (const key of Object.keys(args)) if (!declared.includes(key)) wrong.push(`${method}: ${cmd} has no key ${key}`);
      for (const [key, type] of params) if (!type.endsWith('?') && !(key in args)) wrong.push(`${method}: ${cmd} needs ${key}`);
    }
    expect(wrong).toEqual([]);
  });

  it('every command but the few reached another way has a method, named as the command or by its row', async () => {
    const reached = new Set<string>();
    for (const method of methods) reached.add((await sentBy(method)).cmd);
    const missing = table.map((r) => r.name).filter((n) => !reached.has(n) && !(WITHOUT_METHOD as readonly string[]).includes(n));
    expect(missing).toEqual([]);
    const renamed = new Set<string>(Object.values(COMMANDS).map((r) => r.cmd));
    const plain = table.map((r) => r.name).filter((n) => !renamed.has(n) && !(WITHOUT_METHOD as readonly string[]).includes(n));
    const camel = (n: string) => n.replace(/_([a-z0-9])/g, (_, c: string) => c.toUpperCase());
    expect(plain.filter((n) => !(camel(n) in api))).toEqual([]);
    expect(['spineSet', 'botsCall', 'supportChat', 'previewOpen'].filter((m) => m in api)).toEqual([]);
  });

  it('a plain method takes the table keys in order and sends null for what is left out', async () => {
    const tb = shell({ team_rename: { value: { ok: true } }, config_item_sync: { value: { ok: true } } });
    await api.teamRename('t1', 'Crew');
    await api.configItemSync('p1', 'k1');
    expect(tb.calls.map((c) => [c.name, c.args])).toEqual([
      ['team_rename', { teamId: 't1', name: 'Crew' }],
      ['config_item_sync', { pushId: 'p1', itemKey: 'k1', teamId: null }],
    ]);
  });
});
