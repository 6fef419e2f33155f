'use strict';
// The memory and start benchmarks of bench/ still run, on tiny sizes: their figures are read by
// people, so only that they run, and that recall agrees with the exact scan, is checked here.

const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { execFile } = require('node:child_process');
const { promisify } = require('node:util');
const { tempDir } = require('./helpers');

const BENCH = path.join(__dirname, '..', '..', 'bench');

test('the memory and start benchmarks run and recall agrees with the exact scan', async (t) => {
  const env = { ...process.env, TMPDIR: tempDir(t) };
  const run = (file, args) => promisify(execFile)(process.execPath, [path.join(BENCH, file), ...args], { env, timeout: 120000 });
  const scale = await run('memory_scale_bench.js', ['--store=3000', '--recall=2000', '--notes=30', '--dim=64', '--queries=5', '--question=300']);
  assert.match(scale.stdout, /A build of 30 notes\n {2}\d+ notes/);
  assert.match(scale.stdout, /2000: top 10 identical to the exact scan for 5 of 5 queries\n/);
  assert.match(scale.stdout, /by meaning, 3000: top 10 identical to the exact scan for 5 of 5 queries\n/);
  assert.match(scale.stdout, /read by the store .* ratio \d/);
  assert.match(scale.stdout, /read by the store, processor time .* the engine parsing the same text .* ratio \d/);
  assert.match(scale.stdout, /written by the store, processor time .* ratio \d/);
  assert.match(scale.stdout, /question p95 .* one vector pass over every row p95 .* ratio \d/);
  assert.match(scale.stdout, /one note built again, from the build's start .* its bytes appended and synced .* ratio \d/);
  assert.match(scale.stdout, /the vectors read at a start .* the file read whole .* ratio \d/);
  const routes = await run('memory_routes_bench.js', ['--store=2000', '--polls=1']);
  assert.match(routes.stdout, /a note edited, built, listed .* ratio \d/);
  assert.match(routes.stdout, /first memories_list .* ratio [\d.]+\n +slowest status meanwhile .* ratio \d/);
  assert.match(routes.stdout, /the newest listed after the build .* ratio \d/);
  assert.match(routes.stdout, /one memory forgotten \(forget_apply\) .* ratio \d/);
  const recall = await run('memory_routes_bench.js', ['--only=recall', '--store=2000', '--dim=64', '--queries=5']);
  assert.match(recall.stdout, /first question by meaning after the start .* ratio \d/);
  assert.match(recall.stdout, /peak memory of the stand-in \d+ MiB .* ratio \d/);
  assert.match(recall.stdout, /a question by meaning \(memories_list\), p95 .* an exact scan of the vectors, p95 .* ratio \d/);
  const build = await run('memory_build_routes_bench.js', ['--notes=30']);
  assert.match(build.stdout, /peak memory added by the build .* the notes .* ratio \d/);
  assert.match(build.stdout, /bytes written by the build .* the memories as stored .* ratio \d/);
  const start = await run('standin_start_bench.js', ['--runs=1']);
  assert.match(start.stdout, /stand-in: spawn to first answer, median of 1 .* ratio \d/);
});

test('a bench call that gets no envelope fails with its operation named, never past the bench', async (t) => {
  const http = require('node:http');
  const { post } = require(path.join(BENCH, 'support'));
  const server = http.createServer((req, res) => {
    if (req.url === '/bare') {
      res.writeHead(400, { connection: 'close' });
      res.end();
    } else if (req.url === '/reset') {
      req.socket.resetAndDestroy();
    } else {
      res.end('{"ok":false,"error":"no such thing"}');
    }
  });
  await new Promise((resolve) => { server.listen(0, '127.0.0.1', resolve); });
  t.after(() => new Promise((resolve) => { server.close(resolve); }));
  const { port } = server.address();
  const cases = [
    { op: 'bare', message: /^bare: answered 400 with no envelope: ""$/ },
    { op: 'reset', message: /^reset: the request failed \(ECONNRESET\)$/, code: 'ECONNRESET' },
    { op: 'refused', message: /^refused: no such thing$/ },
  ];
  for (const c of cases) {
    await assert.rejects(post(port, 'token', c.op), (err) => {
      assert.match(err.message, c.message, c.op);
      assert.equal(err.code, c.code, c.op);
      return true;
    });
  }
});
