'use strict';
// The local model servers as this brain sees them: Ollama at the configured
// address and an OpenAI-compatible server (LM Studio) beside it. It finds out
// whether they run and which models they hold (asked afresh at most every
// couple of seconds), picks the chat and embedding models to use, starts
// Ollama when it is installed and not running (and stops it with this server
// when it started it), tells what is wrong when it does not answer, and
// downloads the models through the server's pull API.
//
// One instance a data folder: the operations, the memory builder and the
// searches share what it learned.

const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const { ollama, openai, ModelError, parseBase, shownAddress, MAX_PULL_LAYERS } = require('./model-client');
const { isLoopbackHost } = require('./addresses');
const settingsLib = require('./model-settings');
const { onPath } = require('./exec-path');

// Loaded when an engine is started, which the status answer never does.
const spawn = (...args) => require('node:child_process').spawn(...args);

// Small models that run on most computers: one to read notes and answer,
// one to embed for search by meaning.
const DEFAULT_CHAT_MODEL = 'qwen2.5:3b';
const DEFAULT_EMBED_MODEL = 'nomic-embed-text';
const OLLAMA_DOWNLOAD = 'https://ollama.com/download';
const INSTALL_MESSAGE = `Your brain engine isn't installed yet. Get Ollama at ${OLLAMA_DOWNLOAD} (about 2 minutes), then hit Recheck. `
  + 'Your notes and search work without it.';

// Time limits, in milliseconds, and the size of an embedding batch. Under the test hooks NORVA_TOVAK_TEST_MODEL_LIMITS
// (a JSON object) may shorten them.
const LIMITS = {
  probeMs: 1500, // is a server there, which models does it hold
  freshMs: 2000, // how long an answer to that is reused
  chatMs: 120000, // reading one piece of a note
  askMs: 150000, // answering a question (the native core waits 180 s)
  embedMs: 60000, // one batch of embeddings while building
  queryMs: 2000, // embedding a search query: past this, the search uses words
  pullIdleMs: 120000, // a download that sends nothing for this long has stalled
  startMs: 10000, // waiting for a started Ollama to answer
  pauseMs: 30000, // after a failed call, how long the builder leaves the model alone
  embedBatch: 32, // texts embedded in one call
  saveMs: 30000, // the vectors are written at most this often
};

function limitsFrom(env) {
  return { ...LIMITS, ...testLimits(env) };
}

// The limits the test hooks set, alone (none without the hooks).
function testLimits(env) {
  const out = {};
  if (!env.NORVA_TOVAK_TEST || !env.NORVA_TOVAK_TEST_MODEL_LIMITS) return out;
  try {
    const given = JSON.parse(env.NORVA_TOVAK_TEST_MODEL_LIMITS);
    for (const k of Object.keys(LIMITS)) if (Number.isFinite(given[k]) && given[k] >= 0) out[k] = given[k];
  } catch {
    // Malformed test limits are ignored.
  }
  return out;
}

function sameModel(a, b) {
  const norm = (n) => (n.includes(':') ? n : `${n}:latest`);
  return norm(a) === norm(b);
}

function findModel(models, name) {
  return models.find((m) => sameModel(m.name, name)) || null;
}

// Whether something accepts connections at a port, within `ms`.
function portOpen(host, port, ms) {
  return new Promise((resolve) => {
    const socket = net.connect({ host, port });
    const done = (open) => {
      socket.destroy();
      resolve(open);
    };
    socket.setTimeout(ms, () => done(false));
    socket.once('connect', () => done(true));
    socket.once('error', () => done(false));
  });
}

const sleep = (ms) => new Promise((resolve) => {
  setTimeout(resolve, ms);
});

class LocalAI {
  constructor(ctx, env = process.env, limits = {}) {
    this.ctx = ctx;
    this.env = env;
    this.limits = { ...limitsFrom(env), ...limits };
    this.probes = new Map();
    this.settingsSeen = undefined; // {seen: the file's identity, settings} of the last read
    this.child = null; // the Ollama this server started
    this.childLog = '';
    this.starting = null;
    this.download = idleDownload();
    this.pull = null;
    this.downloadStarting = null;
  }

