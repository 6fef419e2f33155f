import { lazy, Suspense, type ComponentType } from 'react';
import type { Capabilities } from '../api/replies/team';
import { brainPagesOn, isEnabled, isHidden, type Feature } from '../classic/capabilities';
import type { IconName } from '../ui/icons';
import type { AiMode } from './appState';

// Where the screens of the app plug into the frame: one static map from a
// view to the module that draws it, each module in its own folder under
// src/screens/ and loaded the first time it is shown, so the first paint
// stays the same size however many screens there are. The frame owns when a
// screen is shown and what it is handed. How to add one: src/screens/README.md.

export type Phase = 'onboarding' | 'app';
export type BrainState = 'off' | 'downloading' | 'ready';

/** What the frame hands the app's screens; the theme, AI mode and capabilities come from `useAppState`. */
export interface SharedScreenProps {
  /** Onboarding again, from its start or from one of its steps (an index of its step order). */
  replayOnboarding: (step?: number) => void;
}

/** The onboarding's memory-engine step ("Which AI should build your memory?") in its step order. */
export const ONBOARDING_ENGINE_STEP = 4;

export interface OnboardingProps {
  brain: BrainState;
  setBrain: (b: BrainState) => void;
  /** The onboarding's starting step index from the page address, if any. */
  startStep: number | null;
  finish: (brain?: BrainState, options?: { botsFirst?: boolean }) => void;
}

export interface BotsHomeProps extends SharedScreenProps {
  openClassic: (view?: string) => void;
  /** The screen to show first (one named from Settings); "chat" even when the user starts on Memory. */
  startScreen?: HomeScreenName | 'chat' | null;
  /** A screen asked for while the home is open (a new object each time, so the same name can be asked twice). */
  screenRequest?: { name: HomeScreenName | 'chat' } | null;
  /**
   * Settings covers the home: it draws nothing but keeps following its bots,
   * so a run that ends meanwhile still marks its thread and notifies.
   */
  hidden?: boolean;
}

/** The bots home's screens besides the chat (Settings is drawn by the frame). */
export const HOME_SCREENS = ['memory', 'approvals', 'marketplace', 'archived', 'routines'] as const;
export type HomeScreenName = (typeof HOME_SCREENS)[number];
export const isHomeScreen = (name: string): name is HomeScreenName => (HOME_SCREENS as readonly string[]).includes(name);

/** What a screen of the bots home is handed. */
export interface HomeScreenProps {
  /** Back to the chat. */
  back: () => void;
  /** Show a bot's chat, at one of its threads when `run` is given. */
  openBot: (id: string, run?: string) => void;
  /** Another screen of the bots home. */
  openScreen: (name: HomeScreenName) => void;
  /** The classic layout at a view (where the source set-up panels live). */
  openClassic: (view?: string) => void;
  /** Send a message to a bot at once, as the chat would, and follow its answer. */
  send?: (botId: string, text: string) => void;
  /** Put a text into a bot's message box without sending it, and show that chat. */
  draft?: (botId: string, text: string) => void;
}

export interface ClassicScreenProps {
  home: string | null;
  go: (target: string) => void;
  openSource: (path: string) => void;
  openNote: string | null;
  /** The notes screen's open note, tag filter and search palette, held by the frame. */
  setOpenNote?: (path: string | null) => void;
  tagFilter?: string | null;
  setTagFilter?: (tag: string | null) => void;
  openPalette?: () => void;
  /** The screen's count for its navigation entry (the inbox's open items). */
  onCount?: (count: number) => void;
}

/** The search palette (Cmd/Ctrl+K): the classic view's, and the notes browser's elsewhere. */
export interface PaletteProps {
  home: string | null;
  go: (target: string) => void;
  openSource: (path: string) => void;
  close: () => void;
  /** Notes only: where there are no classic views to jump to. */
  notesOnly?: boolean;
}

export interface QuickCaptureProps {
  home: string | null;
  close: () => void;
}

export interface BrainPillProps {
  brain: BrainState;
  setBrain: (b: BrainState) => void;
  go: (target: string) => void;
}

/** What the memory page needs from whoever shows it. */
export interface MemoryPageProps {
  /** Open a note in the notes browser (rooted at the home folder). */
  openNote: (path: string) => void;
  /** Open the notes browser at a folder (the home folder when null). */
  browseFolder: (path: string | null) => void;
  /** Open a source's set-up panel; `files` is the memory locations editor. */
  openSetup: (kind: string) => void;
  /** A connected source's status line, when known ("Synced 2h ago · 40 memories"). */
  sourceStatus?: (kind: string) => { connected: boolean; line: string } | null;
}

