import { useEffect, useState, type ReactNode } from 'react';
import { botsCall, callRoute, routeErrorText, type BotsRoute, type BotsRouteArgs } from '../../../api/bots';
import { api, errorText } from '../../../api/call';
import { usePolled } from '../../../api/latest';
import { readBotAccount, readBotFiles, readBotGet, readBotUsage, readConnectorList, type BotDetails } from '../../../api/replies/botDetails';
import { readChatModelView } from '../../../api/replies/bots';
import { answeringAi, chooseArgs, usesLine, usesOptions } from './uses';
import type { Bot } from '../../../api/replies/bots';
import { readRuns, type Routine } from '../../../api/replies/routines';
import { formatBytes } from '../../../lib/format';
import { platformWords } from '../../../lib/platform';
import { useNow } from '../../../lib/useNow';
import { inShell, shellDialog } from '../../../shell/bridge';
import { Button, Dialog, IconButton, Menu, Switch, Tabs, TextField } from '../../../ui';
import type { Toaster } from '../useBotsHome';
import { longStatus } from '../routines/rules';
import { scheduleWords } from '../routines/schedule';
import { BotMemoryView } from './BotMemoryView';
import { OutputsGallery } from './OutputsGallery';
import { homeShort, usageLine } from './about';
import {
  allowedToolLabel, appLine, connectedApps, fullTrust, isLoaded, levelInfo, LEVELS, loadedApps, routineToolWords, withFullTrust, withLoad, withoutTool, withSkipAsking,
  type Apps, type Level, type Permissions,
} from '../../../model/permissions';
import { serverLabel } from '../../../model/appNames';
import './details.css';

// The panel beside the chat: one bot's settings, routines, apps and
// permissions, its memory and its files.

const BOT_MS = 5000;
const USAGE_MS = 60_000;

type TabId = 'details' | 'memory' | 'files';

export interface DetailsPanelProps {
  bot: Bot;
  home: string | null;
  deviceId: string | null;
  toast: Toaster;
  reloadList: () => void;
  close: () => void;
  /** The chat's model chooser, shown as "Model for this chat". */
  modelChooser?: ReactNode;
  /** The files panel at the bot's folder, at one of its files when given. */
  openFiles?: (folder: string, file: string | null) => void;
}

const DEFAULT_PERMS: Permissions = { level: 'standard', trusted_apps: [], allowed_tools: [] };