  // The settings as the file holds them, read again only when the file
  // changed: every question by meaning asks which model embeds it, and a
  // read and parse of the file each time cost more than the search's own
  // bookkeeping. A file written anew (as every write is) has a new inode.
  settings() {
    const file = path.join(this.ctx.dataDir, settingsLib.FILE);
    let seen;
    try {
      const st = fs.lstatSync(file, { bigint: true });
      seen = st.isFile() ? `${st.dev} ${st.ino} ${st.size} ${st.mtimeNs} ${st.ctimeNs}` : null;
    } catch (err) {
      seen = err.code === 'ENOENT' ? 'none' : null;
    }
    const had = this.settingsSeen;
    if (seen !== null && had !== undefined && had.seen === seen) return had.settings;
    const settings = settingsLib.readSettings(this.ctx, this.env);
    this.settingsSeen = seen === null ? undefined : { seen, settings };
    return settings;
  }

  ollamaBase(s = this.settings()) {
    return settingsLib.ollamaHost(s, this.env);
  }

  // --- which servers run, with which models ---------------------------------------------------

  // {running, models, error} of one server, asked afresh when the last answer
  // is older than `freshMs` or `fresh` is set. Concurrent askers share one call.
  // With `stale`, an older answer is given at once while a new one is asked
  // for: a search must not wait on the question whether a server is there.
  probe(kind, base, { fresh = false, stale = false } = {}) {
    const key = `${kind} ${base}`;
    const hit = this.probes.get(key);
    if (hit && (hit.pending || (!fresh && Date.now() - hit.at < this.limits.freshMs))) return hit.promise;
    if (hit && stale && !fresh) {
      this.probe(kind, base, { fresh: true });
      return hit.promise;
    }
    const client = kind === 'ollama' ? ollama.tags : openai.models;
    const entry = { at: Date.now(), pending: true, promise: null };
    entry.promise = client(base, { timeoutMs: this.limits.probeMs }).then(
      (models) => ({ running: true, models, error: null }),
      (error) => ({ running: false, models: [], error }),
    ).finally(() => {
      entry.pending = false;
      entry.at = Date.now();
    });
    this.probes.set(key, entry);
    return entry.promise;
  }

  forget() {
    this.probes.clear();
  }

  // Both servers and the models that would be used now.
  async look({ fresh = false } = {}) {
    const s = this.settings();
    const base = this.ollamaBase(s);
    const [o, l] = await Promise.all([this.probe('ollama', base, { fresh }), this.probe('openai', s.lmstudioHost, { fresh })]);
    return { s, base, ollama: o, lmstudio: l, ...this.pick(s, base, o, l) };
  }

  // The chat model: the one the user chose when its server holds it, else
  // the first chat model of the server; with "auto" Ollama comes first, then
  // LM Studio. Embeddings come from Ollama alone.
  pick(s, base, o, l) {
    const choose = (server, chosen, embedding) => {
      if (!server.running) return null;
      if (chosen) return findModel(server.models, chosen);
      return server.models.find((m) => m.embedding === embedding) || null;
    };
    let chat = null;
    const fromOllama = () => {
      const m = choose(o, s.chatModel, false);
      return m && !m.embedding ? { provider: 'ollama', client: ollama, base, model: m.name } : null;
    };
    const fromLmstudio = () => {
      const m = choose(l, s.chatModel, false);
      return m && !m.embedding ? { provider: 'lmstudio', client: openai, base: s.lmstudioHost, model: m.name } : null;
    };
    if (s.chatProvider === 'ollama') chat = fromOllama();
    else if (s.chatProvider === 'lmstudio') chat = fromLmstudio();
    else chat = fromOllama() || fromLmstudio();
    const e = choose(o, s.embedModel, true);
    const embed = e ? { provider: 'ollama', client: ollama, base, model: e.name } : null;
    return { chat, embed };
  }

  // --- using the models -----------------------------------------------------------------------

  async chatTarget() {
    return (await this.look()).chat;
  }

  // The embedding model, from what was last learned of Ollama (see `probe`).
  async embedTarget({ stale = false } = {}) {
    const s = this.settings();
    const base = this.ollamaBase(s);
    const o = await this.probe('ollama', base, { stale });
    return this.pick(s, base, o, { running: false, models: [] }).embed;
  }

  // --- starting Ollama ------------------------------------------------------------------------

  installed() {
    return onPath('ollama', this.env) !== null;
  }