export interface MemoryMapOverlayProps {
  onClose: () => void;
  openNote: (path: string) => void;
}

export interface BackgroundWorkProps {
  /** Onboarding finished since the page loaded: the device set-up is not offered then. */
  onboardedThisLoad: boolean;
  /** Where the bars under the title bar go (the rebuild banner, the build-problem card). */
  topSlot: HTMLElement | null;
  /** The strip under the app where the pill and its prompts go, beside nothing they could cover; inline when not given. */
  footSlot?: HTMLElement | null;
  /** Choose the AI that builds memories (the build-problem card's "Set up your AI"). */
  setUpAi?: () => void;
}

export interface FeatureRequestProps extends ClassicScreenProps {
  /** The gated feature whose view was asked for. */
  feature: Feature;
}

/** Where Settings opens: a section ("<name>" or "<name>#<anchor>"), and for "notes" a note or folder. */
export interface SettingsTarget {
  name: string;
  note?: string;
  folder?: string;
}

export interface SettingsProps {
  /** The section to open; a new object opens it again. */
  target: SettingsTarget | null;
  back: () => void;
  replayOnboarding: () => void;
  /** Another screen of the bots home named from Settings ("routines", "archived", "chat"). */
  openScreen: (name: string) => void;
}

/** The support dialog: the app's version, and whether it opens as a bug report. */
export interface SupportProps {
  version: string;
  kind?: 'help' | 'bug';
  onClose: () => void;
}

/** The classic view's settings window; the caller holds the tab. */
export interface ClassicSettingsProps {
  close: () => void;
  tab: string;
  setTab: (tab: string) => void;
  replayOnboarding?: () => void;
  /** After a sign-in or sign-out (the classic view reads its capabilities again). */
  onAccountChange: () => void;
  /** Drawn in place, without backdrop, title or close buttons. */
  inline?: boolean;
  /** Only these tabs, in the window's order. */
  tabs?: readonly string[];
}

export type ScreenModule<P> = { default: ComponentType<P> };

/** A screen drawn by a module that is loaded the first time the screen is shown. */
export interface LazyScreen<P> {
  (props: P): React.JSX.Element;
  /** Load the module now; later first renders then draw at once. */
  preload(): Promise<void>;
  /** True once the module is in hand: a first render now draws at once. */
  loaded(): boolean;
}

export function lazyScreen<P extends object>(load: () => Promise<ScreenModule<P>>): LazyScreen<P> {
  let loaded: ScreenModule<P> | null = null;
  // One load serves a preload and a first render that come close together; a
  // failed load is tried again the next time.
  let loading: Promise<ScreenModule<P>> | null = null;
  const fetchModule = () =>
    (loading ??= load().then(
      (m) => (loaded = m),
      (e: unknown) => {
        loading = null;
        throw e;
      },
    ));
  const preload = () => fetchModule().then(() => {});
  // A module already in hand is handed over synchronously, so a screen that
  // was preloaded draws without a blank frame first.
  const Lazy = lazy(() => (loaded ? ({ then: (ok: (m: ScreenModule<P>) => void) => ok(loaded!) } as Promise<ScreenModule<P>>) : fetchModule()));
  const Screen = (props: P) => (
    <Suspense fallback={<div className="screen-loading" aria-busy="true" />}>
      <Lazy {...props} />
    </Suspense>
  );
  Screen.preload = preload;
  Screen.loaded = () => loaded !== null;
  return Screen;
}

/** An empty, labelled region: the place of a screen that draws nothing yet. */
export function ScreenSlot({ name, label }: { name: string; label: string }) {
  return <section className="screen-slot" data-screen={name} aria-label={label} />;
}

// ---- the map ---------------------------------------------------------------

