'use strict';
// The real engine at the edges of a run: texts far past what one command-line
// argument can carry reach it whole, and an engine killed in the middle of a
// tool step takes every process of its run along, its card not calling the
// step done.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { withRealEngine, say, follow, until } = require('./real-engine');

test('instructions, memory and a message of 200 KB and more of CJK text each reach the engine whole', async (t) => {
  const { s, api, id } = await withRealEngine(t);
  api.answer = (r) => ({ text: `system ${Buffer.byteLength(r.system)} bytes, message ${Buffer.byteLength(r.lastUser)} bytes, ends ${r.lastUser.slice(-4)}` });
  const instructions = `指示-START ${'漢'.repeat(99_000)} 指示-END`;
  const rules = Array.from({ length: 200 }, (_, i) => `- 规则${i} ${'记'.repeat(330)}`).join('\n');
  const message = `${'字'.repeat(70_000)}MSG!`;
  assert.ok(Buffer.byteLength(instructions) + Buffer.byteLength(rules) > 300_000);
  assert.ok(Buffer.byteLength(message) > 200_000);
  await s.data('bots_update', { id, patch: { instructions } });
  await s.data('bots_memory_md_save', { id, text: `# Memory\n${rules}\n` });
  // memory.md's limit of 256 KiB is counted in bytes: 90,000 CJK characters are 270,000.
  await assert.rejects(s.data('bots_memory_md_save', { id, text: '记'.repeat(90_000) }), /The bot's memory must be a text/);

  const { reply } = await say(s, id, message);
  assert.match(reply.text, /ends MSG!$/);
  const last = api.requests.filter((r) => !r.other).at(-1);
  assert.ok(last.system.includes(instructions), 'the instructions arrived whole');
  assert.ok(last.system.includes('- 规则199'), 'the last memory rule arrived');
  assert.equal(last.lastUser, message);
});

// Processes whose command line holds `mark`, with their parents.
function processesWith(mark) {
  const out = [];
  for (const name of fs.readdirSync('/proc').filter((n) => /^\d+$/.test(n))) {
    try {
      const cmd = fs.readFileSync(`/proc/${name}/cmdline`, 'utf8');
      if (cmd.includes(mark)) out.push(Number(name));
    } catch {
      // gone meanwhile
    }
  }
  return out;
}

function parentOf(pid) {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
  return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
}

function commandOf(pid) {
  return fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0')[0];
}

test('the engine killed with -9 during a 30 s tool step: no process of the run is left a second later, and the step is not called done', async (t) => {
  const { s, api, id } = await withRealEngine(t);
  const mark = `norva-step-${process.pid}-${Date.now()}`;
  api.answer = (r) => (r.toolResult ? { text: 'finished' } : { tool: 'Bash', input: { command: `perl -e 'sleep 30' ${mark}`, description: 'Wait a while' } });
  await s.data('bots_update', { id, patch: { permissions: { level: 'trusted', trusted_apps: [], allowed_tools: [] } } });
  t.after(() => {
    for (const pid of processesWith(mark)) process.kill(pid, 'SIGKILL');
  });

  const sent = await s.data('bots_send', { id, text: 'wait for me', attachments: [] });
  const [step] = await until('the tool step runs', async () => {
    const found = processesWith(mark).filter((p) => commandOf(p) === 'perl');
    return found.length ? found : null;
  });
  // The run's processes: the step and everything above it up to the engine.
  const chain = [step];
  while (!/claude$/.test(commandOf(chain.at(-1)))) chain.push(parentOf(chain.at(-1)));
  const engine = chain.at(-1);
  process.kill(engine, 'SIGKILL');
  await new Promise((r) => setTimeout(r, 1000));
  assert.deepEqual(chain.filter((pid) => fs.existsSync(`/proc/${pid}`)), [], 'a process of the run is still alive');

  await follow(s, sent.run.id);
  const answer = (await s.data('bots_messages', { id })).filter((m) => m.run_id === sent.run.id && m.role === 'bot').at(-1);
  assert.equal(answer.data.error.code, 'engine_killed');
  assert.deepEqual(answer.data.steps, [{ name: 'Bash', status: 'error' }]);
});
