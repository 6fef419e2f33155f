import { describe, expect, it } from 'vitest';
import type { AiMode } from '../../frame/appState';
import type { BrainState } from '../../frame/screens';
import { downloadFollowUp, followBrainStatus, pillFor, readDiagnosis, readDownload, readProbe, readReindex, readRunningTask, type PillInputs } from './pillState';

const base: PillInputs = {
  aiMode: 'local',
  brain: 'ready',
  reindex: null,
  hasKey: null,
  mcpOk: true,
  task: null,
  download: null,
  diagnosis: null,
  starting: false,
  ollamaMissing: false,
};
const task = { kind: 'memories' as const, done: 3, total: 10, label: null };
const wrongPort = { status: 'wrong-port', message: 'Ollama answers on 11500', foundPort: 11500 };

describe('what the pill shows, the first that applies', () => {
  it.each<[string, Partial<PillInputs>, Partial<ReturnType<typeof pillFor>>]>([
    ['re-indexing beats everything', { aiMode: 'cloud', reindex: { running: true, done: 5, total: 20 }, task }, { title: 'Re-indexing notes', detail: '5 / 20', bar: 25 }],
    ['re-indexing before a total', { reindex: { running: true, done: 0, total: 0 } }, { title: 'Re-indexing notes', detail: 'starting…' }],
    ['managed, before the MCP answers', { aiMode: 'managed', brain: 'off', mcpOk: null }, { title: 'Checking MCP…', detail: 'Managed AI', action: 'memories' }],
    ['cloud with a key, before the MCP answers', { aiMode: 'cloud', hasKey: true, mcpOk: null, task }, { title: 'Checking MCP…', detail: 'Cloud mode' }],
    ['cloud with a key and a live MCP', { aiMode: 'cloud', hasKey: true }, { title: 'Memory is live', detail: 'Your AI apps can reach it', action: 'integrations' }],
    ['cloud without a key', { aiMode: 'cloud', hasKey: false, task }, { title: 'Brain needs setup', detail: 'Add key in Settings', action: 'settings' }],
    ['cloud before the key is known', { aiMode: 'cloud' }, { title: 'Brain needs setup' }],
    ['a subscription is a ready remote engine', { aiMode: 'subscription', brain: 'off', mcpOk: false }, { title: 'Memory server is down', detail: 'Click to fix', action: 'integrations' }],
    ['a running task', { task, download: { state: 'downloading', percent: 10, completed: 1e9, total: 2e9 } }, { title: 'Building memories', detail: '3 / 10', bar: 30 }],
    ['a task before its total', { task: { kind: 'index', done: 0, total: 0, label: null } }, { title: 'Indexing notes', detail: 'starting…', bar: 8 }],
    ['a task with its own label', { task: { kind: 'dedup', done: 0, total: 0, label: 'Merging duplicates' } }, { title: 'Working', detail: 'Merging duplicates', bar: 8 }],
    ['a download', { download: { state: 'downloading', percent: 41.6, completed: 850_000_000, total: 2_000_000_000 }, diagnosis: wrongPort }, { title: 'Getting the model', figure: '42%', detail: '0.9 of 2.0 GB · in the background' }],
    ['verifying', { download: { state: 'verifying', percent: 100, completed: 2e9, total: 2e9 } }, { title: 'Verifying model' }],
    ['checking', { brain: 'downloading', download: { state: 'checking', percent: 0, completed: 0, total: 0 } }, { title: 'Getting the model', detail: 'checking Ollama…' }],
    ['a check left over once the brain is ready', { download: { state: 'checking', percent: 0, completed: 0, total: 0 } }, { title: 'Memory is live' }],
    ['a download of another model while the brain is ready', { download: { state: 'downloading', percent: 5, completed: 1e8, total: 2e9 } }, { title: 'Getting the model', figure: '5%' }],
    ['the brain downloading before a state arrives', { brain: 'downloading' }, { title: 'Getting the model', detail: 'starting…' }],
    ['Ollama on another port', { diagnosis: wrongPort, brain: 'off' }, { title: 'Ollama on a different port', detail: "It's on port 11500 · fix in Settings", action: 'settings', tooltip: 'Ollama answers on 11500' }],
    ['Ollama unreachable', { diagnosis: { status: 'running-unreachable', message: null, foundPort: null } }, { title: "Can't reach your Ollama", detail: 'Open Settings to set the address' }],
    ['a remote Ollama unreachable', { diagnosis: { status: 'remote-unreachable', message: null, foundPort: null } }, { title: 'Ollama unreachable' }],
    ['starting hides a diagnosis', { diagnosis: wrongPort, starting: true }, { title: 'Starting the brain…', detail: 'launching Ollama for you', action: null }],
    ['Ollama missing', { ollamaMissing: true, brain: 'off' }, { title: 'Turn on your memory', detail: 'About 2 minutes · search already works', action: 'settings' }],
    ['the brain off', { brain: 'off', diagnosis: { status: 'stopped', message: null, foundPort: null } }, { title: 'Turn on your memory', detail: 'Search already works · memories are waiting', action: 'start' }],
    ['a failed download says why and tries again', { brain: 'off', download: { state: 'error', percent: 12, completed: 1, total: 9, status: 'Could not get qwen2.5:3b: no such host' } },
      { title: "Couldn't get the model", detail: 'Could not get qwen2.5:3b: no such host', action: 'start', tooltip: 'Could not get qwen2.5:3b: no such host Click to try again.' }],
    ['no Ollama for the download', { download: { state: 'no-ollama', percent: 0, completed: 0, total: 0 } }, { title: 'Turn on your memory', action: 'start' }],
    ['local, before the MCP answers', { mcpOk: null }, { title: 'Checking MCP…', detail: 'Local mode', action: 'memories' }],
    ['local and live', {}, { title: 'Memory is live' }],
    ['local and the MCP server down', { mcpOk: false }, { title: 'Memory server is down', action: 'integrations' }],
  ])('%s', (_name, given, expected) => {
    expect(pillFor({ ...base, ...given })).toMatchObject(expected);
  });
});