  // Starts `ollama serve` for a loopback address when Ollama is installed and
  // nothing answers there; waits until it answers. Answers what the panels read.
  async ensureRunning() {
    const base = this.ollamaBase();
    const installed = this.installed();
    const first = await this.probe('ollama', base, { fresh: true });
    if (first.running) return { installed: installed || null, running: true, started: false, host: base };
    const url = parseBase(base);
    if (!installed || !url || !isLoopbackHost(url.hostname)) {
      return { installed: url && isLoopbackHost(url.hostname) ? installed : null, running: false, started: false, host: base, error: first.error.message };
    }
    this.starting ??= this.startOllama(url).finally(() => {
      this.starting = null;
    });
    const started = await this.starting;
    return { installed: true, running: started.running, started: started.running, host: base, ...(started.error ? { error: started.error } : {}) };
  }

  async startOllama(url) {
    if (this.child === null) {
      const bin = onPath('ollama', this.env);
      this.childLog = '';
      // In this server's own process group, so that whoever ends the server
      // with its group ends this Ollama too.
      const child = spawn(bin, ['serve'], {
        env: { ...this.env, OLLAMA_HOST: url.host },
        stdio: ['ignore', 'ignore', 'pipe'],
      });
      child.stderr.on('data', (d) => {
        this.childLog = (this.childLog + d.toString('utf8')).slice(-4000);
      });
      child.on('error', (err) => {
        this.childLog += `\n${err.message}`;
      });
      child.on('exit', () => {
        if (this.child === child) this.child = null;
        this.forget();
      });
      this.child = child;
      stopWithServer(this);
    }
    const child = this.child;
    const until = Date.now() + this.limits.startMs;
    while (Date.now() < until) {
      const st = await this.probe('ollama', url.href.replace(/\/$/, ''), { fresh: true });
      if (st.running) {
        this.forget();
        return { running: true };
      }
      if (child.exitCode !== null || child.signalCode !== null) break;
      await sleep(200);
    }
    const last = this.childLog.trim().split('\n').filter(Boolean).pop();
    return { running: false, error: last ? `Ollama did not start: ${last.slice(0, 300)}` : `Ollama did not answer at ${url.host} after it was started.` };
  }

  stopChild() {
    if (this.child && this.child.exitCode === null && this.child.signalCode === null) this.child.kill('SIGTERM');
    this.child = null;
  }

  // --- what is wrong --------------------------------------------------------------------------

  async diagnose() {
    const base = this.ollamaBase();
    const url = parseBase(base);
    const installed = this.installed();
    const st = await this.probe('ollama', base, { fresh: true });
    const out = { host: base, installed, running: st.running, foundPort: null };
    if (st.running) {
      const n = st.models.length;
      return { status: 'running', message: `Ollama is running at ${shownAddress(base)} with ${n} model${n === 1 ? '' : 's'}.`, ...out };
    }
    if (!url) return { status: 'remote-unreachable', message: `${base} is not an address Norva can use.`, ...out };
    const host = url.hostname === 'localhost' ? '127.0.0.1' : url.hostname.replace(/^\[|\]$/g, '');
    const port = url.port ? Number(url.port) : url.protocol === 'https:' ? 443 : 80;
    if (!isLoopbackHost(url.hostname)) {
      return { status: 'remote-unreachable', message: `Norva cannot reach the Ollama server at ${url.host}: ${st.error.message}`, ...out };
    }
    if (st.error.kind !== 'unreachable' || await portOpen(host, port, this.limits.probeMs)) {
      return { status: 'running-unreachable', message: `Something listens at ${url.host}, but it does not answer as Ollama does: ${st.error.message}`, ...out };
    }
    for (const other of this.otherPorts(port)) {
      const there = await this.probe('ollama', `http://127.0.0.1:${other}`, { fresh: true });
      if (there.running) {
        return {
          status: 'wrong-port',
          message: `Ollama is running on port ${other}, not on port ${port} where Norva looks for it.`,
          ...out,
          foundPort: other,
        };
      }
    }
    if (installed) return { status: 'stopped', message: 'Ollama is installed on this computer but not running.', ...out };
    return { status: 'not-installed', message: `Ollama is not installed on this computer. Get it at ${OLLAMA_DOWNLOAD}.`, ...out };
  }

