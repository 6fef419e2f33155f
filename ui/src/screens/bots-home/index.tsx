import { Suspense, useCallback, useEffect, useEffectEvent, useMemo, useRef, useState } from 'react';
import { botsCall } from '../../api/bots';
import { api, errorText } from '../../api/call';
import { readModelSettings, type Bot, type BotMessage, type ModelSettings } from '../../api/replies/bots';
import { homeScreens, screens, type BotsHomeProps, type HomeScreenName, type SupportProps } from '../../frame/screens';
import { Guard } from '../../frame/Guard';
import { appVersion } from '../../api/updater';
import { isObj, str } from '../../lib/json';
import { platform, platformWords, shortcut } from '../../lib/platform';
import { accountInitials } from '../../model/account';
import { raise, useWindowEvent, WINDOW_EVENTS } from '../../lib/events';
import { setPreviewMode, startOn, usePreviewMode, isStaff } from '../../lib/preview';
import { readString, removeKey, STORAGE_KEYS, writeString } from '../../lib/storage';
import { listenFromEffect } from '../../shell/bridge';
import { Button, cx, Icon, IconButton, Menu } from '../../ui';
import { MarksProvider } from '../../components/bot-mark/BotMark';
import { Composer } from './Composer';
import { WakingStrip } from '../../components/own-models/WakingStrip';
import { historyOf } from './compose';
import { localModelOffer } from '../../model/labels';
import { ModelChooser } from './ModelChooser';
import { MessageList, type ChatSlots } from './MessageList';
import { MessageCard } from './approvals/MessageCard';
import { Rail } from './Rail';
import { DetailsPanel } from './details/DetailsPanel';
import { BotFilesPanel, type BotFilesTarget } from './details/BotFilesPanel';
import { RAIL_DEFAULT, stepZoom, storedZoom, unreadBots } from '../../model/rail';
import { useBotsHome, useOneToast } from './useBotsHome';
import { focusComposer, useDrafts, useHomeKeys, useRailWidth, useSpineSwitch } from './useHomeParts';
import { useBotActions } from './useBotActions';
import { BotDialogs } from './BotDialogs';
import { useAppState } from '../../frame/appState';
import { useShipSlot } from './ship/ShipSlot';
import { Handoffs } from './handoffs/Handoffs';
import { reviewApprovals } from './handoffs/handoffs';
import { ArchivedThreads } from './threads/Archived';
import { SearchDialog } from './threads/Search';
import { ThreadHead } from './threads/ThreadHead';
import { ShortcutsSheet } from './chat/Shortcuts';
import { ThreadList, useThreadsFold } from './threads/ThreadList';
import { ThreadTabs } from './threads/ThreadTabs';
import { useThreads } from './threads/useThreads';
import { stepThread } from './threads/model';
import { useApprovals } from '../../components/approvals/useApprovals';
import { approvalsButtonText, waitingByBot, waitingTotal } from '../../model/approvals';
import { ApprovalsProvider } from '../../components/approvals/context';
import { OtherRequests } from './approvals/OtherRequests';
import './bots-home.css';

// The bots home: the rail of bots on the left, the chat with the active bot
// on the right, and the dialogs that make, name, rename and delete bots.

// The rail's Apps sheet brings the AI apps panel with it, so it loads when first opened.

// The cards a message can carry (requests, questions, e-mail drafts, posts to review) draw themselves.
const card = (m: BotMessage) => <MessageCard message={m} />;
const CARD_SLOTS: ChatSlots = { approval: card, content: card, choice: card, email: card };

