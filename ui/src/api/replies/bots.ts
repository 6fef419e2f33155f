import { count, isObj, objects, str, type Obj } from '../../lib/json';
import { readThreadMaps, type ThreadMaps } from './threadMaps';
import { readApprovalCard, readChoiceCard, readEmailDraft, type ApprovalCard, type ChoiceCard, type EmailDraft } from './approvals';

// Replies of the bots routes the bots home reads, each read once into a typed
// value. A field of the wrong type reads as its default, so a brain server
// that sends less never breaks the screen.

export interface BotAvatar {
  pack: string | null;
  pic: string | null;
  src: string | null;
  v: string | number | null;
  emoji: string | null;
  cut: string | null;
  tint: string | null;
  glyph: string | null;
}

export interface Bot {
  id: string;
  name: string;
  role: string;
  team: string | null;
  is_standard: boolean;
  active_run_id: string | null;
  pending_approvals: number;
  paused: boolean;
  avatar: BotAvatar | null;
  folder: string | null;
  project: { home: string | null; git: boolean } | null;
  skip_approvals: boolean;
  model: string | null;
  effort: string | null;
  last_message: BotMessage | null;
  /** What the bot is told to do, its own words. */
  instructions: string;
  /** Put away: kept, but offered nowhere to start from. */
  archived: boolean;
}

export interface Team {
  id: string;
  name: string;
  groups: { name: string; bots: string[] }[];
}

export interface BotsList {
  bots: Bot[];
  teams: Team[];
  rail_pins: string[] | null;
  icon_pack: string;
  /** The computer this app runs on, as the brain server knows it; null when it says nothing. */
  device: { id: string; name: string | null } | null;
  name_prompt_done: boolean;
  folder: string | null;
}

export type MessageRole = 'user' | 'bot' | 'system';
export type MessageKind = 'content' | 'routine' | 'approval' | 'note' | 'error';

/** Another bot that sent a message, or a thread brought into one. */
export interface FromBot {
  id: string | null;
  name: string | null;
}

export interface ContextThread {
  bot_id: string;
  run: string;
  title: string;
}

/** One tool step of an answer. */
export interface Step {
  name: string;
  label: string | null;
  status: string;
}

/** Why an answer failed, and what the user can do about it. */
export interface MessageError {
  message: string | null;
  hint: string | null;
  code: string | null;
  action: string | null;
  /** Another AI the answer can move to. */
  offer: { ai: string; name: string } | null;
  /** The AI that took over after a plan limit. */
  failover: { from: string | null; to: string | null } | null;
  /** The AI whose model was refused. */
  ai: string | null;
}

/** The memories an answer used and the ones it saved. */
export interface MemoryUse {
  used: { fact: string }[];
  saved: { fact: string }[];
}

/** What a run changed in the bot's folder, counted. */
export interface ChangeCounts {
  files: number;
  added: number;
  removed: number;
}

/** The thread's own copy of a project that an answer worked on. */
export interface CodeCopy {
  project: string | null;
  branch: string;
  base: string | null;
}

/**
 * A message's `data`, every field checked and typed: a field of the wrong type is left
 * out, and fields the chat does not know are not kept.
 */
