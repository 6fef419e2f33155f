import { useCallback, useEffect, useEffectEvent, useId, useRef, useState, type KeyboardEvent, type ReactNode } from 'react';
import { botsCall, type BotsRouteArgs } from '../../api/bots';
import { errorText } from '../../api/call';
import { useDeepState } from '../../api/latest';
import { readEngineCheck } from '../../api/replies/botsSetup';
import { readChatModelView, readModelSettings, type Bot, type ChatModelView, type ModelSettings } from '../../api/replies/bots';
import { gpuDot, gpuTag, longestWake, takeChatWith } from '../../components/own-models/ownModels';
import { providerOf, useAccounts } from '../../components/plan-usage/accounts';
import { planLeft } from '../../components/plan-usage/usage';
import '../../components/own-models/ownModels.css';
import { raise, useWindowEvent, WINDOW_EVENTS } from '../../lib/events';
import { isObj } from '../../lib/json';
import { useFlag } from '../../lib/preview';
import { platform, platformWords } from '../../lib/platform';
import { Checkbox, Icon, Spinner } from '../../ui';
import { AiLogo } from '../../components/ai-logo/AiLogo';
import { answeringName, EFFORTS, SHORT_AI, SOURCE_LINES } from '../../model/labels';

// Which AI and model answer this chat, and the menu that switches it: for the
// chat, for the bot, or back to the default; the reasoning level; a custom
// Claude model; the connect button of an AI that is not connected.

export interface ModelChooserProps {
  bot: Bot;
  thread: string | null;
  working: boolean;
  onEffortSaved: () => void;
  openSettings: () => void;
  /** Whether Cmd/Ctrl+Shift+M opens this one (only one chooser on screen takes it). */
  shortcut?: boolean;
}

type Choice = { ai: string; model: string | null; preset?: string; account?: string };