  // Where else an Ollama of this computer may listen: its usual port and
  // the one OLLAMA_HOST names.
  otherPorts(port) {
    const ports = [settingsLib.usualPorts(this.env).find((u) => u.key === 'ollama').port];
    const fromEnv = parseBase(settingsLib.ollamaFromEnv(this.env) || '');
    if (fromEnv && fromEnv.port) ports.push(Number(fromEnv.port));
    return [...new Set(ports)].filter((p) => p !== port);
  }

  // --- LM Studio ------------------------------------------------------------------------------

  async ensureLmstudio() {
    const s = this.settings();
    const st = await this.probe('openai', s.lmstudioHost, { fresh: true });
    const lms = onPath('lms', this.env);
    const installed = lms !== null || fs.existsSync(path.join(os.homedir(), '.lmstudio'));
    if (st.running || lms === null) return { installed: st.running || installed, running: st.running };
    // LM Studio's own command starts its server in the background and returns.
    await new Promise((resolve) => {
      const child = spawn(lms, ['server', 'start'], { env: this.env, stdio: 'ignore' });
      const timer = setTimeout(() => child.kill('SIGKILL'), this.limits.startMs);
      child.on('error', resolve);
      child.on('exit', () => {
        clearTimeout(timer);
        resolve();
      });
    });
    const after = await this.probe('openai', s.lmstudioHost, { fresh: true });
    return { installed: true, running: after.running };
  }

  // --- downloads ------------------------------------------------------------------------------

  downloadState() {
    return { ...this.download };
  }

  // Pulls the chat and embedding models that are missing, one after the
  // other, in the background; answers the state at once. Starts made while
  // one is being set up or runs are that one.
  startDownload() {
    if (this.pull !== null) return Promise.resolve(this.downloadState());
    this.downloadStarting ??= this.beginDownload().finally(() => {
      this.downloadStarting = null;
    });
    return this.downloadStarting;
  }

  async beginDownload() {
    const ensured = await this.ensureRunning();
    if (!ensured.running) {
      const status = ensured.installed === false ? INSTALL_MESSAGE
        : `Ollama is not answering at ${shownAddress(ensured.host)}${ensured.error ? `: ${ensured.error}` : '.'}`;
      this.download = { ...idleDownload(), state: 'no-ollama', status, ollamaInstalled: ensured.installed === true, error: ensured.error ?? null };
      return this.downloadState();
    }
    const seen = await this.look({ fresh: true });
    const wanted = [];
    const chat = seen.s.chatModel || (seen.chat ? null : DEFAULT_CHAT_MODEL);
    if (chat && !findModel(seen.ollama.models, chat) && !(seen.chat && sameModel(seen.chat.model, chat))) wanted.push(chat);
    const embed = seen.s.embedModel || (seen.embed ? null : DEFAULT_EMBED_MODEL);
    if (embed && !findModel(seen.ollama.models, embed)) wanted.push(embed);
    if (wanted.length === 0) {
      this.download = { ...idleDownload(), state: 'done', status: 'Your private AI is ready.', percent: 100, ollamaInstalled: true };
      return this.downloadState();
    }
    const controller = new AbortController();
    this.download = {
      ...idleDownload(), state: 'checking', status: `Getting ${wanted[0]}…`, ollamaInstalled: true, models: wanted, model: wanted[0],
    };
    this.pull = { controller, done: this.runPull(seen.base, wanted, controller.signal) };
    return this.downloadState();
  }

  async runPull(base, wanted, signal) {
    try {
      for (let i = 0; i < wanted.length; i += 1) {
        const name = wanted[i];
        const count = wanted.length > 1 ? ` (${i + 1} of ${wanted.length})` : '';
        this.download = { ...this.download, model: name, state: 'checking', status: `Getting ${name}${count}…`, percent: 0, completed: 0, total: 0 };
        await pullModel(base, name, { signal, idleMs: this.limits.pullIdleMs }, (p) => {
          this.download = {
            ...this.download,
            state: p.state,
            status: p.state === 'verifying' ? `Checking ${name}${count}…` : `Getting ${name}${count}…`,
            completed: p.completed,
            total: p.total,
            percent: p.percent,
          };
        });
      }
      this.forget();
      this.download = { ...this.download, state: 'done', status: 'Your private AI is ready.', percent: 100, completed: this.download.total, error: null };
    } catch (err) {
      this.forget();
      if (err instanceof ModelError && err.kind === 'cancelled') {
        this.download = { ...this.download, state: 'cancelled', status: 'Cancelled', error: null };
      } else {
        const reason = err instanceof ModelError ? err.message : String(err && err.message);
        this.download = { ...this.download, state: 'error', status: `Could not get ${this.download.model}: ${reason}`, error: reason };
      }
    } finally {
      this.pull = null;
    }
  }