export interface MessageData {
  // user messages
  attachments?: string[];
  context_threads?: ContextThread[];
  /** The run this user message started. */
  run_id?: string;
  for_run?: string;
  folded_into?: string;
  ask_run_id?: string;
  /** The id of the question this one sends again after its answer failed ("Try again"). */
  retry_of?: string;
  from_bot?: FromBot;
  from_run?: string;
  cancelled?: boolean;
  dropped?: boolean;
  suggest_separate?: boolean;
  quick?: boolean;
  auto_separate?: boolean;
  // bot messages
  streaming?: boolean;
  status?: string;
  brief?: string;
  thinking?: string;
  thinking_ms?: number;
  steps?: Step[];
  title?: string;
  choice?: ChoiceCard;
  /** An e-mail draft; on an approval message the e-mail is part of its card instead. */
  email?: EmailDraft;
  changes?: ChangeCounts;
  copy?: CodeCopy;
  memory?: MemoryUse;
  learned?: string[];
  model_note?: string;
  took_ms?: number;
  ai?: string;
  account?: { label: string };
  resumes_run?: string;
  // routine runs
  job_name?: string;
  when?: string;
  script?: boolean;
  cmd?: string;
  took_s?: number;
  // content sets
  set_id?: string;
  set_name?: string;
  first_at?: string;
  posts?: number;
  // failures
  error?: MessageError;
  /** When a plan-limited answer is tried again (ms). */
  retry_at?: number;
  retry_known?: boolean;
  retry_cancelled?: boolean;
  retried?: boolean;
  resumed_at?: number;
  // system messages
  marker?: string;
  run?: string;
  /** The id of the message a session note stands before. */
  before?: number;
  reason?: string;
  how?: string;
  model?: string;
  tokens?: number;
  carried?: number;
  // notes
  /** The Settings section a note opens. */
  settings?: string;
}

export interface BotMessage {
  /** Grows with time, so comparing two ids compares their age. */
  id: number;
  role: MessageRole;
  kind: MessageKind | null;
  text: string;
  bot_id: string | null;
  run_id: string | null;
  created_at: number;
  data: MessageData;
  /** The card of an approval message, read from its `data`. */
  approval?: ApprovalCard;
}

export interface RunRef {
  run_id: string;
  started_at: number | null;
  /** Ids of user messages folded into this answer. */
  followups: number[];
}

export interface RunState {
  live: RunRef | null;
  running: RunRef[];
  queued: { run_id: string; position: number; message_id: number | null }[];
  asks: { run_id: string; status: string; started_at: number | null }[];
  /** The thread maps by run id (see the thread model). */
  maps: ThreadMaps;
}

export interface ThreadSummary {
  run: string;
  runs: string[];
  title: string;
  status: string;
  unread: boolean;
  at: number;
  end?: string | null;
  asked_by?: string | null;
}

export interface ChatModelView {
  current: { ai: string; model: string | null; preset: string | null; label: string | null; where: string | null; source: string | null } | null;
  groups: AiGroup[];
  open_groups: OpenGroup[];
  accounts: Record<string, { id: string; label: string }[]>;
  chat_account: string | null;
  locked: boolean;
}

export interface AiGroup {
  ai: string;
  name: string;
  tag: string | null;
  acp: boolean;
  connected: boolean;
  blocked: boolean;
  models: { id: string; label: string; line: string | null }[];
}

export interface OpenGroup {
  id: string;
  name: string;
  custom: boolean;
  gpu: boolean;
  status: string | null;
  /** Seconds a GPU model takes to wake, when known. */
  wake_s: number | null;
  tag: string | null;
  models: { id: string; label: string }[];
}

const num = (v: unknown, d = 0) => (typeof v === 'number' && Number.isFinite(v) ? v : d);
const strs = (v: unknown) => (Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : []);

function readAvatar(v: unknown): BotAvatar | null {
  if (!isObj(v)) return null;
  return {
    pack: str(v.pack), pic: str(v.pic), src: str(v.src),
    v: typeof v.v === 'string' || typeof v.v === 'number' ? v.v : null,
    emoji: str(v.emoji), cut: str(v.cut), tint: str(v.tint), glyph: str(v.glyph),
  };
}

const ROLES: readonly MessageRole[] = ['user', 'bot', 'system'];
const KINDS: readonly MessageKind[] = ['content', 'routine', 'approval', 'note', 'error'];

/** A message id: an integer, or the numeric text an older store wrote. */
export function messageId(v: unknown): number | null {
  if (typeof v === 'number') return Number.isSafeInteger(v) ? v : null;
  if (typeof v === 'string' && /^\d{1,15}$/.test(v)) return Number(v);
  return null;
}

