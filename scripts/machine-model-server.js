#!/usr/bin/env node
'use strict';
// Stands in for the model servers that a user of Norva runs on this computer: Ollama on its
// default port 11434, and LM Studio, llama.cpp's server, vLLM and Jan on theirs, each answering
// both Ollama's API and the OpenAI-compatible one with a chat and an embedding model installed.
// CI runs every test with it listening, so that a test which reaches a default port in place of
// a server of its own is seen. Every request it receives is written as one line to standard
// output; it runs until it is stopped.
//   node scripts/machine-model-server.js [PORT...]     (default: the usual ports; 11434 must be free)

const { startFakeModelServer } = require('../tovak/test/fake-model-server');

const USUAL_PORTS = [11434, 1234, 8080, 8000, 1337];
const MODELS = ['llama3.2:3b', 'nomic-embed-text:latest'];

async function main() {
  const wanted = process.argv.slice(2).map(Number);
  const ports = wanted.length > 0 ? wanted : USUAL_PORTS;
  const servers = [];
  for (const port of ports) {
    try {
      const server = await startFakeModelServer({ port, models: MODELS });
      servers.push(server);
    } catch (err) {
      // Another program of the machine holds the port: it stands for a user's server as well.
      if (port === ports[0]) throw err;
      console.error(`machine model server: port ${port} is taken (${err.code}); not listening there`);
    }
  }
  for (const server of servers) {
    const seen = server.seen;
    const push = seen.push.bind(seen);
    seen.push = (request) => {
      process.stdout.write(`${JSON.stringify({ port: server.port, method: request.method, url: request.url })}\n`);
      return push(request);
    };
  }
  console.error(`machine model server: listening on ${servers.map((s) => s.port).join(', ')}`);
  const stop = () => Promise.all(servers.map((s) => s.close())).then(() => process.exit(0));
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
}

main().catch((err) => {
  console.error(`machine model server: ${err.message}`);
  process.exit(1);
});