export default function BotsHome(props: BotsHomeProps) {
  const p = platform();
  const { theme, setTheme, capabilities, refreshCapabilities } = useAppState();
  const { show: toast, takeAction } = useOneToast();
  const home = useBotsHome(toast);
  const { list, activeBot } = home;
  const approvals = useApprovals();
  const waitingTotalNow = approvals.list ? waitingTotal(approvals.list) : 0;
  const waitingPerBot = useMemo(() => (approvals.list ? waitingByBot(approvals.list) : undefined), [approvals.list]);
  const [support, setSupport] = useState<SupportProps['kind'] | null>(null);
  const [version, setVersion] = useState('');
  useEffect(() => {
    let alive = true;
    void appVersion().then((v) => alive && setVersion(v));
    return () => {
      alive = false;
    };
  }, []);
  const closeSupport = () => setSupport(null);
  const [bannerHidden, setBannerHidden] = useState(false);
  const [detailsOpen, setDetailsOpen] = useState(false);
  // A bot's files panel, over the chat of that bot.
  const [botFiles, setBotFiles] = useState<(BotFilesTarget & { botId: string }) | null>(null);
  const [zoom, setZoom] = useState(() => storedZoom(readString(STORAGE_KEYS.chatZoom)));
  const rail = useRef<HTMLElement>(null);
  const railWidth = useRailWidth(rail);
  const { dialog, setDialog, dialogOpen: dialogOpenRef, actions: botActions } = useBotActions(home, toast, rail);
  const preview = usePreviewMode();
  // The main area shows the chat or one other screen; the first is Memory when the user starts there.
  const [screen, setScreen] = useState<HomeScreenName | 'chat' | 'archived'>(() => props.startScreen ?? (startOn() === 'memory' ? 'memory' : 'chat'));
  const showChat = () => setScreen('chat');
  // A screen asked for while the home stays open (leaving Settings, or a screen Settings named).
  const [request, setRequest] = useState(props.screenRequest);
  if (props.screenRequest !== request) {
    setRequest(props.screenRequest);
    if (props.screenRequest) setScreen(props.screenRequest.name);
  }
  // Leaving Settings asks again whether Claude Code is ready: it may have been set up there.
  const wasHidden = useRef(props.hidden === true);
  const { askClaude } = home;
  useEffect(() => {
    if (wasHidden.current && !props.hidden) askClaude();
    wasHidden.current = props.hidden === true;
  }, [props.hidden, askClaude]);
  const [searching, setSearching] = useState(false);
  const [appsOpen, setAppsOpen] = useState(false);
  const [shortcutsOpen, setShortcutsOpen] = useState(false);
  // Under Settings the user looks at no thread, so every thread's news is told.
  const threads = useThreads(home, toast, screen === 'chat' && !props.hidden);
  const threadsFold = useThreadsFold(home.activeId);
  const unread = useMemo(() => unreadBots(home.threads), [home.threads]);
  const shipSlot = useShipSlot(home.activeId, activeBot?.name ?? null, home.messages, approvals.list?.sets);
  // A thread of any bot: select the bot, then the thread once that bot is the active one.
  const pendingOpen = useRef<{ bot: string; run: string; runs: string[] } | null>(null);
  const openRun = (run: string, runs: string[]) => {
    const t = threads.threads.find((x) => x.run === run || x.runs.includes(run));
    if (t) threads.open(t);
    else home.setOpenThread({ run, runs });
  };
  const openBotThread = (bot: string, run: string | null, runs: string[] = run ? [run] : []) => {
    setScreen('chat');
    pendingOpen.current = null;
    if (!run) {
      home.select(bot);
      home.setOpenThread(null);
    } else if (bot === home.activeId) openRun(run, runs);
    else {
      pendingOpen.current = { bot, run, runs };
      home.select(bot);
    }
  };
  const onActiveBot = useEffectEvent(() => {
    const want = pendingOpen.current;
    if (!want || home.activeId !== want.bot) return;
    pendingOpen.current = null;
    openRun(want.run, want.runs);
  });
  useEffect(() => onActiveBot(), [home.activeId]);
  useWindowEvent(WINDOW_EVENTS.openMemory, () => setScreen('memory'));
  useWindowEvent(WINDOW_EVENTS.startOn, (d) => {
    if (d !== 'memory' && d !== 'bots') return;
    setScreen((now) => (now === 'chat' || now === 'memory' ? (d === 'memory' ? 'memory' : 'chat') : now));
  });

  const reload = () => void home.loadList();

  useSpineSwitch();

  // A rewound thread, or a bot picked on the Spine: show that bot and follow its run.
  const openFrom = (detail: unknown, botKey: string, runKey: string) => {
    if (!isObj(detail)) return;
    const bot = str(detail[botKey]);
    if (!bot) return;
    showChat();
    home.select(bot);
    void home.loadList();
    void home.loadBot(bot);
    const run = str(detail[runKey]) ?? (isObj(detail.run) ? str(detail.run.id) : null);
    if (run) home.follow(bot, run);
  };
  useWindowEvent(WINDOW_EVENTS.rewound, (d) => openFrom(d, 'botId', 'run'));
  const onSpineOpen = useEffectEvent((payload: unknown) => openFrom(payload, 'bot', 'run'));
  useEffect(() => listenFromEffect('spine:open', (payload) => onSpineOpen(payload)), []);

  // ---- keyboard -----------------------------------------------------------------------

  const order = useRef<Bot[]>([]);
  const setOrder = useCallback((bots: Bot[]) => {
    order.current = bots;
  }, []);
  useHomeKeys({
    off: () => props.hidden === true || dialog !== null,
    thread: (by) => {
      showChat();
      if (by === 'new') home.setOpenThread('new');
      else {
        const now = home.openThread === null || home.openThread === 'new' ? null : home.openThread.run;
        threads.open(stepThread([...threads.divided.shown, ...threads.divided.settled], now, by));
      }
    },
    bot: (index) => {
      const bot = order.current[index];
      if (bot) home.select(bot.id);
      return bot !== undefined;
    },
    zoom: (by) =>
      setZoom((z) => {
        const next = by === 0 ? 1 : stepZoom(z, by);
        if (next === 1) removeKey(STORAGE_KEYS.chatZoom);
        else writeString(STORAGE_KEYS.chatZoom, String(next));
        toast(`Chat text ${Math.round(next * 100)}%`);
        return next;
      }),
    search: () => setSearching(true),
    undo: () => {
      const run = takeAction();
      run?.();
      return run !== null;
    },
  });

  // ---- drawing --------------------------------------------------------------------------------

  const claudeBanner =
    !bannerHidden && home.claude && !home.claude.ok
      ? home.claude.code === 'not_installed'
        ? 'Your bots need Claude Code on this computer.'
        : home.claude.code === 'not_signed_in'
          ? 'Sign in to Claude Code so your bots can work.'
          : null
      : null;
  const liveStatus = (() => {
    const live = home.runstate?.live?.run_id;
    const mid = live ? home.live.current[live] : undefined;
    return mid ? home.live.status[mid]?.text ?? null : null;
  })();
  const history = useMemo(() => historyOf(home.messages), [home.messages]);

  // The model view, asked when the bot or its working state changes, for the local model offer.
  const [modelView, setModelView] = useState<ModelSettings | null>(null);
  useEffect(() => {
    let current = true;
    botsCall('bots_model_get').then(
      (r) => current && setModelView(readModelSettings(r)),
      () => {},
    );
    return () => {
      current = false;
    };
  }, [home.activeId, home.working]);
  const offer = localModelOffer(modelView);
  const threadKey = home.openThread === null ? 'main' : home.openThread === 'new' ? 'new' : home.openThread.run;
  const autoOn = home.ownSkip ?? activeBot?.skip_approvals ?? false;
  const autoTitle = activeBot
    ? home.openThread === null
      ? `${activeBot.name}'s default for new threads: ${autoOn ? 'acts without asking you first' : 'asks before acting'}. Open a thread to change it there only.`
      : `Only for this thread: ${autoOn ? 'acts without asking you first.' : 'asks before acting.'} ${
          home.ownSkip !== null ? `New threads use ${activeBot.name}'s default (${activeBot.skip_approvals ? 'on' : 'off'}).` : `Follows ${activeBot.name}'s default until you switch it here.`
        }`
    : '';
  const { draftTurn, storeDraft } = useDrafts();
  const putDraft = (text: string) => {
    if (activeBot) storeDraft(activeBot.id, threadKey, text);
  };
  // Another screen's draft for a bot: its main chat opens with the text in the box, not sent.
  const draftFor = (botId: string, text: string) => {
    storeDraft(botId, 'main', text);
    openBotThread(botId, null);
  };
  const signedIn = capabilities.signedIn;
  const account = capabilities.account;
  const initials = accountInitials(account?.email);
  const chooser = (bot: Bot | null, shortcut = true) =>
    bot ? (
      <ModelChooser
        key={bot.id}
        bot={bot}
        thread={home.openThread && home.openThread !== 'new' ? home.openThread.run : null}
        working={home.working}
        onEffortSaved={reload}
        openSettings={openSettings}
        shortcut={shortcut}
      />
    ) : null;
  const filesShown = botFiles && botFiles.botId === activeBot?.id ? botFiles : null;
  const OtherScreen = screen === 'chat' || screen === 'archived' ? null : homeScreens[screen]?.screen;
  // Settings is a screen of its own; it opens at the AI section.
  const openSettings = () => raise(WINDOW_EVENTS.openSettings, { section: 'model' });

  if (props.hidden) return null;
  return (
    <MarksProvider bots={list.bots} pack={list.icon_pack}>
      <section className="bots-home" data-screen="bots-home" aria-label="Bots" style={{ ['--chat-zoom' as string]: String(zoom) }}>
        <aside className="bots-rail" ref={rail} style={railWidth.width !== null ? { width: railWidth.width } : undefined} aria-label="Your bots">
          <div className="rail-top">
            <span className="rail-title">Bots</span>
<span>
              <IconButton icon="search" label="Search bots, threads and chats" onClick={() => setSearching(true)} />
              <IconButton icon="add" label="New bot" onClick={() => setDialog({ kind: 'new', name: '', role: '', error: null })} />
            </span>
          </div>
          <nav className="rail-screens" aria-label="Screens">
            {Object.entries(homeScreens).map(([name, entry]) => (
              <button
                key={name}
                type="button"
                className={cx('rail-screen', screen === name && 'active')}
                aria-current={screen === name ? 'page' : undefined}
                aria-label={name === 'approvals' ? approvalsButtonText(waitingTotalNow) : undefined}
                onClick={() => setScreen(screen === name ? 'chat' : (name as HomeScreenName))}
              >
                <Icon name={entry.icon} size={16} />
                {entry.label}
                {/* Drawn by the style sheet, so that the visible text stays part of the name. */}
                {name === 'approvals' && waitingTotalNow > 0 && <span className="rail-badge" aria-hidden="true" data-n={waitingTotalNow} />}
              </button>
            ))}
          </nav>
          <div className="rail-body">
            <Rail
              list={list}
              activeId={home.activeId}
              onOrder={setOrder}
              waiting={waitingPerBot}
              unread={unread}
              threadCount={threadsFold.folded ? threads.divided.shown.length : null}
              actions={{
                select: (id) => {
                  showChat();
                  if (id === home.activeId) home.setOpenThread(null);
                  home.select(id);
                },
                pin: (b) => void botActions.pin(b),
                reorderPins: (pins) => void botActions.reorderPins(pins),
                rename: (b) => setDialog({ kind: 'rename', bot: b, name: b.name }),
                icon: (b) => setDialog({ kind: 'icon', bot: b }),
                remove: (b) => setDialog({ kind: 'delete', bot: b }),
              }}
            />
          </div>
          <div className="rail-threads">
            <ThreadList
              t={threads}
              newOpen={home.openThread === 'new'}
              inChat={screen === 'chat'}
              onNewThread={() => {
                setScreen('chat');
                home.setOpenThread('new');
                focusComposer();
              }}
              onArchived={() => setScreen('archived')}
              fold={threadsFold}
            />
          </div>
          {home.jobs && (
            <p className="rail-jobs muted">
              Routines: <span>{home.jobs}</span>
            </p>
          )}
          <div className="rail-foot">
            <Menu
              label={account ? `Account: ${account.name ?? account.email}` : signedIn ? 'Account: signed in' : 'Account: not signed in'}
              icon="user"
              face={initials ? <span className="rail-initials" aria-hidden="true">{initials}</span> : undefined}
              variant="ghost"
              items={[
                { label: account ? account.name ?? account.email : signedIn ? 'Signed in' : 'Not signed in', hint: account ? 'Signed in' : undefined, disabled: true, onSelect: () => {} },
                'separator',
                { label: 'Settings', icon: 'settings', onSelect: () => raise(WINDOW_EVENTS.openSettings, { section: 'account' }) },
                signedIn
                  ? {
                      label: 'Sign out',
                      icon: 'lock',
                      onSelect: () => {
                        toast('Signing out...');
                        api.teamLogout().then(
                          () => refreshCapabilities(),
                          (e: unknown) => toast(errorText(e)),
                        );
                      },
                    }
                  : { label: 'Sign in', icon: 'key', onSelect: () => raise(WINDOW_EVENTS.openSettings, { section: 'account' }) },
              ]}
            />
            <Button variant="ghost" icon="link" title="Apps your bots use, and your memory in other AIs" onClick={() => setAppsOpen(true)}>
              Apps
            </Button>
            <Menu
              label="Help and feedback"
              icon="info"
              variant="ghost"
              items={[
                { label: 'Ask for help', onSelect: () => setSupport('help') },
                { label: 'Report a bug', onSelect: () => setSupport('bug') },
                { label: 'Keyboard shortcuts', hint: shortcut('/'), onSelect: () => setShortcutsOpen(true) },
              ]}
            />
            <IconButton
              icon={theme === 'dark' ? 'sparkle' : 'eye'}
              label={theme === 'dark' ? 'Switch to light mode' : 'Switch to dark mode'}
              onClick={() => setTheme(theme === 'dark' ? 'light' : 'dark')}
            />
            {isStaff() && preview === 'user' && (
              <span className="rail-pill">
                Viewing as user{' '}
                <button type="button" className="btn ghost" title="Switch back to Internal (all features)" onClick={() => setPreviewMode('internal')}>
                  Switch back
                </button>
              </span>
            )}
          </div>
        </aside>
        <div
          className="rail-sep"
          role="separator"
          aria-orientation="vertical"
          aria-label="Resize sidebar"
          aria-valuemin={200}
          aria-valuemax={520}
          aria-valuenow={railWidth.width ?? RAIL_DEFAULT}
          title="Drag to resize, double-click to reset"
          tabIndex={0}
          onPointerDown={railWidth.down}
          onPointerMove={railWidth.move}
          onPointerUp={railWidth.up}
          onDoubleClick={railWidth.reset}
          onKeyDown={railWidth.key}
        />
        <ApprovalsProvider
          value={{
            botId: home.activeId,
            botName: activeBot?.name ?? 'Your bot',
            bots: list.bots,
            list: approvals.list,
            reloadList: approvals.reload,
            reload: () => {
              approvals.reload();
              reload();
              if (home.activeId) void home.loadBot(home.activeId);
            },
            follow: (bot, run) => {
              home.follow(bot, run);
              reload();
            },
            openApprovals: () => setScreen('approvals'),
          }}
        >
        {screen === 'archived' ? (
          <main className="bots-main bots-screen" aria-label="Archived threads">
            <ArchivedThreads bots={list.bots} settleDays={threads.settleDays} toast={toast} onOpen={(bot, run, runs) => openBotThread(bot, run, runs)} />
          </main>
        ) : screen !== 'chat' && OtherScreen ? (
          <main className="bots-main bots-screen" aria-label={homeScreens[screen]?.label}>
            <OtherScreen
              back={showChat}
              openBot={(id, run) => openFrom({ bot: id, run }, 'bot', 'run')}
              openScreen={setScreen}
              openClassic={props.openClassic}
              send={(botId, text) => void home.send(text, [], {}, botId)}
              draft={draftFor}
            />
          </main>
        ) : (
          <>
          {filesShown ? (
            <main className="bots-main bots-screen" aria-label={`${filesShown.botName}'s files`}>
              <BotFilesPanel
                target={filesShown}
                back={() => {
                  setBotFiles(null);
                  setDetailsOpen(true);
                }}
                toast={toast}
              />
            </main>
          ) : (
          <main className="bots-main" aria-label={activeBot ? `Chat with ${activeBot.name}` : 'Chat'}>
            {claudeBanner && (
              <div className="claude-banner" role="status">
                <span>{claudeBanner}</span>
                <Button variant="secondary" onClick={openSettings}>
                  Set up
                </Button>
                <IconButton icon="close" label="Hide" onClick={() => setBannerHidden(true)} />
              </div>
            )}
            <header className="chat-head">
              <h1>{activeBot?.name ?? (home.loaded ? 'No bot yet' : '')}</h1>
              {activeBot?.role && <p className="muted">{activeBot.role}</p>}
              {activeBot && (
                <IconButton icon="side-panel" label={`${activeBot.name} details`} aria-pressed={detailsOpen} onClick={() => setDetailsOpen(!detailsOpen)} />
              )}
            </header>
            <ThreadTabs
              t={threads}
              liveLine={(x) => {
                const mid = x.runs.map((r) => home.live.current[r]).find(Boolean);
                const st = mid ? home.live.status[mid] : undefined;
                return st?.botSet ? st.text : null;
              }}
            />
            <ThreadHead t={threads} isNew={home.openThread === 'new'} onOpenBot={(bot, run) => openBotThread(bot, run)} />
            <div className="chat-body">
              <MessageList
                messages={home.messages}
                live={home.live}
                runstate={home.runstate}
                bot={activeBot}
                bots={list.bots}
                working={home.working}
                openThread={home.openThread}
                onBackToMain={() => home.setOpenThread(null)}
                onRetry={home.retry}
                onSetUp={openSettings}
                onSend={(text) => void home.send(text, [])}
                onFollow={home.follow}
                onReload={() => {
                  if (home.activeId) void home.loadBot(home.activeId);
                  reload();
                }}
                onDraft={putDraft}
                onOpenThread={(bot, run) => openBotThread(bot, run)}
                toast={toast}
                slots={{
                  ...CARD_SLOTS,
                  otherApprovals: () => <OtherRequests thread={home.openThread} onOpenBot={(id) => openBotThread(id, null)} />,
                  handoff: (m) =>
                    home.activeId ? (
                      <Handoffs
                        botId={home.activeId}
                        message={m}
                        bots={list.bots}
                        actions={{
                          openThread: (bot, run) => openFrom({ bot, run }, 'bot', 'run'),
                          review: (asks) => reviewApprovals(document, asks.map((a) => a.id), () => setScreen('approvals')),
                        }}
                      />
                    ) : null,
                  ship: shipSlot,
                }}
              />
            </div>
            <WakingStrip status={liveStatus} onStop={() => void home.stop()} />
            <Composer
              key={activeBot ? `${activeBot.id}:${threadKey}:${draftTurn}` : 'none'}
              bot={activeBot}
              bots={list.bots}
              working={home.working}
              liveStatus={liveStatus}
              threadKey={threadKey}
              placeholder={
                activeBot && home.openThread !== null
                  ? home.openThread === 'new'
                    ? `Start a new thread with ${activeBot.name}`
                    : home.working
                      ? 'Add to this thread'
                      : 'Continue this thread'
                  : null
              }
              history={history}
              auto={{ on: autoOn, title: autoTitle, flip: (on) => void home.setAuto(on) }}
              modelChooser={chooser(activeBot)}
              railBox={() => rail.current?.getBoundingClientRect() ?? null}
              dialogOpen={() => dialogOpenRef.current}
              onSend={(text, paths, mode, threads) =>
                home.send(text, paths, {
                  ...(mode ? { mode } : {}),
                  ...(threads.length > 0 ? { context_threads: threads.map(({ bot_id, run, title }) => ({ bot_id, run, title })) } : {}),
                })
              }
              onStop={() => void home.stop()}
              onTryLater={() => void home.stop(true)}
              localOffer={offer ? { label: offer.label, use: () => void home.switchToLocal(offer, platformWords(p).machine) } : null}
            />
          </main>
          )}
          {detailsOpen && activeBot && (
            <DetailsPanel
              key={activeBot.id}
              bot={activeBot}
              home={null}
              deviceId={list.device?.id ?? null}
              toast={toast}
              reloadList={reload}
              close={() => setDetailsOpen(false)}
              modelChooser={chooser(activeBot, false)}
              openFiles={(folder, file) => {
                // The files panel takes the whole width; Back brings the details again.
                setDetailsOpen(false);
                setBotFiles({ botId: activeBot.id, botName: activeBot.name, folder, file });
              }}
            />
          )}
          </>
        )}
        </ApprovalsProvider>

        <BotDialogs dialog={dialog} setDialog={setDialog} actions={botActions} activeBot={activeBot} toast={toast} reload={reload} />
        {searching && (
          <SearchDialog
            bots={list.bots}
            onClose={() => setSearching(false)}
            onBot={(id) => openBotThread(id, null)}
            onThread={(bot, run) => openBotThread(bot, run)}
          />
        )}
        {appsOpen && (
          <Suspense fallback={null}>
            <screens.appsSheet onClose={() => setAppsOpen(false)} />
          </Suspense>
        )}
        {shortcutsOpen && <ShortcutsSheet onClose={() => setShortcutsOpen(false)} />}

        {support && (
          <Guard label="Contact support" onDismiss={closeSupport}>
            <screens.support version={version} kind={support} onClose={closeSupport} />
          </Guard>
        )}
      </section>
    </MarksProvider>
  );
}