  cancelDownload() {
    if (this.pull === null) {
      if (['checking', 'downloading', 'verifying'].includes(this.download.state)) this.download = { ...this.download, state: 'cancelled', status: 'Cancelled' };
      return { ...this.downloadState(), ...(this.download.state === 'cancelled' ? {} : { status: 'Nothing is downloading.' }) };
    }
    const { controller, done } = this.pull;
    controller.abort();
    return done.then(() => this.downloadState());
  }

  // --- the views ------------------------------------------------------------------------------

  // What `status` reports of the local engine: whether the server that
  // answers chats runs, and the models in use.
  async statusView() {
    const seen = await this.look();
    const chatServer = seen.chat ? true : (seen.s.chatProvider === 'lmstudio' ? seen.lmstudio.running : seen.ollama.running);
    return { running: chatServer, chatModel: seen.chat ? seen.chat.model : null, embedModel: seen.embed ? seen.embed.model : null };
  }
}

// Pulls one model through Ollama's pull API; `report({state, completed,
// total, percent})` as it goes ("checking", "downloading", "verifying"), the
// model's layers summed. Throws the ModelError that stopped it.
// Each progress line costs the same however long the pull runs: the sums
// are kept as it goes, and a pull that names more layers than a model has
// is refused.
async function pullModel(base, name, { signal, idleMs }, report) {
  const layers = new Map();
  let total = 0;
  let completed = 0;
  await ollama.pull(base, name, {
    signal,
    idleMs,
    onProgress: (line) => {
      const status = line && typeof line.status === 'string' ? line.status : '';
      if (line && typeof line.digest === 'string' && Number.isFinite(line.total) && line.total > 0) {
        const now = { total: line.total, completed: Number.isFinite(line.completed) ? Math.max(0, Math.min(line.completed, line.total)) : 0 };
        const key = line.digest.slice(0, 200);
        const had = layers.get(key);
        if (had === undefined && layers.size >= MAX_PULL_LAYERS) {
          throw new ModelError(`The model server at ${shownAddress(base)} named more parts of ${name} than a model has.`, 'malformed');
        }
        if (had !== undefined) {
          total -= had.total;
          completed -= had.completed;
        }
        layers.set(key, now);
        total += now.total;
        completed += now.completed;
      }
      const verifying = /^verifying|^writing|^removing/.test(status);
      report({
        state: verifying ? 'verifying' : total > 0 ? 'downloading' : 'checking',
        completed,
        total,
        percent: total > 0 ? Math.floor((completed * 100) / total) : 0,
      });
    },
  });
}

function idleDownload() {
  return { state: 'idle', status: '', percent: 0, completed: 0, total: 0 };
}

// An Ollama this server started ends with it: on a normal exit, and on
// SIGTERM (passed on as the default action when nothing else listens for it).
// A kill of the whole process group ends it with the group.
const started = new Set();
let hooked = false;
function stopWithServer(ai) {
  started.add(ai);
  if (hooked) return;
  hooked = true;
  const stopAll = () => {
    for (const a of started) a.stopChild();
  };
  process.on('exit', stopAll);
  const onTerm = () => {
    stopAll();
    if (process.listenerCount('SIGTERM') === 1) {
      process.removeListener('SIGTERM', onTerm);
      process.kill(process.pid, 'SIGTERM');
    }
  };
  process.on('SIGTERM', onTerm);
}

const instances = new Map();

// The one instance for a data folder (the first caller's environment and
// limits hold for it).
function localAI(ctx, env = process.env, limits = {}) {
  const key = path.resolve(ctx.dataDir);
  let ai = instances.get(key);
  if (!ai) {
    ai = new LocalAI(ctx, env, limits);
    instances.set(key, ai);
  }
  return ai;
}

module.exports = {
  LocalAI, localAI, pullModel, LIMITS, testLimits, DEFAULT_CHAT_MODEL, DEFAULT_EMBED_MODEL, INSTALL_MESSAGE, OLLAMA_DOWNLOAD, findModel, sameModel,
};