export function DetailsPanel({ bot, home, deviceId, toast, reloadList, close, modelChooser, openFiles }: DetailsPanelProps) {
  const [tab, setTab] = useState<TabId>('details');
  const [editing, setEditing] = useState(false);
  const [confirmDelete, setConfirmDelete] = useState(false);
  const [asking, setAsking] = useState<null | { title: string; text: string; go: () => void }>(null);

  const got = usePolled(async () => readBotGet(await botsCall('bots_get', { id: bot.id })), BOT_MS);
  const usage = usePolled(async () => readBotUsage(await botsCall('bots_usage', { bot_id: bot.id })), USAGE_MS);
  const servers = usePolled(async () => readConnectorList(await botsCall('bots_connectors', {})), 0);
  const [models, setModels] = useState<{ view: ReturnType<typeof readChatModelView>; account: string | null } | null>(null);
  const [useError, setUseError] = useState<string | null>(null);
  const choiceKey = `${got.data?.bot.ai ?? ''}|${got.data?.bot.model ?? ''}`;
  useEffect(() => {
    let alive = true;
    botsCall('bots_ai_models', { bot_id: bot.id }).then(
      (r) => alive && setModels({ view: readChatModelView(r), account: readBotAccount(r) }),
      () => alive && setModels(null),
    );
    return () => {
      alive = false;
    };
  }, [bot.id, choiceKey]);

  // Escape closes the panel, unless a dialog over it takes the key first.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape' && !e.defaultPrevented && !document.querySelector('[role="dialog"][aria-modal="true"]')) close();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [close]);

  const details: BotDetails | null = got.data?.bot ?? null;
  const perms = details?.permissions ?? DEFAULT_PERMS;
  const apps: Apps = details?.apps ?? 'all';
  const jobs = got.data?.jobs ?? [];
  const connected = connectedApps(servers.data?.servers ?? []);
  // What kept the apps from being read, so that "No connected apps yet." is only said when it is so.
  const appsError = servers.error ?? (connected.length === 0 ? (servers.data?.error ?? null) : null);
  const loaded = loadedApps(apps, connected);
  const trustOn = fullTrust(perms, loaded);

  /** One action: the call, its toast (or the error), then the panel and the list again. */
  const run = async <R extends BotsRoute>(route: R, args: BotsRouteArgs[R], done: string | null) => {
    try {
      await callRoute(botsCall, route, args);
      if (done) toast(done);
    } catch (e) {
      toast(routeErrorText(e) || errorText(e));
    }
    got.refresh();
    reloadList();
  };
  const patch = (p: Record<string, unknown>, done: string) => run('bots_update', { id: bot.id, patch: p }, done);
  const setPerms = (next: Permissions, done: string) => patch({ permissions: next }, done);

  const name = bot.name;
  const askFirst = (title: string, text: string, go: () => void) => setAsking({ title, text, go });

  const pickCodeFolder = async () => {
    if (!inShell()) return;
    try {
      const picked = await shellDialog.open({ directory: true, title: 'Choose the code folder', ...(details?.project?.home ? { defaultPath: details.project.home } : {}) });
      const path = typeof picked === 'string' ? picked : Array.isArray(picked) && typeof picked[0] === 'string' ? picked[0] : null;
      if (path) await run('bots_project_set', { id: bot.id, path }, 'Code folder changed');
    } catch (e) {
      toast(errorText(e));
    }
  };

  const usageWords = usage.error ? null : usage.data ? usageLine(usage.data) : null;
  const folder = details?.folder ?? bot.folder;
  const filesAt = openFiles && folder ? (file: string | null) => openFiles(folder, file) : null;

  return (
    <aside className="bot-details" aria-label={`${name} details`}>
      <header className="details-head">
        <div>
          <h2>{name}</h2>
          {bot.role && <p className="muted">{bot.role}</p>}
        </div>
        <Menu
          label="More"
          icon="more"
          align="end"
          items={[
            { label: 'Edit', icon: 'pencil', onSelect: () => (setTab('details'), setEditing(true)) },
            { label: 'Refresh files', icon: 'refresh', onSelect: () => void run('bots_strategy_refresh', { id: bot.id }, 'Files refreshed') },
            ...(bot.is_standard ? [] : (['separator', { label: 'Delete', icon: 'trash' as const, danger: true, onSelect: () => setConfirmDelete(true) }] as const)),
          ]}
        />
        <IconButton icon="close" label="Close details" onClick={close} />
      </header>
      {confirmDelete && (
        <div className="details-confirm" role="alert">
          <p>
            <strong>Delete {name}?</strong> Its chats stop and its folder moves to the bots trash, so you can still get it back.
          </p>
          <Button onClick={() => setConfirmDelete(false)}>Cancel</Button>
          <Button
            variant="danger"
            onClick={() => {
              setConfirmDelete(false);
              void botsCall('bots_delete', { id: bot.id }).then(
                () => {
                  toast(`Deleted ${name}`);
                  reloadList();
                  close();
                },
                (e: unknown) => toast(routeErrorText(e) || errorText(e)),
              );
            }}
          >
            Delete
          </Button>
        </div>
      )}
      <Tabs
        label={`${name} details`}
        tabs={[
          { id: 'details', label: 'Details' },
          { id: 'memory', label: 'Memory' },
          { id: 'files', label: 'Files' },
        ]}
        value={tab}
        onChange={setTab}
      >
        {tab === 'details' &&
          (editing ? (
            <EditForm bot={bot} details={details} perms={perms} onCancel={() => setEditing(false)} onSave={(p) => void patch(p, 'Saved').then(() => setEditing(false))} />
          ) : (
            <div className="details-body">
              {modelChooser && (
                <div className="details-model">
                  <h3>Model for this chat</h3>
                  {modelChooser}
                </div>
              )}
              {usageWords && (
                <p className="details-usage" title={usageWords.title}>
                  {usageWords.text}
                </p>
              )}
              <h3>Scheduled tasks</h3>
              {jobs.length > 0 && (
                <ul className="details-routines">
                  {jobs.map((j) => (
                    <RoutineRow key={j.id} job={j} bot={bot} deviceId={deviceId} run={run} />
                  ))}
                </ul>
              )}
              <p className="muted">
                {jobs.length > 0
                  ? `To add or change one, just tell ${name} in the chat.`
                  : `Nothing scheduled yet. Tell ${name} something like "every weekday at 9, check my inbox" and it will set it up.`}
              </p>

              <details className="details-about">
                <summary>
                  About <span className="muted">· {levelInfo(perms.level).label} level</span>
                </summary>
                <dl>
                  <dt>Can do</dt>
                  <dd>
                    {levelInfo(perms.level).label} <span className="muted">{levelInfo(perms.level).line}</span>
                  </dd>
                  {models && <UsesRow botId={bot.id} models={models} details={details} error={useError} chosen={(r, e) => (r && setModels(r), setUseError(e))} />}
                  <dt>Live session</dt>
                  <dd>
                    <Switch
                      label={details?.live ? 'Chats open in a Claude Code terminal you can watch' : 'Off: each chat runs in the background'}
                      checked={details?.live === true}
                      onChange={(on) => void patch({ live: on }, on ? 'Live session on' : 'Live session off')}
                    />
                    <p className="muted">
                      {!details?.live
                        ? 'Turn on to see the conversation live in Terminal. Scheduled tasks stay in the background.'
                        : details.liveWatch
                          ? `Watch it: tmux attach -t norva-${bot.id}`
                          : "This computer has no tmux, so the live session can't be watched. Install tmux to watch it."}
                    </p>
                  </dd>
                  <dt>Folder</dt>
                  <dd>
                    <code>{homeShort(folder ?? '', home)}</code>{' '}
                    <Button variant="ghost" onClick={() => (filesAt ? filesAt(null) : setTab('files'))}>
                      Open
                    </Button>
                  </dd>
                  {bot.project && (
                    <>
                      <dt>Code</dt>
                      <dd>
                        <code>{homeShort(details?.project?.home ?? bot.project.home ?? '', home)}</code>
                        {(details?.project?.git ?? bot.project.git) && <span className="muted"> {details?.project?.default_branch ?? 'main'} branch</span>}{' '}
                        <Button variant="ghost" onClick={() => void pickCodeFolder()}>
                          Change
                        </Button>
                      </dd>
                    </>
                  )}
                </dl>
              </details>

              <section className="details-apps" aria-label="Asking before it acts">
                <h3>Asking before it acts</h3>
                <div className="details-row">
                  <Switch
                    label="Skip approvals by default"
                    checked={bot.skip_approvals}
                    onChange={(on) => {
                      const go = () => void patch({ skip_approvals: on }, on ? `New ${name} threads will not ask first` : `New ${name} threads ask first again`);
                      if (on) askFirst('Skip approvals by default?', `New ${name} threads will send, change and delete without checking with you first.`, go);
                      else go();
                    }}
                  />
                  <p className="muted">New threads run without asking you first. The Auto switch in a thread changes it for that thread only.</p>
                </div>
                <div className="details-row">
                  <Switch
                    label={`Trust ${name} fully (never ask)`}
                    checked={trustOn}
                    disabled={loaded.length === 0 && !trustOn}
                    onChange={(on) => {
                      const go = () => void setPerms(withFullTrust(perms, loaded, on), on ? `${name} will not ask any more` : `${name} asks first again`);
                      if (on) askFirst(`Trust ${name} fully?`, `${name} will send, change and delete in every connected app, and run commands, without checking with you first.`, go);
                      else go();
                    }}
                  />
                  <p className="muted">{name} will send, change and delete in every connected app, and run commands, without checking with you first.</p>
                </div>
                {!servers.data && !servers.error ? (
                  <p className="muted">Looking at your apps…</p>
                ) : appsError ? (
                  <p className="details-error">{appsError}</p>
                ) : connected.length === 0 ? (
                  <p className="muted">No connected apps yet.</p>
                ) : (
                  <ul className="details-app-list">
                    {connected.map((a) => {
                      const label = serverLabel(a);
                      const on = isLoaded(apps, a);
                      return (
                        <li key={a}>
                          <div>
                            <strong>{label}</strong>
                            <p className="muted">{appLine(perms, apps, a)}</p>
                          </div>
                          <Switch
                            label="Load"
                            checked={on}
                            onChange={(v) => void patch({ apps: withLoad(apps, connected, a, v) }, v ? `${name} loads ${label}` : `${name} no longer loads ${label}`)}
                          />
                          <Switch
                            label="Skip asking"
                            checked={perms.trusted_apps.includes(a)}
                            disabled={!on}
                            onChange={(v) =>
                              void setPerms(withSkipAsking(perms, a, v), v ? `${name} can use ${label} without asking` : `${name} asks before changing things in ${label}`)
                            }
                          />
                        </li>
                      );
                    })}
                  </ul>
                )}
                {perms.allowed_tools.length > 0 && (
                  <>
                    <h4>Always allowed</h4>
                    <ul className="details-tools">
                      {perms.allowed_tools.map((t) => (
                        <li key={t}>
                          {allowedToolLabel(t)}{' '}
                          <Button variant="ghost" onClick={() => void setPerms(withoutTool(perms, t), 'Saved')}>
                            Remove
                          </Button>
                        </li>
                      ))}
                    </ul>
                  </>
                )}
                <p className="muted">
                  Off: the bot does not load this app at all, so it stays faster and cheaper. "Skip asking" only decides whether it checks with you before it changes something in an app it
                  loads.
                </p>
              </section>
            </div>
          ))}
        {tab === 'memory' && <BotMemoryView botId={bot.id} botName={name} toast={toast} />}
        {tab === 'files' && <FilesTab bot={bot} folder={folder} toast={toast} openAt={filesAt} />}
      </Tabs>

      {asking && (
        <Dialog
          open
          title={asking.title}
          onClose={() => setAsking(null)}
          actions={
            <>
              <Button onClick={() => setAsking(null)}>Cancel</Button>
              <Button
                variant="danger"
                onClick={() => {
                  const go = asking.go;
                  setAsking(null);
                  go();
                }}
              >
                Turn on
              </Button>
            </>
          }
        >
          <p>{asking.text}</p>
        </Dialog>
      )}
    </aside>
  );
}