/** Ids and names: text, or a number an older store wrote. */
const IDS = ['run_id', 'for_run', 'folded_into', 'ask_run_id', 'from_run', 'resumes_run', 'run', 'title', 'set_id', 'retry_of'] as const;
const TEXTS = ['status', 'marker', 'brief', 'thinking', 'model_note', 'ai', 'job_name', 'when', 'cmd', 'set_name', 'first_at', 'reason', 'how', 'model', 'settings'] as const;
const FLAGS = ['cancelled', 'dropped', 'suggest_separate', 'quick', 'auto_separate', 'streaming', 'script', 'retry_known', 'retry_cancelled', 'retried'] as const;
const NUMBERS = ['thinking_ms', 'took_ms', 'took_s', 'retry_at', 'resumed_at', 'tokens', 'carried', 'posts'] as const;

const finite = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) ? v : null);
const nonEmpty = (v: unknown): string | null => (typeof v === 'string' && v !== '' ? v : null);

/** The tool steps of an answer; a step without a name is left out (older stores named it `tool`). */
export function readSteps(v: unknown): Step[] {
  return objects(v).flatMap((s) => {
    const name = nonEmpty(s.name) ?? nonEmpty(s.tool);
    return name ? [{ name, label: str(s.label), status: str(s.status) ?? 'done' }] : [];
  });
}

export function readMessageError(v: unknown): MessageError | null {
  if (!isObj(v)) return null;
  const offer = isObj(v.offer) && nonEmpty(v.offer.ai) ? { ai: v.offer.ai as string, name: str(v.offer.name) ?? (v.offer.ai as string) } : null;
  return {
    message: str(v.message), hint: str(v.hint), code: str(v.code), action: str(v.action), offer,
    failover: isObj(v.failover) ? { from: str(v.failover.from), to: str(v.failover.to) } : null,
    ai: str(v.ai),
  };
}

function readMemoryUse(v: unknown): MemoryUse | null {
  if (!isObj(v)) return null;
  const facts = (list: unknown) => objects(list).flatMap((f) => (nonEmpty(f.fact) ? [{ fact: f.fact as string }] : []));
  return { used: facts(v.used), saved: facts(v.saved) };
}

/** A choice with neither a question nor options asks nothing, and is left out. */
function readMessageChoice(v: unknown): ChoiceCard | null {
  const c = readChoiceCard(v);
  return c && (c.question !== '' || c.options.length > 0) ? c : null;
}

function readData(v: unknown, kind: MessageKind | null): MessageData {
  if (!isObj(v)) return {};
  const d: MessageData = {};
  for (const k of IDS) {
    const t = v[k];
    if (typeof t === 'string' && t !== '') d[k] = t;
    else if (typeof t === 'number' && Number.isFinite(t)) d[k] = String(t);
  }
  for (const k of TEXTS) {
    const t = nonEmpty(v[k]);
    if (t !== null) d[k] = t;
  }
  for (const k of FLAGS) if (typeof v[k] === 'boolean') d[k] = v[k];
  for (const k of NUMBERS) {
    const n = finite(v[k]);
    if (n !== null) d[k] = n;
  }
  if (Array.isArray(v.attachments)) d.attachments = strs(v.attachments);
  if (Array.isArray(v.context_threads)) {
    d.context_threads = objects(v.context_threads).flatMap((c) =>
      str(c.bot_id) && str(c.run) ? [{ bot_id: str(c.bot_id)!, run: str(c.run)!, title: str(c.title) ?? '' }] : [],
    );
  }
  if (isObj(v.from_bot)) d.from_bot = { id: str(v.from_bot.id), name: str(v.from_bot.name) };
  const before = messageId(v.before);
  if (before !== null) d.before = before;
  if (Array.isArray(v.steps)) d.steps = readSteps(v.steps);
  if (Array.isArray(v.learned)) d.learned = strs(v.learned);
  const choice = readMessageChoice(v.choice);
  if (choice) d.choice = choice;
  // On an approval message `title` and `email` are the card's, read with the card: the
  // request's title is not the thread's, and its e-mail is no draft to edit.
  if (kind === 'approval') delete d.title;
  const email = kind === 'approval' ? null : readEmailDraft(v.email);
  if (email) d.email = email;
  if (isObj(v.changes)) d.changes = { files: count(v.changes.files), added: count(v.changes.added), removed: count(v.changes.removed) };
  if (isObj(v.copy) && nonEmpty(v.copy.branch)) d.copy = { project: nonEmpty(v.copy.project), branch: v.copy.branch as string, base: nonEmpty(v.copy.base) };
  const memory = readMemoryUse(v.memory);
  if (memory) d.memory = memory;
  // Older stores wrote the account as its label alone.
  const account = isObj(v.account) ? nonEmpty(v.account.label) : nonEmpty(v.account);
  if (account !== null) d.account = { label: account };
  const error = readMessageError(v.error);
  if (error) d.error = error;
  return d;
}

