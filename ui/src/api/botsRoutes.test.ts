// @vitest-environment node
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import ts from 'typescript';
import { describe, expect, it } from 'vitest';

// The route call is typed from the bots route list: small files beside this one are type-checked
// with the project's own settings, and a misspelt route, a wrong key or a value outside the list
// must fail the check while a call as the list gives it passes.

const here = dirname(fileURLToPath(import.meta.url));
const ui = resolve(here, '../..');

// [what, the call, a text the error names (null: no error)]
const CASES: [name: string, call: string, error: string | null][] = [
  ['a call as the list gives it', "botsCall('bots_send', { id: 'b1', text: 'Hi', for_run: 'r1', rewind_from: 7 })", null],
  ['a route without arguments', "botsCall('bots_list')", null],
  ['a misspelt route', "botsCall('bots_sendd', { id: 'b1', text: 'Hi' })", '"bots_sendd"'],
  ['a misspelt argument key', "botsCall('bots_send', { id: 'b1', txt: 'Hi' })", "'txt'"],
  ['a required argument left out', "botsCall('bots_send', { id: 'b1' })", "'text'"],
  ['a message id as text', "botsCall('bots_retry_now', { message_id: '7' })", "'number'"],
  ['a value outside the listed ones', "botsCall('bots_queue_action', { id: 'b1', message_id: 7, action: 'push' })", '"push"'],
];

function diagnostics(): Map<string, readonly ts.Diagnostic[]> {
  const config = ts.readConfigFile(join(ui, 'tsconfig.json'), (p) => ts.sys.readFile(p));
  const { options } = ts.parseJsonConfigFileContent(config.config, ts.sys, ui);
  const files = new Map(CASES.map(([, call], i) => [join(here, `__route_case_${i}.ts`), `import { botsCall } from './bots';\nvoid ${call};\n`]));
  const base = ts.createCompilerHost(options);
  const host: ts.CompilerHost = {
    ...base,
    fileExists: (p) => files.has(p) || base.fileExists(p),
    readFile: (p) => files.get(p) ?? base.readFile(p),
    getSourceFile: (p, lang, onError) => {
      const text = files.get(p);
      return text === undefined ? base.getSourceFile(p, lang, onError) : ts.createSourceFile(p, text, lang);
    },
  };
  const program = ts.createProgram([...files.keys()], options, host);
  return new Map([...files.keys()].map((p) => [p, ts.getPreEmitDiagnostics(program, program.getSourceFile(p))]));
}

describe('the route call is checked against the route list', () => {
  const found = [...diagnostics().values()];
  it.each(CASES.map((c, i) => [...c, i] as const))('%s', (_name, _call, error, i) => {
    const messages = found[i]!.map((d) => ts.flattenDiagnosticMessageText(d.messageText, '\n'));
    if (error === null) expect(messages).toEqual([]);
    else expect(messages.join('\n')).toContain(error);
  });
});