export const screens = {
  onboarding: lazyScreen<OnboardingProps>(() => import('../screens/onboarding')),
  botsHome: lazyScreen<BotsHomeProps>(() => import('../screens/bots-home')),
  /** Shown in place of a gated classic view whose feature is not enabled. */
  featureRequest: lazyScreen<FeatureRequestProps>(() => import('../screens/feature-request')),
  // The classic view's tools: the search palette, quick capture and the brain status pill.
  palette: lazyScreen<PaletteProps>(() => import('../screens/palette')),
  quickCapture: lazyScreen<QuickCaptureProps>(() => import('../screens/capture')),
  brainPill: lazyScreen<BrainPillProps>(() => import('../screens/brain-pill')),
  /** The background work over the app, in both views: pill, prompts, banner, card. */
  backgroundWork: lazyScreen<BackgroundWorkProps>(() => import('../screens/background-work')),
  /** The memory page: the bots home's "Memory" screen (also the classic view `memory`). */
  memoryPage: lazyScreen<MemoryPageProps>(() => import('../screens/memory-page')),
  /** The memory map on its own, as the classic view's "Memory map" overlay. */
  memoryMap: lazyScreen<MemoryMapOverlayProps>(() => import('../screens/memory-page/overlay')),
  /** The support dialog (classic navigation, the bots home's help menu). */
  support: lazyScreen<SupportProps>(() => import('../screens/support')),
  /** The classic view's settings window. */
  classicSettings: lazyScreen<ClassicSettingsProps>(() => import('../screens/classic-settings')),
  /** Settings, over the bots home. */
  settings: lazyScreen<SettingsProps>(() => import('../screens/settings')),
  /** The recording pill, drawn while a dictation is under way. */
  recordingPill: lazyScreen<RecordingPillProps>(() => import('../screens/dictation/pill')),
  /** The notes browser on its own, as Settings' "Notes and files". */
  notesBrowser: lazyScreen<NotesBrowserProps>(() => import('../screens/notes/browser')),
  // Parts of one screen that another shows: each reached here, so no screen imports another's folder.
  /** Settings' "Diagnostics". */
  diagnostics: lazyScreen<Record<string, never>>(() => import('../screens/diagnostics')),
  /** Settings' "Apps your bots can use". */
  appsSection: lazyScreen<{ openImport: () => void }>(() => import('../screens/apps/AppsSection')),
  /** Settings' "Use Norva memory in your AI apps". */
  elsewhere: lazyScreen<Record<string, never>>(() => import('../screens/apps/MemoryElsewhere')),
  /** The bots home's apps sheet. */
  appsSheet: lazyScreen<{ onClose: () => void }>(() => import('../screens/apps/AppsSheet')),
  /** Settings' team pages. */
  teamMembers: lazyScreen<{ openTeamMemory: () => void }>(() =>
    import('../screens/team/SettingsSections').then((m) => ({ default: m.TeamMembersSection })),
  ),
  teamMemory: lazyScreen<{ openMembers: () => void }>(() =>
    import('../screens/team/SettingsSections').then((m) => ({ default: m.TeamMemorySection })),
  ),
  /** The entities manager inside the memory page. */
  entitiesManager: lazyScreen<{ onOpenSrc: (path: string) => void }>(() => import('../screens/entities')),
  /** The classic settings window's upkeep buttons, from Settings' Help. */
  classicMaintenance: lazyScreen<Record<string, never>>(() => import('../screens/settings/help').then((m) => ({ default: m.ClassicMaintenance }))),
  /** The AI apps one links to the local brain, from the onboarding's mode step. */
  linkList: lazyScreen<{ setAiMode: (m: AiMode) => void; onLinked?: () => void }>(() =>
    import('../screens/onboarding/ModeStep').then((m) => ({ default: m.LinkList })),
  ),
};

export interface RecordingPillProps {
  openDictation: () => void;
}

export interface NotesBrowserProps {
  /** The note to open, or the folder to start in; a new object opens it again. */
  target: { note?: string; folder?: string } | null;
  /** A folder the browser is rooted at and confined to (a bot's folder), instead of the home folder. */
  scope?: string;
}

/** The bots home's screens in the order its navigation lists them; one entry a screen. */
export const homeScreens: { [N in HomeScreenName]?: { label: string; icon: IconName; screen: LazyScreen<HomeScreenProps> } } = {
  memory: { label: 'Memory', icon: 'brain', screen: lazyScreen(() => import('../screens/memory-page/home')) },
  approvals: { label: 'Approvals', icon: 'bell', screen: lazyScreen(() => import('../screens/approvals/home')) },
  marketplace: { label: 'Marketplace', icon: 'globe', screen: lazyScreen(() => import('../screens/bots-market')) },
  routines: { label: 'Routines', icon: 'clock', screen: lazyScreen(() => import('../screens/bots-home/routines/home')) },
};

/** What decides where a classic view appears and what it turns into. */
export interface ClassicViewContext {
  caps: Capabilities;
  botsFirst: boolean;
}