/** Why a message of a reply cannot be read, or null when it can. */
function messageProblem(v: unknown): string | null {
  if (!isObj(v)) return 'not an object';
  if (v.id === undefined || v.id === null) return 'no id';
  if (messageId(v.id) === null) return `id ${JSON.stringify(v.id)} is not an integer`;
  if (!ROLES.includes(v.role as MessageRole)) return `role ${JSON.stringify(v.role)} is not user, bot or system`;
  return null;
}

/** One message; null when it has no usable id or an unknown role. */
export function readMessage(v: unknown): BotMessage | null {
  if (messageProblem(v) !== null || !isObj(v)) return null;
  const kind = KINDS.includes(v.kind as MessageKind) ? (v.kind as MessageKind) : null;
  return {
    id: messageId(v.id)!,
    role: v.role as MessageRole,
    kind,
    text: str(v.text) ?? '',
    bot_id: str(v.bot_id),
    run_id: str(v.run_id),
    created_at: num(v.created_at),
    data: readData(v.data, kind),
    ...(kind === 'approval' ? { approval: readApprovalCard(v.data) } : {}),
  };
}

/**
 * The messages of a reply. Messages that cannot be read are left out with one
 * warning for the whole reply, naming the route, so the rest still shows.
 */
export function readMessageList(list: unknown, route: string): BotMessage[] {
  const out: BotMessage[] = [];
  const problems: string[] = [];
  for (const [i, v] of (Array.isArray(list) ? list : []).entries()) {
    const problem = messageProblem(v);
    if (problem) problems.push(`[${i}] ${problem}`);
    else out.push(readMessage(v)!);
  }
  if (problems.length > 0) {
    console.warn(`${route}: left out ${problems.length} message${problems.length === 1 ? '' : 's'} of the wrong shape: ${problems.slice(0, 3).join('; ')}`);
  }
  return out;
}

export function readBot(v: Obj): Bot | null {
  const id = str(v.id);
  if (!id) return null;
  const project = isObj(v.project) ? { home: str(v.project.home), git: v.project.git === true } : null;
  return {
    id,
    name: str(v.name) ?? '',
    role: str(v.role) ?? '',
    team: str(v.team),
    is_standard: v.is_standard === true,
    active_run_id: str(v.active_run_id),
    pending_approvals: num(v.pending_approvals),
    paused: v.paused === true,
    avatar: readAvatar(v.avatar),
    folder: str(v.folder),
    project,
    skip_approvals: v.skip_approvals === true,
    model: str(v.model),
    effort: str(v.effort),
    last_message: readMessage(v.last_message),
    instructions: str(v.instructions) ?? '',
    archived: v.archived === true,
  };
}