describe('what a download state asks of the brain', () => {
  const dl = (state: string) => ({ state, percent: 0, completed: 0, total: 0 });
  it.each<[string, Parameters<typeof downloadFollowUp>[0], string | null, ReturnType<typeof downloadFollowUp>]>([
    ['done: is the brain ready now?', 'downloading', 'done', 'check-ready'],
    ['done, the brain off (a pull from the model finder)', 'off', 'done', 'check-ready'],
    ['done and already ready: nothing', 'ready', 'done', null],
    ['failed: no longer downloading', 'downloading', 'error', 'stop'],
    ['no Ollama to download with', 'downloading', 'no-ollama', 'stop'],
    ['cancelled', 'downloading', 'cancelled', 'stop'],
    ['the server forgot it (restarted): start again', 'downloading', 'idle', 'resume'],
    ['idle while off: nothing', 'off', 'idle', null],
    ['still downloading: nothing', 'downloading', 'downloading', null],
    ['no download in the reply', 'downloading', null, null],
  ])('%s', (_name, brain, state, expected) => {
    expect(downloadFollowUp(brain, state === null ? null : dl(state))).toBe(expected);
  });
});

describe('the brain state follows the model server', () => {
  const ready = { state: 'ready', aiMode: 'local', tovak: true };
  const off = { state: 'off', aiMode: 'local', tovak: true };
  it.each<[string, BrainState, AiMode, unknown, BrainState | null]>([
    ['a ready server turns the memory on', 'off', 'local', ready, 'ready'],
    ['a ready server ends a download', 'downloading', 'local', ready, 'ready'],
    ['ready and ready: no change', 'ready', 'local', ready, null],
    ['a server gone off turns a live local memory off', 'ready', 'local', off, 'off'],
    ['off and off: no change', 'off', 'local', off, null],
    ['a download in progress is the download\'s to end', 'downloading', 'local', off, null],
    ['a managed engine is not the model server\'s', 'ready', 'managed', off, null],
    ['the brain server down says nothing', 'ready', 'local', { state: 'off', unavailable: true, tovak: false }, null],
    ['a reply that is not a status', 'ready', 'local', 'tovak_down', null],
  ])('%s', (_name, brain, mode, reply, expected) => expect(followBrainStatus(brain, mode, reply)).toBe(expected));
});

describe('replies the pill reads', () => {
  it('takes the first running task among memories, index and dedup', () => {
    const reply = {
      dedup: { phase: 'running', done: 1, total: 2 },
      index: { phase: 'running', done: 4, total: 9, label: 'Scanning' },
      memories: { phase: 'idle', done: 0, total: 0 },
    };
    expect(readRunningTask(reply)).toEqual({ kind: 'index', done: 4, total: 9, label: 'Scanning' });
    expect(readRunningTask({ dedup: null, index: null, memories: null })).toBeNull();
    expect(readRunningTask('tovak_down')).toBeNull();
  });

  it('reads the download, the diagnosis, the re-indexing and the probe', () => {
    expect(readDownload({ download: { state: 'downloading', percent: 5, completed: 10, total: 200 } })).toEqual({ state: 'downloading', percent: 5, completed: 10, total: 200, status: null });
    expect(readDownload({ memories: null })).toBeNull();
    expect(readDiagnosis({ status: 'unknown', unavailable: true })).toBeNull();
    expect(readDiagnosis({ status: 'wrong-port', foundPort: 11500 })).toEqual({ status: 'wrong-port', message: null, foundPort: 11500 });
    expect(readReindex({ running: true, notes: { total: 10, done: 4 }, memories: { total: 5, done: 1 } })).toEqual({ running: true, done: 5, total: 15 });
    expect(readReindex({ running: false, total: 3, done: 3 })).toEqual({ running: false, done: 3, total: 3 });
    expect(readProbe({ ok: true, toolCount: 9 })).toBe(true);
    expect(readProbe({ ok: false, error: 'brain_offline' })).toBe(false);
    expect(readProbe(null)).toBeNull();
  });
});