function RoutineRow({
  job,
  bot,
  deviceId,
  run,
}: {
  job: Routine;
  bot: Bot;
  deviceId: string | null;
  run: <R extends BotsRoute>(route: R, args: BotsRouteArgs[R], done: string | null) => Promise<void>;
}) {
  const [open, setOpen] = useState(false);
  const [removing, setRemoving] = useState(false);
  const [lastError, setLastError] = useState<string | null>(null);
  const running = bot.active_run_id !== null && job.last_status === 'running';
  const now = useNow(30_000);
  const here = !job.device || !job.device.id || job.device.id === deviceId;

  useEffect(() => {
    if (!open) return;
    let alive = true;
    botsCall('bots_runs', { job_id: job.id, limit: 1 }).then(
      (r) => {
        const last = readRuns(r)[0];
        if (alive) setLastError(last?.error_text ? last.error_text : last?.status === 'error' ? 'It stopped before finishing.' : null);
      },
      () => {},
    );
    return () => {
      alive = false;
    };
  }, [open, job.id]);

  return (
    <li className="details-routine">
      <div className="details-routine-head">
        <button type="button" className="details-name" aria-expanded={open} onClick={() => setOpen(!open)}>
          {job.name}
          <span className="muted"> {scheduleWords(job.rrule, job.when)}</span>
        </button>
        <Switch
          bare
          label={`${job.name} on`}
          checked={job.enabled}
          onChange={(on) => void run('bots_job_pause', { id: job.id, paused: !on }, on ? `${job.name} is on` : `Paused ${job.name}`)}
        />
      </div>
      <p className="muted">{longStatus(job, running, now)}</p>
      {open && (
        <div className="details-routine-body">
          {job.what && <p>{job.what}</p>}
          {lastError && <p className="details-error">{lastError}</p>}
          <p className="muted">
            Runs on {here ? `${job.device?.name ?? 'this computer'}${job.device?.name ? ' (this computer)' : ''}` : (job.device?.name ?? 'another computer')}
          </p>
          {job.allowed_tools.length > 0 && <p className="muted">Allowed without asking: {job.allowed_tools.map(routineToolWords).join(', ')}</p>}
          <div className="details-actions">
            <Button disabled={running} onClick={() => void run('bots_job_run_now', { id: job.id }, 'Starting in a few seconds')}>
              Run now
            </Button>
            {!here && <Button onClick={() => void run('bots_job_move_here', { id: job.id }, 'It runs on this computer now')}>Move here</Button>}
            <Button variant="ghost" onClick={() => setRemoving(true)}>
              Remove
            </Button>
          </div>
          {removing && (
            <div className="details-confirm" role="alert">
              <p>
                Remove "{job.name}"? {bot.name} stops doing it.
              </p>
              <Button onClick={() => setRemoving(false)}>Cancel</Button>
              <Button
                variant="danger"
                onClick={() => {
                  setRemoving(false);
                  void run('bots_job_delete', { id: job.id }, `Removed ${job.name}`);
                }}
              >
                Remove
              </Button>
            </div>
          )}
        </div>
      )}
    </li>
  );
}