/** `bots_list`. `rail_pins` stays null when the reply has none, so held pins are kept. */
export function readBotsList(reply: unknown): BotsList {
  const r = isObj(reply) ? reply : {};
  return {
    bots: objects(r.bots).map(readBot).filter((b): b is Bot => b !== null),
    teams: objects(r.teams).flatMap((t) => {
      const id = str(t.id);
      if (!id) return [];
      const groups = objects(t.groups).map((g) => ({ name: str(g.name) ?? '', bots: strs(g.bots) }));
      return [{ id, name: str(t.name) ?? id, groups }];
    }),
    rail_pins: Array.isArray(r.rail_pins) ? strs(r.rail_pins) : null,
    icon_pack: str(r.icon_pack) ?? 'default',
    device: isObj(r.device) && nonEmpty(r.device.id) ? { id: r.device.id as string, name: str(r.device.name) } : null,
    name_prompt_done: r.name_prompt_done !== false,
    folder: str(r.folder),
  };
}

/** `bots_messages`: a list, oldest first. */
export function readMessages(reply: unknown): BotMessage[] {
  return readMessageList(Array.isArray(reply) ? reply : isObj(reply) ? reply.messages : [], 'bots_messages');
}

function readRunRef(v: unknown): RunRef | null {
  if (!isObj(v) || !str(v.run_id)) return null;
  const followups = Array.isArray(v.followups) ? v.followups.flatMap((f) => messageId(f) ?? []) : [];
  return { run_id: str(v.run_id)!, started_at: typeof v.started_at === 'number' ? v.started_at : null, followups };
}

export function readRunState(reply: unknown): RunState {
  const r = isObj(reply) ? reply : {};
  return {
    live: readRunRef(r.live),
    running: (Array.isArray(r.running) ? r.running : []).map(readRunRef).filter((x): x is RunRef => x !== null),
    queued: objects(r.queued).flatMap((q) =>
      str(q.run_id) ? [{ run_id: str(q.run_id)!, position: num(q.position, 1), message_id: messageId(q.message_id) }] : [],
    ),
    asks: objects(r.asks).flatMap((a) =>
      str(a.run_id) ? [{ run_id: str(a.run_id)!, status: str(a.status) ?? '', started_at: typeof a.started_at === 'number' ? a.started_at : null }] : [],
    ),
    maps: readThreadMaps(r),
  };
}

export function readOverview(reply: unknown): { bots: Record<string, ThreadSummary[]>; at: number | null } {
  const r = isObj(reply) ? reply : {};
  const bots: Record<string, ThreadSummary[]> = {};
  if (isObj(r.bots)) {
    for (const [id, list] of Object.entries(r.bots)) {
      bots[id] = objects(list).flatMap((t) => {
        const run = str(t.run);
        if (!run) return [];
        const runs = strs(t.runs);
        return [{
          run, runs: runs.length > 0 ? runs : [run], title: str(t.title) ?? '', status: str(t.status) ?? '', unread: t.unread === true, at: num(t.at),
          end: str(t.end), asked_by: str(t.asked_by),
        }];
      });
    }
  }
  return { bots, at: typeof r.at === 'number' ? r.at : null };
}

export function readWait(reply: unknown): { events: { seq: number; type: string; data: Obj }[]; active: boolean } {
  const r = isObj(reply) ? reply : {};
  return {
    events: objects(r.events).map((e) => ({ seq: num(e.seq), type: str(e.type) ?? '', data: isObj(e.data) ? e.data : {} })),
    active: r.active === true,
  };
}

export function readSendReply(reply: unknown): { message: BotMessage | null; runId: string | null; steerFallback: boolean } {
  const r = isObj(reply) ? reply : {};
  return {
    message: r.message === undefined ? null : readMessageList([r.message], 'bots_send')[0] ?? null,
    runId: isObj(r.run) ? str(r.run.id) : null,
    steerFallback: r.steer_fallback === true,
  };
}