export function ModelChooser({ bot, thread, working, onEffortSaved, openSettings, shortcut = true }: ModelChooserProps) {
  const p = platform();
  const words = platformWords(p);
  const [view, setView] = useDeepState<ChatModelView | null>(null);
  const [settings, setSettings] = useDeepState<ModelSettings | null>(null);
  const [open, setOpen] = useState<false | 'click' | 'keys'>(false);
  const [choosing, setChoosing] = useState<string | null>(null);
  const [line, setLine] = useState<string | null>(null);
  const [asDefault, setAsDefault] = useState(false);
  const [custom, setCustom] = useState('');
  // A level just picked shows until the list brings the bot's new level.
  const [picked, setPicked] = useState<{ base: string | null; value: string | null } | null>(null);
  const effort = picked && picked.base === bot.effort ? picked.value : bot.effort;
  const [connect, setConnect] = useState<Record<string, { state: 'connect' | 'check' | 'test' | 'busy'; line: string | null }>>({});
  const anchor = useRef<HTMLDivElement>(null);
  const menu = useRef<HTMLDivElement>(null);
  // The chooser shows both in the message box and in the details panel.
  const customId = useId();

  const load = useCallback(
    async (fresh = false) => {
      try {
        setView(readChatModelView(await botsCall('bots_ai_models', { bot_id: bot.id, ...(thread ? { thread } : {}), ...(fresh ? { fresh: true } : {}) })));
      } catch {
        if (fresh) setLine('Checking the models did not finish. Try again.');
      }
    },
    [bot.id, thread, setView],
  );

  const choose = async (c: Choice, key: string): Promise<boolean> => {
    setChoosing(key);
    setLine(null);
    try {
      const args: BotsRouteArgs['bots_ai_choose'] = {
        bot_id: bot.id, ai: c.ai, model: c.model, as_bot_default: asDefault, ...(thread ? { thread } : {}),
        ...(c.preset !== undefined ? { preset: c.preset } : {}), ...(c.account !== undefined ? { account: c.account } : {}),
      };
      setView(readChatModelView(await botsCall('bots_ai_choose', args)));
      setOpen(false);
      return true;
    } catch (e) {
      setLine(errorText(e) || 'That model could not be picked.');
      return false;
    } finally {
      setChoosing(null);
    }
  };

  // A model asked for by "Start a chat" in Settings is picked for this chat as the view first arrives.
  const pickAsked = useEffectEvent((v: ChatModelView) => {
    const id = takeChatWith();
    if (!id) return;
    const model = v.open_groups.find((g) => g.id === id)?.models[0]?.id ?? null;
    void choose({ ai: 'open_model', preset: id, model }, `o:${id}:${model ?? ''}`).then((ok) => {
      if (!ok) setOpen('click');
    });
  });

  // A model picked elsewhere for this bot (after an unsupported-model error) shows here at once.
  useWindowEvent(WINDOW_EVENTS.modelChosen, (d) => {
    if (isObj(d) && d.botId === bot.id) void load();
  });

  // Reloaded when the bot, the thread or the working state changes.
  useEffect(() => {
    let current = true;
    botsCall('bots_ai_models', { bot_id: bot.id, ...(thread ? { thread } : {}) }).then(
      (r) => {
        if (!current) return;
        const v = readChatModelView(r);
        setView(v);
        pickAsked(v);
      },
      () => {},
    );
    botsCall('bots_model_get').then(
      (r) => current && setSettings(readModelSettings(r)),
      () => {},
    );
    return () => {
      current = false;
    };
  }, [bot.id, thread, working, setView, setSettings]);

  useEffect(() => {
    if (!open) return;
    const away = (e: MouseEvent) => {
      if (!anchor.current?.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener('mousedown', away);
    if (open === 'keys') {
      requestAnimationFrame(() => {
        const rows = [...(menu.current?.querySelectorAll<HTMLElement>('[data-row]:not(:disabled)') ?? [])];
        (rows.find((r) => r.getAttribute('aria-pressed') === 'true') ?? rows[0])?.focus();
      });
    }
    return () => document.removeEventListener('mousedown', away);
  }, [open]);

  const toggle = (how: 'click' | 'keys') => {
    if (open) {
      setOpen(false);
      return;
    }
    setLine(null);
    void load();
    setOpen(how);
  };

  // Cmd+Shift+M (Ctrl+Shift+M off the Mac) opens and closes it.
  const onShortcut = useEffectEvent((e: globalThis.KeyboardEvent) => {
    if ((p === 'mac' ? e.metaKey : e.ctrlKey) && e.shiftKey && e.key.toLowerCase() === 'm') {
      e.preventDefault();
      toggle('keys');
    }
  });
  useEffect(() => {
    if (!shortcut) return;
    const onKey = (e: globalThis.KeyboardEvent) => onShortcut(e);
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [shortcut]);

  const setLevel = async (id: string | null) => {
    setPicked({ base: bot.effort, value: id });
    try {
      await botsCall('bots_update', { id: bot.id, patch: { effort: id } });
      onEffortSaved();
    } catch {
      setPicked(null);
      setLine('The reasoning level did not save. Try again.');
    }
  };

  const runConnect = async (ai: string) => {
    const st = connect[ai]?.state ?? 'connect';
    const set = (state: 'connect' | 'check' | 'test' | 'busy', l: string | null) => setConnect((c) => ({ ...c, [ai]: { state, line: l } }));
    set('busy', null);
    try {
      const r = readEngineCheck(await botsCall('bots_engine_check', { engine: ai, ...(st === 'test' ? { live: true } : st === 'check' ? { refresh: true } : {}) }));
      const { fix, reason } = r;
      const command = fix?.command ?? null;
      if (r.ready) {
        set('connect', null);
        void load();
      } else if (fix?.kind === 'test') {
        set('test', 'Norva could not confirm the sign-in. Test it sends one short message.');
      } else if (fix?.kind === 'signin') {
        try {
          await botsCall('bots_engine_signin', { engine: ai });
          set('check', `Finish signing in in ${words.terminal}, then tap Check.`);
        } catch {
          if (command) void navigator.clipboard?.writeText(command).catch(() => {});
          set('check', command ? `Copied: ${command}` : `Finish signing in in ${words.terminal}, then tap Check.`);
        }
      } else if (fix?.kind === 'install') {
        if (command) void navigator.clipboard?.writeText(command).catch(() => {});
        set('check', command ? `Install it first. Copied: ${command}` : reason || 'Install it first.');
      } else {
        set('check', reason || 'It did not answer. Try again in a moment.');
      }
    } catch {
      set('check', 'The check did not run. Try again.');
    }
  };

  const answering = answeringName(view, settings, bot.model, words.machine);
  const claudeAnswers = answering.ai === 'claude_code';
  const level = EFFORTS.find((e) => e.id === effort);
  const compactName = answering.name.replace(/^Claude /, '');
  const label = `${compactName}${claudeAnswers && effort && level ? ` · ${level.button}` : ''}`;
  const source = view?.current?.source ? SOURCE_LINES[view.current.source] : null;
  const title = `${source ? `${source} Click to switch.` : 'Switch the AI and model for this chat'} (${p === 'mac' ? '⌘ Shift M' : 'Ctrl Shift M'})`;
  const locked = view?.locked === true;
  const cur = view?.current;
  const checked = (ai: string, model: string | null, preset?: string) =>
    cur !== null && cur !== undefined && cur.ai === ai && (cur.model ?? null) === model && (preset === undefined || cur.preset === preset);
  const claudeGroup = view?.groups.find((g) => g.ai === 'claude_code' && g.connected && !g.blocked);
  const ownGpu = useFlag('own_gpu_models');
  const wakeIn = ownGpu && view ? longestWake(view.open_groups) : null;
  const plans = useAccounts();
  // How much of a plan is left: of one account, or of the AI's only account.
  const leftOf = (ai: string, accountId?: string) => {
    const accounts = plans?.providers.find((x) => x.provider === providerOf(ai))?.accounts ?? [];
    const account = accountId !== undefined ? accounts.find((a) => a.id === accountId) : accounts.length === 1 ? accounts[0] : undefined;
    return account ? planLeft(account) : null;
  };
  const limitMark = <Icon name="alert" size={12} label="At limit" className="chooser-limit" />;

  const onMenuKey = (e: KeyboardEvent) => {
    const rows = [...(menu.current?.querySelectorAll<HTMLElement>('[data-row]:not(:disabled)') ?? [])];
    const at = rows.indexOf(document.activeElement as HTMLElement);
    const go = (i: number) => rows[(i + rows.length) % rows.length]?.focus();
    const moves: Record<string, number> = { ArrowDown: at + 1, ArrowUp: at - 1, Home: 0, End: -1 };
    if (e.key in moves) {
      e.preventDefault();
      go(moves[e.key]!);
    } else if (e.key === 'Escape') {
      e.stopPropagation();
      setOpen(false);
    }
  };

  const row = (key: string, labelText: string, tag: ReactNode, isChecked: boolean, pick: () => void, ai?: string, dot?: string, atLimit = false) => (
    <button
      key={key}
      type="button"
      data-row
      aria-pressed={isChecked}
      disabled={locked && !isChecked}
      className="chooser-row"
      onClick={pick}
    >
      <span className="chooser-check">{choosing === key ? <Spinner label="Choosing" /> : isChecked ? <Icon name="check" size={14} /> : null}</span>
      {ai && <AiLogo ai={ai} size={14} label="" />}
      {dot && <span className={`gpu-dot gpu-dot-${dot}`} aria-hidden="true" />}
      <span>{labelText}</span>
      {tag && <span className="muted">{tag}</span>}
      {atLimit && limitMark}
    </button>
  );

  let acpShown = false;
  return (
    <div className="chooser" ref={anchor}>
      <button type="button" className="btn ghost chooser-button" title={title} aria-haspopup="dialog" aria-expanded={open !== false} onClick={() => toggle('click')}>
        {answering.ai !== 'open_model' && <AiLogo ai={answering.ai} size={14} label="" />}
        {label}
        <Icon name="expand" size={14} />
      </button>
      {open && (
        <div className="chooser-menu" role="dialog" aria-label="Model for this chat" ref={menu} onKeyDown={onMenuKey}>
          <div className="chooser-head">
            <strong>Model for this chat</strong>
            <button type="button" className="btn ghost" data-row title="Check which models your plans can use" aria-label="Check which models your plans can use" onClick={() => void load(true)}>
              <Icon name="refresh" size={14} />
            </button>
          </div>
          {!view && <p className="muted">Loading models...</p>}
          {locked && <p className="muted">Your admin keeps bots on the model set in Settings.</p>}
          {view?.open_groups.flatMap((g) => {
            const gpu = g.gpu ? gpuTag(g.status) : null;
            const tag = gpu ? (
              <>
                {gpu.text}
                {gpu.asleep && <Icon name="moon" size={12} label="asleep" className="chooser-asleep" />}
              </>
            ) : g.custom ? g.tag : g.name;
            return g.models.map((m) =>
              row(
                `o:${g.id}:${m.id}`,
                g.custom ? `${g.name}${g.models.length > 1 ? ` · ${m.label}` : ''}` : m.label,
                tag,
                checked('open_model', m.id, g.id),
                () => void choose({ ai: 'open_model', preset: g.id, model: m.id }, `o:${g.id}:${m.id}`),
                undefined,
                g.gpu ? gpuDot(g.status) : undefined,
              ),
            );
          })}
          {view?.groups.map((g) => {
            const head = g.acp && !acpShown ? (
              <p key={`acp:${g.ai}`} className="chooser-sub" title="These agents run through the Agent Client Protocol, an open standard for coding agents.">
                Through ACP
              </p>
            ) : null;
            if (g.acp) acpShown = true;
            if (!g.connected || g.blocked) {
              const c = connect[g.ai];
              return (
                <div key={g.ai}>
                  {head}
                  <div className="chooser-off">
                    <AiLogo ai={g.ai} size={14} label="" />
                    <span>{g.name}</span>
                    {g.blocked ? (
                      <span className="muted">Off</span>
                    ) : (
                      <button type="button" className="btn" data-row disabled={c?.state === 'busy'} onClick={() => void runConnect(g.ai)}>
                        {c?.state === 'busy' ? 'Checking' : c?.state === 'check' ? 'Check' : c?.state === 'test' ? 'Test it' : 'Connect'}
                      </button>
                    )}
                  </div>
                  {c?.line && <p className="chooser-line">{c.line}</p>}
                </div>
              );
            }
            const models = [...g.models];
            if (g.ai === 'claude_code' && cur?.ai === 'claude_code' && cur.model && !models.some((m) => m.id === cur.model)) {
              models.push({ id: cur.model, label: cur.model, line: null });
            }
            const accounts = view.accounts[g.ai === 'grok_acp' ? 'grok' : g.ai] ?? [];
            const left = leftOf(g.ai);
            const tag = `${g.tag ?? SHORT_AI[g.ai] ?? g.name}${left ? ` · ${left.text}` : ''}`;
            return (
              <div key={g.ai}>
                {head}
                {models.map((m) => row(`${g.ai}:${m.id}`, m.label, tag, checked(g.ai, m.id), () => void choose({ ai: g.ai, model: m.id }, `${g.ai}:${m.id}`), g.ai, undefined, left?.atLimit))}
                {accounts.length > 1 && (
                  <div className="chooser-accounts">
                    {[{ id: 'auto', label: 'Automatic' }, ...accounts].map((a) => {
                      const own = a.id === 'auto' ? null : leftOf(g.ai, a.id);
                      return (
                        <button
                          key={a.id}
                          type="button"
                          data-row
                          className={own?.atLimit ? 'btn ghost chooser-at-limit' : 'btn ghost'}
                          aria-pressed={(view.chat_account ?? 'auto') === a.id}
                          title={a.id === 'auto' ? 'Uses your accounts in order and moves on at a limit' : `Run this chat on ${a.label}${own ? ` (${own.text})` : ''}`}
                          onClick={() => void choose({ ai: g.ai, model: cur?.ai === g.ai ? cur.model : null, account: a.id }, `acct:${a.id}`)}
                        >
                          {a.label}
                          {own && <span className="muted">{own.text}</span>}
                          {own?.atLimit && limitMark}
                        </button>
                      );
                    })}
                  </div>
                )}
              </div>
            );
          })}
          {claudeAnswers && !locked && (
            <div className="chooser-effort" role="group" aria-label="Reasoning" title="How hard Claude thinks before answering. Higher is slower and better for hard work.">
              <span className="chooser-sub">Reasoning</span>
              {EFFORTS.map((e) => (
                <button key={e.button} type="button" data-row className="btn ghost" aria-pressed={effort === e.id} title={e.title} onClick={() => void setLevel(e.id)}>
                  {e.button}
                </button>
              ))}
            </div>
          )}
          {claudeGroup && !locked && (
            <form
              className="chooser-custom"
              onSubmit={(e) => {
                e.preventDefault();
                if (custom.trim()) void choose({ ai: 'claude_code', model: custom.trim() }, 'custom');
              }}
            >
              <label className="sr-only" htmlFor={customId}>
                Other Claude model
              </label>
              <input id={customId} value={custom} onChange={(e) => setCustom(e.target.value)} placeholder="Other Claude model, e.g. claude-fable-5-2" />
              <button type="submit" className="btn" data-row>
                Use
              </button>
            </form>
          )}
          <Checkbox label="Always use for this bot" checked={asDefault} onChange={setAsDefault} />
          {cur?.source === 'chat' && (
            <button type="button" className="btn ghost" data-row onClick={() => void choose({ ai: 'app_default', model: null }, 'default')}>
              Use default
            </button>
          )}
          {wakeIn && (
            <p className="chooser-foot muted">
              {`Asleep models wake in ${wakeIn}. Manage them in `}
              <button type="button" className="btn ghost" data-row onClick={() => raise(WINDOW_EVENTS.openSettings, { section: 'mymodels' })}>
                My models
              </button>
              .
            </p>
          )}
          {line && <p className="chooser-line" role="alert">{line}</p>}
          <p className="chooser-foot muted">
            Applies to this chat. Default is in Settings.{' '}
            <button type="button" className="btn ghost" data-row onClick={openSettings}>
              Settings
            </button>
          </p>
        </div>
      )}
    </div>
  );
}
