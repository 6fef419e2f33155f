import type { ComponentType } from 'react';
import type { Capabilities } from '../classic/capabilities';

// Where the screens of the app plug into the frame. The frame owns when a
// screen is shown and what it is handed; each screen's module registers its
// component here. Until one is registered its place stays an empty, labelled
// region, so the frame and its states can be driven on their own.

export type Theme = 'light' | 'dark';
export type Phase = 'onboarding' | 'app';
export type BrainState = 'off' | 'downloading' | 'ready';
export type AiMode = 'local' | 'cloud' | 'managed' | 'subscription';

export interface SharedScreenProps {
  theme: Theme;
  setTheme: (t: Theme) => void;
  aiMode: AiMode;
  setAiMode: (m: AiMode) => void;
  capabilities: unknown;
  refreshCapabilities: () => void;
  replayOnboarding: () => void;
}

export interface OnboardingProps {
  theme: Theme;
  setTheme: (t: Theme) => void;
  aiMode: AiMode;
  setAiMode: (m: AiMode) => void;
  brain: BrainState;
  setBrain: (b: BrainState) => void;
  /** The onboarding's starting step index from the page address, if any. */
  startStep: number | null;
  finish: (brain?: BrainState, options?: { botsFirst?: boolean }) => void;
}

export interface BotsHomeProps extends SharedScreenProps {
  openClassic: (view?: string) => void;
}

export interface ClassicScreenProps {
  home: string | null;
  capabilities: Capabilities;
  refreshCapabilities: () => void;
  go: (target: string) => void;
  openSource: (path: string) => void;
  openNote: string | null;
}

export const screens: {
  Onboarding?: ComponentType<OnboardingProps>;
  BotsHome?: ComponentType<BotsHomeProps>;
  classic: Partial<Record<string, ComponentType<ClassicScreenProps>>>;
} = { classic: {} };

export function ScreenSlot({ name, label }: { name: string; label: string }) {
  return <section className="screen-slot" data-screen={name} aria-label={label} />;
}