function EditForm({
  bot,
  details,
  perms,
  onCancel,
  onSave,
}: {
  bot: Bot;
  details: BotDetails | null;
  perms: Permissions;
  onCancel: () => void;
  onSave: (patch: Record<string, unknown>) => void;
}) {
  const [name, setName] = useState(bot.name);
  const [role, setRole] = useState(bot.role);
  const [level, setLevel] = useState<Level>(perms.level);
  const [instructions, setInstructions] = useState(details?.instructions ?? '');
  return (
    <form
      className="details-edit"
      onSubmit={(e) => {
        e.preventDefault();
        onSave({ name: name.trim() || bot.name, role, instructions, avatar: details?.avatar ?? bot.avatar, permissions: { ...perms, level } });
      }}
    >
      <TextField label="Name" value={name} maxLength={40} onChange={setName} />
      <TextField label="What it does" value={role} maxLength={120} onChange={setRole} />
      <p className="muted">The mark is made from the team (its shape) and the job (the cut-out), so it updates when you rename the bot.</p>
      <fieldset>
        <legend>What it may do</legend>
        {LEVELS.map((l) => (
          <label key={l.id} className="details-level">
            <input type="radio" name="level" checked={level === l.id} onChange={() => setLevel(l.id)} /> {l.label}
          </label>
        ))}
        <p className="muted">{levelInfo(level).line}</p>
      </fieldset>
      <label className="details-instructions">
        <span>Instructions</span>
        <textarea rows={8} value={instructions} onChange={(e) => setInstructions(e.target.value)} />
      </label>
      <div className="details-actions">
        <Button onClick={onCancel}>Cancel</Button>
        <Button variant="primary" type="submit">
          Save
        </Button>
      </div>
    </form>
  );
}

