'use strict';
// The stand-in's own lint: every file parses (`node --check`), runs in strict
// mode, and uses none of the things this server must never do: run text as
// code, run a command line through a shell, or load anything but Node's
// built-ins and its own files.

const test = require('node:test');
const assert = require('node:assert/strict');
const { execFile } = require('node:child_process');
const os = require('node:os');
const fs = require('node:fs');
const path = require('node:path');

const ROOT = path.join(__dirname, '..');

// [what is forbidden, the pattern that finds it in code without its comments]
const RULES = [
  ['eval runs text as code', /(^|[^.\w$])eval\s*\(/],
  ['Function runs text as code', /(^|[^.\w$])(new\s+)?Function\s*\(/],
  ['the vm module runs text as code', /require\(\s*['"](node:)?vm['"]\s*\)/],
  ['a shell runs the command line: spawn an argument vector', /\bshell\s*:\s*(true|['"`])/],
  ['exec runs its command line through a shell: use spawn or execFile',
    /\{[^}]*\bexec(Sync)?\b[^}]*\}\s*=\s*require\(\s*['"](node:)?child_process['"]|require\(\s*['"](node:)?child_process['"]\s*\)\s*\.\s*exec(Sync)?\b|\b(childProcess|child_process|cp)\s*\.\s*exec(Sync)?\s*\(/],
  ["only Node's built-ins (named node:...) and the stand-in's own files",
    /require\(\s*['"](?!node:|\.{1,2}\/)[^'"]*['"]\s*\)/],
];

// The source without its comments, kept line for line so a finding names its line.
function withoutComments(source) {
  return source
    .replace(/\/\*[\s\S]*?\*\//g, (block) => block.replace(/[^\n]/g, ' '))
    .replace(/(^|[^:'"`\\])\/\/.*$/gm, '$1');
}

// The tests may load the dev dependencies of package.json (the MCP client
// library that drives the MCP server as an AI app would); the server, its
// library and the MCP server never do.
const DEV_DEPENDENCIES = Object.keys(JSON.parse(fs.readFileSync(path.join(ROOT, 'package.json'), 'utf8')).devDependencies || {});
const REQUIRE_RE = /require\(\s*['"]([^'"]*)['"]\s*\)/g;

function loadsOnly(line, packages) {
  const names = [...line.matchAll(REQUIRE_RE)].map((m) => m[1]);
  return names.length > 0 && names.every((n) => packages.some((p) => n === p || n.startsWith(`${p}/`)));
}

function findings(source, { devDependencies = [] } = {}) {
  const out = [];
  if (!/^(#![^\n]*\n)?'use strict';/.test(source)) out.push('line 1: not in strict mode');
  withoutComments(source).split('\n').forEach((line, i) => {
    for (const [what, pattern] of RULES) {
      if (!pattern.test(line)) continue;
      if (pattern === RULES[RULES.length - 1][1] && loadsOnly(line, devDependencies)) continue;
      out.push(`line ${i + 1}: ${what}`);
    }
  });
  return out;
}

function sources(dir) {
  const out = [];
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory() && entry.name !== 'node_modules') out.push(...sources(full));
    else if (entry.isFile() && /\.(c|m)?js$/.test(entry.name)) out.push(full);
  }
  return out.sort();
}

test('the lint finds each forbidden use and passes plain code', () => {
  const strict = "'use strict';\n";
  const cases = [
    ["const x = eval('1');", 'eval runs text as code'],
    ['  return eval (text);', 'eval runs text as code'],
    ["const f = new Function('a', 'return a');", 'Function runs text as code'],
    ["const f = Function('return 1');", 'Function runs text as code'],
    ["const vm = require('node:vm');", 'the vm module runs text as code'],
    ["spawn('ls', [dir], { shell: true });", 'a shell runs the command line: spawn an argument vector'],
    ["spawn('ls', [dir], { shell: '/bin/sh' });", 'a shell runs the command line: spawn an argument vector'],
    ["const { spawn, exec } = require('node:child_process');", 'exec runs its command line through a shell: use spawn or execFile'],
    ["const { execSync } = require('node:child_process');", 'exec runs its command line through a shell: use spawn or execFile'],
    ["require('node:child_process').exec('ls');", 'exec runs its command line through a shell: use spawn or execFile'],
    ['child_process.execSync(`rm ${x}`);', 'exec runs its command line through a shell: use spawn or execFile'],
    ["const lodash = require('lodash');", "only Node's built-ins (named node:...) and the stand-in's own files"],
    ["const fs = require('fs');", "only Node's built-ins (named node:...) and the stand-in's own files"],
  ];
  for (const [line, what] of cases) assert.deepEqual(findings(strict + line), [`line 2: ${what}`], line);

  const plain = [
    "const m = /^#{1,6}[ \\t]/.exec(line);",
    'const m = READY_RE.exec(line);',
    "const { spawn, execFile } = require('node:child_process');",
    "spawn(process.execPath, [script], { stdio: 'pipe' });",
    "const store = require('./store');",
    "const ops = require('../lib/ops');",
    "const x = require(path.join(dir, file));",
    "// eval('this is a comment');",
    "/* new Function('in a comment') */",
    "const url = 'http://127.0.0.1/'; // eval(x) in a comment",
    'const evaluate = retrieval(1);',
    "obj.eval('a method of its own');",
  ];
  for (const line of plain) assert.deepEqual(findings(strict + line), [], line);
  assert.deepEqual(findings("const a = 1;\n'use strict';\n"), ['line 1: not in strict mode']);
  assert.deepEqual(findings("#!/usr/bin/env node\n'use strict';\nconst a = 1;\n"), []);

  // A dev dependency is allowed only where it is allowed, and only itself.
  const sdk = "const { Client } = require('@modelcontextprotocol/sdk/client/index.js');";
  const dev = { devDependencies: ['@modelcontextprotocol/sdk'] };
  assert.deepEqual(findings(strict + sdk, dev), []);
  assert.deepEqual(findings(strict + sdk), [`line 2: only Node's built-ins (named node:...) and the stand-in's own files`]);
  for (const line of ["const x = require('@modelcontextprotocol/sdk-evil');", "const l = require('lodash');"]) {
    assert.deepEqual(findings(strict + line, dev), [`line 2: only Node's built-ins (named node:...) and the stand-in's own files`], line);
  }
});

// `node --check` of a file: its exit status and what it wrote to stderr.
function nodeCheck(file) {
  return new Promise((resolve) => {
    execFile(process.execPath, ['--check', file], { encoding: 'utf8' }, (err, _stdout, stderr) => {
      resolve({ status: err ? err.code : 0, stderr });
    });
  });
}

test('every file of the stand-in parses and passes the lint', async () => {
  const files = sources(ROOT);
  assert.ok(files.some((f) => f.endsWith(`${path.sep}server.js`)));
  assert.ok(files.some((f) => f.endsWith(path.join('mcp', 'norva-mcp.js'))), 'the MCP server is linted too');
  // Each check is a start of Node.js: a few run side by side.
  const checks = new Array(files.length);
  let next = 0;
  const worker = async () => {
    while (next < files.length) {
      const i = next++;
      checks[i] = await nodeCheck(files[i]);
    }
  };
  await Promise.all(Array.from({ length: os.availableParallelism() }, worker));
  for (const [i, file] of files.entries()) {
    const name = path.relative(ROOT, file);
    const check = checks[i];
    assert.equal(check.status, 0, `${name} does not parse:\n${check.stderr}`);
    if (file === __filename) continue; // its cases above hold every forbidden use on purpose
    const inTests = name.split(path.sep)[0] === 'test';
    const opts = { devDependencies: inTests ? DEV_DEPENDENCIES : [] };
    assert.deepEqual(findings(fs.readFileSync(file, 'utf8'), opts).map((f) => `${name} ${f}`), []);
  }
});