/** Whether a route answered `ok` true; anything else, a failure included, is no. */
export function readOk(reply: unknown): boolean {
  return isObj(reply) && reply.ok === true;
}

export function readChatModelView(reply: unknown): ChatModelView {
  const r = isObj(reply) ? reply : {};
  const c = isObj(r.current) ? r.current : null;
  const accounts: ChatModelView['accounts'] = {};
  if (isObj(r.accounts)) {
    for (const [ai, list] of Object.entries(r.accounts)) {
      accounts[ai] = objects(list).flatMap((a) => (str(a.id) ? [{ id: str(a.id)!, label: str(a.label) ?? str(a.id)! }] : []));
    }
  }
  return {
    current: c && str(c.ai)
      ? { ai: str(c.ai)!, model: str(c.model), preset: str(c.preset), label: str(c.label), where: str(c.where), source: str(c.source) }
      : null,
    groups: objects(r.groups).flatMap((g) => {
      const ai = str(g.ai);
      if (!ai) return [];
      return [{
        ai, name: str(g.name) ?? ai, tag: str(g.tag), acp: g.acp === true, connected: g.connected === true, blocked: g.blocked === true,
        models: objects(g.models).flatMap((m) => (str(m.id) ? [{ id: str(m.id)!, label: str(m.label) ?? str(m.id)!, line: str(m.line) }] : [])),
      }];
    }),
    open_groups: objects(r.open_groups).flatMap((g) => {
      const id = str(g.id);
      if (!id) return [];
      return [{
        id, name: str(g.name) ?? id, custom: g.custom === true, gpu: g.gpu === true, status: str(g.status), wake_s: typeof g.wake_s === 'number' && Number.isFinite(g.wake_s) ? g.wake_s : null, tag: str(g.tag),
        models: objects(g.models).flatMap((m) => (str(m.id) ? [{ id: str(m.id)!, label: str(m.label) ?? str(m.id)! }] : [])),
      }];
    }),
    accounts,
    chat_account: str(r.chat_account),
    locked: r.locked === true,
  };
}

export interface Attached {
  path: string;
  name: string;
  kind: string;
}

export function readAttach(reply: unknown): { files: Attached[]; errors: string[] } {
  const r = isObj(reply) ? reply : {};
  return {
    files: objects(r.files).flatMap((f) => (str(f.path) ? [{ path: str(f.path)!, name: str(f.name) ?? '', kind: str(f.kind) ?? 'other' }] : [])),
    errors: strs(r.errors),
  };
}

/** The model settings of `bots_model_get`, with the open-model providers. */
export interface ModelSettings {
  mode: string;
  model: string | null;
  preset: string | null;
  /** "chats_only" when the open model answers chats but not routines. */
  scope: string | null;
  providers: ModelProvider[];
}

export interface ModelProvider {
  id: string;
  name: string;
  /** The user's own server rather than a shared one. */
  own: boolean;
  /** It runs on this computer. */
  here: boolean;
  /** The policy allows it; a missing flag allows. */
  allowed: boolean;
  models: { id: string; label: string; allowed: boolean; recommended: boolean }[];
}

export function readModelSettings(reply: unknown): ModelSettings | null {
  if (!isObj(reply) || !isObj(reply.settings)) return null;
  return {
    mode: str(reply.settings.mode) ?? 'claude_code',
    model: str(reply.settings.model),
    preset: str(reply.settings.preset),
    scope: str(reply.settings.scope),
    providers: objects(reply.providers).flatMap((pr) => {
      const id = nonEmpty(pr.id);
      if (!id) return [];
      const models = objects(pr.models).flatMap((m) => {
        const mid = nonEmpty(m.id);
        return mid ? [{ id: mid, label: str(m.label) ?? '', allowed: m.allowed !== false, recommended: m.recommended === true }] : [];
      });
      return [{ id, name: str(pr.name) ?? '', own: pr.own === true, here: pr.here === true, allowed: pr.allowed !== false, models }];
    }),
  };
}