function FilesTab({ bot, folder, toast, openAt }: { bot: Bot; folder: string | null; toast: Toaster; openAt: ((file: string | null) => void) | null }) {
  const files = usePolled(async () => {
    try {
      return readBotFiles(await botsCall('bots_files', { id: bot.id }));
    } catch {
      return [];
    }
  }, 0);
  const words = platformWords();
  const reveal = (path: string) => api.revealPath(path).catch((e: unknown) => toast(errorText(e)));
  return (
    <div className="details-body">
      <div className="details-actions">
        {openAt && (
          <Button variant="primary" icon="note" onClick={() => openAt(null)}>
            Open folder
          </Button>
        )}
        {folder && (
          <Button icon="folder" onClick={() => void reveal(folder)}>
            {words.reveal}
          </Button>
        )}
      </div>
      <p className="muted">Browse and edit {bot.name}'s instructions, memory and strategy files right here in Norva.</p>
      <h3>What {bot.name} made</h3>
      <OutputsGallery key={bot.id} botId={bot.id} botName={bot.name} />
      <h3>Saved by {bot.name}</h3>
      {!files.data ? (
        <p className="muted">Loading…</p>
      ) : files.data.length === 0 ? (
        <p className="muted">No files yet.</p>
      ) : (
        <ul className="details-files">
          {files.data.map((f) => (
            <li key={f.path}>
              <button type="button" className="details-name" onClick={() => (openAt ? openAt(f.path) : void reveal(f.path))}>
                {f.name}
              </button>
              <span className="muted">
                {f.modified !== null ? new Date(f.modified).toLocaleString() : ''} {f.size !== null ? formatBytes(f.size) : ''}
              </span>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

type Models = { view: ReturnType<typeof readChatModelView>; account: string | null };

function UsesRow({
  botId,
  models,
  details,
  error,
  chosen,
}: {
  botId: string;
  models: Models;
  details: BotDetails | null;
  error: string | null;
  chosen: (models: Models | null, error: string | null) => void;
}) {
  const { options, current } = usesOptions(models.view, { ai: details?.ai ?? null, model: details?.model ?? null, account: models.account });
  const choose = async (value: string) => {
    try {
      const r = await botsCall('bots_ai_choose', chooseArgs(botId, value));
      chosen({ view: readChatModelView(r), account: readBotAccount(r) }, null);
    } catch (e) {
      chosen(null, routeErrorText(e) || errorText(e));
    }
  };
  const used = answeringAi(models.view) ?? 'Your default';
  return (
    <>
      <dt>Uses</dt>
      <dd>
        {options.length <= 1 ? (
          used
        ) : (
          <>
            <select aria-label="Uses" value={current ?? 'app_default'} onChange={(e) => void choose(e.target.value)}>
              {options.map((o) => (
                <option key={o.value} value={o.value}>
                  {o.label}
                  {o.line ? ` (${o.line})` : ''}
                </option>
              ))}
            </select>
            <p className="muted">{usesLine(current, error, options.length)}</p>
          </>
        )}
      </dd>
    </>
  );
}
