// A smoke run of the local AI benchmark on a tiny store: it starts, answers by meaning, builds with
// the fake chat model and prints its summary. The figures themselves are for bench/, not for here.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { noModelServers, repoRoot } from './driver.mjs';

const bench = path.join(path.dirname(process.env.NORVA_BIN || path.join(repoRoot, 'build', 'norva')), 'local_ai_bench');

test('the local AI benchmark runs end to end on a tiny store', { skip: existsSync(bench) ? false : 'no local_ai_bench built' }, () => {
  // Its brain server looks for no model server of this computer but the benchmark's own fake.
  const run = spawnSync(bench, ['--memories=300', '--dim=64', '--queries=3', '--notes=2', '--benchmark_color=false'], {
    env: { ...process.env, NORVA_TEST_MODEL_PORTS: noModelServers.NORVA_TEST_MODEL_PORTS },
    encoding: 'utf8',
    timeout: 120000,
  });
  assert.equal(run.status, 0, `${run.stdout}\n${run.stderr}`);
  assert.match(run.stdout, /store: 300 memories with vectors of 64 dimensions/);
  assert.match(run.stdout, /recall, new question: p50 [\d.]+ ms, p95 [\d.]+ ms/);
  assert.match(run.stdout, /build: [\d.]+ ms a note, the model alone [\d.]+ ms/);
});