export interface ClassicView<K extends string = string> {
  label: string;
  /** Its entry in the navigation: the main list, the "Brain" group, or none. */
  nav: 'main' | 'brain' | null;
  /** When the navigation offers it (always, when absent). */
  offered?: (c: ClassicViewContext) => boolean;
  /** The feature that gates it: while that is not enabled the request page takes its place. */
  feature?: string;
  /** The view to show instead when the capabilities rule this one out. */
  ruledOut?: (caps: Capabilities) => K | null;
  screen: LazyScreen<ClassicScreenProps>;
}

/** Keeps the views' names as the key type while each entry is read as a `ClassicView`. */
const defineViews = <K extends string>(views: { [V in K]: ClassicView<NoInfer<K>> }) => views;

const enabled = (clientKey: string) => (c: ClassicViewContext) => isEnabled(c.caps, clientKey);

/** The classic views in navigation order; one entry a view. */
export const classicViews = defineViews({
  dashboard: {
    label: 'Dashboard',
    nav: 'main',
    offered: (c) => !c.botsFirst,
    screen: lazyScreen(() => import('../screens/dashboard')),
  },
  claude: {
    label: 'Claude',
    nav: 'main',
    offered: enabled('claudeMode'),
    feature: 'claudeMode',
    ruledOut: (caps) => (isHidden(caps, 'claudeMode') ? 'notes' : null),
    screen: lazyScreen(() => import('../screens/claude')),
  },
  openai: {
    label: 'OpenAI',
    nav: 'main',
    offered: (c) => isEnabled(c.caps, 'openaiMode') && !c.botsFirst,
    feature: 'openaiMode',
    ruledOut: (caps) => (isHidden(caps, 'openaiMode') ? 'notes' : null),
    screen: lazyScreen(() => import('../screens/openai')),
  },
  integrations: {
    label: 'Connections',
    nav: 'main',
    screen: lazyScreen(() => import('../screens/integrations')),
  },
  marketplace: {
    label: 'Marketplace',
    nav: 'main',
    offered: enabled('marketplaceMode'),
    ruledOut: (caps) => (isEnabled(caps, 'marketplaceMode') ? null : 'dashboard'),
    screen: lazyScreen(() => import('../screens/marketplace')),
  },
  team: {
    label: 'Teams',
    nav: 'main',
    offered: enabled('teamMode'),
    feature: 'teamMode',
    ruledOut: (caps) => (isHidden(caps, 'teamMode') ? 'dashboard' : null),
    screen: lazyScreen(() => import('../screens/team')),
  },
  dictation: {
    label: 'Dictation',
    nav: 'main',
    screen: lazyScreen(() => import('../screens/dictation')),
  },
  notes: {
    label: 'Notes',
    nav: 'main',
    screen: lazyScreen(() => import('../screens/notes')),
  },
  memories: {
    label: 'Memories',
    nav: 'brain',
    screen: lazyScreen(() => import('../screens/memories')),
  },
  entities: {
    label: 'Entities',
    nav: 'brain',
    screen: lazyScreen(() => import('../screens/entities')),
  },
  library: {
    label: 'Library',
    nav: 'brain',
    screen: lazyScreen(() => import('../screens/library')),
  },
  brain: {
    label: 'Brain pages',
    nav: 'brain',
    offered: (c) => brainPagesOn(c.caps),
    ruledOut: (caps) => (brainPagesOn(caps) ? null : 'memories'),
    screen: lazyScreen(() => import('../screens/brain')),
  },
  inbox: {
    label: 'Inbox',
    nav: 'brain',
    screen: lazyScreen(() => import('../screens/inbox')),
  },
  memory: {
    label: 'Memory',
    nav: null,
    screen: lazyScreen(() => import('../screens/memory-page/classic')),
  },
});

export type ClassicViewKey = keyof typeof classicViews;

/** The screens the main window draws first in a phase (the bots home has the background work beside it). */
export function firstScreens(phase: Phase): Pick<LazyScreen<never>, 'preload' | 'loaded'>[] {
  return phase === 'onboarding' ? [screens.onboarding] : [screens.botsHome, screens.backgroundWork];
}

/** Load every screen now (tests, which draw screens without waiting on module loads). */
export async function preloadScreens(): Promise<void> {
  const all = [...Object.values(screens), ...Object.values(classicViews).map((v) => v.screen), ...Object.values(homeScreens).map((h) => h.screen)];
  await Promise.all(all.map((s) => s.preload()));
}
