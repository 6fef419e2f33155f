'use strict';
// The JavaScript half of bench/local_ai_bench.cc, on the stand-in's own modules:
//
//   node local_ai_fixture.js vectors <data folder> <dimensions> <model>
//     writes vectors.bin for the memories of memories.json, as the fake model embeds them;
//   node local_ai_fixture.js serve <dimensions> <model>...
//     starts the fake model server holding those models, prints "PORT <n>", and ends when its
//     standard input does.

const fs = require('node:fs');
const path = require('node:path');

const repo = path.join(__dirname, '..');
const { startFakeModelServer, embedText } = require(path.join(repo, 'tovak', 'test', 'fake-model-server.js'));
const { VectorStore, textHash } = require(path.join(repo, 'tovak', 'lib', 'memory', 'vector-store.js'));

async function main() {
  const [mode, ...args] = process.argv.slice(2);
  if (mode === 'vectors') {
    const [dataDir, dim, model] = args;
    const { memories } = JSON.parse(fs.readFileSync(path.join(dataDir, 'memories.json'), 'utf8'));
    const store = new VectorStore(dataDir).load();
    for (const m of memories) {
      const text = typeof m.text === 'string' ? m.text : m.fact;
      store.put('memory', m.id, textHash(text), embedText(text, Number(dim)), model);
    }
    store.save();
    return;
  }
  if (mode === 'serve') {
    const [dim, ...models] = args;
    const server = await startFakeModelServer({ models, dim: Number(dim) });
    process.stdout.write(`PORT ${server.port}\n`);
    process.stdin.resume();
    process.stdin.on('end', () => server.close().then(() => process.exit(0)));
    return;
  }
  throw new Error(`unknown mode ${mode}`);
}

main().catch((err) => {
  process.stderr.write(`${err.stack || err}\n`);
  process.exit(1);
});
